#include "velkor_hac/ols.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "velkor_common/finite.hpp"
#include "velkor_linalg/cholesky.hpp"

namespace velkor::hac {
namespace {

constexpr const char* kResponse = "OLS response";
constexpr const char* kDesignColumn = "OLS design column";
constexpr const char* kNormalEquations = "OLS normal equations";
constexpr const char* kSandwichDiagonal = "sandwich covariance diagonal (non-PSD kernel?)";

// Relative pivot floor of the Cholesky factorisation, against the diagonal
// entry of X'X itself; the absolute floor is the smallest normal double.
constexpr double kPivotRelTol = 1e-13;
constexpr double kSixPi = 18.84955592153876;

// Index of the first non-finite entry of v, if any.
std::optional<Index> first_non_finite(const double* v, Index n) {
  for (Index i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return i;
  return std::nullopt;
}

// Largest request, in bytes, that a thread's buffer serves and keeps for the
// next call: an n x 10 block up to n = 13,107 (the small fits ask for up to
// about 30 KB). A larger request gets storage of its own, freed when the fit
// ends (or the thread's outermost WorkScope does), so a large fit leaves at
// most this much per buffer (ten of them) behind on its thread.
constexpr std::size_t kScratchCapBytes = std::size_t{1} << 20;

class Scratch;

// WorkScopes open on this thread, and the buffers holding storage over the
// cap for them until the outermost one ends.
thread_local int t_open_scopes = 0;
thread_local std::vector<Scratch*> t_holding;

// Work storage of the calls on one thread, reused from call to call up to
// kScratchCapBytes. Always thread_local, never static: the bootstrap pool
// fits from several threads at once. Every kind of storage is aligned as an
// owned Matrix's, so products read it in the same order.
class Scratch {
  // A base of Lease ahead of its Map, so the storage exists before the Map.
  struct Owned {
    Matrix storage;
  };

 public:
  // A request's storage, seen as a Map: this thread's buffer, or (over the
  // cap) storage the lease owns and frees with it. Never copied or moved, as
  // the Map points into it: bind the result of matrix() with auto.
  class Lease : private Owned, public Eigen::Map<Matrix, Eigen::AlignedMax> {
    using View = Eigen::Map<Matrix, Eigen::AlignedMax>;

   public:
    using View::operator=;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

   private:
    friend class Scratch;
    Lease(double* buf, Index rows, Index cols) : View(buf, rows, cols) {}
    Lease(Index rows, Index cols) : Owned{Matrix(rows, cols)}, View(Owned::storage.data(), rows, cols) {}
  };

  Lease matrix(Index rows, Index cols) {
    const std::size_t need = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    if (need <= kScratchCapBytes / sizeof(double)) {
      if (buf_.size() < need) buf_.resize(need);
      return Lease(buf_.data(), rows, cols);
    }
    if (t_open_scopes == 0) return Lease(rows, cols);
    if (static_cast<std::size_t>(held_.size()) < need) hold(need);
    return Lease(held_.data(), rows, cols);
  }

  void release() { held_ = Matrix(); }

 private:
  // Grown by doubling: the fits of a loop often grow by a column each, and
  // every fresh block costs its page faults.
  void hold(std::size_t need) {
    const std::size_t held = static_cast<std::size_t>(held_.size());
    if (held == 0) t_holding.push_back(this);
    held_.resize(static_cast<Index>(std::max(need, 2 * held)), 1);
  }

  AlignedVector<double> buf_;
  Matrix held_;  // over-cap storage kept for an open WorkScope
};

using MatrixRef = Eigen::Ref<Matrix>;
using ConstMatrixRef = Eigen::Ref<const Matrix>;
using VectorRef = Eigen::Ref<Vector>;

// Upper Cholesky factor R of a (R'R = a); a pivot that is not clearly
// positive relative to a(j, j) means collinear columns.
Matrix cholesky_upper(const ConstMatrixRef& a) {
  std::optional<Matrix> r = linalg::cholesky_upper(a, linalg::CholeskyTest::relative_pivot(kPivotRelTol));
  if (!r) throw HacError::singular(kNormalEquations);
  return std::move(*r);
}

// Scores s_t = u_t x_t, one row per observation, into s (n x k).
void scores_into(const OlsFit& fit, MatrixRef s) { s = (fit.x.array().colwise() * fit.resid.array()).matrix(); }

// Up to this many columns the k x k products skip the general product's
// packing and blocking, which cost more than they save there: cross products
// go entry by entry (dot products of columns), k x k times k x k goes
// coefficient-based.
constexpr Index kSmallK = 20;

// X'X for the design X into a (k x k), both triangles filled. Always the
// symmetric rank update: the coefficients of iterated fits (reweighted least
// squares) are sensitive to its rounding.
void normal_matrix_into(const ConstMatrixRef& x, MatrixRef a) {
  a.setZero();
  a.selfadjointView<Eigen::Upper>().rankUpdate(x.transpose());
  a.triangularView<Eigen::StrictlyLower>() = a.transpose();
}

// S'S for an n x k score matrix S into m (k x k), both triangles filled.
void cross_product_into(const ConstMatrixRef& s, MatrixRef m) {
  const Index k = s.cols();
  if (k > kSmallK) {
    normal_matrix_into(s, m);
    return;
  }
  for (Index j = 0; j < k; ++j)
    for (Index i = 0; i <= j; ++i) m(i, j) = m(j, i) = s.col(i).dot(s.col(j));
}

Matrix cross_product(const ConstMatrixRef& s) {
  Matrix m(s.cols(), s.cols());
  cross_product_into(s, m);
  return m;
}

// B meat B for B = (X'X)^-1, formed as (B meat) B.
Matrix sandwich_of(const Matrix& b, const ConstMatrixRef& meat) {
  thread_local Scratch bm_buf;
  auto bm = bm_buf.matrix(b.rows(), b.cols());
  Matrix out(b.rows(), b.cols());
  if (b.rows() <= kSmallK) {
    bm.noalias() = b.lazyProduct(meat);
    out.noalias() = bm.lazyProduct(b);
  } else {
    bm.noalias() = b * meat;
    out.noalias() = bm * b;
  }
  return out;
}

// Kernel-weighted HAC meat of Newey and West (1987), unscaled:
// S'S + sum_j w_j (G_j + G_j') with G_j = sum_t s_t s_{t-j}'. The lag sum is
// formed as S'L with L_t = sum_j w_j s_{t-j}, one pass over S per lag and a
// single k x k product, O(n k (L + k)) instead of O(L n k^2). A lag of weight
// exactly 0 (quadratic spectral at b = 0) adds nothing and is skipped.
// The meat goes into m (k x k); L and S'L live on this thread's scratch.
void hac_meat_into(const ConstMatrixRef& s, HacKernel kernel, double b, MatrixRef m) {
  const Index n = s.rows();
  thread_local Scratch lagged_buf;
  thread_local Scratch g_buf;
  auto lagged = lagged_buf.matrix(n, s.cols());
  lagged.setZero();
  for (Index j = 1; j < n; ++j) {
    const std::optional<double> w = kernel_weight(kernel, static_cast<std::size_t>(j), b);
    if (!w) break;
    if (*w == 0.0) continue;
    lagged.bottomRows(n - j) += *w * s.topRows(n - j);
  }
  const Index k = s.cols();
  if (k <= kSmallK) {
    // S'S + (G + G') entry by entry, G(i, j) = s_i . l_j.
    for (Index j = 0; j < k; ++j)
      for (Index i = 0; i <= j; ++i) {
        const double g = s.col(i).dot(lagged.col(j)) + s.col(j).dot(lagged.col(i));
        m(i, j) = m(j, i) = s.col(i).dot(s.col(j)) + g;
      }
    return;
  }
  cross_product_into(s, m);
  auto g = g_buf.matrix(k, k);
  g.noalias() = s.transpose() * lagged;
  m += g + g.transpose();
}

}  // namespace

WorkScope::WorkScope() noexcept { ++t_open_scopes; }

WorkScope::~WorkScope() {
  if (--t_open_scopes > 0) return;
  for (Scratch* s : t_holding) s->release();
  t_holding.clear();
}

std::optional<double> kernel_weight(HacKernel kernel, std::size_t j, double b) {
  const double jd = static_cast<double>(j);
  switch (kernel) {
    case HacKernel::Bartlett: {
      const double w = std::max(1.0 - jd / (b + 1.0), 0.0);
      if (w == 0.0) return std::nullopt;
      return w;
    }
    case HacKernel::Parzen: {
      const double z = jd / (b + 1.0);
      if (z > 1.0) return std::nullopt;
      const double w = z <= 0.5 ? (1.0 - z * (z * 6.0)) + z * (z * (z * 6.0)) : 2.0 * (1.0 - z) * (1.0 - z) * (1.0 - z);
      if (w == 0.0) return std::nullopt;
      return w;
    }
    case HacKernel::QuadraticSpectral: {
      if (b == 0.0) return 0.0;
      const double x = ((jd / b) * kSixPi) / 5.0;
      const double x2 = x * x;
      // Taylor expansion near 0, where the closed form cancels badly.
      if (x < 0.001) return (1.0 + x2 / -10.0) + x2 * x2 / 280.0;
      return (3.0 / x2) * (std::sin(x) / x - std::cos(x));
    }
    case HacKernel::Truncated:
      if (jd > b) return std::nullopt;
      return 1.0;
  }
  throw InternalError("unknown HacKernel value");
}

double checked_bandwidth(double bandwidth) {
  if (!std::isfinite(bandwidth) || bandwidth < 0.0) throw HacError::invalid_bandwidth(bandwidth);
  return std::max(0.0, bandwidth);  // turns -0 into +0
}

Vector chol_solve(const Matrix& r, const Eigen::Ref<const Vector>& b) {
  const auto upper = r.triangularView<Eigen::Upper>();
  Vector z = upper.transpose().solve(b);
  upper.solveInPlace(z);
  return z;
}

namespace {

// solve_refined into out, with the correction formed in work; allocates
// nothing once out and work hold k values.
template <class Out, class Work>
void solve_refined_into(const ConstMatrixRef& a, const ConstMatrixRef& r, const Eigen::Ref<const Vector>& b, Out&& out,
                        Work&& work) {
  const auto upper = r.triangularView<Eigen::Upper>();
  out = b;
  upper.transpose().solveInPlace(out);
  upper.solveInPlace(out);
  work.noalias() = b - a * out;
  upper.transpose().solveInPlace(work);
  upper.solveInPlace(work);
  out += work;
}

// The first non-finite entry of the design, by column, as HacError.
void check_design_finite(const Matrix& x) {
  if (velkor::all_finite(x.data(), static_cast<std::size_t>(x.size()))) return;
  for (Index j = 0; j < x.cols(); ++j)
    if (auto i = first_non_finite(x.col(j).data(), x.rows()))
      throw HacError::non_finite(kDesignColumn, static_cast<std::size_t>(*i), x(*i, j));
}

void check_response_finite(const Eigen::Ref<const Vector>& y) {
  if (velkor::all_finite(y.data(), static_cast<std::size_t>(y.size()))) return;
  if (auto i = first_non_finite(y.data(), y.size()))
    throw HacError::non_finite(kResponse, static_cast<std::size_t>(*i), y[*i]);
}

// (X'X)^-1 by rows, row j the refined solution of (X'X) z = e_j: the k
// right-hand sides go through each triangular solve together (one blocked
// solve instead of k small ones, whose set-up cost dominates at small k).
Matrix inverse_rows(const ConstMatrixRef& a, const ConstMatrixRef& r) {
  const Index k = a.rows();
  const auto upper = r.triangularView<Eigen::Upper>();
  thread_local Scratch sol_buf;
  thread_local Scratch work_buf;
  auto sol = sol_buf.matrix(k, k);  // column j solves for e_j
  auto work = work_buf.matrix(k, k);
  sol.setIdentity();
  upper.transpose().solveInPlace(sol);
  upper.solveInPlace(sol);
  work.setIdentity();
  if (k <= kSmallK)
    work.noalias() -= a.lazyProduct(sol);
  else
    work.noalias() -= a * sol;
  upper.transpose().solveInPlace(work);
  upper.solveInPlace(work);
  sol += work;
  return sol.transpose();
}

// Coefficients (refined solve of X'X b = X'y) and residuals y - X b.
void solve_response(const Matrix& x, const ConstMatrixRef& a, const ConstMatrixRef& r,
                    const Eigen::Ref<const Vector>& y, Vector& params, Vector& resid) {
  thread_local Scratch work_buf;
  auto work = work_buf.matrix(x.cols(), 2);  // X'y, the correction
  work.col(0).noalias() = x.transpose() * y;
  solve_refined_into(a, r, work.col(0), params, work.col(1));
  resid = y - x * params;
}

}  // namespace

Vector solve_refined(const Matrix& a, const Matrix& r, const Eigen::Ref<const Vector>& b) {
  Vector x0(b.size());
  Vector work(b.size());
  solve_refined_into(a, r, b, x0, work);
  return x0;
}

OlsFit ols(const Eigen::Ref<const Vector>& y, Matrix x) {
  const std::size_t n = static_cast<std::size_t>(y.size());
  const std::size_t k = static_cast<std::size_t>(x.cols());
  if (k == 0) throw HacError::empty_design();
  if (static_cast<std::size_t>(x.rows()) != n)
    throw HacError::length_mismatch(kDesignColumn, 0, static_cast<std::size_t>(x.rows()), n);
  if (n <= k) throw HacError::no_residual_dof(n, k);
  check_response_finite(y);
  check_design_finite(x);

  // X'X lives only for the call: on this thread's scratch.
  thread_local Scratch a_buf;
  const Index kk = static_cast<Index>(k);
  auto a = a_buf.matrix(kk, kk);
  normal_matrix_into(x, a);
  const Matrix r = cholesky_upper(a);

  OlsFit fit;
  solve_response(x, a, r, y, fit.params, fit.resid);
  fit.xtx_inv = inverse_rows(a, r);
  fit.x = std::move(x);
  fit.n = n;
  fit.k = k;
  return fit;
}

OlsDesign::OlsDesign(Matrix x) : x_(std::move(x)) {
  const auto n = static_cast<std::size_t>(x_.rows());
  const auto k = static_cast<std::size_t>(x_.cols());
  if (k == 0) throw HacError::empty_design();
  if (n <= k) throw HacError::no_residual_dof(n, k);
  check_design_finite(x_);
  a_.resize(x_.cols(), x_.cols());
  normal_matrix_into(x_, a_);
  r_ = cholesky_upper(a_);
  xtx_inv_ = inverse_rows(a_, r_);
}

void OlsDesign::fit(const Eigen::Ref<const Vector>& y, Vector& params, Vector& resid) const {
  if (y.size() != x_.rows())
    throw HacError::length_mismatch(kDesignColumn, 0, static_cast<std::size_t>(x_.rows()),
                                    static_cast<std::size_t>(y.size()));
  check_response_finite(y);
  solve_response(x_, a_, r_, y, params, resid);
}

OlsFit OlsDesign::fit(const Eigen::Ref<const Vector>& y) const {
  OlsFit out;
  fit(y, out.params, out.resid);
  out.xtx_inv = xtx_inv_;
  out.x = x_;
  out.n = n();
  out.k = k();
  return out;
}

OlsFit ols(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& columns) {
  if (columns.empty()) throw HacError::empty_design();
  const Index n = y.size();
  for (std::size_t j = 0; j < columns.size(); ++j)
    if (columns[j].size() != n)
      throw HacError::length_mismatch(kDesignColumn, j, static_cast<std::size_t>(columns[j].size()),
                                      static_cast<std::size_t>(n));
  Matrix x(n, static_cast<Index>(columns.size()));
  for (std::size_t j = 0; j < columns.size(); ++j) x.col(static_cast<Index>(j)) = columns[j];
  return ols(y, std::move(x));
}

Matrix OlsFit::hc_meat() const {
  thread_local Scratch s_buf;
  auto s = s_buf.matrix(x.rows(), x.cols());
  scores_into(*this, s);
  return cross_product(s);
}

Matrix OlsFit::sandwich(const Matrix& meat) const { return sandwich_of(xtx_inv, meat); }

OlsInference OlsFit::inference(const SeType& se) const {
  const double f = static_cast<double>(n) / static_cast<double>(n - k);
  OlsInference out;
  switch (se.tag) {
    case SeType::Tag::Nonrobust:
      out.cov = xtx_inv * (resid.squaredNorm() / static_cast<double>(n - k));
      break;
    case SeType::Tag::Hc0:
      out.cov = sandwich(hc_meat());
      break;
    case SeType::Tag::Hc1:
      out.cov = f * sandwich(hc_meat());
      break;
    case SeType::Tag::Hac: {
      const double b = checked_bandwidth(se.bandwidth);
      thread_local Scratch s_buf;
      thread_local Scratch meat_buf;
      auto s = s_buf.matrix(x.rows(), x.cols());
      auto meat = meat_buf.matrix(x.cols(), x.cols());
      scores_into(*this, s);
      hac_meat_into(s, se.kernel, b, meat);
      out.cov = sandwich_of(xtx_inv, meat);
      if (se.use_correction) out.cov *= f;
      break;
    }
    default:
      throw InternalError("unknown SeType tag");
  }
  const Index kk = static_cast<Index>(k);
  out.bse.resize(kk);
  for (Index i = 0; i < kk; ++i) {
    const double v = out.cov(i, i);
    if (v < 0.0) throw HacError::numerical_breakdown(kSandwichDiagonal);
    out.bse[i] = std::sqrt(v);
  }
  out.tvalues = params.array() / out.bse.array();
  return out;
}

}  // namespace velkor::hac
