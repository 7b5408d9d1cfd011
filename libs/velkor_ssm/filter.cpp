#include "velkor_ssm/filter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "velkor_common/constants.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_ssm/dense.hpp"
#include "velkor_ssm/error.hpp"

namespace velkor::ssm {

namespace {

// P_inf is negligible once the sum of its squared entries is at most this.
constexpr double kDiffuseTol = 1e-10;
// Below this, F_inf sends an element to the standard update.
constexpr double kFinfTol = 1e-10;
// An element is skipped when F* <= kFstarRelTol * s, with s = |H_ii| + sum |z_j||P*_jk||z_k|
// the size of the terms forming F*. Relative, so that small-scale data keep
// every observation; F* = 0 is always skipped.
constexpr double kFstarRelTol = 1e-10;

// No recording: the likelihood path.
struct NullSink {
  static constexpr bool kTrackPinf = false;
  void begin(Index, Index) {}
  void predicted(const double*, const double*, const double*, Index) {}
  void skipped() {}
  void diffuse_step(const double*, const double*, Index, double, double, double) {}
  void standard_step(const double*, Index, double, double) {}
  void filtered(const double*, const double*, Index) {}
};

// P -= u k' column by column, skipping columns whose k_j is exactly 0.
[[gnu::always_inline]] inline void rank_one_sub(double* p, const double* u, const double* k, Index m) {
  for (Index j = 0; j < m; ++j) {
    const double kj = k[j];
    if (kj == 0.0) continue;
    double* col = p + j * m;
    for (Index r = 0; r < m; ++r) col[r] -= u[r] * kj;
  }
}

// |H_ii| + sum_k |z_k| sum_j |z_j| |P*_jk|: the size of the terms forming F*.
[[gnu::always_inline]] inline double f_star_scale(const double* z, const double* pps, double h_ii, Index m) {
  double scale = std::fabs(h_ii);
  for (Index k = 0; k < m; ++k) {
    const double zk = std::fabs(z[k]);
    if (zk == 0.0) continue;
    const double* col = pps + k * m;
    double sum = 0.0;
    for (Index j = 0; j < m; ++j) sum += std::fabs(z[j]) * std::fabs(col[j]);
    scale += sum * zk;
  }
  return scale;
}

// The standard update of one element: gain k = M* / F*, a += v k, P* -= M* k'.
[[gnu::always_inline]] inline void standard_update(const double* ms, double v, double f_star, double* k, double* a,
                                                   double* pps, Index m) {
  for (Index j = 0; j < m; ++j) k[j] = ms[j] / f_star;
  for (Index j = 0; j < m; ++j) a[j] += v * k[j];
  rank_one_sub(pps, ms, k, m);
}

// a <- T a + c (an: scratch of length m).
[[gnu::always_inline]] inline void predict_state(const double* tm, const double* c, double* a, double* an, Index m) {
  kernel::mat_vec(tm, m, a, m, an);
  for (Index j = 0; j < m; ++j) a[j] = an[j] + c[j];
}

void check_inputs(const LinearGaussianSSM& model, const Eigen::Ref<const Matrix>& y) {
  if (!model.h_diagonal()) throw SsmError::non_diagonal_h();
  if (static_cast<std::uint64_t>(y.cols()) != model.p())
    throw SsmError::dimension_mismatch("observations y must be n x p (one column per observation element)",
                                       model.p(), y.cols());
  if (y.rows() == 0) throw SsmError::invalid_argument("observations y must contain at least one time period");
  for (Index j = 0; j < y.cols(); ++j)
    for (Index i = 0; i < y.rows(); ++i)
      if (std::isinf(y(i, j))) throw SsmError::non_finite("y (entries must be finite or NaN-for-missing)");
}

// The one recursion behind both filter_univariate and loglike; the sink only
// copies values out, so both produce the same arithmetic.
// Working storage of the recursion: on the stack for a compile-time state
// dimension kM > 0 (so small models stay in registers), else on the heap.
template <int kM>
struct Storage {
  static constexpr Index kV = kM > 0 ? kM : 1;
  static constexpr Index kMat = kM > 0 ? kM * kM : 1;
  explicit Storage(Index m) {
    if constexpr (kM == 0) heap.resize(static_cast<std::size_t>(7 * m + 5 * m * m));
  }
  double* vec(int slot, Index m) {
    if constexpr (kM > 0) {
      (void)m;
      return vecs[slot].data();
    } else {
      return heap.data() + slot * m;
    }
  }
  double* mat(int slot, Index m) {
    if constexpr (kM > 0) {
      (void)m;
      return mats[slot].data();
    } else {
      return heap.data() + 7 * m + slot * m * m;
    }
  }
  std::array<std::array<double, kV>, 7> vecs{};
  std::array<std::array<double, kMat>, 5> mats{};
  std::vector<double> heap;
};

// kernel::symmetrize; with an even fixed dimension built as a whole matrix
// (the same values), so that P is written a column at a time.
template <int kM>
[[gnu::always_inline]] inline void steady_symmetrize(double* p, Index m) {
  if constexpr (kM > 0 && kM % 2 == 0) {
    double s[kM * kM];
#pragma GCC unroll 8
    for (int j = 0; j < kM; ++j) {
#pragma GCC unroll 8
      for (int i = 0; i < kM; ++i) s[i + j * kM] = i == j ? p[i + j * kM] : (p[i + j * kM] + p[j + i * kM]) * 0.5;
    }
#pragma GCC unroll 8
    for (int i = 0; i < kM * kM; ++i) p[i] = s[i];
  } else {
    kernel::symmetrize(p, m);
  }
}

// The likelihood recursion after the diffuse prefix. For a compile-time state
// dimension kM > 0 the state and P live in local arrays that the compiler keeps
// in registers, so no value is stored an entry at a time and read back in
// pairs (a stalled load per period on AVX builds); kM = 0 reads m from the
// caller. Operation for operation this is the general loop's arithmetic, so
// the result is the same to the bit.
//
// P depends on neither y nor the state: once a fully observed period leaves
// the predicted P exactly (bit for bit) as it found it, every later fully
// observed period repeats that period's gains, so they are replayed, moving
// only the state and the likelihood, until a missing value breaks the cycle.
template <int kM>
double steady_loglik(const Eigen::Ref<const Matrix>& y, Index t0, Index m_in, const Matrix& zt, const Matrix& h,
                     const Vector& d, const double* tm, const double* rqr, const double* c, double* pa, double* pps,
                     double loglik) {
  // Working arrays are locals (on the stack for kM > 0), so that nothing the
  // log call may touch can alias them.
  constexpr Index kV = kM > 0 ? kM : 1;
  constexpr Index kMat = kM > 0 ? kM * kM : 1;
  using VecBuf = std::conditional_t<(kM > 0), std::array<double, kV>, std::vector<double>>;
  using MatBuf = std::conditional_t<(kM > 0), std::array<double, kMat>, std::vector<double>>;
  const Index m = kM > 0 ? Index{kM} : m_in;
  const Index mm = m * m;
  VecBuf a_buf{}, ms_buf{}, an_buf{};
  MatBuf p_buf{}, p0_buf{}, tmp_buf{};
  if constexpr (kM == 0) {
    for (VecBuf* v : {&a_buf, &ms_buf, &an_buf}) v->resize(static_cast<std::size_t>(m));
    for (MatBuf* v : {&p_buf, &p0_buf, &tmp_buf}) v->resize(static_cast<std::size_t>(mm));
  }
  double* a = a_buf.data();
  double* ms = ms_buf.data();
  double* an = an_buf.data();
  double* P = p_buf.data();
  double* p0 = p0_buf.data();
  double* tmp = tmp_buf.data();
  std::copy(pa, pa + m, a);
  std::copy(pps, pps + mm, P);
  const Index n = y.rows();
  const Index p = y.cols();
  // Per element: the gain (m), F*, log F* + ln 2 pi, and whether it was used.
  std::vector<double> gain(static_cast<std::size_t>(p * (m + 3)));
  bool fixed = false;
  for (Index t = t0; t < n; ++t) {
    bool complete = true;
    for (Index i = 0; i < p; ++i) complete = complete && !std::isnan(y(t, i));
    if (fixed && complete) {
      for (Index i = 0; i < p; ++i) {
        const double* g = gain.data() + i * (m + 3);
        if (g[m + 2] == 0.0) continue;
        const double* z = zt.data() + i * m;
        const double v = (y(t, i) - d[i]) - kernel::dot(z, a, m);
        for (Index j = 0; j < m; ++j) a[j] += v * g[j];
        loglik -= 0.5 * (v * v / g[m] + g[m + 1]);
      }
      predict_state(tm, c, a, an, m);
      continue;
    }
    std::copy(P, P + mm, p0);
    for (Index i = 0; i < p; ++i) {
      const double yi = y(t, i);
      if (std::isnan(yi)) continue;
      double* g = gain.data() + i * (m + 3);
      const double* z = zt.data() + i * m;
      const double h_ii = h(i, i);
      const double v = (yi - d[i]) - kernel::dot(z, a, m);
      kernel::mat_vec(P, m, z, m, ms);
      double f_star = kernel::dot(z, ms, m) + h_ii;
      f_star = f_star > 0.0 ? f_star : 0.0;
      g[m + 2] = f_star > kFstarRelTol * f_star_scale(z, P, h_ii, m) ? 1.0 : 0.0;
      if (g[m + 2] == 0.0) continue;
      standard_update(ms, v, f_star, g, a, P, m);
      g[m] = f_star;
      g[m + 1] = std::log(f_star) + kLn2Pi;
      loglik -= 0.5 * (v * v / f_star + g[m + 1]);
    }
    steady_symmetrize<kM>(P, m);
    predict_state(tm, c, a, an, m);
    kernel::sandwich(tm, P, m, tmp, P);
    for (Index j = 0; j < mm; ++j) P[j] += rqr[j];
    steady_symmetrize<kM>(P, m);
    fixed = complete && std::memcmp(p0, P, static_cast<std::size_t>(mm) * sizeof(double)) == 0;
  }
  std::copy(a, a + m, pa);
  std::copy(P, P + mm, pps);
  return loglik;
}

// kM > 0 fixes the state dimension at compile time (small models get fully
// unrolled loops); kM = 0 reads it from the model. The arithmetic is the same.
template <int kM, class Sink>
double run_m(const LinearGaussianSSM& model, const Eigen::Ref<const Matrix>& y, Sink& sink,
             std::uint64_t& d_diffuse) {
  check_inputs(model, y);
  const InitialState init = model.initial_state();
  Matrix rqr_mat;
  try {
    rqr_mat = model.rqr();
  } catch (const linalg::LinalgError& e) {
    throw SsmError::linalg(e);
  }

  const Index n = y.rows();
  const Index p = static_cast<Index>(model.p());
  const Index m = kM > 0 ? Index{kM} : static_cast<Index>(model.m());
  const Index mm = m * m;
  const Matrix zt = model.Z().transpose();  // column i = row i of Z
  const Matrix& h = model.H();
  const Vector& d = model.d();
  const Vector& c_vec = model.c();

  sink.begin(n, p);
  Storage<kM> st(m);
  double* pa = st.vec(0, m);
  double* pms = st.vec(1, m);
  double* pmi = st.vec(2, m);
  double* pk0 = st.vec(3, m);
  double* pk1 = st.vec(4, m);
  double* a_next = st.vec(5, m);
  double* c = st.vec(6, m);
  double* pps = st.mat(0, m);
  double* ppi = st.mat(1, m);
  double* ptmp = st.mat(2, m);
  double* tm = st.mat(3, m);
  double* rqr = st.mat(4, m);
  std::copy(init.a1.data(), init.a1.data() + m, pa);
  std::copy(init.p_star.data(), init.p_star.data() + mm, pps);
  std::copy(init.p_inf.data(), init.p_inf.data() + mm, ppi);
  std::copy(model.T().data(), model.T().data() + mm, tm);
  std::copy(rqr_mat.data(), rqr_mat.data() + mm, rqr);
  std::copy(c_vec.data(), c_vec.data() + m, c);

  double loglik = 0.0;
  bool diffuse = true;
  d_diffuse = 0;
  for (Index t = 0; t < n; ++t) {
    bool diffuse_period = false;
    if (diffuse) {
      double s = 0.0;
      for (Index i = 0; i < mm; ++i) s += ppi[i] * ppi[i];
      if (s > kDiffuseTol) {
        diffuse_period = true;
        ++d_diffuse;
      } else {
        diffuse = false;
      }
    }
    // The likelihood path leaves the diffuse prefix to the steady loop.
    if constexpr (std::is_same_v<Sink, NullSink>) {
      if (!diffuse) {
        loglik = steady_loglik<kM>(y, t, m, zt, h, d, tm, rqr, c, pa, pps, loglik);
        break;
      }
    }
    sink.predicted(pa, pps, ppi, m);

    for (Index i = 0; i < p; ++i) {
      const double yi = y(t, i);
      if (std::isnan(yi)) {
        sink.skipped();
        continue;
      }
      const double* z = zt.data() + i * m;
      const double v = (yi - d[i]) - kernel::dot(z, pa, m);
      kernel::mat_vec(pps, m, z, m, pms);
      double f_star = kernel::dot(z, pms, m) + h(i, i);
      f_star = f_star > 0.0 ? f_star : 0.0;  // NaN -> 0

      if (diffuse_period) {
        kernel::mat_vec(ppi, m, z, m, pmi);
        double f_inf = kernel::dot(z, pmi, m);
        f_inf = f_inf > 0.0 ? f_inf : 0.0;
        if (f_inf > kFinfTol) {
          // Exact-diffuse update (Koopman and Durbin 2000).
          for (Index j = 0; j < m; ++j) pk0[j] = pmi[j] / f_inf;
          const double ratio = f_star / f_inf;
          for (Index j = 0; j < m; ++j) pk1[j] = pms[j] / f_inf - ratio * pk0[j];
          for (Index j = 0; j < m; ++j) pa[j] += v * pk0[j];
          rank_one_sub(pps, pms, pk0, m);
          rank_one_sub(pps, pmi, pk1, m);
          rank_one_sub(ppi, pmi, pk0, m);
          loglik -= 0.5 * (std::log(f_inf) + kLn2Pi);
          sink.diffuse_step(pms, pmi, m, v, f_star, f_inf);
          continue;
        }
      }

      if (!(f_star > kFstarRelTol * f_star_scale(z, pps, h(i, i), m))) {
        sink.skipped();
        continue;
      }
      standard_update(pms, v, f_star, pk0, pa, pps, m);
      loglik -= 0.5 * (v * v / f_star + (std::log(f_star) + kLn2Pi));
      sink.standard_step(pms, m, v, f_star);
    }

    kernel::symmetrize(pps, m);
    if (diffuse_period || Sink::kTrackPinf) kernel::symmetrize(ppi, m);
    sink.filtered(pa, pps, m);

    predict_state(tm, c, pa, a_next, m);
    kernel::sandwich(tm, pps, m, ptmp, pps);
    for (Index j = 0; j < mm; ++j) pps[j] += rqr[j];
    kernel::symmetrize(pps, m);
    // Outside the diffuse prefix P_inf is never read again except for the record.
    if (diffuse || Sink::kTrackPinf) {
      kernel::sandwich(tm, ppi, m, ptmp, ppi);
      kernel::symmetrize(ppi, m);
    }
  }
  sink.predicted(pa, pps, ppi, m);
  return loglik;
}

template <class Sink>
double run(const LinearGaussianSSM& model, const Eigen::Ref<const Matrix>& y, Sink& sink,
           std::uint64_t& d_diffuse) {
  switch (model.m()) {
    case 1:
      return run_m<1>(model, y, sink, d_diffuse);
    case 2:
      return run_m<2>(model, y, sink, d_diffuse);
    case 3:
      return run_m<3>(model, y, sink, d_diffuse);
    case 4:
      return run_m<4>(model, y, sink, d_diffuse);
    default:
      return run_m<0>(model, y, sink, d_diffuse);
  }
}

}  // namespace

namespace detail {

void advise_huge_pages(const void* data, std::size_t bytes) noexcept {
#ifdef __linux__
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  if (bytes < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

struct FilterRecorder {
  static constexpr bool kTrackPinf = true;
  FilterOutput& out;

  void set_state_dim(Index m) { out.m_ = m; }
  void begin(Index n, Index p) {
    const auto periods = static_cast<std::size_t>(n);
    const auto steps = periods * static_cast<std::size_t>(p);
    out.predicted_states.reserve(periods + 1);
    out.predicted_pstar.reserve(periods + 1);
    out.predicted_pinf.reserve(periods + 1);
    out.filtered_states.reserve(periods);
    out.filtered_pstar.reserve(periods);
    reserve_large(out.step_v_, steps);
    reserve_large(out.step_f_star_, steps);
    reserve_large(out.step_kind_, steps);
    reserve_large(out.m_star_data_, steps * static_cast<std::size_t>(out.m_));
  }

  void predicted(const double* a, const double* ps, const double* pi, Index m) {
    out.predicted_states.push_back(a, m);
    out.predicted_pstar.push_back(ps, m * m);
    out.predicted_pinf.push_back(pi, m * m);
  }
  void push(const double* ms, double v, double f_star, std::int32_t kind) {
    for (Index i = 0; i < out.m_; ++i) out.m_star_data_.push_back(ms != nullptr ? ms[i] : 0.0);
    out.step_v_.push_back(v);
    out.step_f_star_.push_back(f_star);
    out.step_kind_.push_back(kind);
  }
  void skipped() { push(nullptr, 0.0, 0.0, FilterOutput::kSkipped); }
  void diffuse_step(const double* ms, const double* mi, Index m, double v, double f_star, double f_inf) {
    // At most one exact-diffuse step per state in practice; the bound guards the index type.
    check_invariant(out.f_inf_data_.size() < static_cast<std::size_t>(INT32_MAX), "too many exact-diffuse steps");
    const auto index = static_cast<std::int32_t>(out.f_inf_data_.size());
    out.m_inf_data_.insert(out.m_inf_data_.end(), mi, mi + m);
    out.f_inf_data_.push_back(f_inf);
    push(ms, v, f_star, index);
  }
  void standard_step(const double* ms, Index, double v, double f_star) {
    push(ms, v, f_star, FilterOutput::kStandard);
  }
  void filtered(const double* a, const double* ps, Index m) {
    out.filtered_states.push_back(a, m);
    out.filtered_pstar.push_back(ps, m * m);
  }
};

}  // namespace detail

ObsStep FilterOutput::step(std::size_t k) const {
  const std::int32_t kind = step_kind_[k];
  const bool used = kind != kSkipped;
  const double* ms = m_star_data_.data() + k * static_cast<std::size_t>(m_);
  const bool diffuse = kind >= 0;
  const double* mi = diffuse ? m_inf_data_.data() + static_cast<std::size_t>(kind) * static_cast<std::size_t>(m_)
                             : nullptr;
  return ObsStep{Eigen::Map<const Vector>(ms, used ? m_ : 0),
                 Eigen::Map<const Vector>(mi, diffuse ? m_ : 0),
                 step_v_[k],
                 step_f_star_[k],
                 diffuse ? f_inf_data_[static_cast<std::size_t>(kind)] : 0.0,
                 used};
}

FilterOutput filter_univariate(const LinearGaussianSSM& model, const Eigen::Ref<const Matrix>& y) {
  const Index m = static_cast<Index>(model.m());
  FilterOutput out;
  detail::FilterRecorder rec{out};
  rec.set_state_dim(m);
  out.predicted_states = MatrixList(m, 1);
  out.predicted_pstar = MatrixList(m, m);
  out.predicted_pinf = MatrixList(m, m);
  out.filtered_states = MatrixList(m, 1);
  out.filtered_pstar = MatrixList(m, m);
  out.loglik = run(model, y, rec, out.d_diffuse);
  return out;
}

double LinearGaussianSSM::loglike(const Eigen::Ref<const Matrix>& y) const {
  NullSink sink;
  std::uint64_t d_diffuse = 0;
  return run(*this, y, sink, d_diffuse);
}

}  // namespace velkor::ssm
