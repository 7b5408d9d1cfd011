#include "velkor_panel/fe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velkor_common/saturate.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_hac/ols.hpp"
#include "velkor_linalg/cholesky.hpp"
#include "velkor_panel/error.hpp"

namespace velkor::panel {
namespace {

constexpr const char* kWithinOls = "within (fixed-effects) OLS";
// A Cholesky pivot not above this fraction of its diagonal entry of X'X
// counts as singular, as in the least-squares engine of velkor_hac.
constexpr double kPivotRelTol = 1e-13;
// Rows per block of the one-pass fit: a few hundred rows of k doubles stay in cache.
constexpr Index kBlockRows = 512;

// Subtracts each entity's mean over its T consecutive rows.
void demean(double* v, std::size_t entities, std::size_t periods) {
  const double t = static_cast<double>(periods);
  for (std::size_t i = 0; i < entities; ++i) {
    double* block = v + i * periods;
    double s = 0.0;
    for (std::size_t r = 0; r < periods; ++r) s += block[r];
    const double mean = s / t;
    for (std::size_t r = 0; r < periods; ++r) block[r] -= mean;
  }
}

// (X'X)^-1 by Cholesky; a pivot that is not clearly positive relative to
// (X'X)_jj (NaN included) means a singular within design.
Matrix within_bread(const Matrix& xtx) {
  std::optional<Matrix> inv = linalg::inv_spd(xtx, linalg::CholeskyTest::relative_pivot(kPivotRelTol));
  if (!inv) throw PanelError::singular_within(kWithinOls);
  Matrix bread = std::move(*inv);
  bread = (0.5 * (bread + bread.transpose())).eval();
  return bread;
}

// Own fixed QR, not the shared Cholesky: the within fit is defined by it.
// Least squares by Householder QR, taken over row blocks (the tall-skinny QR
// of Demmel et al. 2012): the (k+1) x (k+1) triangle R of [X y] is carried
// from block to block by factoring [R; X_b y_b], so each block is factored
// while it sits in cache. solve() then takes X b = y from R's leading block.
class BlockQr {
 public:
  explicit BlockQr(Index k) : k_(k), r_(Matrix::Zero(k + 1, k + 1)) {}
  void add(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y) {
    const Index m = x.rows();
    work_.resize(k_ + 1 + m, k_ + 1);
    work_.topRows(k_ + 1) = r_;
    work_.bottomLeftCorner(m, k_) = x;
    work_.bottomRightCorner(m, 1) = y;
    qr_.compute(work_);
    r_ = qr_.matrixQR().topRows(k_ + 1).triangularView<Eigen::Upper>();
  }
  Vector solve() const {
    return r_.topLeftCorner(k_, k_).triangularView<Eigen::Upper>().solve(r_.col(k_).head(k_));
  }

