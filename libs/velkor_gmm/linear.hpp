// Linear IV-GMM (Hansen 1982): one-step (2SLS weight), two-step efficient and
// iterated GMM for y = X beta + u with instruments Z, E[z_t u_t] = 0.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_gmm/error.hpp"
#include "velkor_hac/ols.hpp"

namespace velkor::gmm {

// How the moment covariance S is estimated.
struct GmmWeighting {
  enum class Kind : std::uint8_t { Robust, Hac };
  Kind kind = Kind::Robust;
  hac::HacKernel kernel = hac::HacKernel::Bartlett;  // Hac only
  double bandwidth = 0.0;                            // Hac only: lag-truncation parameter B

  static GmmWeighting robust() { return {}; }
  static GmmWeighting hac(hac::HacKernel kernel, double bandwidth) { return {Kind::Hac, kernel, bandwidth}; }
};

struct JTest {
  double stat = 0.0;
  std::uint64_t dof = 0;  // m - k
  double pval = 0.0;
};

struct GmmFit {
  Vector params;            // k
  Vector bse;               // k sandwich standard errors
  std::vector<double> cov;  // k x k, row by row
  Vector residuals;         // n
  std::uint64_t nobs = 0, nmoments = 0, nparams = 0;
  std::uint64_t steps = 0;  // weight matrices used in sequence
  std::optional<JTest> j;   // m > k only
};

struct CovAndJ {
  std::vector<double> cov;
  Vector bse;
  std::optional<JTest> j;
};

// The validated sample and its cross products, formed once. It refers to
// the caller's columns and response, which must outlive it.
class Design {
 public:
  // Checks, first failure thrown as GmmError: empty y, no x column, no z
  // column, each x column's length then finiteness, the same for z, a
  // non-finite y, m < k, n <= k.
  static Design build(const std::vector<Vector>& x, const std::vector<Vector>& z, const Vector& y);

  // W1 = (Z'Z/n)^-1.
  Matrix initial_weight() const;
  // beta solving (X'Z W Z'X) beta = X'Z W Z'y.
  Vector point_estimate(const Matrix& w) const;
  Vector residuals(const Vector& beta) const;
  // S at the residuals u: (1/n) sum g_t g_t', or the kernel long-run
  // covariance of g_t = z_t u_t (weights of hac::kernel_weight).
  Matrix moment_cov(const Vector& u, const GmmWeighting& weighting) const;
  // Sandwich (G'WG)^-1 G'W S W G (G'WG)^-1 / n with G = Z'X/n, and Hansen's
  // J = n gbar' W gbar when m > k.
  CovAndJ cov_and_j(const Matrix& w, const Matrix& s, const Vector& u) const;

  Index n() const { return n_; }
  Index k() const { return k_; }
  Index m() const { return m_; }

 private:
  // Rows r0 ... r0 + rows - 1 of the columns into the leading columns of out.
  static void gather(const std::vector<Vector>& cols, Index r0, Index rows, Matrix& out, Index col0);

  const Vector* y_ = nullptr;
  const std::vector<Vector>* x_ = nullptr;
  const std::vector<Vector>* z_ = nullptr;
  Matrix xz_, zx_, zy_, zz_;
  Index n_ = 0, k_ = 0, m_ = 0;
};

// beta, residuals, S and the sandwich at weight w.
GmmFit finish(const Design& design, const Matrix& w, std::uint64_t steps, const GmmWeighting& weighting);

// One-step GMM with W1 = (Z'Z/n)^-1 (two-stage least squares), robust
// standard errors. Its J entry is Sargan's statistic n u'P_Z u / u'u (the J
// of W1 divided by u'u/n), which does not depend on the units of y.
GmmFit two_stage_least_squares(const std::vector<Vector>& x, const std::vector<Vector>& z, const Vector& y);
// Two-step efficient GMM: W2 = S(u1)^-1 at the one-step residuals.
GmmFit two_step_gmm(const std::vector<Vector>& x, const std::vector<Vector>& z, const Vector& y,
                    const GmmWeighting& weighting);
// Iterated GMM (Hansen, Heaton and Yaron 1996): re-weights until the largest
// coefficient change is below tol or max_iter weights were used after W1.
GmmFit iterated_gmm(const std::vector<Vector>& x, const std::vector<Vector>& z, const Vector& y,
                    const GmmWeighting& weighting, std::uint64_t max_iter, double tol);

}  // namespace velkor::gmm
