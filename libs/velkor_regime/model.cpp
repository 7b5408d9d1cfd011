/*
 * Fits a Markov-switching autoregression by EM over an expanded state that records the current
 * regime and its p lags. Expanded state j keeps its regimes as base-k digits in digits_: digit 0
 * is the current regime and digit l the regime l steps back, so j mod k is the current regime.
 * filter_into runs the forward filter from the ergodic start and sums the log-likelihood.
 * smoother_into runs the backward pass over the filter's tables, and m_step turns the smoothed
 * joint probabilities into new parameters. fit repeats filter, smoother and M-step. Objects come
 * from create, which builds the digit and power tables every other method indexes.
 */
#include "velkor_regime/model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "velkor_common/constants.hpp"
#include "velkor_regime/linsolve.hpp"

namespace velkor::regime {
namespace {

// Largest allowed k^(order+1); every table is sized in expanded states.
constexpr std::size_t kStateCap = 4096;
constexpr double kRidge = 1e-10;                    // diagonal load of the M-step systems
// Floor of an updated variance, so a regime whose residuals are all zero keeps a positive variance
// and a finite density.
constexpr double kVarianceFloor = 1e-12;
// Newton refinement of the transition update: at most this many regimes
// (k(k-1) = 240 free entries, a dense system), steps and halvings per step.
constexpr std::size_t kNewtonMaxRegimes = 16;
constexpr int kNewtonSteps = 32;
constexpr int kNewtonHalvings = 10;
// Newton stops once no free entry moves by more than this.
constexpr double kNewtonStepTol = 1e-12;
// Relative size below which a nonnegative predicted rise counts as rounding in the line search.
constexpr double kNewtonSmallRise = 1e-10;

}  // namespace

namespace detail {

// Solves pi = P pi with sum pi = 1; P is column-stochastic, P[i][j] being the move from regime j
// to regime i.
std::vector<double> stationary(const std::vector<double>& transition, std::size_t k) {
  std::vector<double> a(k * k);
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) a[i * k + j] = (i == j ? 1.0 : 0.0) - transition[i * k + j];
  }
  // The rows of (I - P) pi = 0 add up to zero because P's columns sum to one, so the last row is
  // redundant and is replaced by the normalisation. When pi is not unique the system stays
  // singular and the solver throws.
  for (std::size_t j = 0; j < k; ++j) a[(k - 1) * k + j] = 1.0;
  std::vector<double> b(k, 0.0);
  b[k - 1] = 1.0;
  return linsolve::solve(std::move(a), std::move(b), k, "stationary distribution");
}

// Returns Z = (I - P + pi 1')^-1 row-major, one column per unit right-hand side; a is passed by
// value, so each solve eliminates a fresh copy.
std::vector<double> fundamental(const std::vector<double>& transition, const std::vector<double>& pi,
                                std::size_t k) {
  std::vector<double> a(k * k);
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) a[i * k + j] = (i == j ? 1.0 : 0.0) - transition[i * k + j] + pi[i];
  }
  std::vector<double> z(k * k);
  for (std::size_t m = 0; m < k; ++m) {
    std::vector<double> e(k, 0.0);
    e[m] = 1.0;
    const std::vector<double> col = linsolve::solve(a, std::move(e), k, "fundamental matrix");
    for (std::size_t i = 0; i < k; ++i) z[i * k + m] = col[i];
  }
  return z;
}

// Value maximised by the transition update: sum N_ij ln P_ij plus sum first_i ln pi_i, with pi
// written to the out parameter for reuse. Any point outside the domain gives -inf instead of a
// throw, which the line search reads as a rejected trial.
double transition_objective(const std::vector<double>& num, const std::vector<double>& first,
                            const std::vector<double>& transition, std::size_t k, std::vector<double>& pi) {
  constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
  double f = 0.0;
  for (std::size_t i = 0; i < k * k; ++i) {
    // An entry with no count adds nothing, so it may be zero.
    if (num[i] == 0.0) continue;
    if (!(transition[i] > 0.0)) return kMinusInf;
    f += num[i] * std::log(transition[i]);
  }
  try {
    pi = stationary(transition, k);
  } catch (const RegimeError&) {
    return kMinusInf;
  }
  for (std::size_t i = 0; i < k; ++i) {
    if (first[i] == 0.0) continue;
    if (!(pi[i] > 0.0)) return kMinusInf;
    f += first[i] * std::log(pi[i]);
  }
  return std::isfinite(f) ? f : kMinusInf;
}

