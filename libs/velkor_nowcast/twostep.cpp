/*
 * Fits a Nowcaster in two steps and applies it to new panels. A principal-component fit of the
 * balanced training panel gives means, standard deviations, factors and loadings. Residual
 * variances of the standardised panel give the idiosyncratic part, and a VAR(p) on the factors
 * gives the AR matrices and the shock covariance. The smoothing of the standardised training panel
 * is then stored. nowcast_panel standardises a new panel with the stored center and scale, smooths
 * it, and maps the last row's factors back to data units through destandardize.
 */
#include "velkor_nowcast/twostep.hpp"

#include <cmath>

#include "velkor_favar/pca.hpp"
#include "velkor_nowcast/error.hpp"
#include "velkor_var/estimate.hpp"

namespace velkor::nowcast {

Nowcaster Nowcaster::fit_two_step(const Eigen::Ref<const Matrix>& panel, std::uint64_t r, std::uint64_t p) {
  const Index t_obs = panel.rows();
  const Index n = panel.cols();
  if (t_obs == 0 || n == 0) throw NowcastError::empty_input("training panel is empty");
  if (r == 0 || p == 0) throw NowcastError::invalid_argument("n_factors and factor_order must both be at least 1");
  if (r > static_cast<std::uint64_t>(n))
    throw NowcastError::invalid_argument("n_factors cannot exceed the number of series");
  // Checked after the size checks, so an empty panel reports emptiness first. NaN is rejected
  // because the principal-component step needs a balanced panel.
  if (!mat_is_finite(panel)) throw NowcastError::non_finite("training panel (must be balanced and finite)");

  Nowcaster nc;
  Matrix f, s;
  try {
    const favar::FactorModel fm = favar::FactorModel::fit(panel);
    nc.center_ = fm.means();
    nc.scale_ = fm.std_devs();
    f = fm.factors(r);
    nc.params_.loadings = fm.loadings(r);
    s = fm.reconstruct_standardized(r);
  } catch (const favar::FavarError& e) {
    throw NowcastError::favar(e);
  }
  // Uses the same standardisation as nowcast_panel, so smoothing the training panel there gives
  // exactly fit_loglik.
  const Matrix z = standardize_panel(panel, nc.center_, nc.scale_);
  nc.params_.idiosyncratic.resize(n);
  for (Index i = 0; i < n; ++i) {
    double acc = 0.0;
    for (Index t = 0; t < t_obs; ++t) {
      const double e = z(t, i) - s(t, i);
      acc += e * e;
    }
    // Mean squared residual divided by T, not T - 1.
    nc.params_.idiosyncratic(i) = acc / static_cast<double>(t_obs);
  }
  try {
    const var::VarResults v = var::estimate(f, p, false);
    const Index ri = static_cast<Index>(r);
    nc.params_.factor_ar.resize(ri, ri * static_cast<Index>(p));
    // v.coefs[l] is the lag l + 1 matrix and fills columns l*r to l*r + r - 1. For example, with r
    // = 2 and p = 2, A_2 goes into columns 2-3.
    for (std::uint64_t l = 0; l < p; ++l) nc.params_.factor_ar.middleCols(static_cast<Index>(l) * ri, ri) = v.coefs[l];
    nc.params_.factor_cov = v.sigma_u_mle;
  } catch (const var::VarError& e) {
    throw NowcastError::var(e);
  }
  // The checks of smooth_fixed run here as well, and its errors propagate out of the fit.
  nc.fit_smoothing_ = smooth_fixed(nc.params_, z);
  nc.method_ = Method::TwoStep;
  nc.n_ = static_cast<std::uint64_t>(n);
  nc.r_ = r;
  nc.p_ = p;
  return nc;
}

NowcastResult Nowcaster::nowcast_panel(const Eigen::Ref<const Matrix>& panel) const {
  if (static_cast<std::uint64_t>(panel.cols()) != n_)
    throw NowcastError::dimension_mismatch("nowcast panel must have N columns", n_,
                                           static_cast<std::uint64_t>(panel.cols()));
  if (panel.rows() == 0) throw NowcastError::empty_input("nowcast panel has no observations");
  const Matrix z = standardize_panel(panel, center_, scale_);
  DfmSmoothing sm = smooth_fixed(params_, z);
  if (sm.factors.empty()) throw NowcastError::empty_input("smoother produced no periods");
  NowcastResult out;
  // The edge factor is the smoothed f at the panel's last row, so the nowcast vector is each
  // series' fitted value there.
  out.edge_factor = sm.factors.back();
  out.nowcast.resize(static_cast<Index>(n_));
  for (Index i = 0; i < static_cast<Index>(n_); ++i)
    out.nowcast(i) = destandardize(params_, center_, scale_, i, out.edge_factor);
  out.states = std::move(sm.states);
  out.factors = std::move(sm.factors);
  out.loglik = sm.loglik;
  return out;
}

double destandardize(const DfmParams& params, const Eigen::Ref<const Vector>& center,
                     const Eigen::Ref<const Vector>& scale, Index series, const Eigen::Ref<const Vector>& f) {
  double acc = 0.0;
  // Only f.size() loadings are used; an empty f leaves acc at 0 and returns center(series).
  for (Index k = 0; k < f.size(); ++k) acc += params.loadings(series, k) * f(k);
  return center(series) + scale(series) * acc;
}

}  // namespace velkor::nowcast
