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
inline void rank_one_sub(double* p, const double* u, const double* k, Index m) {
  for (Index j = 0; j < m; ++j) {
    const double kj = k[j];
    if (kj == 0.0) continue;
    double* col = p + j * m;
    for (Index r = 0; r < m; ++r) col[r] -= u[r] * kj;
  }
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
    if constexpr (kM == 0) heap.resize(static_cast<std::size_t>(7 * m + 6 * m * m));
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
  std::array<std::array<double, kMat>, 6> mats{};
  std::vector<double> heap;
};

// The likelihood recursion after the diffuse prefix, for a compile-time state
// dimension: the state and P live in local arrays that the compiler keeps in
// registers, so no value is stored an entry at a time and read back in pairs
// (a stalled load per period on AVX builds). Operation for operation this is
// the general loop below, so the result is the same to the bit.
template <int kM>
struct Steady {
  double a[kM];
  double P[kM * kM];
  const double* T;
  const double* Q;  // R Q R'
  const double* c;

  static double dot(const double* x, const double* y) { return kernel::dot(x, y, kM); }
  static void mat_vec(const double* A, const double* x, double* out) { kernel::mat_vec(A, kM, x, kM, out); }

  // kernel::symmetrize; with an even dimension built as a whole matrix (the
  // same values), so that P is written a column at a time.
  static void symmetrize(double* p) {
    if constexpr (kM % 2 == 0) {
      double s[kM * kM];
#pragma GCC unroll 8
      for (int j = 0; j < kM; ++j) {
#pragma GCC unroll 8
        for (int i = 0; i < kM; ++i) s[i + j * kM] = i == j ? p[i + j * kM] : (p[i + j * kM] + p[j + i * kM]) * 0.5;
      }
#pragma GCC unroll 8
      for (int i = 0; i < kM * kM; ++i) p[i] = s[i];
    } else {
      kernel::symmetrize(p, kM);
    }
  }

  // What one observation element did to the state, kept for replaying it
  // while P stays at a fixed point.
  struct Gain {
    double k[kM];
    double f_star;
    double log_term;
    bool used;
  };

  // One observation element with loading z; skipped when F* is negligible.
  [[gnu::always_inline]] void update(const double* z, double v0, double h_ii, double& loglik, Gain& g) {
    const double v = v0 - dot(z, a);
    double ms[kM];
    mat_vec(P, z, ms);
    double f_star = dot(z, ms) + h_ii;
    f_star = f_star > 0.0 ? f_star : 0.0;
    double scale = std::fabs(h_ii);
#pragma GCC unroll 8
    for (int k = 0; k < kM; ++k) {
      const double zk = std::fabs(z[k]);
      if (zk == 0.0) continue;
      double sum = 0.0;
#pragma GCC unroll 8
      for (int j = 0; j < kM; ++j) sum += std::fabs(z[j]) * std::fabs(P[j + k * kM]);
      scale += sum * zk;
    }
    g.used = f_star > kFstarRelTol * scale;
    if (!g.used) return;
#pragma GCC unroll 8
    for (int j = 0; j < kM; ++j) g.k[j] = ms[j] / f_star;
#pragma GCC unroll 8
    for (int j = 0; j < kM; ++j) a[j] += v * g.k[j];
#pragma GCC unroll 8
    for (int j = 0; j < kM; ++j) {
      if (g.k[j] == 0.0) continue;
#pragma GCC unroll 8
      for (int r = 0; r < kM; ++r) P[r + j * kM] -= ms[r] * g.k[j];
    }
    g.f_star = f_star;
    g.log_term = std::log(f_star) + kLn2Pi;
    loglik -= 0.5 * (v * v / f_star + g.log_term);
  }

