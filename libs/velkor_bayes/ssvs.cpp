/*
 * Runs a Gibbs sampler for a VAR with stochastic search variable selection: coefficients get
 * spike-and-slab normal priors, and the upper-triangular factor Psi of the error precision
 * (Sigma^-1 = Psi Psi') optionally gets spike-and-slab priors on its off-diagonals. bvar_ssvs
 * checks the config, builds the lagged regressors with build_xy, then takes OLS moments and the
 * prior variances from ols_pieces. It runs one chain per substream of the seed, in sequence, into
 * one shared Accumulators. Each iteration updates coefficients, coefficient indicators, Psi and
 * the covariance indicators in that order, and the draw order fixes how the stream is consumed.
 * Kept draws are pooled across chains into means, inclusion frequencies, log-likelihoods, thinned
 * impulse responses and model-size traces for R-hat and ESS.
 */
#include "velkor_bayes/ssvs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "velkor_bayes/convergence.hpp"
#include "velkor_bayes/dense.hpp"
#include "velkor_bayes/error.hpp"
#include "velkor_bayes/niw.hpp"
#include "velkor_common/constants.hpp"
#include "velkor_common/saturate.hpp"
#include "velkor_linalg/hygiene.hpp"
#include "velkor_rng/error.hpp"
#include "velkor_rng/stream.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::bayes {
namespace ssvs {
namespace {

// A count that a std::vector may reserve, or bad_alloc.
std::size_t reservable(std::uint64_t count) {
  // The division by 64 leaves headroom for element sizes, so only counts well below the address
  // range reach reserve; larger ones fail early as bad_alloc instead of an oversized request.
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / 64) throw std::bad_alloc();
  return static_cast<std::size_t>(count);
}

linalg::JitteredCholesky chol(const Eigen::Ref<const Matrix>& m) {
  try {
    return linalg::jittered_cholesky(m);
  } catch (const linalg::LinalgError& e) {
    throw BayesError::linalg(e);
  }
}

void check_config(const Eigen::Ref<const Matrix>& data, const SsvsConfig& c) {
  if (c.lags == 0) throw BayesError::invalid_argument("lag length p must be at least 1");
  if (c.n_draws <= c.burn) throw BayesError::invalid_argument("burn must be strictly less than n_draws");
  if (!(c.c0 > 0.0 && c.c1 > 0.0))
    throw BayesError::invalid_argument("spike/slab scale factors c0, c1 must be strictly positive");
  if (!(c.kappa0 > 0.0 && c.kappa1 > 0.0))
    throw BayesError::invalid_argument("covariance scales kappa0, kappa1 must be strictly positive");
  if (!(c.gamma_a > 0.0 && c.gamma_b > 0.0))
    throw BayesError::invalid_argument("Gamma prior parameters gamma_a, gamma_b must be strictly positive");
  for (const double q : {c.prior_inclusion, c.prior_inclusion_cov}) {
    if (!(q >= 0.0 && q <= 1.0)) throw BayesError::invalid_argument("prior inclusion probabilities must lie in [0, 1]");
  }
  if (c.thin == 0) throw BayesError::invalid_argument("thin must be at least 1");
  if (c.n_chains == 0) throw BayesError::invalid_argument("n_chains must be at least 1");
  if (data.cols() == 0) throw BayesError::invalid_argument("data must have at least one column (variable)");
  if (!data.allFinite()) throw BayesError::non_finite("data");
  const auto n = static_cast<std::uint64_t>(data.cols());
  const auto t = static_cast<std::uint64_t>(data.rows());
  // Saturated, so an absurd lag order is refused here instead of wrapping.
  const std::uint64_t k_plus_p = sat_add(sat_add(sat_mul(n, c.lags), 1), c.lags);
  if (t <= k_plus_p) throw BayesError::insufficient_observations(sat_add(k_plus_p, 1), t);
}

// Inclusion probability of a spike-and-slab prior given the density ratio
// rho = spike / slab at the draw.
double inclusion(double q, double rho) {
  // Degenerate priors are handled first because the general formula would divide by q = 0.
  if (q <= 0.0) return 0.0;
  if (q >= 1.0) return 1.0;
  // Equals q slab / (q slab + (1 - q) spike) after dividing through by q slab. For example q = 0.5
  // and rho = 3 give 1 / (1 * 3 + 1) = 0.25.
  return 1.0 / (((1.0 - q) / q) * rho + 1.0);
}

struct Accumulators {
  Vector inclusion_counts;
  Matrix coef_sum;
  Matrix sigma_sum;
  Matrix cov_counts;
  std::vector<double> log_lik;
  std::vector<std::vector<Matrix>> irf_draws;
  std::vector<std::vector<double>> traces;
  std::uint64_t kept = 0;
  double size_sum = 0.0;
};

struct Sampler {
  const SsvsConfig& cfg;
  const OlsPieces& ols;
  const Matrix& x;
  const Matrix& y;
  Index n;
  Index k;
  double shape;  // gamma_a + T_eff / 2
  double lr;     // ln kappa1^2 - ln kappa0^2

