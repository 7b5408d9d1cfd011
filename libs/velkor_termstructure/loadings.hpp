// Nelson-Siegel (1987) and Svensson (1994) yield-curve loadings in the
// factor form of Diebold and Li (2006).
#pragma once

#include <limits>
#include <span>

#include "velkor_common/types.hpp"

namespace velkor::termstructure {

// One entry per maturity, in input order.
struct NelsonSiegelLoadings {
  Vector level;      // 1
  Vector slope;      // (1 - e^-x) / x, x = lambda * tau
  Vector curvature;  // slope - e^-x
};

struct SvenssonLoadings {
  Vector level;
  Vector slope;
  Vector curvature;   // at lambda1
  Vector curvature2;  // at lambda2
};

// Throws TermStructureError: empty maturities, the first maturity that is not
// positive and finite, a decay that is not positive and finite.
NelsonSiegelLoadings nelson_siegel_loadings(std::span<const double> maturities, double lambda);
// The same checks, lambda1 before lambda2.
SvenssonLoadings svensson_loadings(std::span<const double> maturities, double lambda1, double lambda2);

// The n x 3 matrix [level, slope, curvature] of nelson_siegel_loadings,
// written into design (resized as needed, so a caller may reuse its
// storage). No checks: the caller has checked the grid and the decay.
void nelson_siegel_columns(std::span<const double> maturities, double lambda, Matrix& design);

// Greater than zero and finite (subnormals pass).
inline bool positive_finite(double x) { return x > 0.0 && x < std::numeric_limits<double>::infinity(); }
// The shared checks: empty grid, then the first bad maturity.
void check_maturities(std::span<const double> maturities);
// InvalidDecay {name, value} unless positive and finite.
void check_decay(const char* name, double value);

}  // namespace velkor::termstructure