  // The same element when P is where it was when g was recorded: the same
  // gain and F*, so only the state and the likelihood move.
  [[gnu::always_inline]] void replay(const double* z, double v0, const Gain& g, double& loglik) {
    if (!g.used) return;
    const double v = v0 - dot(z, a);
#pragma GCC unroll 8
    for (int j = 0; j < kM; ++j) a[j] += v * g.k[j];
    loglik -= 0.5 * (v * v / g.f_star + g.log_term);
  }

  // a <- T a + c.
  [[gnu::always_inline]] void predict_state() {
    double an[kM];
    mat_vec(T, a, an);
#pragma GCC unroll 8
    for (int j = 0; j < kM; ++j) a[j] = an[j] + c[j];
  }

  // a <- T a + c; P <- sym((T P) T' + RQR').
  [[gnu::always_inline]] void predict() {
    symmetrize(P);
    predict_state();
    double tp[kM * kM];
#pragma GCC unroll 8
    for (int j = 0; j < kM; ++j) {
#pragma GCC unroll 8
      for (int i = 0; i < kM; ++i) tp[i + j * kM] = T[i] * P[j * kM];
#pragma GCC unroll 8
      for (int k = 1; k < kM; ++k) {
#pragma GCC unroll 8
        for (int i = 0; i < kM; ++i) tp[i + j * kM] += T[i + k * kM] * P[k + j * kM];
      }
    }
#pragma GCC unroll 8
    for (int j = 0; j < kM; ++j) {
#pragma GCC unroll 8
      for (int i = 0; i < kM; ++i) P[i + j * kM] = tp[i] * T[j];
#pragma GCC unroll 8
      for (int k = 1; k < kM; ++k) {
#pragma GCC unroll 8
        for (int i = 0; i < kM; ++i) P[i + j * kM] += tp[i + k * kM] * T[j + k * kM];
      }
    }
#pragma GCC unroll 8
    for (int j = 0; j < kM * kM; ++j) P[j] += Q[j];
    symmetrize(P);
  }
};