// Newton ascent on transition_objective from the closed-form N / D, returning the input unchanged
// whenever a guard below fails. Only the first k - 1 rows move, so every column keeps summing to
// one.
std::vector<double> refine_transition(const std::vector<double>& num, const std::vector<double>& first,
                                      std::vector<double> transition, std::size_t k) {
  // The dense Hessian has (k(k-1))^2 entries; above 16 regimes the closed form is returned.
  if (k > kNewtonMaxRegimes) return transition;
  for (const double v : num) {
    // Any zero or non-positive count returns N / D unchanged.
    if (!(v > 0.0)) return transition;
  }
  // without a start term N / D is the maximum
  if (std::all_of(first.begin(), first.end(), [](double c) { return c == 0.0; })) return transition;
  std::vector<double> pi;
  double f = transition_objective(num, first, transition, k, pi);
  if (!std::isfinite(f)) return transition;
  // Free entries theta_(a,b) = P[a][b], a < k - 1, at index b (k - 1) + a; the
  // last row is 1 minus the column's other entries. With Z = (I - P + pi 1')^-1
  // (Kemeny and Snell 1960), d pi = Z dP pi (Schweitzer 1968): a move of
  // theta_(a,b) moves pi by (Z e_a - Z e_(k-1)) pi_b; the Hessian of ln pi
  // follows from d2 pi = Z (dP1 Z dP2 + dP2 Z dP1) pi.
  const std::size_t km = k - 1;
  // (k - 1) free rows times k columns; for k = 3 that is 6 unknowns and a 6 x 6 Hessian.
  const std::size_t nfree = k * km;
  const std::size_t last = km * k;  // offset of row k - 1
  std::vector<double> grad(nfree), hess(nfree * nfree), trial(k * k), trial_pi;
  std::vector<double> u(k), alpha(km), w(k * km), kk(km * km);
  for (int step = 0; step < kNewtonSteps; ++step) {
    std::vector<double> z;
    try {
      z = fundamental(transition, pi, k);
    } catch (const RegimeError&) {
      break;
    }
    // u = Z' (first / pi), so the start term's gradient in theta_(a,b) is pi_b (u_a - u_(k-1)),
    // held in alpha.
    for (std::size_t i = 0; i < k; ++i) {
      u[i] = 0.0;
      for (std::size_t m = 0; m < k; ++m) u[i] += z[m * k + i] * first[m] / pi[m];
    }
    // Column a of w is Z e_a - Z e_(k-1): the move of pi per unit of theta_(a,b), before scaling
    // by pi_b.
    for (std::size_t a = 0; a < km; ++a) {
      alpha[a] = u[a] - u[km];
      for (std::size_t i = 0; i < k; ++i) w[i * km + a] = z[i * k + a] - z[i * k + km];
    }
    // kk[a][a2] = -sum_i first_i w_ia w_ia2 / pi_i^2, the part of the start term's curvature that
    // comes from the first-order change of pi.
    for (std::size_t a = 0; a < km; ++a) {
      for (std::size_t a2 = 0; a2 < km; ++a2) {
        double acc = 0.0;
        for (std::size_t i = 0; i < k; ++i) acc -= first[i] / (pi[i] * pi[i]) * w[i * km + a] * w[i * km + a2];
        kk[a * km + a2] = acc;
      }
    }
    // Raising theta_(a,b) lowers P[k-1][b], so each column adds -N_(k-1,b) / P_(k-1,b) to the
    // gradient and -N_(k-1,b) / P_(k-1,b)^2 to every Hessian pair in that column.
    for (std::size_t b = 0; b < k; ++b) {
      const double lastn = num[last + b] / transition[last + b];
      const double lastc = lastn / transition[last + b];
      for (std::size_t a = 0; a < km; ++a) {
        const std::size_t row = b * km + a;
        grad[row] = num[a * k + b] / transition[a * k + b] - lastn + pi[b] * alpha[a];
        for (std::size_t b2 = 0; b2 < k; ++b2) {
          for (std::size_t a2 = 0; a2 < km; ++a2) {
            double h = pi[b] * pi[b2] * kk[a * km + a2] + alpha[a] * w[b * km + a2] * pi[b2] +
                       alpha[a2] * w[b2 * km + a] * pi[b];
            if (b == b2) {
              h -= lastc;
              if (a == a2) h -= num[a * k + b] / (transition[a * k + b] * transition[a * k + b]);
            }
            hess[row * nfree + b2 * km + a2] = h;
          }
        }
      }
    }
    // The Newton direction d solves H d = -g; a singular Hessian ends the refinement with the
    // current transition.
    std::vector<double> neg(nfree);
    for (std::size_t i = 0; i < nfree; ++i) neg[i] = -grad[i];
    std::vector<double> dir;
    try {
      dir = linsolve::solve(hess, std::move(neg), nfree, "transition Newton step");
    } catch (const RegimeError&) {
      break;
    }
    // Near the maximum the rise g'd / 2 falls below the rounding of f; the
    // quadratic model is then exact enough to take the whole step unchecked.
    double rise = 0.0;
    for (std::size_t i = 0; i < nfree; ++i) rise += grad[i] * dir[i];
    // Near a maximum H is negative definite, so g'd >= 0; a rise this small relative to |f| cannot
    // show in f.
    const bool unchecked = rise >= 0.0 && rise <= kNewtonSmallRise * (1.0 + std::fabs(f));
    double t = 1.0;
    double f_new = 0.0;
    bool accepted = false;
    // Halves t up to nine times, from 1 down to 1/512, until a trial raises f or the unchecked
    // full step is finite.
    for (int h = 0; h < kNewtonHalvings && !accepted; ++h) {
      if (h > 0) t *= 0.5;
      // Each column's last entry is one minus the others, so every trial column sums to one.
      for (std::size_t b = 0; b < k; ++b) {
        double rest = 1.0;
        for (std::size_t a = 0; a < km; ++a) {
          trial[a * k + b] = transition[a * k + b] + t * dir[b * km + a];
          rest -= trial[a * k + b];
        }
        trial[last + b] = rest;
      }
      bool inside = true;
      // A trial with any entry outside (0, 1) is skipped without evaluation but still uses up a
      // halving.
      for (const double v : trial) inside = inside && v > 0.0 && v < 1.0;
      if (!inside) continue;
      f_new = transition_objective(num, first, trial, k, trial_pi);
      accepted = f_new > f || (unchecked && h == 0 && std::isfinite(f_new));
    }
    // With no acceptable trial the current transition is returned.
    if (!accepted) break;
    // Swapping reuses trial's storage and keeps pi matched to transition for the next fundamental
    // matrix.
    transition.swap(trial);
    pi.swap(trial_pi);
    f = f_new;
    double moved = 0.0;
    for (const double d : dir) moved = std::fmax(moved, std::fabs(t * d));
    if (moved <= kNewtonStepTol) break;
  }
  return transition;
}

}  // namespace detail

