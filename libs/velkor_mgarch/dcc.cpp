/*
 * Fits DCC in two steps. The univariate stage gives z_t and the variances, and Qbar is the moment
 * matrix of z. A Nelder-Mead search over (a, b) then minimises the negative full log-likelihood
 * from three starts and keeps the best finite run. One Workspace is captured by the objective and
 * reused by every evaluation; full_loglik resets its Q to Qbar at each call, so the calls stay
 * independent. At the chosen (a, b) the recursion is replayed to record each R_t, and the
 * log-likelihood is evaluated once more.
 */
#include "velkor_mgarch/dcc.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "velkor_linalg/hygiene.hpp"
#include "velkor_mgarch/error.hpp"
#include "velkor_mgarch/util.hpp"
#include "velkor_optim/neldermead.hpp"

namespace velkor::mgarch {
namespace {

// The bound is inclusive: a + b equal to 0.999999 is admissible.
constexpr double kMaxPersistence = 0.999999;  // a + b above this is inadmissible

// Matrices reused by every date of every evaluation.
struct Workspace {
  Matrix q;
  Matrix r;
  // The jittered factor of r for the current date. The log-determinant and the quadratic form both
  // read it.
  linalg::JitteredCholesky chol;
  linalg::CholeskyWorkspace chol_work;
};

void factor(Workspace& w) {
  try {
    // The objective catches the rethrown MgarchError and turns a date that will not factor into
    // +inf.
    linalg::jittered_cholesky_into(w.r, w.chol, w.chol_work);
  } catch (const linalg::LinalgError& e) {
    throw MgarchError::linalg(e);
  }
}

// sum_i ln sigma2_t,i of every date: the same in every evaluation.
std::vector<double> log_variances(const UnivariateStage& st) {
  std::vector<double> out(st.t_count);
  for (std::size_t t = 0; t < st.t_count; ++t) {
    const double* s2 = st.variances.data() + t * st.k;
    double v = 0.0;
    for (std::size_t i = 0; i < st.k; ++i) v += std::log(s2[i]);
    out[t] = v;
  }
  return out;
}

// 2 sum_i ln L_ii, as the log of the product of the diagonal when that stays
// in the normal range.
double log_det(const Matrix& l) {
  const Index k = l.rows();
  double product = 1.0;
  for (Index i = 0; i < k; ++i) product *= l(i, i);
  // The single log is taken only while the product stays in range. For example, 100 diagonal
  // entries of 1e-4 multiply to 1e-400, which underflows, so that case falls back to the sum of
  // logs.
  if (product > 1e-300 && product < 1e300) return 2.0 * std::log(product);
  double sum = 0.0;
  for (Index i = 0; i < k; ++i) sum += std::log(l(i, i));
  return 2.0 * sum;
}

double full_loglik(const UnivariateStage& st, const std::vector<double>& log_var, const Matrix& qbar, double a,
                   double b, Workspace& w) {
  // The order within each date matters: R_t is formed from Q_t before z_t updates Q, so a shock
  // first affects the correlation of the next date.
  w.q = qbar;
  const std::size_t k = st.k;
  const double k_log2pi = static_cast<double>(k) * kLog2Pi;
  double total = 0.0;
  for (std::size_t t = 0; t < st.t_count; ++t) {
    const double* z = st.std_residuals.data() + t * k;
    corr_from_cov(w.q, w.r);
    factor(w);
    total += -0.5 * (quad_form(w.chol.factor, z) + k_log2pi + log_var[t] + log_det(w.chol.factor));
    advance_q(qbar, z, a, b, w.q);
  }
  return total;
}

}  // namespace

namespace detail {
bool admissible(double a, double b) {
  // The negated comparison lets a + b equal the bound through. -0.0 >= 0.0 is true, so a negative
  // zero passes.
  return std::isfinite(a) && a >= 0.0 && std::isfinite(b) && b >= 0.0 && !(a + b > kMaxPersistence);
}
}  // namespace detail

double dcc_full_loglik(const UnivariateStage& stage, const Matrix& qbar, double a, double b) {
  Workspace w;
  return full_loglik(stage, log_variances(stage), qbar, a, b, w);
}

DccFit DccGarch::fit(const std::vector<Vector>& series) const {
  DccFit out;
  out.stage = UnivariateStage::fit(series, spec);
  const UnivariateStage& st = out.stage;
  out.qbar = moment_matrix(st.std_residuals, st.t_count, st.k);
  const Matrix& qbar = out.qbar;
  const double inf = std::numeric_limits<double>::infinity();

  Workspace work;
  const std::vector<double> log_var = log_variances(st);
  const optim::FnObjective objective{[&](const Vector& x) {
    const double a = x[0];
    const double b = x[1];
    // Inadmissible points, dates that fail to factor, and non-finite likelihoods all score +inf,
    // which the minimiser treats as worse than any feasible point.
    if (!detail::admissible(a, b)) return inf;
    double ll;
    try {
      ll = full_loglik(st, log_var, qbar, a, b, work);
    } catch (const MgarchError&) {
      return inf;
    }
    return std::isfinite(ll) ? -ll : inf;
  }};

  optim::NelderMeadOptions options;
  options.max_iter = std::nullopt;
  options.max_evals = std::nullopt;
  options.x_tol = 1e-8;
  options.f_tol = 1e-8;
  options.restarts = 0;
  options.initial_step = 0.05;
  options.adaptive = true;
  // Each start lies inside the admissible region, and the persistence a + b rises from 0.95 to
  // 0.98.
  const std::array<std::array<double, 2>, 3> starts = {{{0.05, 0.9}, {0.03, 0.94}, {0.01, 0.97}}};

  Vector best_x(2);
  best_x << 0.05, 0.9;
  double best_f = inf;
  bool best_converged = false;
  for (std::size_t run = 0; run < starts.size(); ++run) {
    Vector x0(2);
    x0 << starts[run][0], starts[run][1];
    optim::OptimResult r;
    try {
      r = optim::nelder_mead(objective, x0, options);
    } catch (const optim::OptimError& e) {
      throw MgarchError::optim(e);
    }
    // The first run is kept only if its value is finite. A later run replaces it only when
    // strictly better, so a tie keeps the earlier run.
    const bool replace = run == 0 ? std::isfinite(r.f) : r.f < best_f;
    if (replace) {
      best_x = r.x;
      best_f = r.f;
      best_converged = r.converged;
    }
  }
  // All three runs ended at +inf, so no feasible point was found.
  if (!std::isfinite(best_f)) {
    throw MgarchError::optim(optim::OptimError::non_finite("DCC step-2 objective (no feasible start converged)"));
  }
  // max(., 0), turning a negative zero into +0.
  out.a = best_x[0] > 0.0 ? best_x[0] : 0.0;
  out.b = best_x[1] > 0.0 ? best_x[1] : 0.0;
  out.converged = best_converged;

  out.correlations.reserve(st.t_count);
  work.q = qbar;
  for (std::size_t t = 0; t < st.t_count; ++t) {
    corr_from_cov(work.q, work.r);
    // Each stored R_t is factored, so a date that cannot be factored at the final (a, b) throws
    // here instead of being stored.
    factor(work);
    out.correlations.push_back(work.r);
    advance_q(qbar, st.std_residuals.data() + t * st.k, out.a, out.b, work.q);
  }
  // full_loglik resets work.q to Qbar, so the replay above does not affect this value.
  out.loglik = full_loglik(st, log_var, qbar, out.a, out.b, work);
  return out;
}

}  // namespace velkor::mgarch
