/*
 * Computes the sample log-likelihood of GARCH, GJR and EGARCH variance models with normal or
 * Student-t innovations, and for normal innovations its analytic gradient, as the objective
 * FitObjective hands to the minimisers. A point z is first mapped to natural parameters by
 * set_natural. A fused pass then fills sigma2_ (for EGARCH also logvar_ and zres_) while summing
 * the log-variance and residual terms, and value returns the negated result. gradient reruns
 * nothing when z matches the cached point; it then walks the filled buffers again, carrying
 * derivative rows of each variance through the same recursion. GARCH(1,1) and GJR(1,1,1) take a
 * vectorised kernel chosen at run time, and sums of logarithms are taken as logarithms of products
 * with separate exponent counts.
 */
#include "velkor_garch/objective.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "velkor_common/constants.hpp"
#include "velkor_common/cpu.hpp"
#include "velkor_garch/error.hpp"
#include "velkor_garch/recursion.hpp"
#include "velkor_optim/objective.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::garch {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;
// ln 2 split so that count * kLn2Hi is exact for any count of observations'
// exponents (fdlibm's split).
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
// Observations per block of the fused passes: the variances of a block stay
// in cache between the recursion and the reduction.
constexpr std::size_t kBlock = 512;

// Fraction bits of a double, and the biased exponent of 1.0: OR-ing a fraction with kOneExponent
// gives the same mantissa scaled into [1, 2).
constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t kOneExponent = std::uint64_t{1023} << 52;

// Splits a positive normal x into x = m 2^e, m in [1, 2): returns false for
// zero, subnormals, negatives, infinities and NaN.
[[gnu::always_inline]] inline bool renormalise(double& x, std::int64_t& e) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const std::uint64_t top = bits >> 52;  // sign and exponent
  // top includes the sign bit, so any negative value has top of at least 0x800 and is rejected
  // along with infinities and NaN (0x7ff); top 0 covers zero and subnormals.
  if (top == 0 || top >= 0x7ff) return false;
  // e is added to, not set, so one counter collects the exponents of several values. Example: x =
  // 12 = 1.5 * 2^3 has top 1026, so e grows by 3 and x becomes 1.5.
  e += static_cast<std::int64_t>(top) - 1023;
  x = std::bit_cast<double>((bits & kMantissa) | kOneExponent);
  return true;
}

// GARCH(1, 1) and GJR(1, 1, 1) in one fused pass: the variance recursion
// advanced two observations per multiply-add on its dependency chain, the
// log variances as the logs of four lanes of products renormalised every 32
// observations, and the second likelihood term (normal: e^2 / sigma2;
// Student-t: the logs of 1 + e^2 / ((nu - 2) sigma2), again as products)
// summed off the chain.
struct Pass11 {
  const double* y;
  std::size_t n;
  // backcast stands in for every presample squared residual and variance; the GJR presample shock
  // term uses half of it.
  double mu, omega, alpha, gamma, beta, backcast;
  double t_scale;  // 1 / (nu - 2); Student-t only
};

// Four doubles as one vector (AVX registers in the AVX2 build, SSE2 pairs
// otherwise); lane l of every operation is the scalar operation on element l.
using V4 = double __attribute__((vector_size(32)));
// V4 never crosses a call boundary (every helper is inlined), so the ABI
// note about AVX vector returns does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