MarkovSwitchingAr::MarkovSwitchingAr(const Eigen::Ref<const Vector>& y, const MsarSpec& spec, std::size_t s)
    : y_(y), spec_(spec), k_(spec.k), p_(spec.order), s_(s) {}

// Checks k >= 2, the state cap, the length and the finiteness of y, then builds powers_ and
// digits_.
MarkovSwitchingAr MarkovSwitchingAr::create(const Eigen::Ref<const Vector>& y, const MsarSpec& spec) {
  if (spec.k < 2) throw RegimeError::invalid_spec("a Markov-switching model needs at least two regimes");
  // k^(p+1) by repeated multiplication, stopping at the cap (so neither the
  // product nor p + 1 can wrap).
  std::uint64_t s = 1;
  // Multiplies by k exactly order + 1 times, and the check before each multiply keeps s k <= 4096.
  // For k = 2, order 11 gives exactly 4096, while order 12 throws.
  for (std::uint64_t l = 0;; ++l) {
    if (s > kStateCap / spec.k) {
      throw RegimeError::invalid_spec("expanded state space k^(order+1) exceeds the internal cap of 4096");
    }
    s *= spec.k;
    if (l == spec.order) break;
  }
  const auto n = static_cast<std::uint64_t>(y.size());
  // At least order + 1 observations are needed, so the first row, at t = order, exists.
  if (n <= spec.order) throw RegimeError::insufficient_data(n, spec.order + 1);
  for (Index t = 0; t < y.size(); ++t) {
    if (!std::isfinite(y[t])) throw RegimeError::non_finite("data y");
  }
  MarkovSwitchingAr m(y, spec, static_cast<std::size_t>(s));
  const std::size_t k = m.k_;
  const std::size_t p = m.p_;
  // powers_[l] = k^l for l = 0 to p + 1; powers_[p] = k^p is the place value of the oldest digit.
  m.powers_.resize(p + 2);
  m.powers_[0] = 1;
  for (std::size_t l = 1; l < p + 2; ++l) m.powers_[l] = m.powers_[l - 1] * k;
  m.digits_.resize(m.s_ * (p + 1));
  // Example with k = 2 and p = 1: j = 2 has digits (0, 1), current regime 0 and previous regime 1.
  for (std::size_t j = 0; j < m.s_; ++j) {
    for (std::size_t l = 0; l <= p; ++l) m.digits_[j * (p + 1) + l] = (j / m.powers_[l]) % k;
  }
  return m;
}

