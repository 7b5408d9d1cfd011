// Smooth local projections (Barnichon and Brownlees 2019): the impulse
// response is a B-spline in the horizon with a ridge penalty on the r-th
// differences of its coefficients; each horizon keeps its own intercept and
// lags, and all horizons are solved at once on the stacked design.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_lp/error.hpp"

namespace velkor::lp::smooth {

// The smoothing parameter: fixed, or chosen by blocked cross-validation over a
// grid (absent: default_grid()).
struct LambdaChoice {
  enum class Kind : std::uint8_t { Fixed, CrossValidate };
  Kind kind = Kind::CrossValidate;
  double value = 0.0;                       // Fixed only
  std::optional<std::vector<double>> grid;  // CrossValidate only

  static LambdaChoice fixed(double v) { return {Kind::Fixed, v, std::nullopt}; }
  static LambdaChoice cross_validate(std::optional<std::vector<double>> g = std::nullopt) {
    return {Kind::CrossValidate, 0.0, std::move(g)};
  }
};

struct SplineConfig {
  std::uint64_t horizons = 12;             // H: horizons 0..H
  std::uint64_t n_lag_controls = 4;        // p: lagged outcomes per horizon
  std::uint64_t degree = 3;                // d >= 1
  std::optional<std::uint64_t> n_basis;    // n, d + 1 <= n <= H + 1; absent: H + 1
  std::uint64_t penalty_order = 2;         // r, 1 <= r < n
  LambdaChoice lambda;
  std::uint64_t n_folds = 5;               // cross-validation only; 2 <= n_folds <= T - p
  std::optional<std::uint64_t> hac_maxlags;  // sandwich bandwidth; absent: H + p

  struct Resolved {
    std::uint64_t degree;
    std::uint64_t n_basis;
    std::uint64_t penalty_order;
  };
  // Resolves n and checks, in order: d >= 1, n >= d + 1, n <= H + 1,
  // 1 <= r < n. Throws LpError::InfeasibleSpline. Requires H + 1 not to wrap.
  Resolved validate() const;
};

// 10^(k/2) for k = -4..12, ascending (17 values).
std::vector<double> default_grid();

// n + d + 1 uniform, unclamped knots t_i = (i - d) H / (n - d): t_d = 0 and
// t_n = H. Requires n > d.
std::vector<double> uniform_knots(std::uint64_t horizons, std::uint64_t degree, std::uint64_t n_basis);

// B_0(x) .. B_{n-1}(x) by the Cox-de Boor recursion (de Boor 1978; the
// triangular "basis functions" form of Piegl and Tiller 1997, A2.2). Points at
// or beyond t_{n-1} use the last span.
std::vector<double> basis_row(const std::vector<double>& knots, std::uint64_t degree, std::uint64_t n_basis,
                              double x);

// K x K matrix, zero but for its top-left n x n block D_r'D_r, D_r the
// (n - r) x n matrix of r-th differences.
Matrix penalty_matrix(std::uint64_t n_basis, std::uint64_t penalty_order, std::uint64_t k);

// One regressor of a stacked row: column index and value.
struct Entry {
  Index col;
  double value;
};
using Row = std::vector<Entry>;

// The stacked design, never materialised. Row (h, t), p <= t <= T - 1 - h:
// dependent y_{t+h}; regressors B_j(h) x_t in spline column j (non-zero
// values only), 1 in column n + h(p + 1), y_{t-i} in column n + h(p + 1) + i.
// K = n + (H + 1)(p + 1) coefficients.
struct Stack {
  const Vector& y;
  const Vector& x;
  const std::vector<std::vector<double>>& basis;  // H + 1 rows of n values
  std::uint64_t horizons;
  std::uint64_t p;
  std::uint64_t n;
  Index k;

  // Base periods [begin, end) whose rows a fit leaves out.
  struct Excluded {
    std::uint64_t begin;
    std::uint64_t end;
  };

  std::uint64_t t_len() const { return static_cast<std::uint64_t>(y.size()); }
  // Clears out and fills it with the regressors of row (h, t), columns increasing.
  void row(std::uint64_t h, std::uint64_t t, Row& out) const;
  // X'X (K x K, symmetric) and X'y over every row whose base period lies
  // outside excluded; only the upper triangle is accumulated, then mirrored.
  std::pair<Matrix, Vector> normal_equations(std::optional<Excluded> excluded = std::nullopt) const;
  // Bartlett meat (K x K, unscaled) of the stacked scores at theta (length K),
  // the scores of all horizons summed per base period; lags 1 .. min(L, T - p - 1).
  Matrix score_hac(const Vector& theta, std::uint64_t bandwidth) const;
  // The same meat projected through proj (m x K): proj M proj', formed from
  // the projected scores.
  Matrix score_hac(const Vector& theta, std::uint64_t bandwidth, const Matrix& proj) const;
  // The stacked scores summed per base period: row t - p is s_t (K wide).
  Matrix scores(const Vector& theta) const;
};

// xtx + lambda * pen, element by element.
Matrix add_penalty(const Matrix& xtx, double lambda, const Matrix& pen);

// Mean squared prediction error of each grid value over held-out blocks: fold
// f holds out base periods [p + f n_base / k, p + (f + 1) n_base / k), and the
// fit leaves out a buffer of H + p periods on each side as well. Throws
// LpError::InfeasibleCrossValidation for k < 2, k > n_base, a fold with fewer
// than p + 2 training periods or a failed factorisation.
std::vector<double> cross_validate(const Stack& stack, const Matrix& pen, const std::vector<double>& grid,
                                   std::uint64_t n_folds);

struct SmoothLpFit {
  std::vector<std::uint64_t> horizons;       // 0..H
  std::vector<double> irf;                   // sum_j B_j(h) theta_j
  std::vector<double> se;                    // delta method over the Bartlett sandwich
  double lambda = 0.0;                       // the smoothing parameter used
  std::vector<double> cv_grid;               // candidates scored (empty when fixed)
  std::vector<double> cv_scores;             // one per candidate
  std::vector<double> theta;                 // the n spline coefficients
  std::vector<std::vector<double>> basis;    // H + 1 basis rows
  std::vector<double> knots;
  std::vector<double> irf_raw;               // level LP, HAC, per horizon
  std::vector<double> se_raw;
  std::vector<std::uint64_t> nobs;           // T - p - h
};

// The smooth local projection of y on x. Checks, first failure wins: lengths,
// finiteness, p < T, T - p - h > p + 2 for every h, validate(), lambda
// (finite and >= 0; a non-empty grid), cross-validation, then the full fit
// (Cholesky of X'X + lambda P), the sandwich and the level projection.
// Throws LpError.
SmoothLpFit smooth_lp(const Vector& y, const Vector& x, const SplineConfig& config);

}  // namespace velkor::lp::smooth
