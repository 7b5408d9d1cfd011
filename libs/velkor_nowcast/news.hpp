// News decomposition of nowcast revisions (Banbura and Modugno 2014): the
// revision of one series' fitted value between two vintages, split into one
// contribution per newly released cell.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_nowcast/statespace.hpp"

namespace velkor::nowcast {

struct NewsContribution {
  std::uint64_t series = 0;
  std::uint64_t period = 0;
  double actual = 0.0;        // value in the new vintage
  double forecast = 0.0;      // the old vintage's fitted value of the cell, data units
  double news = 0.0;          // actual - forecast
  double weight = 0.0;        // effect of one unit of news on the target, data units
  double contribution = 0.0;  // weight * news
};

struct NewsDecomposition {
  std::vector<NewsContribution> contributions;  // releases in row-major order
  std::uint64_t target_series = 0;
  std::uint64_t target_period = 0;
  double old_nowcast = 0.0;
  double new_nowcast = 0.0;
  double total_revision = 0.0;  // new - old
};

// Decomposes the revision of series `target_series` at row `target_period`
// between the two vintages (NaN = not yet released) under fixed parameters
// in the units of (x - center) / scale. Throws NowcastError.
NewsDecomposition news_decomposition_at(const DfmParams& params, const Eigen::Ref<const Vector>& center,
                                        const Eigen::Ref<const Vector>& scale,
                                        const Eigen::Ref<const Matrix>& old_vintage,
                                        const Eigen::Ref<const Matrix>& new_vintage, std::uint64_t target_series,
                                        std::uint64_t target_period);

// Smoothed factors at period b of a panel shaped like new_vintage holding 1.0
// at (t, j), NaN where new_vintage is NaN and 0.0 elsewhere. Throws NowcastError.
Vector impulse_response(const DfmParams& params, const Eigen::Ref<const Matrix>& new_vintage, Index t, Index j,
                        Index b);

}  // namespace velkor::nowcast
