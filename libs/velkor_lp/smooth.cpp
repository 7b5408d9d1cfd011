/*
 * Fits a smooth local projection. It builds uniform knots, one B-spline basis row per horizon and
 * a difference penalty, and reads the stacked design row by row through Stack, so Stack::row alone
 * fixes the column layout that normal_equations, scores and cross_validate share. smooth_lp
 * validates everything before sizing K. It optionally picks lambda by blocked cross-validation and
 * solves the penalised normal equations by Cholesky. It then forms spline-block sandwich errors
 * from Bartlett-weighted scores summed per base period, and finally runs a level projection with
 * HAC for comparison.
 */
#include "velkor_lp/smooth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "velkor_common/saturate.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_linalg/cholesky.hpp"
#include "velkor_lp/config.hpp"
#include "velkor_lp/design.hpp"
#include "velkor_lp/level.hpp"

namespace velkor::lp::smooth {
namespace {

// Message for a failed Cholesky factorisation of the final penalised system.
constexpr const char* kCollinear =
    "smooth-LP stacked normal equations (X'X + lambda P); the design is collinear \u2014 check for a constant "
    "shock or too many basis functions";
// Message for a negative quadratic form in the delta-method variance.
constexpr const char* kSandwich = "smooth-LP sandwich variance";

// Lower Cholesky factor of a symmetric matrix; nullopt when a pivot is not
// positive (NaN included).
std::optional<Matrix> factor(const Matrix& a) {
  return linalg::cholesky_lower(a, linalg::CholeskyTest::positive_diagonal());
}

// Calls f(base period - p, column, e * value) for every regressor of every
// stacked row, e the row's residual at theta.
template <class F>
void for_each_score(const Stack& st, const Vector& theta, F&& f) {
  check_invariant(theta.size() == st.k, "score_hac: theta length");
  const std::uint64_t t_len = st.t_len();
  Row r;
  r.reserve(static_cast<std::size_t>(st.n + st.p + 1));
  for (std::uint64_t h = 0; h <= st.horizons; ++h) {
    // Same bounds as Stack::row's invariant, so every (h, t) visited is a valid row.
    for (std::uint64_t t = st.p; t + h < t_len; ++t) {
      st.row(h, t, r);
      double fit = 0.0;
      for (const Entry& e : r) fit += e.value * theta[e.col];
      const double resid = st.y[static_cast<Index>(t + h)] - fit;
      // Rows of every horizon with the same base period add into one score row, which sums the
      // scores over horizons.
      const Index b = static_cast<Index>(t - st.p);
      for (const Entry& e : r) f(b, e.col, resid * e.value);
    }
  }
}

// Zero is accepted, which means no penalty; NaN and infinities fail isfinite.
bool valid_lambda(double v) { return std::isfinite(v) && v >= 0.0; }

}  // namespace

SplineConfig::Resolved SplineConfig::validate() const {
  const std::uint64_t h = horizons;
  const std::uint64_t d = degree;
  // sat_add keeps the default H + 1 from wrapping. For example, H = 12, d = 3 gives n = 13, and
  // with r = 2 every check below passes.
  const std::uint64_t n = n_basis ? *n_basis : velkor::sat_add(h, 1);
  const std::uint64_t r = penalty_order;
  auto fail = [&](const char* constraint) { return LpError::infeasible_spline(h, d, n, r, constraint); };
  if (d == 0)
    throw fail("degree >= 1 (degree-0 splines are step functions; smoothing needs at least a linear basis)");
  // n < d + 1, written so that a huge d cannot wrap.
  if (n <= d)
    throw fail("n_basis >= degree + 1 (a degree-d spline needs at least d + 1 basis functions; raise n_basis or "
               "lower degree)");
  // n > H + 1; n >= 2 here.
  if (n - 1 > h)
    throw fail("n_basis <= horizons + 1 (more basis functions than horizon points cannot be identified; lower "
               "n_basis or raise horizons)");
  if (r == 0 || r >= n)
    throw fail("1 <= penalty_order < n_basis (the r-th difference matrix needs more than r coefficients; lower "
               "penalty_order or raise n_basis)");
  return {d, n, r};
}

// k/2 steps in half decades, from 10^-2 at k = -4 to 10^6 at k = 12.
std::vector<double> default_grid() {
  std::vector<double> g;
  for (int k = -4; k <= 12; ++k) g.push_back(std::pow(10.0, static_cast<double>(k) / 2.0));
  return g;
}

std::vector<double> uniform_knots(std::uint64_t horizons, std::uint64_t degree, std::uint64_t n_basis) {
  check_invariant(n_basis > degree, "uniform_knots: n_basis must exceed degree");
  // For H = 12, d = 3, n = 13, delta = 1.2, so the 17 knots run from -3.6 through t_3 = 0 and t_13
  // = 12 to 15.6.
  const double delta = static_cast<double>(horizons) / static_cast<double>(n_basis - degree);
  std::vector<double> t(static_cast<std::size_t>(n_basis + degree + 1));
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = delta * (static_cast<double>(i) - static_cast<double>(degree));
  return t;
}

std::vector<double> basis_row(const std::vector<double>& knots, std::uint64_t degree, std::uint64_t n_basis,
                              double x) {
  check_invariant(knots.size() == n_basis + degree + 1 && n_basis > degree, "basis_row: knot count");
  const std::size_t d = static_cast<std::size_t>(degree);
  const std::size_t n = static_cast<std::size_t>(n_basis);
  std::size_t s = d;
  while (s + 1 < n && x >= knots[s + 1]) ++s;
  std::vector<double> nv(d + 1, 0.0), left(d + 1, 0.0), right(d + 1, 0.0);
  nv[0] = 1.0;
  // nv holds the d + 1 basis values that can be non-zero on span s. Each pass raises the degree by
  // one using the knot distances in left and right.
  for (std::size_t j = 1; j <= d; ++j) {
    left[j] = x - knots[s + 1 - j];
    right[j] = knots[s + j] - x;
    double saved = 0.0;
    for (std::size_t k = 0; k < j; ++k) {
      const double temp = nv[k] / (right[k + 1] + left[j - k]);
      nv[k] = saved + right[k + 1] * temp;
      saved = left[j - k] * temp;
    }
    nv[j] = saved;
  }
  std::vector<double> out(n, 0.0);
  // The non-zero functions are B_{s-d} .. B_s. Since d <= s <= n - 1, the writes stay inside out.
  for (std::size_t i = 0; i <= d; ++i) out[s - d + i] = nv[i];
  return out;
}

Matrix penalty_matrix(std::uint64_t n_basis, std::uint64_t penalty_order, std::uint64_t k) {
  check_invariant(penalty_order < n_basis && n_basis <= k, "penalty_matrix: sizes");
  const Index n = static_cast<Index>(n_basis);
  Matrix d = Matrix::Identity(n, n);
  for (std::uint64_t i = 0; i < penalty_order; ++i) {
    const Index m = d.rows();
    // Each pass differences consecutive rows and drops one row. For n = 4, r = 2 the rows become
    // [1, -2, 1, 0] and [0, 1, -2, 1].
    d = (d.bottomRows(m - 1) - d.topRows(m - 1)).eval();
  }
  // Only the spline block is penalised; intercepts and lag coefficients get zero rows and columns.
  Matrix p = Matrix::Zero(static_cast<Index>(k), static_cast<Index>(k));
  p.topLeftCorner(n, n) = d.transpose() * d;
  return p;
}

void Stack::row(std::uint64_t h, std::uint64_t t, Row& out) const {
  check_invariant(h <= horizons && t >= p && t + h < t_len(), "Stack::row: row outside the sample");
  out.clear();
  const std::vector<double>& b = basis[static_cast<std::size_t>(h)];
  const double xt = x[static_cast<Index>(t)];
  for (std::size_t j = 0; j < b.size(); ++j)
    if (b[j] != 0.0) out.push_back({static_cast<Index>(j), b[j] * xt});
  // Horizon h's intercept sits at n + h(p + 1), with its lags right after it. For n = 13, p = 4, h
  // = 2 that is column 23, with lags in 24..27, all above the spline columns, so columns increase.
  const Index base = static_cast<Index>(n + h * (p + 1));
  out.push_back({base, 1.0});
  for (std::uint64_t i = 1; i <= p; ++i) out.push_back({base + static_cast<Index>(i), y[static_cast<Index>(t - i)]});
}

std::pair<Matrix, Vector> Stack::normal_equations(std::optional<Excluded> excluded) const {
  Matrix xtx = Matrix::Zero(k, k);
  Vector xty = Vector::Zero(k);
  const std::uint64_t t_len = this->t_len();
  Row r;
  r.reserve(static_cast<std::size_t>(n + p + 1));
  for (std::uint64_t h = 0; h <= horizons; ++h) {
    for (std::uint64_t t = p; t + h < t_len; ++t) {
      // Exclusion is by base period, so every horizon's row for that t is dropped together.
      if (excluded && t >= excluded->begin && t < excluded->end) continue;
      row(h, t, r);
      const double v = y[static_cast<Index>(t + h)];
      for (std::size_t a = 0; a < r.size(); ++a) {
        const Entry& ea = r[a];
        xty[ea.col] += v * ea.value;
        // Upper triangle: columns increase along the row.
        for (std::size_t c = a; c < r.size(); ++c) xtx(ea.col, r[c].col) += ea.value * r[c].value;
      }
    }
  }
  // Fills the lower half from the accumulated upper half.
  xtx.triangularView<Eigen::StrictlyLower>() = xtx.transpose();
  return {std::move(xtx), std::move(xty)};
}

Matrix Stack::score_hac(const Vector& theta, std::uint64_t bandwidth) const {
  return design::bartlett_meat(scores(theta), bandwidth);
}

Matrix Stack::score_hac(const Vector& theta, std::uint64_t bandwidth, const Matrix& proj) const {
  check_invariant(proj.cols() == k, "score_hac: projection width");
  // The meat is bilinear in the scores: project them first, (T - p) x m.
  return design::bartlett_meat(scores(theta) * proj.transpose(), bandwidth);
}

Matrix Stack::scores(const Vector& theta) const {
  // One row per base period p .. T - 1, K columns.
  Matrix s = Matrix::Zero(static_cast<Index>(t_len() - p), k);
  for_each_score(*this, theta, [&](Index b, Index c, double v) { s(b, c) += v; });
  return s;
}

Matrix add_penalty(const Matrix& xtx, double lambda, const Matrix& pen) { return xtx + lambda * pen; }

std::vector<double> cross_validate(const Stack& stack, const Matrix& pen, const std::vector<double>& grid,
                                   std::uint64_t n_folds) {
  const std::uint64_t t_len = stack.t_len();
  const std::uint64_t p = stack.p;
  // n_base counts the base periods p .. T - 1, which are the units the folds split.
  const std::uint64_t n_base = t_len - p;
  const std::uint64_t buffer = stack.horizons + p;  // H + 2p + 2 < T: no wrap
  const std::uint64_t k = n_folds;
  if (k < 2 || n_base < k) throw LpError::infeasible_cross_validation(k, n_base);

  std::vector<double> scores(grid.size(), 0.0);
  std::uint64_t held = 0;
  Row r;
  r.reserve(static_cast<std::size_t>(stack.n + p + 1));
  std::vector<Entry> held_entries;
  std::vector<std::size_t> held_end;  // end offset of each held-out row in held_entries
  std::vector<double> held_y;
  for (std::uint64_t f = 0; f < k; ++f) {
    using U128 = unsigned __int128;
    // 128-bit products keep f * n_base from overflowing. For T = 100, p = 4, k = 5, fold 0 holds
    // out [4, 23) and fold 1 holds out [23, 42).
    const std::uint64_t pf = p + static_cast<std::uint64_t>(U128(f) * n_base / k);
    const std::uint64_t qf = p + static_cast<std::uint64_t>(U128(f + 1) * n_base / k);
    // The fit also drops buffer periods on each side, clamped to [0, T). With H = 12, p = 4 the
    // buffer is 16, so fold 1 excludes [7, 58).
    const std::uint64_t rf = pf > buffer ? pf - buffer : 0;
    const std::uint64_t ef = std::min(t_len, qf + buffer);
    // Counts the kept base periods below and above the excluded block. For fold 1 above that is 3
    // + 42 = 45.
    const std::uint64_t training = (rf > p ? rf - p : 0) + (t_len - ef);
    if (training < p + 2) throw LpError::infeasible_cross_validation(k, n_base);

    const auto [xtx, xty] = stack.normal_equations(Stack::Excluded{rf, ef});
    held_entries.clear();
    held_end.clear();
    held_y.clear();
    for (std::uint64_t h = 0; h <= stack.horizons; ++h) {
      // Held-out rows are flattened into held_entries, and held_end marks where each row stops.
      // This lets every grid value reuse them without calling row() again.
      for (std::uint64_t t = pf; t < qf && t + h < t_len; ++t) {
        stack.row(h, t, r);
        held_entries.insert(held_entries.end(), r.begin(), r.end());
        held_end.push_back(held_entries.size());
        held_y.push_back(stack.y[static_cast<Index>(t + h)]);
      }
    }
    // held is at least k. Each fold spans at least one base period because n_base >= k, and its h
    // = 0 row always exists, so the later division is never by zero.
    held += held_y.size();
    for (std::size_t g = 0; g < grid.size(); ++g) {
      // The penalised matrix is refactored for each grid value, because lambda changes the system.
      const std::optional<Matrix> l = factor(add_penalty(xtx, grid[g], pen));
      if (!l) throw LpError::infeasible_cross_validation(k, n_base);
      const Vector b = linalg::solve_with_lower(*l, xty);
      double sse = 0.0;
      std::size_t begin = 0;
      for (std::size_t i = 0; i < held_y.size(); ++i) {
        double pred = 0.0;
        for (std::size_t e = begin; e < held_end[i]; ++e) pred += held_entries[e].value * b[held_entries[e].col];
        const double u = held_y[i] - pred;
        sse += u * u;
        begin = held_end[i];
      }
      scores[g] += sse;
    }
  }
  // Turns summed squared errors into a mean over all held-out rows of all folds.
  for (double& s : scores) s /= static_cast<double>(held);
  return scores;
}

SmoothLpFit smooth_lp(const Vector& y, const Vector& x, const SplineConfig& config) {
  const std::uint64_t t_len = static_cast<std::uint64_t>(x.size());
  const std::uint64_t p = config.n_lag_controls;
  const std::uint64_t horizons = config.horizons;
  design::check_length("impulse (shock) vs outcome (y)", static_cast<std::uint64_t>(y.size()), t_len);
  design::check_finite("outcome (y)", y);
  design::check_finite("impulse (shock)", x);
  design::check_lags(t_len, p);
  // Every horizon needs more than p + 2 rows; from here on H + 2p + 2 < T.
  for (std::uint64_t h = 0;; ++h) {
    const std::uint64_t nobs = design::horizon_rows(t_len, h, p);
    if (nobs <= p + 2) throw LpError::too_few_observations(h, nobs, p + 2);
    if (h == horizons) break;
  }
  const SplineConfig::Resolved spline = config.validate();
  const std::uint64_t n = spline.n_basis;

  std::vector<double> grid;
  const LambdaChoice& choice = config.lambda;
  // Lambda is validated before any K x K storage is sized.
  if (choice.kind == LambdaChoice::Kind::Fixed) {
    if (!valid_lambda(choice.value)) throw LpError::invalid_lambda(choice.value);
  } else {
    grid = choice.grid ? *choice.grid : default_grid();
    if (grid.empty()) throw LpError::empty_lambda_grid();
    for (double v : grid)
      if (!valid_lambda(v)) throw LpError::invalid_lambda(v);
  }

  // n <= H + 1 < T and p < T, so K <= T + T^2 fits in 128 bits. It is
  // checked before anything is sized from it; a K x K system too large for
  // memory fails as an allocation.
  const unsigned __int128 k128 = static_cast<unsigned __int128>(n) +
                                 static_cast<unsigned __int128>(horizons + 1) * static_cast<unsigned __int128>(p + 1);
  // K must fit an int32 Index. For example, n = 13, H = 12, p = 4 gives K = 13 + 13 * 5 = 78.
  if (k128 > static_cast<unsigned __int128>(std::numeric_limits<std::int32_t>::max())) throw std::bad_alloc();
  const std::uint64_t k = static_cast<std::uint64_t>(k128);

  SmoothLpFit fit;
  fit.knots = uniform_knots(horizons, spline.degree, n);
  fit.basis.reserve(static_cast<std::size_t>(horizons + 1));
  // One basis row per integer horizon 0..H.
  for (std::uint64_t h = 0; h <= horizons; ++h)
    fit.basis.push_back(basis_row(fit.knots, spline.degree, n, static_cast<double>(h)));
  const Matrix pen = penalty_matrix(n, spline.penalty_order, k);
  // stack keeps references to y, x and fit.basis, so fit.basis must not be resized while stack is
  // in use.
  const Stack stack{y, x, fit.basis, horizons, p, n, static_cast<Index>(k)};

  double lambda = choice.value;
  if (choice.kind == LambdaChoice::Kind::CrossValidate) {
    const std::vector<double> scores = cross_validate(stack, pen, grid, config.n_folds);
    std::size_t best = 0;
    for (std::size_t i = 0; i < scores.size(); ++i)
      if (scores[i] < scores[best]) best = i;
    lambda = grid[best];
    // grid is moved only after lambda has been read from it.
    fit.cv_grid = std::move(grid);
    fit.cv_scores = scores;
  }
  fit.lambda = lambda;

  const auto [xtx, xty] = stack.normal_equations();
  const std::optional<Matrix> l = factor(add_penalty(xtx, lambda, pen));
  if (!l) throw LpError::hac(hac::HacError::singular(kCollinear));
  const Index ni = static_cast<Index>(n);
  const Vector b = linalg::solve_with_lower(*l, xty);
  // The first n coefficients are the spline coefficients; the rest are per-horizon intercepts and
  // lags.
  fit.theta.assign(b.data(), b.data() + ni);

  // Only the spline block of V = A^-1 M A^-1 is read: the scores are
  // projected through the first n rows of A^-1 (its first n columns, A being
  // symmetric), and no other part of A^-1 is formed.
  const Matrix a_inv_n = linalg::solve_with_lower(*l, Matrix(Matrix::Identity(stack.k, ni)));
  const std::uint64_t bandwidth = config.hac_maxlags ? *config.hac_maxlags : horizons + p;
  // Projecting by a_inv_n' (n x K) gives the n x n spline block of the sandwich V.
  const Matrix v = stack.score_hac(b, bandwidth, a_inv_n.transpose());
  for (std::uint64_t h = 0; h <= horizons; ++h) {
    const Eigen::Map<const Vector> bh(fit.basis[static_cast<std::size_t>(h)].data(), ni);
    fit.horizons.push_back(h);
    fit.irf.push_back(bh.dot(b.head(ni)));
    // The delta-method variance B(h)' V B(h). A negative value is treated as numerical breakdown.
    const double q = bh.dot(v * bh);
    if (q < 0.0) throw LpError::hac(hac::HacError::numerical_breakdown(kSandwich));
    fit.se.push_back(std::sqrt(q));
    fit.nobs.push_back(t_len - p - h);
  }

  // The raw comparison takes its HAC settings from LpSe::hac() rather than from hac_maxlags, with
  // no cumulation. Its errors propagate after the smooth fit is complete.
  LpConfig raw;
  raw.se = LpSe::hac();
  raw.horizons = horizons;
  raw.n_lag_controls = p;
  raw.cumulation = Cumulation::None;
  level::LpResult r = level::lp(y, x, raw);
  fit.irf_raw = std::move(r.irf);
  fit.se_raw = std::move(r.se);
  return fit;
}

}  // namespace velkor::lp::smooth