[[gnu::always_inline]] inline V4 load4(const double* p) {
  // Copying instead of dereferencing a V4 pointer lets p be any double address, though V4 itself
  // is 32-byte aligned.
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct PassSums {
  double log_var;  // sum ln sigma2
  double second;   // normal: sum e^2 / sigma2; Student-t: sum ln(1 + e^2 t_scale / sigma2)
};

// Four running products of positive factors with one shared power-of-two count, plus a tail of
// logarithms added directly; lanes start at 1, so an untouched lane contributes ln 1 = 0.
struct LogLanes {
  double lane[4] = {1.0, 1.0, 1.0, 1.0};
  std::int64_t expo = 0;
  double tail = 0.0;
  // The logarithm of everything folded in: the log of each lane (kept in [1, 2) after settle),
  // plus tail, plus expo ln 2 with ln 2 taken in two parts.
  double total() const {
    const double e = static_cast<double>(expo);
    return ((std::log(lane[0]) + std::log(lane[1])) + (std::log(lane[2]) + std::log(lane[3]))) + tail +
           (e * kLn2Hi + e * kLn2Lo);
  }
  // Renormalises after a chunk; false (lanes restored) when a product left
  // the normal range.
  [[gnu::always_inline]] bool settle(const double (&before)[4]) {
    std::int64_t e = 0;
    bool ok = true;
    double next[4];
    // Works on a copy, so lane is replaced only when all four lanes renormalise; otherwise lane
    // still holds the raw products of the chunk, and before overwrites them.
    std::memcpy(next, lane, sizeof next);
    for (int l = 0; l < 4; ++l) ok &= renormalise(next[l], e);
    if (ok) {
      std::memcpy(lane, next, sizeof lane);
      expo += e;
    } else {
      std::memcpy(lane, before, sizeof lane);
    }
    return ok;
  }
};

// One fused forward pass over all n observations: it writes every variance into s2 and returns the
// sum of ln sigma2 and the second term. s2[0] and y[0] are used before any loop, so n must be at
// least one.
template <bool kFma, bool kGjr, bool kNormal>
[[gnu::always_inline]] inline PassSums pass11(const Pass11& m, double* s2) {
  constexpr std::size_t kChunk = 32;
  const double* y = m.y;
  const double mu = m.mu;
  const double beta2 = m.beta * m.beta;
  // t = 0 reaches only presample values.
  double s = m.omega + m.alpha * m.backcast;
  // sigma2_0 = omega + alpha b + gamma b / 2 + beta b for backcast b, the same presample rule as
  // the general pass.
  if constexpr (kGjr) s += m.gamma * (0.5 * m.backcast);
  s += m.beta * m.backcast;
  s2[0] = s;
  LogLanes var_lanes;
  LogLanes t_lanes;
  // Normal only: four partial sums of e^2 / sigma2, one per lane, added pairwise at the end.
  double ratio[4] = {0.0, 0.0, 0.0, 0.0};
  auto second_term = [&](std::size_t t) {
    const double e = y[t] - mu;
    return (e * e) / s2[t];
  };
  // Observation 0 goes straight into the tails; the chunks start at t = 1 so that s already holds
  // a full previous variance.
  var_lanes.tail = std::log(s);
  if constexpr (kNormal) {
    ratio[0] = second_term(0);
  } else {
    t_lanes.tail = std::log(1.0 + second_term(0) * m.t_scale);
  }
  // Full chunks of 32 run while they fit, and the rest goes to the scalar loop. Example: n = 100
  // gives chunks starting at 1, 33 and 65, which cover 1..96, and then 97..99 run scalar.
  std::size_t t = 1;
  for (; t + kChunk <= m.n; t += kChunk) {
    // The shock terms, independent of the chain.
    double c[kChunk];
    for (std::size_t j = 0; j < kChunk; j += 4) {
      // Lane l holds the shock of observation t + j + l - 1, so c[j] is the part of sigma2_{t+j}
      // that does not depend on sigma2. The scalars omega, alpha, gamma and mu are broadcast to
      // all lanes, and ep < 0.0 is a lane mask that keeps e2p only where the shock is negative.
      const V4 ep = load4(y + t + j - 1) - mu;
      const V4 e2p = ep * ep;
      V4 v = m.omega + m.alpha * e2p;
      if constexpr (kGjr) v += m.gamma * (ep < 0.0 ? e2p : V4{});
      std::memcpy(c + j, &v, sizeof v);
    }
    // The chain advances two observations per multiply-add:
    // sigma2_{t+1} = beta^2 sigma2_{t-1} + (c_{t+1} + beta c_t), while
    // sigma2_t = c_t + beta sigma2_{t-1} is taken off the chain.
    for (std::size_t j = 0; j < kChunk; j += 2) {
      // s enters as sigma2_{t+j-1} and leaves as sigma2_{t+j+1}; sigma2_{t+j} is written from prev
      // and never fed back, so kChunk must stay even.
      const double prev = s;
      if constexpr (kFma) {
        const double d = __builtin_fma(m.beta, c[j], c[j + 1]);
        s = __builtin_fma(beta2, prev, d);
        s2[t + j] = __builtin_fma(m.beta, prev, c[j]);
      } else {
        const double d = c[j + 1] + m.beta * c[j];
        s = d + beta2 * prev;
        s2[t + j] = c[j] + m.beta * prev;
      }
      s2[t + j + 1] = s;
    }
    // The likelihood terms of the chunk, four lanes at a time.
    double var_before[4], t_before[4];
    // Lanes as they stood before the chunk, so settle can restore them when a product leaves the
    // normal range.
    std::memcpy(var_before, var_lanes.lane, sizeof var_before);
    std::memcpy(t_before, t_lanes.lane, sizeof t_before);
    V4 var_prod = load4(var_lanes.lane);
    V4 t_prod = load4(t_lanes.lane);
    V4 ratio4 = load4(ratio);
    for (std::size_t j = 0; j < kChunk; j += 4) {
      // Lane l multiplies in the variance of observation t + j + l, eight variances per lane per
      // chunk; normal ratios are summed rather than multiplied, so they need no settle.
      const V4 v = load4(s2 + t + j);
      const V4 e = load4(y + t + j) - mu;
      const V4 r = (e * e) / v;
      var_prod *= v;
      if constexpr (kNormal) {
        ratio4 += r;
      } else {
        t_prod *= 1.0 + r * m.t_scale;
      }
    }
    std::memcpy(var_lanes.lane, &var_prod, sizeof var_prod);
    std::memcpy(t_lanes.lane, &t_prod, sizeof t_prod);
    std::memcpy(ratio, &ratio4, sizeof ratio4);
    // A failed chunk keeps the lanes from before and adds the chunk's 32 logarithms to tail one by
    // one, so the total still covers every observation.
    if (!var_lanes.settle(var_before)) {
      for (std::size_t u = t; u < t + kChunk; ++u) var_lanes.tail += std::log(s2[u]);
    }
    if constexpr (!kNormal) {
      if (!t_lanes.settle(t_before)) {
        for (std::size_t u = t; u < t + kChunk; ++u) t_lanes.tail += std::log(1.0 + second_term(u) * m.t_scale);
      }
    }
  }
  // Remaining observations take the plain one-step recursion with logs added to the tails; ratio[t
  // & 3] spreads the normal sums over the same four partial sums.
  for (; t < m.n; ++t) {
    const double ep = y[t - 1] - mu;
    const double e2p = ep * ep;
    double c = m.omega + m.alpha * e2p;
    if constexpr (kGjr) c += m.gamma * (ep < 0.0 ? e2p : 0.0);
    if constexpr (kFma) {
      s = __builtin_fma(m.beta, s, c);
    } else {
      s = c + m.beta * s;
    }
    s2[t] = s;
    var_lanes.tail += std::log(s);
    if constexpr (kNormal) {
      ratio[t & 3] += second_term(t);
    } else {
      t_lanes.tail += std::log(1.0 + second_term(t) * m.t_scale);
    }
  }
  PassSums out;
  out.log_var = var_lanes.total();
  out.second = kNormal ? (ratio[0] + ratio[1]) + (ratio[2] + ratio[3]) : t_lanes.total();
  return out;
}

// The gradient pass of GARCH(1, 1) and GJR(1, 1, 1) with fixed-size
// derivative rows: layout [mu], omega, alpha, [gamma], beta.
template <bool kMean, bool kGjr>
void gradient11(const Pass11& m, const double* s2, double* grad) {
  // Each row is d sigma2_t / d theta: the direct terms plus beta times the row of t - 1. Example:
  // with a mean and GJR the layout is mu 0, omega 1, alpha 2, gamma 3, beta 4 with kK = 5; with
  // neither it is omega 0, alpha 1, beta 2.
  constexpr std::size_t kK = 3 + (kMean ? 1 : 0) + (kGjr ? 1 : 0);
  constexpr std::size_t kOmega = kMean ? 1 : 0;
  constexpr std::size_t kAlpha = kOmega + 1;
  constexpr std::size_t kGamma = kAlpha + 1;
  constexpr std::size_t kBeta = kAlpha + (kGjr ? 2 : 1);
  const double* y = m.y;
  // prev is read only from t = 1 on, after t = 0 has written it.
  double prev[kK];
  double g[kK] = {};
  for (std::size_t t = 0; t < m.n; ++t) {
    double row[kK];
    row[kOmega] = 1.0;
    // At t = 0 every lagged value is the backcast, which does not move with mu, so the mu
    // derivative starts at zero.
    if (t == 0) {
      row[kAlpha] = m.backcast;
      if constexpr (kGjr) row[kGamma] = 0.5 * m.backcast;
      row[kBeta] = m.backcast;
      if constexpr (kMean) row[0] = 0.0;
    } else {
      const double ep = y[t - 1] - m.mu;
      const double e2p = ep * ep;
      const bool neg = ep < 0.0;
      row[kAlpha] = e2p;
      // d(e^2)/dmu = -2e enters through alpha and, for negative shocks only, through gamma.
      double dmu = m.alpha * (-2.0 * ep);
      if constexpr (kGjr) {
        row[kGamma] = neg ? e2p : 0.0;
        if (neg) dmu += m.gamma * (-2.0 * ep);
      }
      // s2 must come from a pass at these same parameters.
      row[kBeta] = s2[t - 1];
      if constexpr (kMean) row[0] = dmu;
      for (std::size_t c = 0; c < kK; ++c) row[c] += m.beta * prev[c];
    }
    const double e = y[t] - m.mu;
    const double inv = 1.0 / s2[t];
    // -0.5 (1/sigma2 - e^2/sigma2^2) with a single division.
    const double w = -0.5 * (inv - (e * e) * (inv * inv));
    for (std::size_t c = 0; c < kK; ++c) g[c] += w * row[c];
    // Direct effect of mu on the normal term -0.5 e^2 / sigma2, on top of its effect through
    // sigma2.
    if constexpr (kMean) g[0] += e * inv;
    for (std::size_t c = 0; c < kK; ++c) prev[c] = row[c];
  }
  for (std::size_t c = 0; c < kK; ++c) grad[c] = g[c];
}

// Picks one of four kernel instantiations from gjr and normal, all sharing kFma.
template <bool kFma>
[[gnu::always_inline]] inline PassSums dispatch11(const Pass11& m, double* s2, bool gjr, bool normal) {
  if (gjr) return normal ? pass11<kFma, true, true>(m, s2) : pass11<kFma, true, false>(m, s2);
  return normal ? pass11<kFma, false, true>(m, s2) : pass11<kFma, false, false>(m, s2);
}

#if VELKOR_X86_DISPATCH
// Compiled a second time for processors with AVX2 and FMA, chosen at run time.
// This kernel is written for fused multiply-adds: besides the explicit ones of
// the variance chain, the compiler fuses a * b + c in it (the build otherwise
// forbids contraction).
[[gnu::target("avx2,fma"), gnu::optimize("fp-contract=fast")]] PassSums pass11_fma(const Pass11& m, double* s2, bool gjr, bool normal) {
  return dispatch11<true>(m, s2, gjr, normal);
}
PassSums pass11_any(const Pass11& m, double* s2, bool gjr, bool normal) {
  // The processor check runs on each call; without AVX2 and FMA the portable instantiations run.
  return cpu_has_avx2_fma() ? pass11_fma(m, s2, gjr, normal) : dispatch11<false>(m, s2, gjr, normal);
}
#else
PassSums pass11_any(const Pass11& m, double* s2, bool gjr, bool normal) {
  return dispatch11<false>(m, s2, gjr, normal);
}
#endif
#pragma GCC diagnostic pop

}  // namespace

