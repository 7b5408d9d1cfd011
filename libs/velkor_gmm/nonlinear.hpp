// Nonlinear GMM (Hansen 1982) over a caller's moment function, minimised by
// the Nelder-Mead simplex.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_gmm/error.hpp"

namespace velkor::gmm {

// n rows of moment contributions g_t(theta), stored row by row; m is the
// length of the first row and ragged marks a later row of another length.
// An evaluation that failed is a matrix with no rows.
struct MomentRows {
  std::vector<double> values;
  std::size_t n = 0;
  std::size_t m = 0;
  bool ragged = false;

  // From explicit rows (tests and C++ callers).
  static MomentRows from_rows(const std::vector<std::vector<double>>& rows);
};
using MomentFn = std::function<MomentRows(const Vector& theta)>;

struct NonlinearGmmFit {
  Vector params;  // k, the best point found
  double objective = 0.0;
  Vector gbar;  // m, recomputed at params
  bool converged = false;
  std::uint64_t iterations = 0;
  std::uint64_t fevals = 0;
  std::uint64_t nmoments = 0;
  std::uint64_t nparams = 0;
};

// Column means of rows (sums row by row, each divided by n), or nullopt when
// there are not n rows of m values.
std::optional<Vector> column_means(const MomentRows& rows, std::size_t n, std::size_t m);

// Minimises Q(theta) = gbar' W gbar, W the row-major m x m weight (identity
// when absent; used as given), by nelder_mead from initial. The moment
// function is called at initial, at every point of the search and once at
// the best point; an evaluation of another shape is worth +inf. Throws
// GmmError (EmptyInput, InconsistentMoments, UnderIdentified,
// DimensionMismatch, NonFinite, Optim).
NonlinearGmmFit gmm_nonlinear(const MomentFn& moments, const Vector& initial,
                              const std::optional<std::vector<double>>& weight);

}  // namespace velkor::gmm
