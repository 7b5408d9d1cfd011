// Static probit and logit models of a recession indicator by maximum
// likelihood (BFGS with the analytic score), observed-information standard
// errors and McFadden's pseudo R-squared (Estrella and Mishkin 1998).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_recession/design.hpp"

namespace velkor::recession {

enum class Link : std::uint8_t { Probit, Logit };

struct RecessionFit {
  Vector params;         // k, column order
  Vector bse;            // k
  Vector zstats;         // k
  Matrix cov;            // k x k inverse information
  Vector probabilities;  // n fitted probabilities
  double loglik = 0.0;
  double null_loglik = 0.0;
  double pseudo_r2 = 0.0;
  std::size_t nobs = 0;
  std::size_t nparams = 0;
  Link link = Link::Probit;
  bool converged = false;
};

// Negative log-likelihood of the static model with its analytic gradient.
// The design is held as an n x k matrix.
class NegLogLik {
 public:
  NegLogLik(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x, Link link);
  double value(const Vector& b) const;
  std::optional<Vector> gradient(const Vector& b) const;

 private:
  // Index and outcome probabilities at b; the minimisers ask for the
  // gradient at the point whose value they just took, so those are reused.
  void evaluate(const Vector& b) const;

  Vector y_;
  Matrix x_;
  Link link_;
  mutable Vector at_;     // the point of eta_ and prob_ (empty before the first call)
  mutable Vector eta_;
  mutable Vector prob_;   // probability of the observed outcome
  mutable Vector score_;
};

// Fits the model from b = 0. Throws RecessionError: the design checks of
// validate(); the minimiser's error (Optim); every observation fitted within
// 1e-6 (Separation); an information matrix without a Cholesky factor
// (SingularInformation).
RecessionFit fit_static(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x, Link link);

}  // namespace velkor::recession