namespace detail {

// Chunks of 16 values, with lane l multiplying in v[i+4l] to v[i+4l+3]. Example: n = 20 gives one
// chunk for v[0..15], and the logs of v[16..19] go straight into tail.
double sum_log(const double* v, std::size_t n) {
  // Four independent lanes keep the multiplications off one dependency
  // chain; each lane takes four factors per chunk, then is renormalised.
  double lane[4] = {1.0, 1.0, 1.0, 1.0};
  std::int64_t expo = 0;
  double tail = 0.0;
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    double next[4];
    for (int l = 0; l < 4; ++l) {
      const double* c = v + i + 4 * l;
      next[l] = lane[l] * ((c[0] * c[1]) * (c[2] * c[3]));
    }
    std::int64_t e = 0;
    bool ok = true;
    for (int l = 0; l < 4; ++l) ok &= renormalise(next[l], e);
    if (ok) {
      std::memcpy(lane, next, sizeof lane);
      expo += e;
    } else {
      // When any lane fails to renormalise, the lanes keep their values from before and the 16
      // logs of the chunk go to tail.
      for (std::size_t j = i; j < i + 16; ++j) tail += std::log(v[j]);
    }
  }
  for (; i < n; ++i) tail += std::log(v[i]);
  const double e = static_cast<double>(expo);
  return ((std::log(lane[0]) + std::log(lane[1])) + (std::log(lane[2]) + std::log(lane[3]))) + tail +
         (e * kLn2Hi + e * kLn2Lo);
}

}  // namespace detail

