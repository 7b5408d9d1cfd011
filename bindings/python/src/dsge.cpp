// Python function of velkor_dsge: dsge_solve.
#include <cmath>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_dsge/model.hpp"
#include "velkor_dsge/solve.hpp"

namespace velkor::py {
namespace {

// Reads A, B and C as lists of rows, with A held as lead, and the number of predetermined
// variables. That count has no default and so must be passed.
PyObject* py_dsge_solve(Args& a) {
  const dsge::Rows lead = a.vec2("a");
  const dsge::Rows b = a.vec2("b");
  const dsge::Rows c = a.vec2("c");
  const std::uint64_t n_p = a.u64("n_predetermined");

  // The count is narrowed from the unsigned 64-bit value read above to size_t for create. The
  // model is built once and solved once, and every field below comes from that single solution.
  const dsge::LinearReModel model = dsge::LinearReModel::create(lead, b, c, static_cast<std::size_t>(n_p));
  const dsge::DsgeSolution sol = dsge::solve(model);
  // std::hypot forms sqrt(re**2 + im**2) without overflow in the squares, so an eigenvalue of 0.6
  // + 0.8i gives 1.0. The order of sol.eigenvalues is kept as it stands.
  Vector moduli(static_cast<Index>(sol.eigenvalues.size()));
  for (std::size_t i = 0; i < sol.eigenvalues.size(); ++i)
    moduli[static_cast<Index>(i)] = std::hypot(sol.eigenvalues[i].real(), sol.eigenvalues[i].imag());
  Dict d;
  // G, P and Q become nested lists, the moduli a float64 array, and the verdict its text form.
  d.set("g", mat_to_vec2(sol.g))
      .set("p", mat_to_vec2(sol.p))
      .set("q", mat_to_vec2(sol.q))
      .set("eigenvalue_moduli", array(std::move(moduli)))
      .put("verdict", sol.verdict.text());
  return d.release();
}

}  // namespace

// All four arguments are required. In the example, A is the identity and B is lower triangular, so
// the eigenvalues of A^-1 B are 0.9 and 1.2. That is one stable root for the one predetermined
// variable and one unstable root for the one jump variable, and the moduli come back as [0.9,
// 1.2].
const Function dsge_solve{
    {"dsge_solve", {"a", "b", "c", "n_predetermined"}, 4},
    "dsge_solve(a, b, c, n_predetermined)\n--\n\n"
    "Solve a linear rational-expectations model by the Blanchard-Kahn method.\n"
    "\n"
    "The model is A E_t[y_(t+1)] = B y_t + C z_(t+1) with E_t[z_(t+1)] = 0. The\n"
    "n variables in y are ordered with the n_p predetermined (state) variables\n"
    "first and the n_j = n - n_p jump (forward-looking) variables after them;\n"
    "the shocks z may load only on the predetermined equations. From the\n"
    "eigendecomposition of M = A^-1 B (Blanchard and Kahn 1980) the solution is\n"
    "\n"
    "    jump_t = G predetermined_t,\n"
    "    predetermined_(t+1) = P predetermined_t + Q z_(t+1).\n"
    "\n"
    "A must be invertible. A purely forward-looking model (n_p = 0) with as\n"
    "many unstable roots as jump variables has the unique solution y_t = 0.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "a, b : ndarray of float64, shape (n, n)\n"
    "c : ndarray of float64, shape (n, k)\n"
    "    Loadings of the k innovations, k >= 1.\n"
    "n_predetermined : int\n"
    "    n_p, 0 <= n_p <= n.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    \"g\" : list of n_j lists of n_p floats, the decision rule G;\n"
    "    \"p\" : list of n_p lists of n_p floats, the law of motion P;\n"
    "    \"q\" : list of n_p lists of k floats, the shock loadings Q;\n"
    "    \"eigenvalue_moduli\" : ndarray (n,), moduli of the eigenvalues of\n"
    "    A^-1 B, stable ones first;\n"
    "    \"verdict\" : str, the Blanchard-Kahn outcome (always the unique\n"
    "    stable solution in a returned result: an indeterminate model or one\n"
    "    without a stable solution raises).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Shape mismatches, NaN or infinite entries, no shock column, an\n"
    "    invalid split, a singular A, an eigenvalue on the unit circle, an\n"
    "    indeterminate or explosive model, a shock on a jump equation, or a\n"
    "    defective stable eigenspace.\n"
    "\n"
    "References\n"
    "----------\n"
    "Blanchard, O. J. and Kahn, C. M. (1980). The solution of linear difference\n"
    "models under rational expectations. Econometrica 48(5), 1305-1311.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> r = dsge_solve(np.eye(2), np.array([[0.9, 0.0], [0.5, 1.2]]),\n"
    "...                np.array([[1.0], [0.0]]), 1)\n",
    &py_dsge_solve,
};

}  // namespace velkor::py
