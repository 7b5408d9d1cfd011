// MCMC convergence diagnostics of Vehtari, Gelman, Simpson, Carpenter and
// Bürkner (2021): rank-normalised split R-hat, bulk and tail effective sample
// sizes. Draws of one scalar come as an m x n matrix, row c = chain c.
#pragma once

#include "velkor_common/types.hpp"

namespace velkor::bayes {

// max of the split R-hat of the rank-normalised draws and of their folded
// distances to the median (Vehtari et al. 2021, sec. 4.2). Needs m >= 2,
// n >= 4. Throws BayesError.
double rhat_rank(const Eigen::Ref<const Matrix>& chains);

// Effective sample size of the rank-normalised split chains (sec. 4.3).
// Throws BayesError.
double ess_bulk(const Eigen::Ref<const Matrix>& chains);

// The smaller effective sample size of the split indicator chains
// I(x <= Q_lower) and I(x <= Q_upper), quantiles over all draws with linear
// interpolation; 0 < lower < upper < 1. Throws BayesError.
double ess_tail_prob(const Eigen::Ref<const Matrix>& chains, double lower, double upper);

struct McmcDiagnostics {
  double rhat = 0.0;
  double ess_bulk = 0.0;
  double ess_tail = 0.0;
};

// rhat_rank, ess_bulk and ess_tail_prob(lower, upper) of one matrix, with the
// errors of those three calls in that order, sorting the draws once.
// Throws BayesError.
McmcDiagnostics mcmc_diagnostics(const Eigen::Ref<const Matrix>& chains, double lower, double upper);

namespace convergence {

// A chain set: one chain per column, all of one length.
using ChainSet = Matrix;

// The checks of every diagnostic, then the chains as columns. Throws BayesError.
ChainSet validate(const Eigen::Ref<const Matrix>& chains, Index min_chains);
// First halves of all chains, then second halves; the middle draw of an odd
// length is in neither.
ChainSet split_chains(const ChainSet& set);
// Average ranks over all values, mapped to normal scores
// inv_norm_cdf((r - 3/8) / (S + 1/4)). Throws BayesError.
ChainSet rank_normalize(const ChainSet& set);
// acov[l] = sum_{t < n - l} d_t d_{t + l} / n around the chain mean, every lag.
Vector autocov_biased(const Eigen::Ref<const Vector>& x);
// Split-free potential scale reduction sqrt((B n / W + n - 1) / n), B the
// variance of the chain means. Throws BayesError when W is not positive.
double rhat_base(const ChainSet& set);
// m n / tau with tau from Geyer's initial positive and initial monotone
// sequences (Geyer 1992; Vehtari et al. 2021, sec. 3.2). Throws BayesError.
double ess_core(const ChainSet& set);

}  // namespace convergence
}  // namespace velkor::bayes