static_assert(optim::HasGradient<FitObjective>, "the minimisers must see the analytic gradient");

// Sizes every buffer once from the spec. natural_ holds theta: mu at 0 when the mean is constant,
// then omega, then the p alpha, o gamma and q beta, and nu, when present, last.
FitObjective::FitObjective(const GarchModel& model, double nu_lo, double nu_hi)
    : model_(model), nu_lo_(nu_lo), nu_hi_(nu_hi) {
  const GarchSpec& spec = model.spec();
  p_ = spec.vol.p;
  o_ = spec.vol.asym();
  q_ = spec.vol.q;
  k_ = param_count(spec);
  lags_ = std::max({p_, o_, q_});
  omega_index_ = spec.constant_mean ? 1 : 0;
  nu_index_ = k_ - 1;
  egarch_ = spec.vol.kind == VolKind::Egarch;
  // omega is searched on the log scale only for GARCH and GJR.
  omega_log_ = !egarch_;
  normal_ = !spec.student_t;
  const std::size_t n = model.nobs();
  natural_.assign(k_, 0.0);
  sigma2_.assign(n, 0.0);
  if (egarch_) {
    zres_.assign(n, 0.0);
    logvar_.assign(n, 0.0);
  }
  // history_ holds max(lags, 1) rows of k derivatives, the ring read by both gradient passes.
  history_.assign(k_ * std::max<std::size_t>(lags_, 1), 0.0);
  grad_.assign(k_, 0.0);
  row_.assign(k_, 0.0);
  coef_.assign(p_ + o_ + q_, 0.0);
  // scratch_ covers one block of kBlock Student-t terms, or all n when the sample is shorter.
  scratch_.assign(std::min(n, kBlock), 0.0);
}

bool FitObjective::set_natural(const Vector& z) const {
  // The cache is dropped before natural_ changes, so a failed or partial mapping never leaves
  // last_pass_ tied to a point that natural_ no longer holds.
  last_valid_ = false;
  if (static_cast<std::size_t>(z.size()) != k_) return false;
  for (Index i = 0; i < z.size(); ++i) {
    if (!std::isfinite(z[i])) return false;
  }
  for (std::size_t i = 0; i < k_; ++i) natural_[i] = z[static_cast<Index>(i)];
  if (omega_log_) natural_[omega_index_] = std::exp(natural_[omega_index_]);
  // nu maps any real z into (nu_lo, nu_hi), and z = 0 gives the midpoint. A large z_omega makes
  // exp overflow to infinity, which the finite check below rejects.
  if (!normal_) natural_[nu_index_] = nu_lo_ + (nu_hi_ - nu_lo_) / (1.0 + std::exp(-natural_[nu_index_]));
  for (double v : natural_) {
    if (!std::isfinite(v)) return false;
  }
  // Admissible when first_violation finds no broken constraint in theta.
  return !detail::first_violation(model_.spec(), natural_).has_value();
}

