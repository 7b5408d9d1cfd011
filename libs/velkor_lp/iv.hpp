// Local projections with an external instrument (Stock and Watson 2018;
// Ramey and Zubairy 2018) and the one-step integral multiplier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_lp/config.hpp"
#include "velkor_lp/error.hpp"

namespace velkor::lp::iv {

struct LpIvResult {
  std::vector<std::uint64_t> horizons;  // 0..H
  std::vector<double> irf;              // two-stage coefficient of the impulse
  std::vector<double> se;               // its Bartlett kernel-HAC standard error
  std::vector<double> first_stage_f;    // (pi / se(pi))^2 of the first stage
  std::vector<std::uint64_t> nobs;      // rows per horizon
};

struct MultiplierResult {
  std::vector<std::uint64_t> horizons;  // 0..H
  std::vector<double> multiplier;       // cumulated outcome on cumulated impulse, instrumented
  std::vector<double> se;               // kernel-HAC standard error of that coefficient
  std::vector<double> first_stage_f;
  std::vector<double> cumulative_outcome;  // reduced form: cumulated outcome on the instrument
  std::vector<double> cumulative_impulse;  // reduced form: cumulated impulse on the instrument
  std::vector<std::size_t> nobs_per_h;     // T - p - h
};

// Column j of the result is cols[j]; the row count is that of cols[0].
Matrix mat_from_cols(const std::vector<Vector>& cols);

// Just-identified 2SLS of y on X = [W..., e] with instruments Z = [W..., z]
// and the Bartlett kernel covariance M^-1 S M^-1, M = X'P_Z X, S the kernel
// sum of the scores u_t xhat_t at bandwidth b (no small-sample factor).
// Returns (coefficient of e, its standard error). Throws LpError::Hac when
// Z'Z or M is not numerically positive definite, or when the variance of e
// is negative.
std::pair<double, double> iv_kernel(const Vector& y, const std::vector<Vector>& w, const Vector& e, const Vector& z,
                                    std::uint64_t b);

// First-stage F (pi / se(pi))^2 of e on [W..., z], pi the instrument's
// coefficient and se(pi) Bartlett HAC with the n/(n-k) correction at
// bandwidth b. Engine failures become LpError::Hac.
double first_stage_effective_f(const Vector& e, const std::vector<Vector>& w, const Vector& z, std::uint64_t b);

// Least-squares coefficient of z in the fit of v on [W..., z].
double reduced_form_coef(const Vector& v, const std::vector<Vector>& w, const Vector& z);

// For h = 0..H, rows t = p .. T - 1 - h: the (cumulated) outcome on the
// (cumulated, for Both) impulse instrumented by z_t, controls [1, y_{t-1..t-p}];
// bandwidth the maxlags of an LpSe::Hac, else h + p. Throws LpError.
LpIvResult lp_iv(const Vector& y, const Vector& x, const Vector& z, const LpConfig& config);

// Integral multiplier (Ramey and Zubairy 2018): for h = 0..H, the outcome
// summed over t..t+h on the impulse summed over the same window, instrumented
// by z_t, controls [1, y_{t-1..t-p}, x_{t-1..t-p}], plus the first stage and
// the two reduced forms. The cumulation of config is not read. Throws LpError.
MultiplierResult lp_multiplier(const Vector& y, const Vector& x, const Vector& z, const LpConfig& config);

}  // namespace velkor::lp::iv