  // Block 1: vec(B) | gamma, Sigma^-1 ~ N(P^-1 r, P^-1), P = Sigma^-1 (x) X'X + D^-1.
  void draw_coefficients(rng::Stream& stream, const std::vector<bool>& gamma, const Matrix& sigma_inv,
                         Matrix& precision, Vector& r, Vector& z, Matrix& b) const {
    const Index kn = k * n;
    // Fills P block by block in vec(B) order, where coefficient (i, j) sits at i + j k, so block
    // (j, l) is Sigma^-1(j, l) X'X.
    for (Index j = 0; j < n; ++j)
      for (Index l = 0; l < n; ++l) precision.block(j * k, l * k, k, k) = sigma_inv(j, l) * ols.xtx;
    for (Index idx = 0; idx < kn; ++idx) {
      // The intercept row is never selectable and always takes the slab variance.
      const bool slab = !ols.selectable[static_cast<std::size_t>(idx)] || gamma[static_cast<std::size_t>(idx)];
      precision(idx, idx) += 1.0 / (slab ? ols.slab_var[idx] : ols.spike_var[idx]);
    }
    const linalg::JitteredCholesky l = chol(precision);
    for (Index j = 0; j < n; ++j) {
      for (Index i = 0; i < k; ++i) {
        double s = 0.0;
        // r = vec(X'Y Sigma^-1), the precision-weighted data term whose solve against P gives the
        // posterior mean.
        for (Index c = 0; c < n; ++c) s += ols.xty(i, c) * sigma_inv(c, j);
        r[i + j * k] = s;
      }
    }
    const Vector mean = chol_solve_vec(l.factor, r);
    for (Index idx = 0; idx < kn; ++idx) z[idx] = dense::std_normal(stream);
    // Solving L' z = eps gives z covariance (L L')^-1 = P^-1, so mean + z has the required
    // covariance without ever inverting P.
    dense::backward_solve_in_place(l.factor, z, kn);
    for (Index j = 0; j < n; ++j)
      for (Index i = 0; i < k; ++i) b(i, j) = mean[i + j * k] + z[i + j * k];
  }

  // Block 3, column j > 0: Psi[0..j, j] | psi_jj ~ N(psi_jj mu, V), and the
  // Gamma rate of psi_jj^2 (George, Sun and Ni 2008, sec. 2.2).
  struct ColumnMoments {
    Vector mu;
    Matrix v;
    double rate;
  };
  ColumnMoments psi_column_moments(const Matrix& s, Index j, const Vector& precisions) const {
    // V = (S_11 + D^-1)^-1 over the first j rows, where D holds the kappa0^2 or kappa1^2 prior
    // variances of column j's off-diagonals.
    Matrix m = s.topLeftCorner(j, j);
    for (Index i = 0; i < j; ++i) m(i, i) += precisions[i];
    dense::symmetrize_in_place(m);
    const linalg::JitteredCholesky l = chol(m);
    ColumnMoments out;
    out.v = dense::chol_inverse(l.factor);
    const Vector sj = s.col(j).head(j);
    const Vector w = out.v * sj;
    out.mu = -w;
    // The rate subtracts the quadratic form s_j' V s_j, which is left over after integrating out
    // the off-diagonals.
    out.rate = cfg.gamma_b + (s(j, j) - sj.dot(w)) / 2.0;
    return out;
  }