// k, order and both switching flags must match the spec.
void MarkovSwitchingAr::check_shape(const MsarParams& params) const {
  if (params.k != spec_.k || params.order != spec_.order || params.switching_ar != spec_.switching_ar ||
      params.switching_variance != spec_.switching_variance) {
    throw RegimeError::invalid_parameter("params", std::numeric_limits<double>::quiet_NaN(),
                                         "parameter shapes must match the model specification");
  }
}

FilterState MarkovSwitchingAr::run_filter(const MsarParams& params) const {
  check_shape(params);
  FilterState out;
  filter_into(params, out);
  return out;
}

// Row r holds time t = p + r. predicted_joint has the expanded-state probabilities before y_t,
// filtered_joint those after it, and filtered_probs the current-regime marginal. Throws on an
// unsolvable stationary distribution or on a row whose mixture density is zero or non-finite.
void MarkovSwitchingAr::filter_into(const MsarParams& params, FilterState& out) const {
  const std::size_t k = k_;
  const std::size_t p = p_;
  const std::size_t s = s_;
  const std::size_t w = rows();
  const std::vector<double>& P = params.transition;
  const std::vector<double> pi = detail::stationary(P, k);
  for (const double v : pi) {
    // Rounding in pi down to -1e-9 is tolerated.
    if (!(std::isfinite(v) && v >= -1e-9)) throw RegimeError::non_finite("stationary distribution");
  }
  out.filtered_probs.assign(w * k, 0.0);
  out.filtered_joint.resize(w * s);
  out.predicted_joint.resize(w * s);
  out.rows = w;

  std::vector<double> sigma(params.variances.size());
  std::vector<double> log_sigma(params.variances.size());
  for (std::size_t v = 0; v < sigma.size(); ++v) {
    sigma[v] = std::sqrt(params.variances[v]);
    log_sigma[v] = std::log(sigma[v]);
  }
  const std::size_t top = powers_[p];  // k^p
  double ll = 0.0;
  for (std::size_t r = 0; r < w; ++r) {
    const std::size_t t = p + r;
    double* pred = out.predicted_joint.data() + r * s;
    double* filt = out.filtered_joint.data() + r * s;
    for (std::size_t j = 0; j < s; ++j) {
      const std::size_t* q = digits_.data() + j * (p + 1);
      // First row, the ergodic start: pi of the oldest regime times the transitions forward to the
      // current one; for p = 1 and digits (q0, q1) that is pi_q1 P[q0][q1].
      if (r == 0) {
        double v = pi[q[p]];
        for (std::size_t l = 0; l < p; ++l) v *= P[q[l] * k + q[l + 1]];
        pred[j] = v;
      } else if (p == 0) {
        const double* prev = out.filtered_joint.data() + (r - 1) * s;
        double sum = 0.0;
        for (std::size_t x = 0; x < k; ++x) sum += P[j * k + x] * prev[x];
        pred[j] = sum;
      } else {
        // The previous state of j drops j's current regime and adds an older regime x, at index j
        // / k + x k^p. For k = 2, p = 1 and j = 1 (digits 1, 0), it sums prev[0] and prev[2].
        const double* prev = out.filtered_joint.data() + (r - 1) * s;
        const std::size_t base = j / k;
        double sum = 0.0;
        for (std::size_t x = 0; x < k; ++x) sum += prev[base + x * top];
        pred[j] = P[q[0] * k + q[1]] * sum;
      }
    }
    double total = 0.0;
    for (std::size_t j = 0; j < s; ++j) {
      const std::size_t* q = digits_.data() + j * (p + 1);
      const std::size_t b = params.switching_ar ? q[0] : 0;
      const double* phi = params.ar.data() + b * p;
      double m = params.means[q[0]];
      // Conditional mean mu_q0 + sum phi_l (y_(t-l) - mu_ql), with each lag centred on the mean of
      // the regime it was in.
      for (std::size_t l = 1; l <= p; ++l) m += phi[l - 1] * (y_[static_cast<Index>(t - l)] - params.means[q[l]]);
      const std::size_t v = params.switching_variance ? q[0] : 0;
      const double z = (y_[static_cast<Index>(t)] - m) / sigma[v];
      // The normal density is built in the log domain, then exponentiated.
      const double f = std::exp(-0.5 * z * z - kHalfLn2Pi - log_sigma[v]);
      filt[j] = pred[j] * f;
      total += filt[j];
    }
    // total is the density of y_t given the past; zero means no expanded state explains the
    // observation.
    if (!(std::isfinite(total) && total > 0.0)) {
      throw RegimeError::non_finite("filter mixture likelihood (regimes explain no observation)");
    }
    ll += std::log(total);
    double* probs = out.filtered_probs.data() + r * k;
    // Normalises to the filtered joint and adds the states by current regime j mod k.
    for (std::size_t j = 0; j < s; ++j) {
      filt[j] /= total;
      probs[j % k] += filt[j];
    }
  }
  out.loglik = ll;
}

