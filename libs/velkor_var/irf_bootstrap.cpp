/*
 * Builds bootstrap bands for impulse responses. It fits the VAR and centres its residuals. Each
 * replicate resamples residual rows iid, rebuilds a series recursively from the first p observed
 * rows, re-estimates, and turns the lag matrices into a flattened response cube. With
 * bias_correct, a first stage of n_boot replicates estimates the mean coefficient bias, which is
 * subtracted (shrunk until stable) from both the original fit and every second-stage replicate.
 * Replicates run through par_replicate, and values_or_first_error turns replicate failures into
 * one error. summarize then reduces each cell's draws to a standard deviation and type-7
 * percentiles.
 */
#include "velkor_var/irf_bootstrap.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "velkor_bootstrap/replicate.hpp"
#include "velkor_bootstrap/schemes.hpp"
#include "velkor_linalg/companion.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_var/error.hpp"
#include "velkor_var/estimate.hpp"
#include "velkor_var/irf.hpp"

namespace velkor::var {
namespace {

// Added to seed so the bias stage draws from different substreams than the band stage. The sum
// wraps modulo 2^64.
constexpr std::uint64_t kBiasSeedOffset = 0x9E3779B97F4A7C15ull;
constexpr const char* kResamplingFailed = "bootstrap resampling failed (n_boot exceeds the RNG substream limit)";

Matrix center_columns(const Matrix& resid) {
  Matrix out = resid;
  const double n = static_cast<double>(resid.rows());
  for (Index j = 0; j < resid.cols(); ++j) {
    double sum = 0.0;
    for (Index i = 0; i < resid.rows(); ++i) sum += resid(i, j);
    // Subtracting the column means makes each resampled residual column average zero over the
    // fitted residuals.
    out.col(j).array() -= sum / n;
  }
  return out;
}

Matrix gather_rows(const Matrix& m, const std::vector<std::size_t>& idx) {
  Matrix out(static_cast<Index>(idx.size()), m.cols());
  // The same source row may appear any number of times. Every idx entry must be below m.rows().
  for (std::size_t r = 0; r < idx.size(); ++r) out.row(static_cast<Index>(r)) = m.row(static_cast<Index>(idx[r]));
  return out;
}

std::vector<Matrix> scale_subtract(const std::vector<Matrix>& a, double delta, const std::vector<Matrix>& b) {
  std::vector<Matrix> out;
  out.reserve(a.size());
  for (std::size_t j = 0; j < a.size(); ++j) out.push_back(a[j] - delta * b[j]);
  return out;
}

std::vector<Matrix> scale(double delta, const std::vector<Matrix>& b) {
  std::vector<Matrix> out;
  out.reserve(b.size());
  for (const Matrix& m : b) out.push_back(delta * m);
  return out;
}

// One pseudo-sample from iid-resampled centred residuals, re-estimated.
VarResults resample_fit(const std::vector<Matrix>& coefs, const Vector& c, const Matrix& presample,
                        const Matrix& centred, std::uint64_t lags, bool has_const, rng::Stream& stream) {
  std::vector<std::size_t> idx;
  try {
    // This yields one index per residual row, so the pseudo-sample has the same length as the
    // fitted residuals.
    idx = bootstrap::indices(bootstrap::BootstrapScheme::iid(), static_cast<std::size_t>(centred.rows()), stream);
  } catch (const bootstrap::BootstrapError&) {
    throw VarError::invalid_argument(kResamplingFailed);
  }
  // The sample has rows(centred) + p rows, and its first p rows are the observed presample.
  const Matrix sample = simulate_recursive(coefs, c, presample, gather_rows(centred, idx));
  return estimate(sample, lags, has_const, 0);
}

template <class F>
auto run_stage(std::uint64_t seed, std::uint64_t n_boot, F&& body) {
  try {
    // Replicate i of n_boot uses substream i of seed. The caller's body takes the replicate number
    // and its stream.
    return bootstrap::values_or_first_error(
        bootstrap::par_replicate(seed, static_cast<std::size_t>(n_boot), std::forward<F>(body)));
  } catch (const bootstrap::BootstrapError&) {
    throw VarError::invalid_argument(kResamplingFailed);
  }
}

// Kilian (1998) first stage: mean bias of the lag matrices over n_boot
// replicates, shrunk until A - delta * bias is stable (delta = 1, 0.99, ...).
std::vector<Matrix> estimate_bias(const VarResults& fit, const Matrix& presample, const Matrix& centred,
                                  std::uint64_t n_boot, std::uint64_t seed) {
  const std::uint64_t lags = fit.coefs.size();
  // Each draw is the list of p lag matrices from one re-estimated pseudo-sample.
  auto draws = run_stage(seed + kBiasSeedOffset, n_boot, [&](std::size_t, rng::Stream& stream) {
    return resample_fit(fit.coefs, fit.intercept, presample, centred, lags, fit.has_const, stream).coefs;
  });
  const Index k = static_cast<Index>(fit.k);
  std::vector<Matrix> bias(fit.coefs.size());
  const double r = static_cast<double>(n_boot);
  for (std::size_t j = 0; j < fit.coefs.size(); ++j) {
    Matrix sum = Matrix::Zero(k, k);
    for (const auto& d : draws) sum += d[j];
    // bias_j = mean over replicates of A_j minus the fitted A_j.
    bias[j] = (sum.array() / r - fit.coefs[j].array()).matrix();
  }
  // delta runs 1, 0.99, 0.98, ... until A - delta bias has spectral radius below 1. The returned
  // bias is already scaled by that delta, and after about 100 failed steps the bias is zero.
  double delta = 1.0;
  while (true) {
    if (spectral_radius_of(scale_subtract(fit.coefs, delta, bias)) < 1.0) return scale(delta, bias);
    delta += -0.01;
    if (delta <= 0.0) return scale(0.0, bias);
  }
}

std::vector<Matrix> correct_coefs(const std::vector<Matrix>& coefs, const std::vector<Matrix>& bias) {
  check_invariant(!coefs.empty(), "correct_coefs needs at least one lag matrix");
  double delta = 1.0;
  while (true) {
    // The bias from estimate_bias keeps the fit stable at delta = 1. A replicate's coefficients
    // may need further shrinking, and if no delta works they are returned uncorrected.
    std::vector<Matrix> d = scale_subtract(coefs, delta, bias);
    if (spectral_radius_of(d) < 1.0) return d;
    delta -= 0.01;
    if (delta <= 0.0) return coefs;
  }
}

// A cube as one buffer: horizon after horizon, each matrix column-major. One
// allocation per replicate instead of one per horizon.
std::vector<double> flatten(const std::vector<Matrix>& cube) {
  std::vector<double> out;
  out.reserve(cube.empty() ? 0 : cube.size() * static_cast<std::size_t>(cube[0].size()));
  // Each matrix's storage is copied as is, so the cell index inside a horizon is the column-major
  // index j k + i.
  for (const Matrix& m : cube) out.insert(out.end(), m.data(), m.data() + m.size());
  return out;
}

// IEEE total order as unsigned keys: -NaN < -inf < ... < -0 < +0 < ... < inf < +NaN.
std::uint64_t total_order_key(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  // A set sign bit flips all bits, so larger negative magnitudes get smaller keys; otherwise the
  // sign bit is set, so non-negatives rank above negatives. -0.0 (0x8000...) becomes 0x7FFF...,
  // and +0.0 (0x0000...) becomes 0x8000..., so -0 < +0.
  return (u >> 63) ? ~u : (u | (std::uint64_t{1} << 63));
}

double from_total_order_key(std::uint64_t key) {
  // A key with the top bit set came from a non-negative value, so that bit is cleared; otherwise
  // the key came from a negative value and is complemented back.
  const std::uint64_t u = (key >> 63) ? (key & ~(std::uint64_t{1} << 63)) : ~key;
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// Order statistics g and min(g + 1, n - 1) of keys (reordered in place); the
// values a full sort by the total order would put there.
std::pair<double, double> order_pair(std::vector<std::uint64_t>& keys, std::size_t g) {
  const auto nth = keys.begin() + static_cast<std::ptrdiff_t>(g);
  // After nth_element the g-th smallest key is at nth and every later key is no smaller, so the
  // next order statistic is the minimum of the tail. g must be below keys.size().
  std::nth_element(keys.begin(), nth, keys.end());
  const std::uint64_t next = nth + 1 == keys.end() ? *nth : *std::min_element(nth + 1, keys.end());
  return {from_total_order_key(*nth), from_total_order_key(next)};
}

}  // namespace

Matrix simulate_recursive(const std::vector<Matrix>& coefs, const Vector& c, const Matrix& presample,
                          const Matrix& resid) {
  const std::size_t p = coefs.size();
  const Index k = presample.cols();
  const Index n = resid.rows();
  // Only the first p presample rows are used, and they become the first p rows of y.
  check_invariant(c.size() == k && presample.rows() >= static_cast<Index>(p), "simulate_recursive shapes");
  Matrix y = Matrix::Zero(n + static_cast<Index>(p), k);
  for (std::size_t i = 0; i < p; ++i) y.row(static_cast<Index>(i)) = presample.row(static_cast<Index>(i));
  for (Index t = static_cast<Index>(p); t < n + static_cast<Index>(p); ++t)
    for (Index m = 0; m < k; ++m) {
      // Row t takes residual row t - p, so residual row 0 drives the first simulated observation.
      double v = c(m) + resid(t - static_cast<Index>(p), m);
      for (std::size_t j = 1; j <= p; ++j)
        for (Index l = 0; l < k; ++l) v += coefs[j - 1](m, l) * y(t - static_cast<Index>(j), l);
      y(t, m) = v;
    }
  return y;
}

double spectral_radius_of(const std::vector<Matrix>& coefs) {
  try {
    return linalg::spectral_radius(linalg::companion_from_var(coefs));
  } catch (const linalg::LinalgError& e) {
    // The linalg failure is rewrapped so callers see only VarError.
    throw VarError::linalg(e);
  }
}

std::vector<Matrix> irf_cube(const std::vector<Matrix>& coefs, const Matrix& sigma_u, std::uint64_t horizon,
                             bool orth, bool cumulative) {
  // ma_rep validates the lag list and throws VarError on empty, non-square or non-finite matrices.
  std::vector<Matrix> cube = ma_rep(coefs, horizon);
  if (orth) {
    const Matrix p = chol_lower(sigma_u, "sigma_u");
    // Right-multiplying by P makes column j the response to a one-standard-deviation shock j.
    for (Matrix& m : cube) m = m * p;
  }
  if (cumulative)
    for (std::size_t h = 1; h < cube.size(); ++h) cube[h] += cube[h - 1];
  return cube;
}

void summarize(const std::vector<std::vector<double>>& draws, std::uint64_t horizon, Index k, double alpha,
               std::vector<Matrix>& se, std::vector<Matrix>& lower, std::vector<Matrix>& upper) {
  const std::size_t nh = static_cast<std::size_t>(horizon) + 1;
  const std::size_t b = draws.size();
  se.assign(nh, Matrix(k, k));
  lower.assign(nh, Matrix(k, k));
  upper.assign(nh, Matrix(k, k));
  // Cells (h, c), c the column-major (i, j) index, are independent: each is
  // summarised on its own from its b draws in replicate order, on the worker
  // pool, so the result does not depend on the number of threads.
  const std::size_t kk = static_cast<std::size_t>(k * k);
  // For b = 1000 and alpha = 0.05, xl = 999 * 0.025 = 24.975, which blends order statistics 24 and
  // 25 with f = 0.975. xu = 974.025 blends 974 and 975.
  const double xl = static_cast<double>(b - 1) * (alpha * 0.5);
  const double xu = static_cast<double>(b - 1) * (1.0 - alpha * 0.5);
  // id is the flattened cell index h k^2 + c. The stream that par_replicate passes is not used.
  auto cell = [&](std::size_t id, rng::Stream&) {
    std::vector<double> v(b);
    for (std::size_t r = 0; r < b; ++r) v[r] = draws[r][id];
    double sum = 0.0;
    for (std::size_t r = 0; r < b; ++r) sum += v[r];
    const double mean = sum / static_cast<double>(b);
    double ss = 0.0;
    // A second pass around the mean computes the sum of squares. The divisor b - 1 needs b >= 2,
    // which bootstrap_irf_bands enforces.
    for (std::size_t r = 0; r < b; ++r) ss += (v[r] - mean) * (v[r] - mean);
    std::vector<std::uint64_t> keys(b);
    for (std::size_t r = 0; r < b; ++r) keys[r] = total_order_key(v[r]);
    // Type-7 quantile at position x: v(g) + f (v(g+1) - v(g)), g = floor(x);
    // selection gives the same order statistics as a full sort.
    auto quantile = [&](double x) {
      const double g = std::floor(x);
      const auto [lo, hi] = order_pair(keys, static_cast<std::size_t>(g));
      // With f = 0 this returns lo exactly. Infinities or NaN in lo or hi propagate as they would
      // after a sorted lookup.
      return lo + (x - g) * (hi - lo);
    };
    // Both calls reselect on the same keys; the reordering from the first call does not change
    // what the second selects.
    const double lo = quantile(xl);
    return std::array<double, 3>{std::sqrt(ss / static_cast<double>(b - 1)), lo, quantile(xu)};
  };
  // Seed 0 is irrelevant because cell never draws from its stream.
  const auto summaries = bootstrap::values_or_first_error(bootstrap::par_replicate(0, nh * kk, cell));
  for (std::size_t id = 0; id < nh * kk; ++id) {
    // For k = 2, id = 5 gives h = 1 and c = 1, which is entry (1, 0) of horizon 1 in column-major
    // storage.
    const std::size_t h = id / kk, c = id % kk;
    se[h].data()[c] = summaries[id][0];
    lower[h].data()[c] = summaries[id][1];
    upper[h].data()[c] = summaries[id][2];
  }
}

IrfBands bootstrap_irf_bands(const Eigen::Ref<const Matrix>& endog, std::uint64_t lags, bool has_const,
                             std::uint64_t horizon, bool orth, bool cumulative, std::uint64_t n_boot,
                             std::uint64_t seed, double alpha, bool bias_correct) {
  if (lags == 0) throw VarError::invalid_argument("bootstrap IRF bands require lags >= 1 (a VAR(0) has no dynamics)");
  // Two draws are the fewest for which the b - 1 divisor and the percentile positions are defined.
  if (n_boot < 2) throw VarError::invalid_argument("n_boot must be at least 2 to form a bootstrap distribution");
  if (!(alpha > 0.0 && alpha < 1.0)) throw VarError::invalid_argument("alpha must lie strictly in (0, 1)");
  const VarResults fit = estimate(endog, lags, has_const, 0);
  const Matrix centred = center_columns(fit.resid);
  // endog is oldest first, so its first lags rows are the presample that every pseudo-series
  // starts from.
  const Matrix presample = endog.topRows(static_cast<Index>(lags));

  std::vector<Matrix> bias;
  std::vector<Matrix> coefs = fit.coefs;
  if (bias_correct) {
    bias = estimate_bias(fit, presample, centred, n_boot, seed);
    coefs = correct_coefs(fit.coefs, bias);
  }
  IrfBands out;
  // The point estimate uses the bias-corrected coefficients but the original sigma_u.
  out.point = irf_cube(coefs, fit.sigma_u, horizon, orth, cumulative);
  auto draws = run_stage(seed, n_boot, [&](std::size_t, rng::Stream& stream) {
    // Pseudo-samples are generated around the corrected coefficients and the fitted intercept.
    const VarResults re = resample_fit(coefs, fit.intercept, presample, centred, lags, has_const, stream);
    const std::vector<Matrix> rc = bias_correct ? correct_coefs(re.coefs, bias) : re.coefs;
    // Each replicate orthogonalises with its own re-estimated sigma_u.
    return flatten(irf_cube(rc, re.sigma_u, horizon, orth, cumulative));
  });
  summarize(draws, horizon, static_cast<Index>(fit.k), alpha, out.se, out.lower, out.upper);
  out.n_boot = n_boot;
  out.alpha = alpha;
  out.bias_correct = bias_correct;
  return out;
}

}  // namespace velkor::var