  void run_chain(rng::Stream& stream, Accumulators& acc) const {
    const Index kn = k * n;
    const double t_eff = static_cast<double>(y.rows());
    // Every indicator starts included, so the first coefficient draw uses only slab variances, and
    // the chain starts from the OLS precision.
    std::vector<bool> gamma(static_cast<std::size_t>(kn), true);
    std::vector<bool> omega(static_cast<std::size_t>(n * n), true);
    Matrix sigma_inv = ols.sigma_inv;
    Matrix sigma(n, n);
    Matrix b(k, n);
    Matrix psi(n, n);
    Matrix precision(kn, kn);
    Vector r(kn), z(kn);
    std::vector<double> trace;
    trace.reserve(reservable(cfg.n_draws - cfg.burn));
    const double inv_k0 = 1.0 / (cfg.kappa0 * cfg.kappa0);
    const double inv_k1 = 1.0 / (cfg.kappa1 * cfg.kappa1);

    for (std::uint64_t t = 0; t < cfg.n_draws; ++t) {
      draw_coefficients(stream, gamma, sigma_inv, precision, r, z, b);

      // Block 2: one uniform per selectable coefficient, whatever the prior.
      for (Index j = 0; j < n; ++j) {
        for (Index i = 0; i < k; ++i) {
          const Index idx = i + j * k;
          if (!ols.selectable[static_cast<std::size_t>(idx)]) continue;
          // A uniform is drawn for every selectable coefficient even when the prior probability is
          // 0 or 1, so stream consumption per iteration does not depend on the prior.
          const double u = dense::positive_uniform(stream);
          const double slab = ols.slab_var[idx];
          const double spike = ols.spike_var[idx];
          const double bi = b(i, j);
          // rho = N(b; 0, spike) / N(b; 0, slab) = sqrt(slab / spike) exp(-b^2 / 2 (1/spike -
          // 1/slab)), computed in logs.
          const double rho =
              std::exp(0.5 * (std::log(slab) - std::log(spike)) - 0.5 * bi * bi * (1.0 / spike - 1.0 / slab));
          gamma[static_cast<std::size_t>(idx)] = u < inclusion(cfg.prior_inclusion, rho);
        }
      }

      // Block 3: Psi column by column given B and omega.
      const Matrix e = y - x * b;
      Matrix s = e.transpose() * e;
      dense::symmetrize_in_place(s);
      psi.setZero();
      for (Index j = 0; j < n; ++j) {
        Vector precisions(j);
        for (Index i = 0; i < j; ++i)
          precisions[i] = cfg.ssvs_cov && !omega[static_cast<std::size_t>(i * n + j)] ? inv_k0 : inv_k1;
        ColumnMoments mom;
        if (j == 0) {
          // The first column has no off-diagonals, so only the Gamma rate is needed and mom.mu and
          // mom.v stay unused.
          mom.rate = cfg.gamma_b + s(0, 0) / 2.0;
        } else {
          mom = psi_column_moments(s, j, precisions);
        }
        const double u = dense::positive_uniform(stream);
        double g;
        try {
          // The Gamma(shape, 1) quantile at u, divided by the rate, is a Gamma(shape, rate) draw
          // of psi_jj^2; its square root is psi_jj.
          g = stats::inv_gamma_p(shape, u);
        } catch (const stats::StatsError& err) {
          throw BayesError::stats(err);
        }
        const double psi_jj = std::sqrt(g / mom.rate);
        psi(j, j) = psi_jj;
        if (j > 0) {
          const Matrix lv = chol(mom.v).factor;
          Vector zz(j);
          for (Index i = 0; i < j; ++i) zz[i] = dense::std_normal(stream);
          for (Index i = 0; i < j; ++i) {
            // Off-diagonal entries are psi_jj mu plus the lower Cholesky factor of V applied to
            // standard normals, which is a draw from N(psi_jj mu, V).
            double v = psi_jj * mom.mu[i];
            for (Index c = 0; c <= i; ++c) v += lv(i, c) * zz[c];
            psi(i, j) = v;
          }
        }
      }
      // Sigma^-1 is rebuilt from Psi and then inverted, so both stay consistent for the next
      // coefficient block and for the kept Sigma.
      sigma_inv.noalias() = psi * psi.transpose();
      dense::symmetrize_in_place(sigma_inv);
      sigma = dense::chol_inverse(chol(sigma_inv).factor);

      // Block 4: off-diagonal indicators.
      if (cfg.ssvs_cov) {
        for (Index j = 1; j < n; ++j) {
          for (Index i = 0; i < j; ++i) {
            const double u = dense::positive_uniform(stream);
            const double pij = psi(i, j);
            // rho is the ratio of N(psi; 0, kappa0^2) to N(psi; 0, kappa1^2); 0.5 lr is ln(kappa1
            // / kappa0).
            const double rho = std::exp(0.5 * lr - 0.5 * pij * pij * (inv_k0 - inv_k1));
            omega[static_cast<std::size_t>(i * n + j)] = u < inclusion(cfg.prior_inclusion_cov, rho);
          }
        }
      }

      // Burn-in draws still update the state and consume the stream, but nothing is recorded from
      // them.
      if (t < cfg.burn) continue;
      double size = 0.0;
      for (Index idx = 0; idx < kn; ++idx) {
        if (ols.selectable[static_cast<std::size_t>(idx)] && gamma[static_cast<std::size_t>(idx)]) {
          acc.inclusion_counts[idx] += 1.0;
          size += 1.0;
        }
      }
      acc.coef_sum += b;
      acc.sigma_sum += sigma;
      if (cfg.ssvs_cov) {
        for (Index j = 1; j < n; ++j)
          for (Index i = 0; i < j; ++i)
            if (omega[static_cast<std::size_t>(i * n + j)]) acc.cov_counts(i, j) += 1.0;
      }
      acc.kept += 1;
      acc.size_sum += size;
      trace.push_back(size);
      double ln_psi = 0.0;
      for (Index j = 0; j < n; ++j) ln_psi += std::log(psi(j, j));
      double tr = 0.0;
      for (Index i = 0; i < n; ++i)
        for (Index j = 0; j < n; ++j) tr += sigma_inv(i, j) * s(j, i);
      // Gaussian log-likelihood of the residuals: ln det Sigma^-1 = 2 sum ln psi_jj, so (T/2) ln
      // det becomes T sum ln psi_jj, and tr(Sigma^-1 S) supplies the quadratic term.
      acc.log_lik.push_back(t_eff * ln_psi - (t_eff / 2.0) * static_cast<double>(n) * kLn2Pi - 0.5 * tr);
      // Keeps kept draws 0, thin, 2 thin, ... counted from the end of burn-in. For example 10 kept
      // draws with thin = 3 keep 4 responses, matching irf_per_chain.
      if ((t - cfg.burn) % cfg.thin == 0) acc.irf_draws.push_back(cholesky_irf(b, sigma, cfg.lags, cfg.horizon));
    }
    // Each chain's trace holds exactly n_draws - burn model sizes, which the rectangular trace
    // matrix in bvar_ssvs relies on.
    acc.traces.push_back(std::move(trace));
  }
};

}  // namespace