 private:
  Index k_;
  Matrix r_;
  Matrix work_;
  Eigen::HouseholderQR<Matrix> qr_;
};

// Entity-major stacking of an N x T panel, dest[i T + t] = panel(i, t): a
// transpose, taken over blocks of entities so that both sides stay in cache.
void stack(const Matrix& panel, double* dest) {
  constexpr Index kBlock = 256;
  const Index n_ent = panel.rows();
  const Index n_per = panel.cols();
  for (Index i0 = 0; i0 < n_ent; i0 += kBlock) {
    const Index i1 = std::min(n_ent, i0 + kBlock);
    for (Index t = 0; t < n_per; ++t) {
      const double* src = panel.col(t).data();
      for (Index i = i0; i < i1; ++i) dest[i * n_per + t] = src[i];
    }
  }
}

// B M B for the bread B and a symmetric meat M.
Matrix sandwich(const Matrix& bread, const Matrix& meat) { return (bread * meat) * bread; }

}  // namespace

WithinFit fit_within(Vector y, Matrix x, std::size_t entities, std::size_t periods) {
  const std::uint64_t n = static_cast<std::uint64_t>(y.size());
  const auto k = static_cast<std::uint64_t>(x.cols());
  if (!(n > sat_add(k, entities))) throw PanelError::no_dof(n, k, entities);
  check_invariant(n == static_cast<std::uint64_t>(entities) * periods && x.rows() == y.size(),
                  "fit_within: stacked lengths must be N * T");

  // One pass over blocks of whole entities: each block is demeaned, added to
  // X'X and folded into the QR while it is in cache.
  const Index kk = x.cols();
  const Index t_len = static_cast<Index>(periods);
  const Index per_block = std::max<Index>(1, kBlockRows / t_len);
  Matrix xtx = Matrix::Zero(kk, kk);
  BlockQr qr(kk);
  for (Index e0 = 0; e0 < static_cast<Index>(entities); e0 += per_block) {
    const Index e_count = std::min(per_block, static_cast<Index>(entities) - e0);
    const Index r0 = e0 * t_len;
    const Index m = e_count * t_len;
    const auto e_n = static_cast<std::size_t>(e_count);
    demean(y.data() + r0, e_n, periods);
    for (Index j = 0; j < kk; ++j) demean(x.col(j).data() + r0, e_n, periods);
    xtx.selfadjointView<Eigen::Lower>().rankUpdate(x.middleRows(r0, m).transpose());
    qr.add(x.middleRows(r0, m), y.segment(r0, m));
  }
  xtx.triangularView<Eigen::StrictlyUpper>() = xtx.transpose();

  WithinFit fit;
  fit.bread = within_bread(xtx);
  fit.params = qr.solve();
  fit.resid = y - x * fit.params;
  fit.design = std::move(x);
  fit.n = static_cast<std::size_t>(n);
  fit.k = static_cast<std::size_t>(k);
  fit.entities = entities;
  fit.periods = periods;
  return fit;
}

WithinFit fit_within(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& columns, std::size_t entities,
                     std::size_t periods) {
  const std::uint64_t n = static_cast<std::uint64_t>(y.size());
  if (!(n > sat_add(columns.size(), entities))) throw PanelError::no_dof(n, columns.size(), entities);
  Matrix x(y.size(), static_cast<Index>(columns.size()));
  for (std::size_t j = 0; j < columns.size(); ++j) {
    check_invariant(columns[j].size() == y.size(), "fit_within: every column must have n rows");
    x.col(static_cast<Index>(j)) = columns[j];
  }
  return fit_within(Vector(y), std::move(x), entities, periods);
}

PanelInference WithinFit::inference(const PanelSeType& se) const {
  double b = 0.0;
  if (se.tag == PanelSeType::Tag::DriscollKraay) {
    try {
      b = hac::checked_bandwidth(se.bandwidth);
    } catch (const hac::HacError&) {
      throw PanelError::invalid_bandwidth(se.bandwidth);
    }
  }
  const double nd = static_cast<double>(n);
  const double kd = static_cast<double>(k);
  const double nn = static_cast<double>(entities);
  const Index kk = static_cast<Index>(k);
  const Index t_count = static_cast<Index>(periods);

  PanelInference out;
  out.se_type = se;
  switch (se.tag) {
    case PanelSeType::Tag::Nonrobust: {
      double ssr = 0.0;
      for (Index r = 0; r < resid.size(); ++r) ssr += resid[r] * resid[r];
      out.cov = (ssr / (nd - (kd + nn))) * bread;
      break;
    }
    case PanelSeType::Tag::ClusterEntity: {
      // Entity score sums s_i = sum_t x_it e_it, one row per entity.
      Matrix s = Matrix::Zero(static_cast<Index>(entities), kk);
      for (std::size_t i = 0; i < entities; ++i) {
        const Index r0 = static_cast<Index>(i * periods);
        s.row(static_cast<Index>(i)) = resid.segment(r0, t_count).transpose() * design.middleRows(r0, t_count);
      }
      out.cov = (nd / (nd - kd)) * sandwich(bread, s.transpose() * s);
      break;
    }
    case PanelSeType::Tag::DriscollKraay: {
      // Period score sums h_t = sum_i x_it e_it, one row per period.
      Matrix h = Matrix::Zero(t_count, kk);
      for (std::size_t i = 0; i < entities; ++i) {
        const Index r0 = static_cast<Index>(i * periods);
        h += (design.middleRows(r0, t_count).array().colwise() * resid.segment(r0, t_count).array()).matrix();
      }
      Matrix meat = h.transpose() * h;
      for (Index j = 1; j < t_count; ++j) {
        const std::optional<double> w = hac::kernel_weight(hac::HacKernel::Bartlett, static_cast<std::size_t>(j), b);
        if (!w) break;
        const Matrix g = h.bottomRows(t_count - j).transpose() * h.topRows(t_count - j);
        meat += *w * (g + g.transpose());
      }
      out.cov = (nd / (nd - nn - kd)) * sandwich(bread, meat);
      break;
    }
    default:
      throw InternalError("unknown PanelSeType tag");
  }
  out.bse.resize(kk);
  for (Index j = 0; j < kk; ++j) {
    const double v = out.cov(j, j);
    out.bse[j] = v > 0.0 ? std::sqrt(v) : 0.0;  // a NaN diagonal gives 0
  }
  out.tvalues = params.array() / out.bse.array();
  return out;
}

FePanelOls panel_ols_fe(const PanelData& data) {
  const std::vector<Matrix>& regs = data.regressors();
  if (regs.empty())
    throw PanelError::invalid_argument(
        "the panel has no regressors; the within estimator needs at least one slope (entity effects alone are not a "
        "model)");
  const Index n_ent = data.outcome().rows();
  const Index n_per = data.outcome().cols();
  const Index n = n_ent * n_per;
  Vector y(n);
  stack(data.outcome(), y.data());
  Matrix x(n, static_cast<Index>(regs.size()));
  for (std::size_t j = 0; j < regs.size(); ++j) stack(regs[j], x.col(static_cast<Index>(j)).data());

  FePanelOls out;
  out.fit = fit_within(std::move(y), std::move(x), data.entities(), data.periods());
  out.params = out.fit.params;
  out.names = data.regressor_names();
  out.n = out.fit.n;
  out.k = out.fit.k;
  out.entities = out.fit.entities;
  out.periods = out.fit.periods;
  out.df_resid = out.n - out.entities - out.k;
  return out;
}

}  // namespace velkor::panel
