// Andrews' (1993) sup-F test for one break at an unknown date, with Hansen's
// (1997) approximate asymptotic p-value. A date d is the 0-based index of the
// last observation of the first regime: regimes 0..d and d+1..T-1.
#pragma once

#include <cstddef>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "velkor_breaks/check.hpp"
#include "velkor_common/types.hpp"
#include "velkor_linalg/cholesky.hpp"

namespace velkor::breaks {

// Running X'X (lower triangle), X'y and y'y of a stretch of observations grown
// one at a time; the one SSR kernel of the sup-F paths and the segment table.
// Q > 0 fixes q at compile time (the loops unroll); Q = 0 takes q at run time.
template <std::size_t Q>
class CrossProducts {
 public:
  explicit CrossProducts(std::size_t q) : q_(q) {
    if constexpr (Q == 0) {
      s_.assign(q * q, 0.0);
      g_.assign(q, 0.0);
      l_.assign(q * q, 0.0);
      ld_.assign(q * q, 0.0);
      w_.assign(q, 0.0);
    }
    clear();
  }
  std::size_t q() const {
    if constexpr (Q == 0) {
      return q_;
    } else {
      return Q;
    }
  }
  void clear() {
    std::fill(s_.begin(), s_.end(), 0.0);
    std::fill(g_.begin(), g_.end(), 0.0);
    yy_ = 0.0;
  }
  // Adds one observation: x holds its q regressors.
  void add(const double* x, double y) {
    const std::size_t q = this->q();
    for (std::size_t i = 0; i < q; ++i) {
      g_[i] += y * x[i];
      for (std::size_t j = 0; j <= i; ++j) s_[i * q + j] += x[i] * x[j];
    }
    yy_ += y * y;
  }
  // max(y'y - g'S^-1 g, 0), g'S^-1 g from the square-root-free Cholesky
  // factorisation S = L D L'. nullopt when S is not positive definite (a
  // pivot D_j <= 0).
  std::optional<double> ssr() {
    const std::optional<double> fit =
        linalg::ldl_quadratic_form<Q>(q(), s_.data(), g_.data(), l_.data(), ld_.data(), w_.data());
    if (!fit) return std::nullopt;
    return std::max(yy_ - *fit, 0.0);
  }

 private:
  template <std::size_t N>
  using Store = std::conditional_t<Q == 0, std::vector<double>, std::array<double, N>>;
  std::size_t q_;
  Store<Q * Q> s_{};  // q x q, row-major, lower triangle in use
  Store<Q> g_{};
  double yy_ = 0.0;
  Store<Q * Q> l_{};   // strict lower triangle of L
  Store<Q * Q> ld_{};  // the same times D, column by column
  Store<Q> w_{};       // L^-1 g
};

// Calls f with a CrossProducts for q regressors, fixed-size for q <= 10.
template <class F>
decltype(auto) with_cross_products(std::size_t q, F&& f) {
  switch (q) {
    case 1: return f(CrossProducts<1>(q));
    case 2: return f(CrossProducts<2>(q));
    case 3: return f(CrossProducts<3>(q));
    case 4: return f(CrossProducts<4>(q));
    case 5: return f(CrossProducts<5>(q));
    case 6: return f(CrossProducts<6>(q));
    case 7: return f(CrossProducts<7>(q));
    case 8: return f(CrossProducts<8>(q));
    case 9: return f(CrossProducts<9>(q));
    case 10: return f(CrossProducts<10>(q));
    default: return f(CrossProducts<0>(q));
  }
}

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
