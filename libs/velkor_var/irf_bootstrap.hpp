// Bootstrap bands for VAR impulse responses: recursive-design residual
// bootstrap (Runkle 1987) with the optional two-stage bias correction of
// Kilian (1998) and percentile bands.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::var {

struct IrfBands {
  std::vector<Matrix> point;  // horizons 0..H, k x k, [response][shock]
  std::vector<Matrix> se;     // bootstrap standard deviations
  std::vector<Matrix> lower;  // alpha/2 percentiles (type 7)
  std::vector<Matrix> upper;  // 1 - alpha/2 percentiles
  std::uint64_t n_boot = 0;
  double alpha = 0.0;
  bool bias_correct = false;
};

// Fits a VAR(lags) to endog (T x k, oldest first), then runs n_boot replicates
// on the worker pool (replicate i on substream i of seed; the bias stage on
// substreams of seed + 0x9E3779B97F4A7C15). Results do not depend on the
// number of threads. Throws VarError; the lowest failing replicate decides.
IrfBands bootstrap_irf_bands(const Eigen::Ref<const Matrix>& endog, std::uint64_t lags, bool has_const,
                             std::uint64_t horizon, bool orth, bool cumulative, std::uint64_t n_boot,
                             std::uint64_t seed, double alpha, bool bias_correct);

// y_t = c + resid_{t-p} + sum_j A_j y_{t-j} from the p presample rows:
// (rows(resid) + p) x k, summed in lag order then column order.
Matrix simulate_recursive(const std::vector<Matrix>& coefs, const Vector& c, const Matrix& presample,
                          const Matrix& resid);

// Largest companion eigenvalue modulus of the lag list. Throws VarError (Linalg).
double spectral_radius_of(const std::vector<Matrix>& coefs);

// Responses at horizons 0..H of the lag list: Phi_h, times the Cholesky factor
// of sigma_u with orth, cumulated over horizons with cumulative.
std::vector<Matrix> irf_cube(const std::vector<Matrix>& coefs, const Matrix& sigma_u, std::uint64_t horizon,
                             bool orth, bool cumulative);

// Per cell over the replicate cubes (each flattened horizon by horizon, every
// k x k matrix column-major): sample s.d. (divisor B - 1) and the type-7
// quantiles at alpha/2 and 1 - alpha/2.
void summarize(const std::vector<std::vector<double>>& draws, std::uint64_t horizon, Index k, double alpha,
               std::vector<Matrix>& se, std::vector<Matrix>& lower, std::vector<Matrix>& upper);

}  // namespace velkor::var
