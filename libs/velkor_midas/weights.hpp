// Normalised MIDAS lag-weight functions: the Beta polynomial and the
// exponential Almon lag (Ghysels, Sinko and Valkanov 2007, sec. 2.1).
// Weights are formed in logs and normalised with the maximum shifted out,
// so they are non-negative and sum to one.
#pragma once

#include <cstdint>
#include <string_view>

#include "velkor_common/types.hpp"
#include "velkor_midas/error.hpp"

namespace velkor::midas {

// K Beta-polynomial weights, w_k proportional to x_k^(t1-1) (1-x_k)^(t2-1)
// with x_k = (k-1)/(K-1) clamped to [1e-8, 0.99999999]. Throws MidasError:
// K < 2, then t1, then t2 not finite or not positive, then weights that cannot
// be normalised.
Vector beta_weights(std::uint64_t k, double theta1, double theta2);

// K exponential-Almon weights, w_k proportional to exp(theta1 k + theta2 k^2).
// Throws MidasError: K = 0, a non-finite theta1 then theta2, weights that
// cannot be normalised. Negative thetas are valid.
Vector exp_almon_weights(std::uint64_t k, double theta1, double theta2);

// exp(l_k - max l) / sum: weights from log weights. Throws
// MidasError::weights_not_normalizable(label) for no entries, a non-finite
// maximum (NaN entries never win) or a sum that is zero or not finite.
Vector normalize_log_weights(const Eigen::Ref<const Vector>& log_weights, std::string_view label);

namespace detail {

// ln x_k and ln(1 - x_k) of the clamped Beta grid, k = 1..K, K >= 2.
struct BetaGrid {
  Vector log_x;
  Vector log_1mx;
};
BetaGrid beta_grid(std::uint64_t k);

// Unchecked log weights into out (sized by the caller).
void beta_log_weights(const BetaGrid& grid, double theta1, double theta2, Vector& out);
void exp_almon_log_weights(double theta1, double theta2, Vector& out);

// Normalises log weights in place; false where normalize_log_weights throws.
bool normalize_in_place(Vector& w);

// Throws std::bad_alloc for a K no vector can hold.
void check_size(std::uint64_t k);

}  // namespace detail
}  // namespace velkor::midas
