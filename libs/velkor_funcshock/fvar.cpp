/*
 * Builds a functional-VAR scenario. It checks the score panel, the outcome and the weights, then
 * stacks the K score series and the outcome into one T x (K+1) panel. The VAR engine turns that
 * panel into orthogonalised impulse responses. From the impact matrix it solves for the structural
 * score shocks that reproduce w at h = 0, then sends those shocks through every horizon. Any
 * VarError comes back out as a FuncShockError.
 */
#include "velkor_funcshock/fvar.hpp"

#include "velkor_var/estimate.hpp"
#include "velkor_var/irf.hpp"

namespace velkor::funcshock {

FvarScenario fvar_scenario(const Eigen::Ref<const Matrix>& scores, const Vector& y, const Vector& w,
                           std::uint64_t lags, std::uint64_t horizon) {
  const auto t_len = static_cast<std::uint64_t>(y.size());
  if (t_len == 0) throw FuncShockError::empty_input("y (outcome)");
  if (scores.rows() == 0) throw FuncShockError::empty_input("scores (T x K)");
  if (static_cast<std::uint64_t>(scores.rows()) != t_len)
    throw FuncShockError::dimension_mismatch("scores rows vs y: one score vector per outcome observation", t_len,
                                             static_cast<std::uint64_t>(scores.rows()));
  if (scores.cols() == 0) throw FuncShockError::empty_input("scores (each row must contain at least one score)");
  // Each row is checked separately, so the non-finite error names the scores before any check on
  // y.
  for (Index t = 0; t < scores.rows(); ++t) {
    if (!scores.row(t).allFinite()) throw FuncShockError::non_finite("scores");
  }
  if (!y.allFinite()) throw FuncShockError::non_finite("y (outcome)");
  const Index k = scores.cols();
  if (w.size() != k)
    throw FuncShockError::dimension_mismatch("weights vs the number of score columns K", static_cast<std::uint64_t>(k),
                                             static_cast<std::uint64_t>(w.size()));
  if (!w.allFinite()) throw FuncShockError::non_finite("weights (scenario projection)");

  // The scores fill the first K columns and y the last. With a lower-triangular impact matrix this
  // order lets the K score shocks move y at impact, while y's own shock cannot move the scores.
  Matrix data(scores.rows(), k + 1);
  data.leftCols(k) = scores;
  data.col(k) = y;
  std::vector<Matrix> theta;
  try {
    // The VAR engine raises its own error type, which is wrapped so callers only ever catch
    // FuncShockError.
    theta = var::estimate(data, lags, true, 0).irf(horizon).orth_irfs;
  } catch (const var::VarError& e) {
    throw FuncShockError::var(e);
  }

  // Structural score shocks from P_K e = w (P = Theta_0), forward substitution.
  const Matrix& chol = theta[0];
  // Forward substitution on the leading K x K block of Theta_0, e.g. P_K = [[2,0],[1,1]] and w =
  // (4,3) give e0 = 4/2 = 2 and e1 = (3 - 1*2)/1 = 1.
  Vector e(k);
  for (Index j = 0; j < k; ++j) {
    double s = w[j];
    for (Index i = 0; i < j; ++i) s -= chol(j, i) * e[i];
    e[j] = s / chol(j, j);
  }
  FvarScenario out;
  out.weights = w;
  const auto count = static_cast<Index>(theta.size());
  out.responses.resize(count, k + 1);
  for (Index h = 0; h < count; ++h) {
    out.horizons.push_back(static_cast<std::uint64_t>(h));
    // Only the first K columns are used, which keeps the outcome's own structural shock at zero;
    // at h = 0 the score entries reproduce w.
    out.responses.row(h) = (theta[static_cast<std::size_t>(h)].leftCols(k) * e).transpose();
  }
  out.response_outcome = out.responses.col(k);
  // At impact this is row K of Theta_0 times e, the outcome move implied by the score scenario.
  out.implied_outcome_innovation = out.response_outcome[0];
  return out;
}

}  // namespace velkor::funcshock