// Periods t0.. of the likelihood once P_inf is negligible; pa and pps carry
// the predicted state in and out. P depends on neither y nor the state: once a
// fully observed period leaves the predicted P exactly (bit for bit) as it
// found it, every later fully observed period repeats that period's gains, so
// they are replayed until a missing value breaks the cycle.
template <int kM>
double steady_loglik(const Eigen::Ref<const Matrix>& y, Index t0, const Matrix& zt, const Matrix& h,
                     const Vector& d, const double* c, const double* tm, const double* rqr, double* pa,
                     double* pps, double loglik) {
  using S = Steady<kM>;
  S s;
  std::copy(pa, pa + kM, s.a);
  std::copy(pps, pps + kM * kM, s.P);
  s.T = tm;
  s.Q = rqr;
  s.c = c;
  const Index n = y.rows();
  const Index p = y.cols();
  std::vector<typename S::Gain> gains(static_cast<std::size_t>(p));
  bool fixed = false;
  for (Index t = t0; t < n; ++t) {
    bool complete = true;
    for (Index i = 0; i < p; ++i) complete = complete && !std::isnan(y(t, i));
    if (fixed && complete) {
      for (Index i = 0; i < p; ++i)
        s.replay(zt.data() + i * kM, y(t, i) - d[i], gains[static_cast<std::size_t>(i)], loglik);
      s.predict_state();
      continue;
    }
    double p0[kM * kM];
    std::copy(s.P, s.P + kM * kM, p0);
    for (Index i = 0; i < p; ++i) {
      const double yi = y(t, i);
      if (std::isnan(yi)) continue;
      s.update(zt.data() + i * kM, yi - d[i], h(i, i), loglik, gains[static_cast<std::size_t>(i)]);
    }
    s.predict();
    fixed = complete && std::memcmp(p0, s.P, sizeof p0) == 0;
  }
  std::copy(s.a, s.a + kM, pa);
  std::copy(s.P, s.P + kM * kM, pps);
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

  // Gains of the last period, replayed while P sits at a fixed point (see
  // steady_loglik); the likelihood path only.
  constexpr bool kReplay = std::is_same_v<Sink, NullSink>;
  double* p0 = st.mat(5, m);
  std::vector<double> gain_k(kReplay ? static_cast<std::size_t>(p * m) : 0);
  std::vector<double> gain_f(kReplay ? static_cast<std::size_t>(p) : 0);
  std::vector<double> gain_log(kReplay ? static_cast<std::size_t>(p) : 0);
  std::vector<char> gain_used(kReplay ? static_cast<std::size_t>(p) : 0);
  bool fixed = false;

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
    if constexpr (kM > 0 && std::is_same_v<Sink, NullSink>) {
      if (!diffuse) {
        loglik = steady_loglik<kM>(y, t, zt, h, d, c, tm, rqr, pa, pps, loglik);
        break;
      }
    }
    bool complete = true;
    if constexpr (kReplay) {
      for (Index i = 0; i < p; ++i) complete = complete && !std::isnan(y(t, i));
      if (fixed && complete) {
        for (Index i = 0; i < p; ++i) {
          const auto ui = static_cast<std::size_t>(i);
          if (!gain_used[ui]) continue;
          const double* z = zt.data() + i * m;
          const double v = (y(t, i) - d[i]) - kernel::dot(z, pa, m);
          const double* k = gain_k.data() + i * m;
          for (Index j = 0; j < m; ++j) pa[j] += v * k[j];
          loglik -= 0.5 * (v * v / gain_f[ui] + gain_log[ui]);
        }
        kernel::mat_vec(tm, m, pa, m, a_next);
        for (Index j = 0; j < m; ++j) pa[j] = a_next[j] + c[j];
        continue;
      }
      std::copy(pps, pps + mm, p0);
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

      double scale = std::fabs(h(i, i));
      for (Index k = 0; k < m; ++k) {
        const double zk = std::fabs(z[k]);
        if (zk == 0.0) continue;
        const double* col = pps + k * m;
        double sum = 0.0;
        for (Index j = 0; j < m; ++j) sum += std::fabs(z[j]) * std::fabs(col[j]);
        scale += sum * zk;
      }
      if (!(f_star > kFstarRelTol * scale)) {
        if constexpr (kReplay) gain_used[static_cast<std::size_t>(i)] = 0;
        sink.skipped();
        continue;
      }
      for (Index j = 0; j < m; ++j) pk0[j] = pms[j] / f_star;
      for (Index j = 0; j < m; ++j) pa[j] += v * pk0[j];
      rank_one_sub(pps, pms, pk0, m);
      const double log_term = std::log(f_star) + kLn2Pi;
      loglik -= 0.5 * (v * v / f_star + log_term);
      if constexpr (kReplay) {
        const auto ui = static_cast<std::size_t>(i);
        std::copy(pk0, pk0 + m, gain_k.data() + i * m);
        gain_f[ui] = f_star;
        gain_log[ui] = log_term;
        gain_used[ui] = 1;
      }
      sink.standard_step(pms, m, v, f_star);
    }

    kernel::symmetrize(pps, m);
    if (diffuse_period || Sink::kTrackPinf) kernel::symmetrize(ppi, m);
    sink.filtered(pa, pps, m);

    kernel::mat_vec(tm, m, pa, m, a_next);
    for (Index j = 0; j < m; ++j) pa[j] = a_next[j] + c[j];
    kernel::sandwich(tm, pps, m, ptmp, pps);
    for (Index j = 0; j < mm; ++j) pps[j] += rqr[j];
    kernel::symmetrize(pps, m);
    // Outside the diffuse prefix P_inf is never read again except for the record.
    if (diffuse || Sink::kTrackPinf) {
      kernel::sandwich(tm, ppi, m, ptmp, ppi);
      kernel::symmetrize(ppi, m);
    }
    if constexpr (kReplay)
      fixed = !diffuse_period && complete && std::memcmp(p0, pps, static_cast<std::size_t>(mm) * sizeof(double)) == 0;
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