std::pair<Matrix, Matrix> build_xy(const Eigen::Ref<const Matrix>& data, std::uint64_t p) {
  const Index n = data.cols();
  const auto pp = static_cast<Index>(p);
  const Index t_eff = data.rows() - pp;
  Matrix x(t_eff, 1 + n * pp);
  x.col(0).setOnes();
  // Lag l occupies columns 1 + (l - 1) n onwards. Row r of X holds data rows r + p - 1 down to r,
  // and Y is the data from row p.
  for (Index l = 1; l <= pp; ++l) x.middleCols(1 + (l - 1) * n, n) = data.middleRows(pp - l, t_eff);
  return {std::move(x), data.bottomRows(t_eff)};
}

// Solves (L L') x = b with a forward then a backward triangular solve.
Vector chol_solve_vec(const Eigen::Ref<const Matrix>& l, const Eigen::Ref<const Vector>& b) {
  Vector x = b;
  dense::forward_solve_in_place(l, x, l.rows());
  dense::backward_solve_in_place(l, x, l.rows());
  return x;
}

OlsPieces ols_pieces(const Matrix& x, const Matrix& y, Index n, Index k, double c0, double c1) {
  const Index t_eff = x.rows();
  // Guards direct callers; with check_config passed, t_eff already exceeds k.
  if (k >= t_eff)
    throw BayesError::insufficient_observations(static_cast<std::uint64_t>(k) + 1, static_cast<std::uint64_t>(t_eff));
  OlsPieces o;
  o.xtx = x.transpose() * x;
  dense::symmetrize_in_place(o.xtx);
  o.xty = x.transpose() * y;
  const linalg::JitteredCholesky l = chol(o.xtx);
  const Matrix xtx_inv = dense::chol_inverse(l.factor);
  Matrix b_ols(k, n);
  for (Index j = 0; j < n; ++j) b_ols.col(j) = chol_solve_vec(l.factor, o.xty.col(j));
  const Matrix e = y - x * b_ols;
  Matrix s_ols = e.transpose() * e / static_cast<double>(t_eff - k);
  dense::symmetrize_in_place(s_ols);
  o.sigma_inv = dense::chol_inverse(chol(s_ols).factor);
  o.slab_var.resize(k * n);
  o.spike_var.resize(k * n);
  o.selectable.assign(static_cast<std::size_t>(k * n), true);
  for (Index j = 0; j < n; ++j) {
    for (Index i = 0; i < k; ++i) {
      const Index idx = i + j * k;
      // Each prior variance is c^2 times the OLS variance of that coefficient, s_jj [(X'X)^-1]_ii.
      // For example c1 = 10 makes the slab standard deviation ten times the OLS standard error.
      const double v = s_ols(j, j) * xtx_inv(i, i);
      o.slab_var[idx] = c1 * c1 * v;
      o.spike_var[idx] = c0 * c0 * v;
      // Row 0 is the intercept, which stays outside selection.
      o.selectable[static_cast<std::size_t>(idx)] = i != 0;
    }
  }
  return o;
}