std::optional<double> FitObjective::loglike_at(std::span<const double> theta) const {
  // The cache is invalidated because natural_ is overwritten with theta, which is not the point
  // last_z_ maps to; the next value call runs its own pass.
  last_valid_ = false;
  validate_params(model_.spec(), theta);
  std::copy(theta.begin(), theta.end(), natural_.begin());
  const auto [ok, ll] = egarch_ ? fused_egarch_loglike() : fused_loglike();
  if (!ok) return std::nullopt;
  return ll;
}

ParamBlocks FitObjective::blocks() const { return split_params(model_.spec(), natural_); }

// Pass at natural_. (1,1) models take pass11. All others run blocks of kBlock observations: each
// block first fills s2 with the terms not depending on earlier variances, then runs the recursion
// in place, then reduces while the block is still in cache.
std::pair<bool, double> FitObjective::fused_loglike() const {
  const std::span<const double> y = model_.y();
  const std::size_t n = y.size();
  const double mu = omega_index_ == 1 ? natural_[0] : 0.0;
  const double omega = natural_[omega_index_];
  const double backcast = model_.backcast();
  // coef_ holds alpha (p), gamma (o) and beta (q) contiguously, and the three pointers below index
  // into it.
  std::copy(natural_.begin() + static_cast<std::ptrdiff_t>(omega_index_ + 1),
            natural_.begin() + static_cast<std::ptrdiff_t>(omega_index_ + 1 + p_ + o_ + q_), coef_.begin());
  const double* alpha = coef_.data();
  const double* gamma = alpha + p_;
  const double* beta = gamma + o_;
  // From t = shock_lags on, every lagged shock is observed, so the presample branch is skipped.
  const std::size_t shock_lags = std::max(p_, o_);
  double* s2 = sigma2_.data();
  const double* yy = y.data();

  double ratio_sum = 0.0;  // normal: sum e^2 / sigma2
  double log_var = 0.0;    // sum ln sigma2
  double log_t = 0.0;      // Student-t: sum ln(1 + e^2 / ((nu - 2) sigma2))
  const double nu = normal_ ? 0.0 : natural_[nu_index_];
  const double t_scale = normal_ ? 0.0 : 1.0 / (nu - 2.0);

  if (p_ == 1 && o_ <= 1 && q_ == 1) {
    // gamma is zero for plain GARCH, so both kernels take the same struct.
    const Pass11 m{yy, n, mu, omega, alpha[0], o_ == 1 ? gamma[0] : 0.0, beta[0], backcast, t_scale};
    const PassSums sums = pass11_any(m, s2, o_ == 1, normal_);
    log_var = sums.log_var;
    (normal_ ? ratio_sum : log_t) = sums.second;
  } else {
  for (std::size_t t0 = 0; t0 < n; t0 += kBlock) {
    const std::size_t t1 = std::min(n, t0 + kBlock);
    // The part of each variance that does not depend on earlier variances.
    for (std::size_t t = t0; t < t1; ++t) {
      double c = omega;
      if (t >= shock_lags) {
        for (std::size_t i = 1; i <= p_; ++i) {
          const double e = yy[t - i] - mu;
          c += alpha[i - 1] * (e * e);
        }
        for (std::size_t i = 1; i <= o_; ++i) {
          const double e = yy[t - i] - mu;
          c += gamma[i - 1] * (e < 0.0 ? e * e : 0.0);
        }
      } else {
        for (std::size_t i = 1; i <= p_; ++i) {
          // Before the sample the squared shock is the backcast and the GJR term is half of it, as
          // in garch_recursion.
          const double e = t >= i ? yy[t - i] - mu : 0.0;
          c += alpha[i - 1] * (t >= i ? e * e : backcast);
        }
        for (std::size_t i = 1; i <= o_; ++i) {
          double g = 0.5 * backcast;
          if (t >= i) {
            const double e = yy[t - i] - mu;
            g = e < 0.0 ? e * e : 0.0;
          }
          c += gamma[i - 1] * g;
        }
      }
      s2[t] = c;
    }
    // The recursion proper: one multiply-add per lag on the dependency chain.
    if (q_ == 1) {
      const double b = beta[0];
      // The chain continues across blocks from the last variance of the previous block, or from
      // the backcast at the start.
      double s = t0 == 0 ? backcast : s2[t0 - 1];
      for (std::size_t t = t0; t < t1; ++t) {
        s = s2[t] + b * s;
        s2[t] = s;
      }
    } else if (q_ > 1) {
      // Lags inside the block are already final because t runs upward; with q = 0, s2 keeps only
      // the constant part.
      for (std::size_t t = t0; t < t1; ++t) {
        double s = s2[t];
        for (std::size_t j = 1; j <= q_; ++j) s += beta[j - 1] * (t >= j ? s2[t - j] : backcast);
        s2[t] = s;
      }
    }
    // Reduction of the block.
    log_var += detail::sum_log(s2 + t0, t1 - t0);
    if (normal_) {
      // Two accumulators alternate observations, and an odd final observation goes to r0.
      double r0 = 0.0, r1 = 0.0;
      std::size_t t = t0;
      for (; t + 2 <= t1; t += 2) {
        const double e0 = yy[t] - mu;
        const double e1 = yy[t + 1] - mu;
        r0 += (e0 * e0) / s2[t];
        r1 += (e1 * e1) / s2[t + 1];
      }
      if (t < t1) {
        const double e0 = yy[t] - mu;
        r0 += (e0 * e0) / s2[t];
      }
      ratio_sum += r0 + r1;
    } else {
      double* w = scratch_.data();
      for (std::size_t t = t0; t < t1; ++t) {
        const double e = yy[t] - mu;
        // Each factor is 1 + e^2 / ((nu - 2) sigma2), and sum_log adds their logarithms.
        w[t - t0] = 1.0 + (e * e) / s2[t] * t_scale;
      }
      log_t += detail::sum_log(w, t1 - t0);
    }
  }
  }
  const double nd = static_cast<double>(n);
  double ll;
  if (normal_) {
    // Normal: -0.5 times the sum over t of (ln 2 pi + ln sigma2_t + e_t^2 / sigma2_t).
    ll = -0.5 * (nd * kLn2Pi + log_var + ratio_sum);
  } else {
    // Student-t scaled to unit variance: a per-observation constant from the gamma functions and
    // (nu - 2) pi.
    const double c = stats::ln_gamma(0.5 * (nu + 1.0)) - stats::ln_gamma(0.5 * nu) -
                     0.5 * std::log((nu - 2.0) * kPi);
    ll = nd * c - 0.5 * log_var - 0.5 * (nu + 1.0) * log_t;
  }
  // ok is the finiteness of ll alone.
  return {std::isfinite(ll), ll};
}

