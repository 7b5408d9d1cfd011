/*
 * Validates and assembles time-invariant linear Gaussian state-space models and derives their
 * starting distribution. SsmBuilder holds optional matrices until build() checks presence, shape,
 * finiteness and positive semidefiniteness, fills absent intercepts with zeros and records whether
 * H is exactly diagonal. local_level and arma go through the same builder, so they get the same
 * checks. initial_state branches on the initialization kind. The stationary and mixed cases solve
 * a discrete Lyapunov equation for P* and (I - T)^-1 c for the mean, and linear-algebra failures
 * are rethrown as SsmError so callers catch only one error family.
 */
#include "velkor_ssm/model.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "velkor_linalg/error.hpp"
#include "velkor_linalg/hygiene.hpp"
#include "velkor_linalg/lyapunov.hpp"
#include "velkor_ssm/error.hpp"

namespace velkor::ssm {

namespace {

// Relative tolerance for the symmetry test in check_psd, scaled by the largest absolute entry.
constexpr double kSymmetryTol = 1e-8;

bool all_finite(const Eigen::Ref<const Matrix>& m) { return m.allFinite(); }

// An SsmError naming `what` when the matrix has `rows` x `cols` other than expected.
void check_shape(const Matrix& a, std::uint64_t rows, std::uint64_t cols, const char* what) {
  // Rows are checked before columns, so a matrix wrong in both reports the row count.
  if (static_cast<std::uint64_t>(a.rows()) != rows) throw SsmError::dimension_mismatch(what, rows, a.rows());
  if (static_cast<std::uint64_t>(a.cols()) != cols) throw SsmError::dimension_mismatch(what, cols, a.cols());
}

// Converts LinalgError into SsmError::linalg so initial_state and mixed_initial_state throw only
// SsmError.
Matrix lyapunov(const Eigen::Ref<const Matrix>& t, const Eigen::Ref<const Matrix>& q) {
  try {
    return linalg::solve_discrete_lyapunov(t, q);
  } catch (const linalg::LinalgError& e) {
    throw SsmError::linalg(e);
  }
}

// Same conversion for rqr, which the header declares may throw LinalgError.
Matrix rqr_or_throw(const LinearGaussianSSM& model) {
  try {
    return model.rqr();
  } catch (const linalg::LinalgError& e) {
    throw SsmError::linalg(e);
  }
}

}  // namespace

Initialization Initialization::known(Vector a1, Matrix p1) {
  Initialization i;
  i.kind = Kind::Known;
  i.a1 = std::move(a1);
  i.p1 = std::move(p1);
  return i;
}

Initialization Initialization::stationary() {
  Initialization i;
  i.kind = Kind::Stationary;
  return i;
}

// A value-initialised Initialization already has kind Diffuse and empty a1, p1 and flags.
Initialization Initialization::diffuse() { return Initialization{}; }

// The flag count is not checked here; build and mixed_initial_state compare it with m.
Initialization Initialization::mixed(std::vector<bool> diffuse_flags) {
  Initialization i;
  i.kind = Kind::Mixed;
  i.diffuse_flags = std::move(diffuse_flags);
  return i;
}

SsmBuilder& SsmBuilder::design(Matrix z) {
  z_ = std::move(z);
  return *this;
}
SsmBuilder& SsmBuilder::obs_cov(Matrix h) {
  h_ = std::move(h);
  return *this;
}
SsmBuilder& SsmBuilder::transition(Matrix t) {
  t_ = std::move(t);
  return *this;
}
SsmBuilder& SsmBuilder::selection(Matrix r) {
  r_mat_ = std::move(r);
  return *this;
}
SsmBuilder& SsmBuilder::state_cov(Matrix q) {
  q_ = std::move(q);
  return *this;
}
SsmBuilder& SsmBuilder::obs_intercept(Vector d) {
  d_ = std::move(d);
  return *this;
}
SsmBuilder& SsmBuilder::state_intercept(Vector c) {
  c_ = std::move(c);
  return *this;
}
SsmBuilder& SsmBuilder::initialization(Initialization init) {
  init_ = std::move(init);
  return *this;
}

// Checks run in a fixed order: dimensions, then presence in Z, H, T, R, Q order, then shapes, then
// finiteness. A missing Q is therefore reported even when Z has the wrong shape.
LinearGaussianSSM SsmBuilder::build() const {
  if (p_ < 1 || m_ < 1 || r_ < 1) throw SsmError::invalid_argument("model dimensions p, m, r must all be at least 1");
  if (!z_) throw SsmError::missing_matrix("Z");
  if (!h_) throw SsmError::missing_matrix("H");
  if (!t_) throw SsmError::missing_matrix("T");
  if (!r_mat_) throw SsmError::missing_matrix("R");
  if (!q_) throw SsmError::missing_matrix("Q");
  check_shape(*z_, p_, m_, "Z must be p x m");
  check_shape(*h_, p_, p_, "H must be p x p");
  check_shape(*t_, m_, m_, "T must be m x m");
  check_shape(*r_mat_, m_, r_, "R must be m x r");
  check_shape(*q_, r_, r_, "Q must be r x r");
  if (!all_finite(*z_)) throw SsmError::non_finite("Z");
  if (!all_finite(*h_)) throw SsmError::non_finite("H");
  if (!all_finite(*t_)) throw SsmError::non_finite("T");
  if (!all_finite(*r_mat_)) throw SsmError::non_finite("R");
  if (!all_finite(*q_)) throw SsmError::non_finite("Q");

  LinearGaussianSSM model;
  // H and Q are stored as the symmetrised copies returned by check_psd. H is checked first, so
  // when both fail the error names H.
  model.h_ = check_psd(*h_, "H");
  model.q_ = check_psd(*q_, "Q");

  // An absent intercept becomes a zero vector of the right length, so later code never tests for
  // absence.
  if (c_) {
    if (static_cast<std::uint64_t>(c_->size()) != m_)
      throw SsmError::dimension_mismatch("state intercept c must have length m", m_, c_->size());
    if (!c_->allFinite()) throw SsmError::non_finite("state intercept c");
    model.c_ = *c_;
  } else {
    model.c_ = Vector::Zero(static_cast<Index>(m_));
  }
  if (d_) {
    if (static_cast<std::uint64_t>(d_->size()) != p_)
      throw SsmError::dimension_mismatch("observation intercept d must have length p", p_, d_->size());
    if (!d_->allFinite()) throw SsmError::non_finite("observation intercept d");
    model.d_ = *d_;
  } else {
    model.d_ = Vector::Zero(static_cast<Index>(p_));
  }

  // The whole initialization is copied, then a Known P1 is replaced by its symmetrised copy.
  // Stationary gets no check here; a unit root only surfaces when initial_state is called.
  model.init_ = init_;
  if (init_.kind == Initialization::Kind::Known) {
    if (static_cast<std::uint64_t>(init_.a1.size()) != m_)
      throw SsmError::dimension_mismatch("Known initialization a1 must have length m", m_, init_.a1.size());
    if (!init_.a1.allFinite()) throw SsmError::non_finite("Known initialization a1");
    check_shape(init_.p1, m_, m_, "Known initialization P1 must be m x m");
    if (!init_.p1.allFinite()) throw SsmError::non_finite("Known initialization P1");
    model.init_.p1 = check_psd(init_.p1, "P1");
  } else if (init_.kind == Initialization::Kind::Mixed) {
    if (init_.diffuse_flags.size() != m_)
      throw SsmError::dimension_mismatch("Mixed initialization diffuse flags must have length m", m_,
                                         init_.diffuse_flags.size());
  }

  // Off-diagonal entries are compared exactly with 0.0, so a 1e-300 entry still marks H
  // non-diagonal. The break leaves the inner loop, and the outer condition then stops the scan.
  bool diagonal = true;
  for (Index j = 0; j < model.h_.cols() && diagonal; ++j)
    for (Index i = 0; i < model.h_.rows(); ++i)
      if (i != j && model.h_(i, j) != 0.0) {
        diagonal = false;
        break;
      }
  model.h_diagonal_ = diagonal;

  model.p_ = p_;
  model.m_ = m_;
  model.r_ = r_;
  model.z_ = *z_;
  model.t_ = *t_;
  model.r_mat_ = *r_mat_;
  return model;
}

LinearGaussianSSM LinearGaussianSSM::local_level(double sigma2_eps, double sigma2_eta) {
  return SsmBuilder(1, 1, 1)
      .design(Matrix::Ones(1, 1))
      .obs_cov(Matrix::Constant(1, 1, sigma2_eps))
      .transition(Matrix::Ones(1, 1))
      .selection(Matrix::Ones(1, 1))
      .state_cov(Matrix::Constant(1, 1, sigma2_eta))
      .initialization(Initialization::diffuse())
      .build();
}

LinearGaussianSSM LinearGaussianSSM::ar(const std::vector<double>& coeffs, double sigma2, double intercept) {
  // arma itself accepts an empty ar span, which gives m = max(0, 0 + 1) = 1 and T = 0.
  if (coeffs.empty()) throw SsmError::invalid_argument("ar requires at least one autoregressive coefficient");
  return arma(coeffs, {}, sigma2, intercept);
}

LinearGaussianSSM LinearGaussianSSM::arma(std::span<const double> ar, std::span<const double> ma, double sigma2,
                                          double intercept) {
  const auto p = static_cast<Index>(ar.size());
  const auto q = static_cast<Index>(ma.size());
  // Example: two AR and two MA coefficients give m = max(2, 3) = 3. T has first column (phi1,
  // phi2, 0) and ones at (0,1) and (1,2), and R = (1, theta1, theta2)'.
  const Index m = std::max(p, q + 1);
  Matrix z = Matrix::Zero(1, m);
  z(0, 0) = 1.0;
  Matrix t = Matrix::Zero(m, m);
  for (Index i = 0; i < p; ++i) t(i, 0) = ar[static_cast<std::size_t>(i)];
  for (Index i = 0; i + 1 < m; ++i) t(i, i + 1) = 1.0;
  Matrix r = Matrix::Zero(m, 1);
  r(0, 0) = 1.0;
  for (Index i = 0; i < q; ++i) r(i + 1, 0) = ma[static_cast<std::size_t>(i)];
  Vector c = Vector::Zero(m);
  c[0] = intercept;
  // A negative sigma2 fails Q's check_psd inside build.
  return SsmBuilder(1, static_cast<std::uint64_t>(m), 1)
      .design(std::move(z))
      .obs_cov(Matrix::Zero(1, 1))
      .transition(std::move(t))
      .selection(std::move(r))
      .state_cov(Matrix::Constant(1, 1, sigma2))
      .state_intercept(std::move(c))
      .initialization(Initialization::stationary())
      .build();
}

Matrix LinearGaussianSSM::rqr() const {
  // Computed as (R Q) R' and then symmetrised, so the result is exactly symmetric despite
  // rounding.
  const Matrix rq = r_mat_ * q_;
  const Matrix full = rq * r_mat_.transpose();
  return linalg::symmetrize(full);
}

InitialState LinearGaussianSSM::initial_state() const {
  const Index m = static_cast<Index>(m_);
  switch (init_.kind) {
    case Initialization::Kind::Known:
      // A Known start has no diffuse part, so P_inf is zero.
      return {init_.a1, init_.p1, Matrix::Zero(m, m)};
    case Initialization::Kind::Diffuse:
      return {Vector::Zero(m), Matrix::Zero(m, m), Matrix::Identity(m, m)};
    case Initialization::Kind::Stationary: {
      const Matrix rqr = rqr_or_throw(*this);
      // P* solves P = T P T' + R Q R'. The mean comes from solve_i_minus_t, which returns zeros
      // for a zero c without looking at T.
      Matrix p_star = lyapunov(t_, rqr);
      Vector a1 = solve_i_minus_t(t_, c_);
      return {std::move(a1), std::move(p_star), Matrix::Zero(m, m)};
    }
    case Initialization::Kind::Mixed:
      return mixed_initial_state(init_.diffuse_flags);
  }
  // Reached only when kind holds a value outside the four enumerators.
  throw InternalError("unknown initialization kind");
}

InitialState LinearGaussianSSM::mixed_initial_state(const std::vector<bool>& flags) const {
  const Index m = static_cast<Index>(m_);
  // Rechecked because this public method can be called with any flags, not only the validated
  // ones.
  if (flags.size() != m_)
    throw SsmError::dimension_mismatch("Mixed initialization diffuse flags must have length m", m_, flags.size());
  std::vector<Index> stat;
  for (Index i = 0; i < m; ++i)
    if (!flags[static_cast<std::size_t>(i)]) stat.push_back(i);
  // Every stationary row must have zero T entries in the diffuse columns, so the stationary block
  // evolves on its own and can be solved alone. Example: with m = 2 and flags {true, false},
  // T(1,0) must be 0.
  for (Index s : stat)
    for (Index i = 0; i < m; ++i)
      if (flags[static_cast<std::size_t>(i)] && t_(s, i) != 0.0)
        throw SsmError::invalid_argument(
            "Mixed initialization requires T[stationary, diffuse] = 0: the stationary block must not be driven by "
            "diffuse states");
  InitialState out{Vector::Zero(m), Matrix::Zero(m, m), Matrix::Zero(m, m)};
  // P_inf is diagonal, with 1 for each diffuse state and 0 otherwise.
  for (Index i = 0; i < m; ++i) out.p_inf(i, i) = flags[static_cast<std::size_t>(i)] ? 1.0 : 0.0;
  // When every state is diffuse, the result equals the Diffuse initialization.
  if (stat.empty()) return out;

  // The stationary block is gathered by index. For example, stat = {1, 3} gives t_ss = [[T11,
  // T13], [T31, T33]], and likewise for RQR' and c.
  const Index k = static_cast<Index>(stat.size());
  Matrix t_ss(k, k);
  for (Index j = 0; j < k; ++j)
    for (Index i = 0; i < k; ++i) t_ss(i, j) = t_(stat[i], stat[j]);
  const Matrix rqr = rqr_or_throw(*this);
  Matrix rqr_ss(k, k);
  for (Index j = 0; j < k; ++j)
    for (Index i = 0; i < k; ++i) rqr_ss(i, j) = rqr(stat[i], stat[j]);
  const Matrix p_ss = lyapunov(t_ss, rqr_ss);
  Vector c_ss(k);
  for (Index i = 0; i < k; ++i) c_ss[i] = c_[stat[i]];
  const Vector a_ss = solve_i_minus_t(t_ss, c_ss);
  // Block results are scattered back, so diffuse rows and columns of a1 and P* stay zero.
  for (Index w = 0; w < k; ++w) {
    out.a1[stat[w]] = a_ss[w];
    for (Index i = 0; i < k; ++i) out.p_star(stat[w], stat[i]) = p_ss(w, i);
  }
  return out;
}

Vector solve_i_minus_t(const Eigen::Ref<const Matrix>& t, const Eigen::Ref<const Vector>& c) {
  const Index k = c.size();
  bool all_zero = true;
  for (Index i = 0; i < k; ++i)
    if (c[i] != 0.0) {
      all_zero = false;
      break;
    }
  // Returns zeros even when I - T is singular, so a unit-root state with a zero intercept still
  // gets a zero mean.
  if (all_zero) return Vector::Zero(k);

  Matrix a = Matrix::Identity(k, k) - t;
  Vector b = c;
  for (Index w = 0; w < k; ++w) {
    Index piv = w;
    // Partial pivoting picks the row with the largest absolute entry in column w among rows
    // w..k-1.
    double best = std::fabs(a(w, w));
    for (Index row = w + 1; row < k; ++row) {
      const double v = std::fabs(a(row, w));
      if (v > best) {
        best = v;
        piv = row;
      }
    }
    // A zero or non-finite best pivot means I - T is singular. For example, T = [[1]] gives a(0,0)
    // = 0.
    if (!std::isfinite(best) || best == 0.0)
      throw SsmError::linalg(linalg::LinalgError::not_positive_definite(
          "I - T is singular: the state process has a unit root, so no unconditional mean exists (use diffuse "
          "initialization for the nonstationary states)"));
    if (piv != w) {
      a.row(piv).swap(a.row(w));
      std::swap(b[piv], b[w]);
    }
    for (Index u = w + 1; u < k; ++u) {
      const double f = a(u, w) / a(w, w);
      // Rows already zero in column w need no elimination.
      if (f == 0.0) continue;
      for (Index j = w; j < k; ++j) a(u, j) -= f * a(w, j);
      b[u] -= f * b[w];
    }
  }
  // Back substitution on the upper-triangular result. Index is signed, so the w >= 0 test ends the
  // loop.
  for (Index w = k - 1; w >= 0; --w) {
    double s = 0.0;
    for (Index j = w + 1; j < k; ++j) s += a(w, j) * b[j];
    b[w] = (b[w] - s) / a(w, w);
  }
  // A nearly singular I - T can pass the pivot test yet overflow here.
  if (!b.allFinite()) throw SsmError::non_finite("unconditional state mean (I - T)^{-1} c");
  return b;
}

Matrix check_psd(const Eigen::Ref<const Matrix>& m, std::string_view name) {
  // Non-square input skips the symmetry test and is left to linalg::symmetrize, whose LinalgError
  // is rethrown as SsmError::linalg.
  if (m.rows() == m.cols()) {
    double amax = 0.0;
    for (Index j = 0; j < m.cols(); ++j)
      for (Index i = 0; i < m.rows(); ++i) {
        const double v = std::fabs(m(i, j));
        if (v > amax) amax = v;  // NaN is ignored
      }
    // Example: a largest entry of 5e3 gives tol = 5e-5, while matrices whose entries are all below
    // 1 use 1e-8.
    const double tol = std::fmax(amax, 1.0) * kSymmetryTol;
    for (Index j = 0; j < m.cols(); ++j)
      for (Index k = 0; k < j; ++k)
        if (std::fabs(m(k, j) - m(j, k)) > tol) throw SsmError::not_psd(name);
  }
  Matrix s;
  try {
    s = linalg::symmetrize(m);
  } catch (const linalg::LinalgError& e) {
    throw SsmError::linalg(e);
  }
  try {
    (void)linalg::jittered_cholesky(s);
  } catch (const linalg::LinalgError& e) {
    // Only a Cholesky failure means not PSD. Other linear-algebra errors pass through as
    // SsmError::linalg.
    if (e.kind() == linalg::LinalgError::Kind::CholeskyFailed) throw SsmError::not_psd(name);
    throw SsmError::linalg(e);
  }
  return s;
}

}  // namespace velkor::ssm