std::vector<double> MarkovSwitchingAr::run_smoother(const MsarParams& params, const FilterState& filter) const {
  std::vector<double> out;
  smoother_into(params, filter, out);
  return out;
}

// The last row copies the filtered joint. Each earlier row r - 1 weights its filtered probability
// by the ratio of smoothed to predicted probability over the k states it can move to. filter must
// come from these params.
void MarkovSwitchingAr::smoother_into(const MsarParams& params, const FilterState& filter,
                                      std::vector<double>& out) const {
  const std::size_t k = k_;
  const std::size_t s = s_;
  const std::size_t w = filter.rows;
  const std::size_t top = powers_[p_];
  const std::vector<double>& P = params.transition;
  out.resize(w * s);
  // With no rows nothing is smoothed, and this return keeps w - 1 from wrapping.
  if (w == 0) return;
  std::copy_n(filter.filtered_joint.data() + (w - 1) * s, s, out.data() + (w - 1) * s);
  // The counter stops at 1, so the unsigned r never goes below zero.
  for (std::size_t r = w - 1; r >= 1; --r) {
    const double* next = out.data() + r * s;
    const double* pred = filter.predicted_joint.data() + r * s;
    const double* filt = filter.filtered_joint.data() + (r - 1) * s;
    double* cur = out.data() + (r - 1) * s;
    for (std::size_t i = 0; i < s; ++i) {
      // The successors of i shift its newest p regimes back one lag and take a new current regime
      // g: index g + k (i mod k^p).
      const std::size_t base = k * (i % top);
      const std::size_t q0 = i % k;
      double acc = 0.0;
      for (std::size_t g = 0; g < k; ++g) {
        const std::size_t j = g + base;
        // A successor with no predicted mass is skipped, which avoids 0/0.
        if (!(pred[j] > 0.0)) continue;
        acc += next[j] * P[g * k + q0] / pred[j];
      }
      cur[i] = filt[i] * acc;
    }
  }
}

// Probability of each current regime, summing the expanded states that share j mod k.
std::vector<double> MarkovSwitchingAr::marginalize(const double* joint) const {
  std::vector<double> out(k_, 0.0);
  for (std::size_t j = 0; j < s_; ++j) out[j % k_] += joint[j];
  return out;
}