// The recursion runs on log variances h_t, so it needs no positivity constraint. Each step adds
// alpha (|z| - kSqrt2OverPi), gamma z and beta h over the lags; before the sample, shock terms are
// dropped and the log backcast stands in for lagged h.
std::pair<bool, double> FitObjective::fused_egarch_loglike() const {
  const std::span<const double> y = model_.y();
  const std::size_t n = y.size();
  const double mu = omega_index_ == 1 ? natural_[0] : 0.0;
  const double omega = natural_[omega_index_];
  const double lb = std::log(model_.backcast());
  std::copy(natural_.begin() + static_cast<std::ptrdiff_t>(omega_index_ + 1),
            natural_.begin() + static_cast<std::ptrdiff_t>(omega_index_ + 1 + p_ + o_ + q_), coef_.begin());
  const double* alpha = coef_.data();
  const double* gamma = alpha + p_;
  const double* beta = gamma + o_;
  double* h = logvar_.data();
  double* z = zres_.data();
  double* s2 = sigma2_.data();
  const double* yy = y.data();
  bool capped = false;
  double log_var = 0.0;
  double z2_sum = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    double v = omega;
    if (t >= lags_) {
      for (std::size_t i = 1; i <= p_; ++i) v += alpha[i - 1] * (std::fabs(z[t - i]) - kSqrt2OverPi);
      for (std::size_t i = 1; i <= o_; ++i) v += gamma[i - 1] * z[t - i];
      for (std::size_t j = 1; j <= q_; ++j) v += beta[j - 1] * h[t - j];
    } else {
      for (std::size_t i = 1; i <= p_ && i <= t; ++i) v += alpha[i - 1] * (std::fabs(z[t - i]) - kSqrt2OverPi);
      for (std::size_t i = 1; i <= o_ && i <= t; ++i) v += gamma[i - 1] * z[t - i];
      for (std::size_t j = 1; j <= q_; ++j) v += beta[j - 1] * (t >= j ? h[t - j] : lb);
    }
    // Values above kLogVarianceCap are clipped and capped_ records it, since a clipped h has no
    // derivative the gradient could follow.
    if (v > kLogVarianceCap) {
      v = kLogVarianceCap;
      capped = true;
    }
    h[t] = v;
    const double s = std::exp(v);
    s2[t] = s;
    const double zt = (yy[t] - mu) / std::sqrt(s);
    z[t] = zt;
    // h_t is ln sigma2_t itself, so the log term needs no sum_log.
    log_var += v;
    z2_sum += zt * zt;
  }
  capped_ = capped;
  const double nd = static_cast<double>(n);
  double ll;
  if (normal_) {
    ll = -0.5 * (nd * kLn2Pi + log_var + z2_sum);
  } else {
    const double nu = natural_[nu_index_];
    const double t_scale = 1.0 / (nu - 2.0);
    double log_t = 0.0;
    double* w = scratch_.data();
    for (std::size_t t0 = 0; t0 < n; t0 += kBlock) {
      const std::size_t t1 = std::min(n, t0 + kBlock);
      // z^2 t_scale equals e^2 / ((nu - 2) sigma2), the same factor as the GARCH path.
      for (std::size_t t = t0; t < t1; ++t) w[t - t0] = 1.0 + (z[t] * z[t]) * t_scale;
      log_t += detail::sum_log(w, t1 - t0);
    }
    const double c = stats::ln_gamma(0.5 * (nu + 1.0)) - stats::ln_gamma(0.5 * nu) -
                     0.5 * std::log((nu - 2.0) * kPi);
    ll = nd * c - 0.5 * log_var - 0.5 * (nu + 1.0) * log_t;
  }
  bool ok = std::isfinite(ll);
  return {ok, ll};
}

