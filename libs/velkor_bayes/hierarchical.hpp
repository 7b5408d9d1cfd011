// Hierarchical choice of the Minnesota tightness by marginal likelihood
// (Giannone, Lenza and Primiceri 2015): ML-II, or MAP-II under their Gamma
// hyperprior on lambda1 with mode 0.2 and standard deviation 0.4.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_bayes/niw.hpp"
#include "velkor_common/types.hpp"

namespace velkor::bayes {

struct HierarchicalOptions {
  double lambda0 = 100.0;       // intercept tightness, fixed
  double lambda3 = 1.0;         // lag decay: fixed, or the start of the joint search
  double delta = 0.0;           // own-first-lag prior mean, fixed
  double lambda1_init = 0.2;    // fallback seed and the fixed-lambda reference, finite > 0
  double lambda1_lo = 1e-4;     // open search interval, 0 < lo < hi < inf
  double lambda1_hi = 10.0;
  std::uint64_t n_grid = 25;    // log-spaced grid points scanned first, 0 allowed
  std::uint64_t max_iter = 200; // Nelder-Mead iteration limit
  double tol = 1e-8;            // Nelder-Mead x and f tolerance
  bool optimize_lambda3 = false;  // search (lambda1, lambda3) jointly
  bool glp = false;               // add the Gamma hyperprior on lambda1
};

struct HierarchicalResult {
  std::vector<double> grid_lambda1;
  std::vector<double> grid_log_ml;  // without the hyperprior term; -inf where the fit fails
  NiwPosterior posterior;           // refitted at the optimum
  double lambda1_opt = 0.0;
  double lambda3_opt = 0.0;
  double log_ml = 0.0;
  double log_posterior = 0.0;       // log_ml plus the Gamma log density of lambda1_opt under glp
  double lambda1_fixed_log_ml = 0.0;
  std::uint64_t n_evals = 0;        // grid points plus optimiser evaluations
  bool converged = false;
};

// Log marginal likelihood of the Minnesota posterior; -inf when the prior or
// the posterior cannot be built.
double eval_log_ml(const Eigen::Ref<const Matrix>& data, std::uint64_t p, double lambda0, double lambda1,
                   double lambda3, double delta);

// The search result in the hyperparameters.
struct TightnessSearch {
  double lambda1 = 0.0;
  double lambda3 = 0.0;
  std::uint64_t evaluations = 0;
  bool converged = false;
};

// A log marginal likelihood of one sample as a function of (lambda1, lambda3),
// with the AR(4) variances and the regression cross-products formed once.
class LogMlProfile {
 public:
  // data must outlive the profile.
  LogMlProfile(const Eigen::Ref<const Matrix>& data, std::uint64_t p, double lambda0, double delta);
  // eval_log_ml(data, p, lambda0, lambda1, lambda3, delta), through
  // MinnesotaNiwPrior::log_ml.
  double operator()(double lambda1, double lambda3) const;
  // fit_minnesota(data, p, lambda0, lambda1, lambda3, delta), bit for bit.
  // Throws BayesError.
  NiwPosterior posterior(double lambda1, double lambda3) const;

 private:
  std::uint64_t p_;
  double lambda0_;
  double delta_;
  const Eigen::Ref<const Matrix> data_;
  bool data_ok_ = false;  // prior and posterior checks on the data passed
  Vector sigma2_;
  NiwMoments moments_;
};

// Bounded Nelder-Mead search of lambda1 in (lo, hi) from seed, lambda3 fixed.
// Throws BayesError (InvalidArgument, NoConvergence).
TightnessSearch optimize_1d(const LogMlProfile& profile, double lo, double hi, double seed, double lambda3,
                            bool glp, std::uint64_t max_iter, double tol);
// Joint search of lambda1 in (lo, hi) and lambda3 in (0.0001, 5). Throws
// BayesError (NoConvergence).
TightnessSearch optimize_2d(const LogMlProfile& profile, double lo, double hi, double seed, double lambda3,
                            bool glp, std::uint64_t max_iter, double tol);

// Grid scan, search and refit. Throws BayesError.
HierarchicalResult bvar_hierarchical(const Eigen::Ref<const Matrix>& data, std::uint64_t p,
                                     const HierarchicalOptions& options);

}  // namespace velkor::bayes
