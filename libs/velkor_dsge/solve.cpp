/*
 * Solves a linear rational-expectations model by splitting the eigenvalues of the reduced-form
 * matrix into stable and unstable sets. solve rejects unit roots, a non-Unique Blanchard-Kahn
 * verdict and shocks that load on jump rows, then builds the solution. For the mixed case it
 * passes the eigenvectors and the stable positions to policy_rule. policy_rule returns g, from
 * which solve forms the predetermined law of motion p. q is always the predetermined rows of the
 * shock matrix.
 */
#include "velkor_dsge/solve.hpp"

#include <cmath>
#include <limits>

namespace velkor::dsge {
namespace {

// An eigenvalue whose modulus lies within this distance of 1 is treated as a unit root and
// rejected.
constexpr double kUnitBand = 1e-9;
// If the smallest LU pivot magnitude divided by the largest falls below this, the stable block
// counts as singular.
constexpr double kPivotRatio = 1e-12;
constexpr double kShockTol = 1e-9;
constexpr double kImagTol = 1e-8;

}  // namespace

Matrix policy_rule(const Eigen::MatrixXcd& eigenvectors, const std::vector<Index>& stable, std::size_t n_p,
                   std::size_t n_j) {
  const auto np = static_cast<Index>(n_p), nj = static_cast<Index>(n_j);
  if (np == 0) throw DsgeError::singular_stable_block();
  check_invariant(static_cast<Index>(stable.size()) == np, "policy_rule: one stable eigenvalue per predetermined variable");
  Eigen::MatrixXcd vks(np, np), vxs(nj, np);
  for (Index s = 0; s < np; ++s) {
    // Each stable eigenvector is split: its first n_p entries go to vks and its last n_j entries
    // go to vxs.
    vks.col(s) = eigenvectors.col(stable[static_cast<std::size_t>(s)]).head(np);
    vxs.col(s) = eigenvectors.col(stable[static_cast<std::size_t>(s)]).tail(nj);
  }
  const Eigen::FullPivLU<Eigen::MatrixXcd> lu(vks);
  double largest = 0.0, smallest = std::numeric_limits<double>::infinity();
  for (Index i = 0; i < np; ++i) {
    const std::complex<double> u = lu.matrixLU()(i, i);
    const double m = std::hypot(u.real(), u.imag());
    if (m > largest) largest = m;
    if (m < smallest) smallest = m;
  }
  // This is a conditioning test on the full-pivot U diagonal. For example, pivot magnitudes 2 and
  // 1e-13 give a ratio of 5e-14, which is below 1e-12, so the block is rejected instead of solved.
  if (largest == 0.0 || smallest / largest < kPivotRatio) throw DsgeError::singular_stable_block();
  // V_xs V_ks^-1 as the transpose of V_ks^-T V_xs^T: n_j right-hand sides, no inverse.
  const Eigen::MatrixXcd rhs = vxs.transpose();
  Eigen::MatrixXcd gct(np, nj);
  // Reuses the LU already checked above. The template argument false selects the plain transpose,
  // not the conjugate transpose, which the identity above needs for complex V_ks.
  lu._solve_impl_transposed<false>(rhs, gct);
  const Eigen::MatrixXcd gc = gct.transpose();
  double imag = 0.0;
  for (Index j = 0; j < gc.cols(); ++j)
    for (Index i = 0; i < gc.rows(); ++i)
      if (std::fabs(gc(i, j).imag()) > imag) imag = std::fabs(gc(i, j).imag());
  // Only the real part is returned, so the largest imaginary magnitude is checked first; above
  // 1e-8 it is an error rather than being silently dropped.
  if (imag > kImagTol) throw DsgeError::imaginary_residue(imag);
  return gc.real();
}

DsgeSolution solve(const LinearReModel& model) {
  const auto [m, nmat] = model.reduced_form();
  // The second argument asks for eigenvectors too, which policy_rule needs.
  const Eigen::EigenSolver<Matrix> es(m, true);
  if (es.info() != Eigen::Success) throw DsgeError::eig_failed();
  const Eigen::VectorXcd& lambda = es.eigenvalues();

  std::vector<Index> stable, unstable;
  for (Index i = 0; i < lambda.size(); ++i) {
    const double modulus = std::hypot(lambda[i].real(), lambda[i].imag());
    // The check runs before classification, so the first eigenvalue in decomposition order inside
    // the band throws, for example one with modulus 1 + 5e-10.
    if (std::fabs(modulus - 1.0) <= kUnitBand) throw DsgeError::unit_root(modulus);
    (modulus < 1.0 ? stable : unstable).push_back(i);
  }
  DsgeSolution out;
  // Stable eigenvalues are reported first, then unstable ones.
  for (Index i : stable) out.eigenvalues.push_back(lambda[i]);
  for (Index i : unstable) out.eigenvalues.push_back(lambda[i]);

  const std::size_t n = model.n, n_p = model.n_p, n_j = n - n_p;
  out.verdict = BlanchardKahnVerdict::of(unstable.size(), n_j);
  if (out.verdict.kind != BlanchardKahnVerdict::Kind::Unique) throw DsgeError::blanchard_kahn(out.verdict);

  const auto np = static_cast<Index>(n_p), nj = static_cast<Index>(n_j);
  if (n_j > 0) {
    double largest = 0.0;
    for (Index j = 0; j < nmat.cols(); ++j)
      for (Index i = np; i < nmat.rows(); ++i)
        if (std::fabs(nmat(i, j)) > largest) largest = std::fabs(nmat(i, j));
    // Shocks may enter only through q, the predetermined rows, so every jump row (row n_p onward)
    // of the shock matrix must be zero within 1e-9.
    if (largest > kShockTol) throw DsgeError::shock_on_jump(largest);
  }

  // With no jump variables, the whole reduced form is the law of motion and g has no rows.
  if (n_j == 0) {
    out.g = Matrix(0, np);
    out.p = m;
  } else if (n_p == 0) {
    // Purely forward-looking with u = n_j: the unique stable path is y_t = 0.
    out.g = Matrix(nj, 0);
    out.p = Matrix(0, 0);
  } else {
    out.g = policy_rule(es.eigenvectors(), stable, n_p, n_j);
    // Substitutes jump = g * predetermined into the top block rows of m: p = M_pp + M_pj g.
    out.p = m.topLeftCorner(np, np) + m.topRightCorner(np, nj) * out.g;
  }
  out.q = nmat.topRows(np);
  out.n_p = n_p;
  out.n_j = n_j;
  out.k = model.k;
  return out;
}

}  // namespace velkor::dsge