std::pair<bool, double> FitObjective::evaluate(const Vector& z) const {
  // A hit returns the stored outcome, even a failed one. Lengths are compared first, so vectors of
  // different sizes are never compared elementwise.
  if (last_valid_ && last_z_.size() == z.size() && last_z_ == z) return last_pass_;
  // A failed mapping is not cached, and last_valid_ stays false from set_natural.
  if (!set_natural(z)) return {false, 0.0};
  const std::pair<bool, double> r = egarch_ ? fused_egarch_loglike() : fused_loglike();
  last_z_ = z;
  last_pass_ = r;
  last_valid_ = true;
  return r;
}

double FitObjective::value(const Vector& z) const {
  const auto [ok, ll] = evaluate(z);
  // +inf marks inadmissible or non-finite points for the minimisers.
  return ok && std::isfinite(ll) ? -ll : kInf;
}

std::optional<Vector> FitObjective::gradient(const Vector& z) const {
  // Student-t models get no analytic gradient.
  if (!normal_) return std::nullopt;
  // evaluate leaves sigma2_ (and for EGARCH logvar_ and zres_) at z, and both gradient passes read
  // them.
  const auto [ok, ll] = evaluate(z);
  if (!ok) return std::nullopt;
  // A clipped log variance breaks the derivative chain.
  if (egarch_ && capped_) return std::nullopt;
  // The passes add into grad_, so it starts at zero on each call.
  std::fill(grad_.begin(), grad_.end(), 0.0);
  std::fill(history_.begin(), history_.end(), 0.0);
  if (egarch_) {
    egarch_gradient();
  } else {
    garch_gradient();
  }
  Vector g(static_cast<Index>(k_));
  for (std::size_t i = 0; i < k_; ++i) {
    if (!std::isfinite(grad_[i])) return std::nullopt;
    // grad_ is d loglik / d theta, while value is -loglik.
    g[static_cast<Index>(i)] = -grad_[i];
  }
  // Chain rule for omega = exp(z_omega): d/dz = omega d/domega.
  if (omega_log_) g[static_cast<Index>(omega_index_)] *= natural_[omega_index_];
  // The omega scaling can still overflow.
  if (!g.allFinite()) return std::nullopt;
  return g;
}

void FitObjective::garch_gradient() const {
  const std::span<const double> y = model_.y();
  if (p_ == 1 && o_ <= 1 && q_ == 1) {
    const bool mean_term = omega_index_ == 1;
    // natural_[k_ - 1] is beta here because the gradient is only reached with normal innovations,
    // where no nu follows.
    const Pass11 m{y.data(), y.size(), mean_term ? natural_[0] : 0.0, natural_[omega_index_],
                   natural_[omega_index_ + 1], o_ == 1 ? natural_[omega_index_ + 2] : 0.0, natural_[k_ - 1],
                   model_.backcast(), 0.0};
    if (mean_term) {
      o_ == 1 ? gradient11<true, true>(m, sigma2_.data(), grad_.data())
              : gradient11<true, false>(m, sigma2_.data(), grad_.data());
    } else {
      o_ == 1 ? gradient11<false, true>(m, sigma2_.data(), grad_.data())
              : gradient11<false, false>(m, sigma2_.data(), grad_.data());
    }
    return;
  }
  const std::size_t n = y.size();
  const bool mean = omega_index_ == 1;
  const double mu = mean ? natural_[0] : 0.0;
  const double backcast = model_.backcast();
  const ParamBlocks b = blocks();
  const std::size_t a0 = omega_index_ + 1;  // first alpha
  const std::size_t g0 = a0 + p_;           // first gamma
  const std::size_t b0 = g0 + o_;           // first beta
  const double* s2 = sigma2_.data();
  // Ring of q derivative rows, with the row of t in slot t % ring. Example: for q = 2 at t = 5,
  // the rows of 4 and 3 sit in slots 0 and 1, and slot 1 is read before row 5 overwrites it.
  const std::size_t ring = std::max<std::size_t>(q_, 1);
  double* row = row_.data();
  double* grad = grad_.data();
  for (std::size_t t = 0; t < n; ++t) {
    row[omega_index_] = 1.0;
    double dmu = 0.0;
    // Direct derivatives of sigma2_t; presample lags give the constant backcast terms, which do
    // not move with mu.
    for (std::size_t i = 1; i <= p_; ++i) {
      if (t >= i) {
        const double e = y[t - i] - mu;
        row[a0 + i - 1] = e * e;
        dmu += b.alpha[i - 1] * (-2.0 * e);
      } else {
        row[a0 + i - 1] = backcast;
      }
    }
    for (std::size_t i = 1; i <= o_; ++i) {
      if (t >= i) {
        const double e = y[t - i] - mu;
        const bool neg = e < 0.0;
        row[g0 + i - 1] = neg ? e * e : 0.0;
        if (neg) dmu += b.gamma[i - 1] * (-2.0 * e);
      } else {
        row[g0 + i - 1] = 0.5 * backcast;
      }
    }
    for (std::size_t j = 1; j <= q_; ++j) row[b0 + j - 1] = t >= j ? s2[t - j] : backcast;
    if (mean) row[0] = dmu;
    // Only lags inside the sample carry a past row, because presample variances are constants.
    for (std::size_t j = 1; j <= q_ && j <= t; ++j) {
      const double* past = history_.data() + ((t - j) % ring) * k_;
      const double bj = b.beta[j - 1];
      for (std::size_t c = 0; c < k_; ++c) row[c] += bj * past[c];
    }
    const double e = y[t] - mu;
    const double s = s2[t];
    // d loglik_t / d sigma2_t for normal innovations.
    const double w = -0.5 * (1.0 / s - (e * e) / (s * s));
    for (std::size_t c = 0; c < k_; ++c) grad[c] += w * row[c];
    if (mean) grad[0] += e / s;
    // With q = 0 no row is ever read back.
    if (q_ > 0) std::copy(row, row + k_, history_.data() + (t % ring) * k_);
  }
}