double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end(), [](double a, double b) {
    // Equal values put -0 before +0, which makes the order well defined. An empty vector gives 0.
    return a < b || (a == b && std::signbit(a) && !std::signbit(b));
  });
  const std::size_t c = v.size();
  if (c == 0) return 0.0;
  return c % 2 == 1 ? v[c / 2] : (v[c / 2 - 1] + v[c / 2]) / 2.0;
}

}  // namespace ssvs

SsvsResult bvar_ssvs(const Eigen::Ref<const Matrix>& data, const SsvsConfig& config, std::uint64_t seed) {
  using namespace ssvs;
  check_config(data, config);
  const Index n = data.cols();
  const auto p = static_cast<Index>(config.lags);
  const Index k = 1 + n * p;
  const auto [x, y] = build_xy(data, config.lags);
  const OlsPieces ols = ols_pieces(x, y, n, k, config.c0, config.c1);

  const std::uint64_t per_chain = config.n_draws - config.burn;
  // Counts the kept draws whose offset from burn is a multiple of thin, which is ceil(per_chain /
  // thin).
  const std::uint64_t irf_per_chain = per_chain / config.thin + (per_chain % config.thin != 0 ? 1 : 0);
  Accumulators acc;
  acc.inclusion_counts = Vector::Zero(k * n);
  acc.coef_sum = Matrix::Zero(k, n);
  acc.sigma_sum = Matrix::Zero(n, n);
  acc.cov_counts = Matrix::Zero(n, n);
  const Sampler sampler{config,
                        ols,
                        x,
                        y,
                        n,
                        k,
                        config.gamma_a + static_cast<double>(y.rows()) / 2.0,
                        std::log(config.kappa1 * config.kappa1) - std::log(config.kappa0 * config.kappa0)};

  std::vector<rng::Stream> streams;
  try {
    streams = rng::Stream::substreams(seed, reservable(config.n_chains));
  } catch (const rng::RngError& e) {
    throw BayesError::rng(e);
  }
  acc.log_lik.reserve(reservable(sat_mul(per_chain, config.n_chains)));
  acc.irf_draws.reserve(reservable(sat_mul(irf_per_chain, config.n_chains)));
  // Chains run in sequence on one shared Accumulators, so all means below pool every kept draw of
  // every chain, and log_lik and irf_draws list chain after chain.
  for (rng::Stream& stream : streams) sampler.run_chain(stream, acc);

  SsvsResult res;
  // kept is at least 1, because n_draws > burn and n_chains >= 1 were checked.
  const double kept = static_cast<double>(acc.kept);
  res.inclusion_prob.resize(k, n);
  for (Index j = 0; j < n; ++j)
    for (Index i = 0; i < k; ++i) res.inclusion_prob(i, j) = i == 0 ? 1.0 : acc.inclusion_counts[i + j * k] / kept;
  res.coef_mean = acc.coef_sum / kept;
  res.sigma_mean = acc.sigma_sum / kept;
  if (config.ssvs_cov) {
    Matrix cov = Matrix::Zero(n, n);
    for (Index j = 1; j < n; ++j)
      for (Index i = 0; i < j; ++i) cov(i, j) = acc.cov_counts(i, j) / kept;
    res.inclusion_prob_cov = std::move(cov);
  }
  res.mean_model_size = acc.size_sum / kept;
  res.log_lik_median = median(acc.log_lik);
  // R-hat and bulk ESS are computed on model-size traces, one row per chain. A BayesError from
  // either leaves that field as it was, and the rest of the result is still returned.
  if (config.n_chains >= 2) {
    Matrix traces(static_cast<Index>(config.n_chains), static_cast<Index>(per_chain));
    for (Index c = 0; c < traces.rows(); ++c)
      for (Index t = 0; t < traces.cols(); ++t) traces(c, t) = acc.traces[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)];
    try {
      res.rhat = rhat_rank(traces);
    } catch (const BayesError&) {
    }
    try {
      res.ess_bulk = bayes::ess_bulk(traces);
    } catch (const BayesError&) {
    }
  }
  res.n_irf_draws = static_cast<std::uint64_t>(acc.irf_draws.size());
  res.irf_draws = std::move(acc.irf_draws);
  return res;
}

}  // namespace velkor::bayes
