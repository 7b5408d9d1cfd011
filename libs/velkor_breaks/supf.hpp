// Andrews' (1993) sup-F test for one break at an unknown date, with Hansen's
// (1997) approximate asymptotic p-value. A date d is the 0-based index of the
// last observation of the first regime: regimes 0..d and d+1..T-1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "velkor_breaks/check.hpp"
#include "velkor_common/types.hpp"

namespace velkor::breaks {

// Running X'X (lower triangle), X'y and y'y of a stretch of observations grown
// one at a time; the one SSR kernel of the sup-F paths and the segment table.
class CrossProducts {
 public:
  explicit CrossProducts(std::size_t q);
  void clear();
  // Adds one observation: x holds its q regressors.
  void add(const double* x, double y) {
    for (std::size_t i = 0; i < q_; ++i) {
      g_[i] += y * x[i];
      double* s = &s_[i * q_];
      for (std::size_t j = 0; j <= i; ++j) s[j] += x[i] * x[j];
    }
    yy_ += y * y;
  }
  // max(y'y - g'b, 0) with S b = g by Cholesky; nullopt when S is not
  // positive definite (for q = 1: S_00 <= 0).
  std::optional<double> ssr();

 private:
  std::size_t q_;
  std::vector<double> s_;  // q x q, row-major, lower triangle in use
  std::vector<double> g_;
  double yy_ = 0.0;
  std::vector<double> l_;  // Cholesky factor scratch
  std::vector<double> z_;  // solve scratch
};

struct SupFTest {
  std::vector<std::uint64_t> dates;  // h-1 .. T-h-1
  std::vector<double> f_path;        // one statistic per date
  double stat = 0.0;                 // largest F, earliest date on ties
  double p_value = 0.0;
  std::uint64_t break_date = 0;
  std::uint64_t h = 0;
};

// SSR of every prefix 0..t (forward) or suffix t..T-1 (reverse) of at least h
// observations, at position t; other positions NaN. Throws
// BreaksError::singular_segment for the first stretch (shortest first) whose
// X'X is not positive definite.
std::vector<double> growing_ssrs(const Vector& y, const Columns& columns, std::size_t h, bool reverse);

// F_d = (SSR_full - SSR_1(d) - SSR_2(d)) (T - 2q) / (SSR_1(d) + SSR_2(d)) over
// the dates leaving h = ceil(trim T) observations per regime; the Wald form,
// q times the Chow F. Throws BreaksError (validation, q > 10, T < 2h,
// a singular segment, a zero denominator, the p-value).
SupFTest sup_f_test(const Vector& y, const Columns& columns, double trim);

// Hansen (1997) p-value of a sup-F statistic with q regressors at effective
// trimming tau = h/T, interpolated linearly in tau between his surfaces and,
// above 0.49, towards the chi-square(q) tail at tau = 0.5. Throws BreaksError.
double hansen_supf_pvalue(std::uint64_t q, double f, double tau);

}  // namespace velkor::breaks