// Updates the transitions first, then runs two rounds of means, AR coefficients and variances,
// each step using the newest values of the others.
MsarParams MarkovSwitchingAr::m_step(const MsarParams& params, const std::vector<double>& smoothed) const {
  const std::size_t k = k_;
  const std::size_t p = p_;
  const std::size_t s = s_;
  const std::size_t w = rows();
  const std::size_t nblocks = params.switching_ar ? k : 1;

  // Transition: expected transition counts N over expected departures D,
  // then refined for the ergodic start. The first row's expanded state also
  // holds the transitions between its lags, and its oldest regime's mass
  // weighs ln pi(P).
  std::vector<double> num(k * k, 0.0);
  std::vector<double> den(k, 0.0);
  std::vector<double> first(k, 0.0);
  // Each row's state counts its newest transition, from q1 to q0, in num; den sums the same mass
  // by origin regime.
  for (std::size_t r = 0; r < w; ++r) {
    const double* xi = smoothed.data() + r * s;
    for (std::size_t j = 0; j < s; ++j) {
      const std::size_t* q = digits_.data() + j * (p + 1);
      num[q[0] * k + q[1]] += xi[j];
      den[q[1]] += xi[j];
    }
  }
  // Only row 0 adds the transitions inside its lags and the mass of its oldest regime, which
  // weighs ln pi in the start term.
  for (std::size_t j = 0; j < s; ++j) {
    const std::size_t* q = digits_.data() + j * (p + 1);
    for (std::size_t l = 1; l < p; ++l) {
      num[q[l] * k + q[l + 1]] += smoothed[j];
      den[q[l + 1]] += smoothed[j];
    }
    first[q[p]] += smoothed[j];
  }
  std::vector<double> ratio(k * k);
  bool all_departures = true;
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) {
      // A column with no departures keeps its previous probabilities; any other column sums to
      // one, since sum_i N_ij = D_j.
      ratio[i * k + j] = den[j] > 0.0 ? num[i * k + j] / den[j] : params.transition[i * k + j];
    }
  }
  for (std::size_t j = 0; j < k; ++j) all_departures = all_departures && den[j] > 0.0;
  // The refinement runs only when every column has departures.
  if (all_departures) ratio = detail::refine_transition(num, first, std::move(ratio), k);
  std::vector<std::vector<double>> trans(k, std::vector<double>(k));
  for (std::size_t i = 0; i < k; ++i) trans[i].assign(ratio.begin() + i * k, ratio.begin() + (i + 1) * k);

  std::vector<double> mu = params.means;
  std::vector<double> phi = params.ar;
  std::vector<double> var = params.variances;
  std::vector<double> weight(s), wa(s);
  std::vector<double> a_block(nblocks);
  std::vector<double> x(p);
  auto block_of = [&](const std::size_t* q) { return params.switching_ar ? q[0] : std::size_t{0}; };
  auto slot_of = [&](const std::size_t* q) { return params.switching_variance ? q[0] : std::size_t{0}; };
  auto yt = [&](std::size_t t) { return y_[static_cast<Index>(t)]; };

  // phi and var start from params; the second pass reruns all three updates with the first pass's
  // values.
  for (int pass = 0; pass < 2; ++pass) {
    // Means: weighted least squares of y_t - sum phi_l y_{t-l} on
    // mu_q0 - sum phi_l mu_ql, summed per state first.
    std::fill(weight.begin(), weight.end(), 0.0);
    std::fill(wa.begin(), wa.end(), 0.0);
    // a_block holds y_t - sum phi_l y_(t-l) for each AR block, computed once per row.
    for (std::size_t r = 0; r < w; ++r) {
      const std::size_t t = p + r;
      for (std::size_t b = 0; b < nblocks; ++b) {
        double a = yt(t);
        for (std::size_t l = 1; l <= p; ++l) a -= phi[b * p + l - 1] * yt(t - l);
        a_block[b] = a;
      }
      const double* xi = smoothed.data() + r * s;
      for (std::size_t j = 0; j < s; ++j) {
        if (xi[j] == 0.0) continue;
        const std::size_t* q = digits_.data() + j * (p + 1);
        const double omega = xi[j] / var[slot_of(q)];
        weight[j] += omega;
        wa[j] += omega * a_block[block_of(q)];
      }
    }
    std::vector<double> m(k * k, 0.0);
    std::vector<double> v(k, 0.0);
    for (std::size_t j = 0; j < s; ++j) {
      if (weight[j] == 0.0) continue;
      const std::size_t* q = digits_.data() + j * (p + 1);
      const double* ph = phi.data() + block_of(q) * p;
      // c = -e_q0 + sum_l phi_l e_ql, as (index, coefficient) pairs
      for (std::size_t l1 = 0; l1 <= p; ++l1) {
        const double c1 = l1 == 0 ? -1.0 : ph[l1 - 1];
        v[q[l1]] -= wa[j] * c1;
        for (std::size_t l2 = 0; l2 <= p; ++l2) {
          const double c2 = l2 == 0 ? -1.0 : ph[l2 - 1];
          m[q[l1] * k + q[l2]] += weight[j] * c1 * c2;
        }
      }
    }
    // The 1e-10 ridge keeps the system solvable when a regime's mean gets no weight.
    for (std::size_t i = 0; i < k; ++i) m[i * k + i] += kRidge;
    mu = linsolve::solve(std::move(m), std::move(v), k, "M-step means");

    // AR blocks with the new means.
    std::vector<double> g(nblocks * p * p, 0.0);
    // Weighted least squares per block, regressing y_t - mu_q0 on the lags y_(t-l) - mu_ql with
    // weights xi / variance.
    std::vector<double> h(nblocks * p, 0.0);
    for (std::size_t r = 0; r < w; ++r) {
      const std::size_t t = p + r;
      const double* xi = smoothed.data() + r * s;
      for (std::size_t j = 0; j < s; ++j) {
        if (xi[j] == 0.0) continue;
        const std::size_t* q = digits_.data() + j * (p + 1);
        const std::size_t b = block_of(q);
        const double omega = xi[j] / var[slot_of(q)];
        const double target = yt(t) - mu[q[0]];
        for (std::size_t l = 1; l <= p; ++l) x[l - 1] = yt(t - l) - mu[q[l]];
        double* gb = g.data() + b * p * p;
        double* hb = h.data() + b * p;
        for (std::size_t l1 = 0; l1 < p; ++l1) {
          hb[l1] += omega * target * x[l1];
          for (std::size_t l2 = 0; l2 < p; ++l2) gb[l1 * p + l2] += omega * x[l1] * x[l2];
        }
      }
    }
    // With switching_ar false, every state feeds block 0.
    for (std::size_t b = 0; b < nblocks; ++b) {
      std::vector<double> gb(g.begin() + b * p * p, g.begin() + (b + 1) * p * p);
      std::vector<double> hb(h.begin() + b * p, h.begin() + (b + 1) * p);
      for (std::size_t l = 0; l < p; ++l) gb[l * p + l] += kRidge;
      const std::vector<double> sol = linsolve::solve(std::move(gb), std::move(hb), p, "M-step AR coefficients");
      std::copy(sol.begin(), sol.end(), phi.begin() + b * p);
    }

    // Variances with the new means and AR blocks.
    std::vector<double> vnum(var.size(), 0.0);
    std::vector<double> vden(var.size(), 0.0);
    for (std::size_t r = 0; r < w; ++r) {
      const std::size_t t = p + r;
      const double* xi = smoothed.data() + r * s;
      for (std::size_t j = 0; j < s; ++j) {
        if (xi[j] == 0.0) continue;
        const std::size_t* q = digits_.data() + j * (p + 1);
        const double* ph = phi.data() + block_of(q) * p;
        double e = yt(t) - mu[q[0]];
        for (std::size_t l = 1; l <= p; ++l) e -= ph[l - 1] * (yt(t - l) - mu[q[l]]);
        const std::size_t sl = slot_of(q);
        vnum[sl] += xi[j] * e * e;
        vden[sl] += xi[j];
      }
    }
    for (std::size_t sl = 0; sl < var.size(); ++sl) {
      // A slot with no weight keeps its previous variance.
      if (vden[sl] > 0.0) var[sl] = std::fmax(vnum[sl] / vden[sl], kVarianceFloor);
    }
  }

  std::vector<std::vector<double>> ar(nblocks);
  for (std::size_t b = 0; b < nblocks; ++b) ar[b].assign(phi.begin() + b * p, phi.begin() + (b + 1) * p);
  return MsarParams::create(std::move(trans), std::move(mu), std::move(ar), std::move(var));
}

