/*
 * Computes long-run identification of a VAR and summaries of its responses. long_run_svar inverts
 * I - A_1 - ... - A_p to C(1), takes the plain Cholesky factor of C(1) Sigma_u C(1)', and lets
 * resolve_ordering place its columns on shocks from the zero pattern. It then recovers the impact
 * matrix by multiplying back with I - sum A and rotates the MA coefficients into structural
 * responses. cumulative_responses and long_run_fevd accept any stack of equal square responses,
 * which response_size checks.
 */
#include "velkor_ident/long_run.hpp"

#include <algorithm>

#include "velkor_ident/error.hpp"
#include "velkor_linalg/hygiene.hpp"
#include "velkor_var/error.hpp"
#include "velkor_var/estimate.hpp"
#include "velkor_var/irf.hpp"

namespace velkor::ident {
namespace {

constexpr const char* kNotPermutation =
    "long-run zero pattern is not a column permutation of the recursive (lower-triangular) scheme; a general "
    "zero restriction is not solvable by a single Cholesky \u2014 use the planned zero_svar "
    "(Rubio-Ramirez-Waggoner-Zha QR) method";

}  // namespace

std::vector<std::uint64_t> resolve_ordering(const std::optional<std::vector<LongRunZero>>& restrictions,
                                            std::uint64_t n) {
  const auto size = static_cast<std::size_t>(n);
  std::vector<std::uint64_t> ord(size);
  if (!restrictions) {
    for (std::size_t c = 0; c < size; ++c) ord[c] = c;
    return ord;
  }
  // zeros[s] lists the variables whose long-run response to shock s must be zero.
  std::vector<std::vector<std::uint64_t>> zeros(size);
  for (const auto& [variable, shock] : *restrictions) {
    if (variable >= n) throw IdentError::out_of_range("long-run-zero variable index", variable, n);
    if (shock >= n) throw IdentError::out_of_range("long-run-zero shock index", shock, n);
    zeros[static_cast<std::size_t>(shock)].push_back(variable);
  }
  std::vector<bool> taken(size, false);
  for (std::size_t s = 0; s < size; ++s) {
    std::vector<std::uint64_t>& z = zeros[s];
    // Sorting and removing duplicates make a repeated pair count once, so count is the number of
    // distinct zeros.
    std::sort(z.begin(), z.end());
    z.erase(std::unique(z.begin(), z.end()), z.end());
    const std::size_t count = z.size();
    // Column c of a lower-triangular factor is zero exactly in rows 0..c-1, so a shock with count
    // zeros fits only column count, and only if they are variables 0..count-1; a second shock with
    // the same count, or a count of n, has no column, so at most one shock can lack zeros. Example
    // n = 3 with pairs (0, 2), (1, 2), (0, 1): shock 2 takes column 2, shock 1 column 1, shock 0
    // column 0.
    bool leading = count < size && !taken[count];
    for (std::size_t i = 0; i < count && leading; ++i) leading = z[i] == i;
    if (!leading) throw IdentError::invalid_argument(kNotPermutation);
    taken[count] = true;
    ord[count] = s;
  }
  // n shocks with distinct counts below n fill every position.
  return ord;
}

LongRunSvar long_run_svar(std::span<const Matrix> coefs, const Eigen::Ref<const Matrix>& sigma_u,
                          std::uint64_t horizon, const std::optional<std::vector<LongRunZero>>& restrictions,
                          bool normalize_impact) {
  if (coefs.empty()) throw IdentError::invalid_argument("coefs must contain at least one VAR lag matrix");
  const Index n = coefs[0].rows();
  if (n == 0) throw IdentError::invalid_argument("VAR coefficient matrices must be non-empty");
  const auto nu = static_cast<std::uint64_t>(n);
  for (const Matrix& a : coefs) {
    if (a.rows() != n)
      throw IdentError::dimension_mismatch("all VAR coefficient matrices must be square of one size", nu,
                                           static_cast<std::uint64_t>(a.rows()));
    if (a.cols() != n)
      throw IdentError::dimension_mismatch("all VAR coefficient matrices must be square of one size", nu,
                                           static_cast<std::uint64_t>(a.cols()));
    if (!a.allFinite()) throw IdentError::non_finite("coefs");
  }
  Matrix m = Matrix::Identity(n, n);
  // m is I - A_1 - ... - A_p; the same m later maps the long-run matrix back to the impact matrix.
  for (const Matrix& a : coefs) m -= a;
  // PartialPivLU gives no singularity flag, so singularity is detected only through non-finite
  // entries of the inverse.
  const Matrix c1 = Eigen::PartialPivLU<Matrix>(m).inverse();
  if (!c1.allFinite())
    throw IdentError::invalid_argument(
        "long-run matrix (I - A_1 - ... - A_p) is singular; the VAR has a unit root at frequency zero");
  // This check follows the inverse, so a singular 1 x 1 system reports the unit root rather than
  // the variable count.
  if (n < 2) throw IdentError::invalid_argument("long-run identification needs at least 2 variables");
  if (sigma_u.rows() != n)
    throw IdentError::dimension_mismatch("sigma_u must be k x k for the k implied by coefs", nu,
                                         static_cast<std::uint64_t>(sigma_u.rows()));
  if (sigma_u.cols() != n)
    throw IdentError::dimension_mismatch("sigma_u must be k x k for the k implied by coefs", nu,
                                         static_cast<std::uint64_t>(sigma_u.cols()));
  if (!sigma_u.allFinite()) throw IdentError::non_finite("sigma_u");

  Matrix s;
  try {
    s = linalg::symmetrize(c1 * sigma_u * c1.transpose());
  } catch (const linalg::LinalgError& e) {
    throw IdentError::linalg(e);
  }
  Matrix l;
  try {
    l = var::chol_lower(s, "long-run covariance");  // plain Cholesky, no jitter
  } catch (const var::VarError&) {
    throw IdentError::invalid_argument(
        "long-run covariance C(1) Sigma_u C(1)' is not positive definite (Sigma_u must be PD)");
  }
  const std::vector<std::uint64_t> ord = resolve_ordering(restrictions, nu);

  LongRunSvar out;
  out.long_run = Matrix::Zero(n, n);
  // Column c of the factor goes to column ord[c], so the shock with c zeros receives the column
  // whose first c rows are zero; without restrictions the order stays recursive.
  for (Index c = 0; c < n; ++c) out.long_run.col(static_cast<Index>(ord[static_cast<std::size_t>(c)])) = l.col(c);
  // long_run is C(1) B and m is C(1)^-1, so B = m long_run.
  out.impact = m * out.long_run;
  if (normalize_impact) {
    // Impact and long-run columns flip together so long_run stays C(1) impact; without this, each
    // shock's sign comes from the Cholesky factor's diagonal.
    for (Index j = 0; j < n; ++j) {
      if (out.impact(j, j) < 0.0) {
        out.impact.col(j) = -out.impact.col(j);
        out.long_run.col(j) = -out.long_run.col(j);
      }
    }
  }
  // Phi_0..Phi_H of the validated lag matrices (Lütkepohl 2005, sec. 2.1.2).
  out.irf = var::ma_rep(coefs, horizon);
  for (Matrix& f : out.irf) f = f * out.impact;
  out.long_run_multiplier = c1;
  return out;
}

namespace {

// n x n of every response, n from the first.
Index response_size(std::span<const Matrix> irf, const char* caller) {
  // An empty stack gives n = 0 and passes.
  const Index n = irf.empty() ? 0 : irf[0].rows();
  for (const Matrix& m : irf)
    if (m.rows() != n || m.cols() != n) throw InternalError(fmt::format("{}: responses are not n x n", caller));
  return n;
}

}  // namespace

std::vector<Matrix> cumulative_responses(std::span<const Matrix> irf) {
  response_size(irf, "cumulative_responses");
  std::vector<Matrix> out;
  out.reserve(irf.size());
  // Entry h adds Theta_h to entry h - 1; the explicit Matrix gives both branches one type and
  // evaluates the sum before push_back, and reserve keeps out.back() from moving.
  for (std::size_t h = 0; h < irf.size(); ++h) out.push_back(h == 0 ? irf[0] : Matrix(out.back() + irf[h]));
  return out;
}

std::vector<Matrix> long_run_fevd(std::span<const Matrix> irf) {
  const Index n = response_size(irf, "long_run_fevd");
  std::vector<Matrix> out;
  out.reserve(irf.size());
  Matrix acc = Matrix::Zero(n, n);
  for (const Matrix& theta : irf) {
    // acc holds squared responses summed over 0..h, so row i splits variable i's forecast-error
    // variance by shock; a row [1, 3] gives shares [0.25, 0.75].
    acc += theta.cwiseAbs2();
    Matrix share = Matrix::Zero(n, n);
    for (Index i = 0; i < n; ++i) {
      const double total = acc.row(i).sum();
      if (total > 0.0) share.row(i) = acc.row(i) / total;  // false for NaN too
    }
    out.push_back(std::move(share));
  }
  return out;
}

}  // namespace velkor::ident
