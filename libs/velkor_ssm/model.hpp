// Time-invariant linear Gaussian state-space models:
//   y_t = d + Z a_t + e_t,          e_t ~ N(0, H)
//   a_{t+1} = c + T a_t + R eta_t,  eta_t ~ N(0, Q)
// with a_1 = a1 + (part with covariance P*) + (diffuse part kappa P_inf, kappa -> inf).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::ssm {

// How a_1 is distributed.
struct Initialization {
  enum class Kind { Known, Stationary, Diffuse, Mixed };

  // a_1 ~ N(a1, P1), no diffuse part.
  static Initialization known(Vector a1, Matrix p1);
  // The unconditional distribution of the state process: mean (I - T)^-1 c,
  // covariance P = T P T' + R Q R'.
  static Initialization stationary();
  // Every state exact-diffuse: a1 = 0, P* = 0, P_inf = I.
  static Initialization diffuse();
  // States flagged true are exact-diffuse, the others start from the
  // unconditional distribution of the stationary block.
  static Initialization mixed(std::vector<bool> diffuse_flags);

  Kind kind = Kind::Diffuse;
  Vector a1;                       // Known only
  Matrix p1;                       // Known only
  std::vector<bool> diffuse_flags;  // Mixed only
};

struct InitialState {
  Vector a1;     // m
  Matrix p_star; // m x m
  Matrix p_inf;  // m x m
};

class SsmBuilder;

// A validated model; made only by SsmBuilder::build and immutable afterwards.
// H, Q (and a Known P1) are the symmetrised copies returned by check_psd.
class LinearGaussianSSM {
 public:
  std::uint64_t p() const noexcept { return p_; }
  std::uint64_t m() const noexcept { return m_; }
  std::uint64_t r() const noexcept { return r_; }
  const Matrix& Z() const noexcept { return z_; }
  const Matrix& H() const noexcept { return h_; }
  const Matrix& T() const noexcept { return t_; }
  const Matrix& R() const noexcept { return r_mat_; }
  const Matrix& Q() const noexcept { return q_; }
  const Vector& d() const noexcept { return d_; }
  const Vector& c() const noexcept { return c_; }
  const Initialization& initialization() const noexcept { return init_; }
  // Every off-diagonal entry of the stored H is exactly 0.0.
  bool h_diagonal() const noexcept { return h_diagonal_; }

  // Random walk plus noise: Z = T = R = 1, H = sigma2_eps, Q = sigma2_eta,
  // diffuse initial level. Throws SsmError (NonFinite, NotPsd for H or Q).
  static LinearGaussianSSM local_level(double sigma2_eps, double sigma2_eta);
  // AR(k) y_t = intercept + sum_i coeffs[i] y_{t-1-i} + eta_t in transposed
  // companion form (first state = y_t), H = 0, Q = sigma2, stationary start.
  // Throws SsmError (no coefficients, NonFinite, NotPsd).
  static LinearGaussianSSM ar(const std::vector<double>& coeffs, double sigma2, double intercept);
  // ARMA(p, q) with m = max(p, q + 1) states: Z = e_1', H = 0, T with first
  // column phi and ones on the superdiagonal, R = (1, theta_1, ..., theta_q,
  // 0, ...)', Q = sigma2, c = (intercept, 0, ...), stationary start.
  // Throws SsmError (NonFinite, NotPsd).
  static LinearGaussianSSM arma(std::span<const double> ar, std::span<const double> ma, double sigma2,
                                double intercept);

  // R Q R', symmetrised. Throws LinalgError.
  Matrix rqr() const;
  // (a1, P*, P_inf) of the initialisation. Throws SsmError.
  InitialState initial_state() const;
  // The Mixed initial state for the given flags. Throws SsmError.
  InitialState mixed_initial_state(const std::vector<bool>& diffuse_flags) const;
  // Exact (diffuse) Gaussian log-likelihood of y (n x p, NaN = missing): the
  // loglik of filter_univariate, computed without keeping the per-period
  // history (O(m^2) memory). Throws SsmError.
  double loglike(const Eigen::Ref<const Matrix>& y) const;

 private:
  friend class SsmBuilder;
  LinearGaussianSSM() = default;

  std::uint64_t p_ = 0, m_ = 0, r_ = 0;
  Matrix z_, h_, t_, r_mat_, q_;
  Vector d_, c_;
  Initialization init_;
  bool h_diagonal_ = false;
};

// Collects the system matrices, intercepts and initialisation; build()
// validates them in a fixed order and assembles the model. Setters replace any
// earlier value and return the builder, so calls chain.
class SsmBuilder {
 public:
  SsmBuilder(std::uint64_t p, std::uint64_t m, std::uint64_t r) : p_(p), m_(m), r_(r) {}

  SsmBuilder& design(Matrix z);      // Z, p x m
  SsmBuilder& obs_cov(Matrix h);     // H, p x p
  SsmBuilder& transition(Matrix t);  // T, m x m
  SsmBuilder& selection(Matrix r);   // R, m x r
  SsmBuilder& state_cov(Matrix q);   // Q, r x r
  SsmBuilder& obs_intercept(Vector d);    // d, length p (zeros when absent)
  SsmBuilder& state_intercept(Vector c);  // c, length m (zeros when absent)
  SsmBuilder& initialization(Initialization init);  // Diffuse when absent

  // Throws SsmError: dimensions, missing matrices, shapes, finiteness, H then Q
  // positive semidefinite, c, d, the initialisation's data.
  LinearGaussianSSM build() const;

 private:
  std::uint64_t p_, m_, r_;
  std::optional<Matrix> z_, h_, t_, r_mat_, q_;
  std::optional<Vector> d_, c_;
  Initialization init_ = Initialization::diffuse();
};

// (I - T)^-1 c by Gaussian elimination with partial pivoting; zeros without
// touching T when c is all zero. Throws SsmError (singular I - T, non-finite result).
Vector solve_i_minus_t(const Eigen::Ref<const Matrix>& t, const Eigen::Ref<const Vector>& c);

// The symmetrised M when M is symmetric within max(max |M_ij|, 1) * 1e-8 and
// factorable by the jitter ladder; else SsmError::NotPsd naming `name`.
Matrix check_psd(const Eigen::Ref<const Matrix>& m, std::string_view name);

}  // namespace velkor::ssm
