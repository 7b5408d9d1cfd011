// Stochastic-search variable selection in a VAR(p) with an intercept (George,
// Sun and Ni 2008): spike-and-slab normal priors on the coefficients with
// scales from the OLS standard errors, Gamma priors on the squared diagonal
// of the upper-triangular Psi with Sigma^-1 = Psi Psi', normal (optionally
// spike-and-slab) priors on its off-diagonal, and a four-block Gibbs sampler.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::bayes {

struct SsvsConfig {
  std::uint64_t lags = 2;             // p >= 1
  std::uint64_t n_draws = 10000;      // iterations per chain, burn-in included, > burn
  std::uint64_t burn = 2000;
  double c0 = 0.1;                    // spike scale factor, > 0
  double c1 = 10.0;                   // slab scale factor, > 0
  double prior_inclusion = 0.5;       // in [0, 1]
  double kappa0 = 0.1;                // spike sd of the off-diagonal Psi, > 0
  double kappa1 = 10.0;               // slab sd of the off-diagonal Psi, > 0
  double prior_inclusion_cov = 0.5;   // in [0, 1]
  double gamma_a = 0.01;              // shape of each psi_jj^2, > 0
  double gamma_b = 0.01;              // rate of each psi_jj^2, > 0
  std::uint64_t horizon = 16;         // impulse responses 0..horizon
  std::uint64_t thin = 1;             // keep every thin-th response draw, >= 1
  std::uint64_t n_chains = 1;         // chain c runs on substream c of the seed, >= 1
  bool ssvs_cov = false;              // spike-and-slab on the off-diagonal Psi too
};

struct SsvsResult {
  std::optional<double> rhat;        // of the model-size traces, n_chains >= 2
  std::optional<double> ess_bulk;
  std::vector<std::vector<Matrix>> irf_draws;  // [draw][h] n x n
  Matrix inclusion_prob;             // k x n, intercept row 1
  Matrix coef_mean;                  // k x n
  Matrix sigma_mean;                 // n x n
  std::optional<Matrix> inclusion_prob_cov;  // n x n, above the diagonal; with ssvs_cov
  double mean_model_size = 0.0;
  double log_lik_median = 0.0;       // median Gaussian log-likelihood of the kept draws
  std::uint64_t n_irf_draws = 0;
};

namespace ssvs {

// Computed once per call from the OLS fit.
struct OlsPieces {
  Vector slab_var;                 // k n, flat index i + j k
  Vector spike_var;
  std::vector<bool> selectable;    // false exactly for the intercept row
  Matrix xtx;                      // k x k
  Matrix xty;                      // k x n
  Matrix sigma_inv;                // inverse OLS residual covariance, n x n
};

// X (T - p rows: 1, then lags 1..p of all variables) and Y (rows p..T-1).
std::pair<Matrix, Matrix> build_xy(const Eigen::Ref<const Matrix>& data, std::uint64_t p);

// OLS fit and the semi-automatic prior variances c^2 S_jj (X'X)^-1_ii.
// Throws BayesError.
OlsPieces ols_pieces(const Matrix& x, const Matrix& y, Index n, Index k, double c0, double c1);

// x with L L' x = b.
Vector chol_solve_vec(const Eigen::Ref<const Matrix>& l, const Eigen::Ref<const Vector>& b);

// Median by the total order of doubles (v is sorted); 0 for an empty vector.
double median(std::vector<double>& v);

}  // namespace ssvs

// Runs n_chains chains of n_draws iterations on the substreams of seed.
// Throws BayesError.
SsvsResult bvar_ssvs(const Eigen::Ref<const Matrix>& data, const SsvsConfig& config, std::uint64_t seed);

}  // namespace velkor::bayes