// Rows here are d h_t / d theta for the log variance. Since z_{t-l} = e_{t-l} exp(-h_{t-l} / 2), a
// lagged row enters through alpha as -0.5 |z|, through gamma as -0.5 z and through beta directly.
// The ring therefore spans lags_, the longest of p, o and q.
void FitObjective::egarch_gradient() const {
  const std::span<const double> y = model_.y();
  const std::size_t n = y.size();
  const bool mean = omega_index_ == 1;
  const double mu = mean ? natural_[0] : 0.0;
  const double lb = std::log(model_.backcast());
  const ParamBlocks b = blocks();
  const std::size_t a0 = omega_index_ + 1;
  const std::size_t g0 = a0 + p_;
  const std::size_t b0 = g0 + o_;
  const double* z = zres_.data();
  const double* h = logvar_.data();
  const double* s2 = sigma2_.data();
  const std::size_t ring = std::max<std::size_t>(lags_, 1);
  double* row = row_.data();
  double* grad = grad_.data();
  for (std::size_t t = 0; t < n; ++t) {
    row[omega_index_] = 1.0;
    double dmu = 0.0;
    for (std::size_t i = 1; i <= p_; ++i) {
      if (t >= i) {
        row[a0 + i - 1] = std::fabs(z[t - i]) - kSqrt2OverPi;
        const double sign = z[t - i] < 0.0 ? -1.0 : 1.0;
        // Direct dependence of |z_{t-i}| on mu: sign(z) times -1 / sigma.
        dmu += b.alpha[i - 1] * (-sign / std::sqrt(s2[t - i]));
      } else {
        row[a0 + i - 1] = 0.0;
      }
    }
    for (std::size_t i = 1; i <= o_; ++i) {
      if (t >= i) {
        row[g0 + i - 1] = z[t - i];
        dmu += b.gamma[i - 1] * (-1.0 / std::sqrt(s2[t - i]));
      } else {
        row[g0 + i - 1] = 0.0;
      }
    }
    for (std::size_t j = 1; j <= q_; ++j) row[b0 + j - 1] = t >= j ? h[t - j] : lb;
    if (mean) row[0] = dmu;
    for (std::size_t l = 1; l <= lags_ && l <= t; ++l) {
      double c = 0.0;
      if (l <= p_) c += b.alpha[l - 1] * (-0.5 * std::fabs(z[t - l]));
      if (l <= o_) c += b.gamma[l - 1] * (-0.5 * z[t - l]);
      if (l <= q_) c += b.beta[l - 1];
      // Zero coefficients skip the row update.
      if (c != 0.0) {
        const double* past = history_.data() + ((t - l) % ring) * k_;
        for (std::size_t m = 0; m < k_; ++m) row[m] += c * past[m];
      }
    }
    const double e = y[t] - mu;
    const double s = s2[t];
    // With h = ln sigma2, d loglik_t / d h_t = -0.5 (1 - e^2 / sigma2).
    const double w = -0.5 * (1.0 - (e * e) / s);
    for (std::size_t c = 0; c < k_; ++c) grad[c] += w * row[c];
    if (mean) grad[0] += e / s;
    std::copy(row, row + k_, history_.data() + (t % ring) * k_);
  }
}

}  // namespace velkor::garch