// Regime j's mean is y at the (j + 0.5)/k quantile, each regime stays with probability 0.9 and
// spreads the rest evenly, there is one AR block of 0.1s, and each slot gets the population
// variance.
MsarParams em_start_values(const Eigen::Ref<const Vector>& y, std::size_t k, std::size_t p, bool switching_variance) {
  const std::size_t n = static_cast<std::size_t>(y.size());
  std::vector<double> sorted(y.data(), y.data() + n);
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> means(k);
  for (std::size_t j = 0; j < k; ++j) {
    // For n = 100 and k = 2 the indices are 25 and 75.
    const auto idx = static_cast<std::size_t>(std::floor(static_cast<double>(n) * (static_cast<double>(j) + 0.5) /
                                                         static_cast<double>(k)));
    means[j] = sorted[idx % n];
  }
  // Off-diagonals are 0.1/(k - 1), so each column sums to 0.9 + 0.1 = 1.
  std::vector<std::vector<double>> trans(k, std::vector<double>(k, 0.1 / static_cast<double>(k - 1)));
  for (std::size_t i = 0; i < k; ++i) trans[i][i] = 0.9;
  std::vector<std::vector<double>> ar{std::vector<double>(p, 0.1)};
  double mean = -0.0;
  for (std::size_t t = 0; t < n; ++t) mean += y[static_cast<Index>(t)];
  mean /= static_cast<double>(n);
  double ss = -0.0;
  for (std::size_t t = 0; t < n; ++t) {
    const double d = y[static_cast<Index>(t)] - mean;
    ss += d * d;
  }
  // Divides by n, not n - 1.
  const double s2 = ss / static_cast<double>(n);
  std::vector<double> variances(switching_variance ? k : 1, s2);
  return MsarParams::create(std::move(trans), std::move(means), std::move(ar), std::move(variances));
}

