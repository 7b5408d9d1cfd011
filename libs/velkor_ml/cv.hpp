// Train/test index sets for cross-validation on sequential data without
// look-ahead: expanding and rolling origins, and purged k-fold.
#pragma once

#include <cstddef>
#include <vector>

namespace velkor::ml::cv {

struct Split {
  std::vector<std::size_t> train;  // increasing
  std::vector<std::size_t> test;   // increasing, consecutive
};

// Origins t = train, train + step, ... while t + horizon <= n; test [t, t + horizon),
// train [0, t). Throws MlError (invalid argument), or std::bad_alloc when the
// index lists cannot fit in memory.
std::vector<Split> expanding_origin_splits(std::size_t n, std::size_t train, std::size_t horizon, std::size_t step);

// As expanding_origin_splits with train [t - train, t), a window of fixed width.
std::vector<Split> rolling_origin_splits(std::size_t n, std::size_t train, std::size_t horizon, std::size_t step);

// k consecutive folds, the first n mod k one observation longer; fold [s, e)
// trains on j < s - purge and j >= e + max(purge, embargo) (de Prado 2018,
// ch. 7). Throws MlError, or std::bad_alloc as above.
std::vector<Split> purged_kfold_splits(std::size_t n, std::size_t k, std::size_t purge, std::size_t embargo);

}  // namespace velkor::ml::cv
