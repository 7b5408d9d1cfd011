// Step one of the two-step multivariate GARCH models: one univariate fit per
// series and the standardized residuals and variances they give.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/constants.hpp"
#include "velkor_common/types.hpp"
#include "velkor_garch/results.hpp"
#include "velkor_garch/spec.hpp"
#include "velkor_mgarch/util.hpp"

namespace velkor::mgarch {

struct UnivariateStage {
  std::vector<garch::GarchResults> fits;  // in series order
  RowMatrix std_residuals;                // T x k: z_t,i
  RowMatrix variances;                    // T x k: sigma2_t,i
  std::uint64_t k = 0;
  std::uint64_t t_count = 0;
  double loglik = 0.0;  // sum over i, t of -0.5 (ln sigma2 + ln 2 pi + z^2)

  // Checks at least two series of one length, then fits `spec` to each in
  // order. Throws MgarchError (TooFewSeries, RaggedInput, the first
  // UnivariateFailure, NonFinite).
  static UnivariateStage fit(const std::vector<Vector>& series, const garch::GarchSpec& spec);
};

// ln 2 pi, under the name this family's code has used.
inline constexpr double kLog2Pi = velkor::kLn2Pi;

}  // namespace velkor::mgarch