// Runs at most max_iter M-steps from start; the returned loglik and smoothed probabilities are
// recomputed at the final parameters.
FitResult MarkovSwitchingAr::fit(const MsarParams& start, std::uint64_t max_iter, double tol) const {
  check_shape(start);
  if (p_ == 0) throw RegimeError::invalid_spec("fit requires order >= 1 (a Markov-switching autoregression)");
  // One set of tables for the whole call.
  FilterState fs;
  std::vector<double> smoothed;
  MsarParams cur = start;
  std::uint64_t iterations = 0;
  bool converged = false;
  // When max_iter is 0, start is returned with iterations 0 and converged false.
  if (max_iter > 0) {
    double prev = -std::numeric_limits<double>::infinity();
    for (std::uint64_t it = 1;; ++it) {
      filter_into(cur, fs);
      const double ll = fs.loglik;
      if (!std::isfinite(ll)) throw RegimeError::non_finite("EM log-likelihood");
      // A fall of the likelihood by more than tol stops the loop but is not
      // a convergence. The update of P maximises its part of the expected
      // complete-data likelihood, ergodic start included, so the EM rises at
      // every step up to rounding; a fall is a guard, not an expected path.
      if (it >= 2 && ll - prev <= tol) {
        // With tol 1e-8, a change of -5e-9 counts as converged, while a change of -0.1 stops the
        // loop with converged false.
        converged = std::fabs(ll - prev) <= tol;
        // iterations counts the filter pass that detected the stop; the parameters are the ones
        // filtered there.
        iterations = it;
        break;
      }
      smoother_into(cur, fs, smoothed);
      cur = m_step(cur, smoothed);
      // At the cap, cur is a fresh M-step result that has not yet been filtered; the calls below
      // filter it.
      if (it == max_iter) {
        iterations = max_iter;
        break;
      }
      prev = ll;
    }
  }
  filter_into(cur, fs);
  smoother_into(cur, fs, smoothed);
  const std::size_t w = fs.rows;
  std::vector<std::vector<double>> probs(w);
  for (std::size_t r = 0; r < w; ++r) probs[r] = marginalize(smoothed.data() + r * s_);
  return FitResult{std::move(cur), std::move(probs), fs.loglik, iterations, converged};
}

}  // namespace velkor::regime
