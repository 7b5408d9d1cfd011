#include "velkor_ssm/smoother.hpp"

#include <utility>

#include "velkor_ssm/dense.hpp"

namespace velkor::ssm {

namespace {

// F_inf above this marks an exact-diffuse element (the filter's threshold).
constexpr double kFinfTol = 1e-10;

// Working storage of the backward pass, allocated once per call.
struct Work {
  explicit Work(Index m)
      : r0(Vector::Zero(m)), r1(Vector::Zero(m)), tv(m), tv2(m), k0(m), k1(m),
        n0(Matrix::Zero(m, m)), n1(Matrix::Zero(m, m)), n2(Matrix::Zero(m, m)),
        l0(m, m), l1(m, m), a(m, m), b(m, m), c(m, m), e(m, m), f(m, m), g(m, m) {}
  Vector r0, r1, tv, tv2, k0, k1;
  Matrix n0, n1, n2, l0, l1, a, b, c, e, f, g;
};

// L = I - k z' (identity true) or L = -k z' (identity false), m x m.
inline void make_l(const double* k, const double* z, Index m, bool identity, double* l) {
  for (Index j = 0; j < m; ++j)
    for (Index i = 0; i < m; ++i) l[i + j * m] = (identity && i == j ? 1.0 : 0.0) - k[i] * z[j];
}

// out = s z z' + in, entry by entry, ((s z_i) z_j) first.
inline void add_outer(double s, const double* z, Index m, const double* in, double* out) {
  for (Index j = 0; j < m; ++j)
    for (Index i = 0; i < m; ++i) out[i + j * m] = (s * z[i]) * z[j] + in[i + j * m];
}

// (A' N) B into out, using tmp.
inline void t_sandwich(const double* a, const double* n, const double* b, Index m, double* tmp, double* out) {
  kernel::t_mul(a, m, m, n, m, tmp);
  kernel::mul(tmp, m, m, b, m, out);
}

template <int kM>
void backward(const LinearGaussianSSM& model, SmootherOutput& out) {
  const FilterOutput& fo = out.filter;
  const Index m = kM > 0 ? Index{kM} : static_cast<Index>(model.m());
  const Index p = static_cast<Index>(model.p());
  const Index mm = m * m;
  const auto n = fo.filtered_states.size();
  const auto d = fo.d_diffuse;
  const Matrix zt = model.Z().transpose();  // column i = row i of Z
  const double* tm = model.T().data();

  Work w(m);
  double* r0 = w.r0.data();
  double* r1 = w.r1.data();
  double* tv = w.tv.data();
  double* tv2 = w.tv2.data();
  double* k0 = w.k0.data();
  double* k1 = w.k1.data();
  double* n0 = w.n0.data();
  double* n1 = w.n1.data();
  double* n2 = w.n2.data();
  double* l0 = w.l0.data();
  double* l1 = w.l1.data();
  double* ta = w.a.data();
  double* tb = w.b.data();
  double* tc = w.c.data();
  double* te = w.e.data();
  double* tf = w.f.data();
  double* tg = w.g.data();

  out.smoothed_states = MatrixList(m, 1);
  out.smoothed_state_vars = MatrixList(m, m);
  out.smoothed_states.resize(n);
  out.smoothed_state_vars.resize(n);

  for (std::size_t tt = n; tt-- > 0;) {
    const bool diffuse_period = tt < d;
    for (Index i = p; i-- > 0;) {
      const ObsStep s = fo.step(tt * static_cast<std::size_t>(p) + static_cast<std::size_t>(i));
      if (!s.used) continue;
      const double* z = zt.data() + i * m;
      const double* ms = s.m_star.data();
      if (!(s.f_inf > kFinfTol)) {
        // Standard element.
        const double f = 1.0 / s.f_star;
        for (Index j = 0; j < m; ++j) k0[j] = ms[j] * f;
        make_l(k0, z, m, true, l0);
        kernel::mat_t_vec(l0, m, m, r0, m, tv);
        const double fv = f * s.v;
        for (Index j = 0; j < m; ++j) r0[j] = tv[j] + fv * z[j];
        t_sandwich(l0, n0, l0, m, ta, tb);
        add_outer(f, z, m, tb, n0);
        if (diffuse_period) {
          kernel::mul(n1, m, m, l0, m, ta);
          std::copy(ta, ta + mm, n1);
        }
      } else {
        // Exact-diffuse element.
        const double* mi = s.m_inf.data();
        const double g = 1.0 / s.f_inf;
        const double h = g * (-(s.f_star * g));
        for (Index j = 0; j < m; ++j) k0[j] = mi[j] * g;
        for (Index j = 0; j < m; ++j) k1[j] = ms[j] * g + mi[j] * h;
        make_l(k0, z, m, true, l0);
        make_l(k1, z, m, false, l1);
        // r_1 := L_0' r_1 + L_1' r_0 + (g v) z;  r_0 := L_0' r_0.
        kernel::mat_t_vec(l0, m, m, r1, m, tv);
        kernel::mat_t_vec(l1, m, m, r0, m, tv2);
        const double gv = g * s.v;
        for (Index j = 0; j < m; ++j) r1[j] = (tv[j] + tv2[j]) + gv * z[j];
        kernel::mat_t_vec(l0, m, m, r0, m, tv);
        std::copy(tv, tv + m, r0);
        // N_2 := h zz' + L_0' N_2 L_0 + L_0' N_1 L_1 + L_1' N_1' L_0 + L_1' N_0 L_1.
        t_sandwich(l0, n2, l0, m, ta, tb);
        add_outer(h, z, m, tb, tc);
        t_sandwich(l0, n1, l1, m, ta, tb);
        for (Index j = 0; j < mm; ++j) tc[j] += tb[j];
        for (Index j = 0; j < m; ++j)
          for (Index r = 0; r < m; ++r) te[r + j * m] = n1[j + r * m];  // N_1'
        t_sandwich(l1, te, l0, m, ta, tb);
        for (Index j = 0; j < mm; ++j) tc[j] += tb[j];
        t_sandwich(l1, n0, l1, m, ta, tb);
        for (Index j = 0; j < mm; ++j) tc[j] += tb[j];
        // N_1 := g zz' + L_0' N_1 L_0 + L_1' N_0 L_0.
        t_sandwich(l0, n1, l0, m, ta, tb);
        add_outer(g, z, m, tb, tf);
        t_sandwich(l1, n0, l0, m, ta, tb);
        for (Index j = 0; j < mm; ++j) tf[j] += tb[j];
        // N_0 := L_0' N_0 L_0.
        t_sandwich(l0, n0, l0, m, ta, tg);
        std::copy(tc, tc + mm, n2);
        std::copy(tf, tf + mm, n1);
        std::copy(tg, tg + mm, n0);
      }
    }

    // Smoothed state and covariance of period tt.
    const double* at = fo.predicted_states[tt].data();
    const double* pst = fo.predicted_pstar[tt].data();
    double* ahat = out.smoothed_states[tt].data();
    double* v = out.smoothed_state_vars[tt].data();
    kernel::mat_vec(pst, m, r0, m, tv);
    for (Index j = 0; j < m; ++j) ahat[j] = at[j] + tv[j];
    kernel::mul(pst, m, m, n0, m, ta);
    kernel::mul(ta, m, m, pst, m, tb);
    for (Index j = 0; j < mm; ++j) v[j] = pst[j] - tb[j];
    if (diffuse_period) {
      const double* pit = fo.predicted_pinf[tt].data();
      kernel::mat_vec(pit, m, r1, m, tv);
      for (Index j = 0; j < m; ++j) ahat[j] += tv[j];
      kernel::mul(pit, m, m, n1, m, ta);
      kernel::mul(ta, m, m, pst, m, tb);  // P_inf N_1 P*
      kernel::mul(pit, m, m, n2, m, ta);
      kernel::mul(ta, m, m, pit, m, tc);  // P_inf N_2 P_inf
      for (Index j = 0; j < m; ++j)
        for (Index r = 0; r < m; ++r) v[r + j * m] = ((v[r + j * m] - tb[r + j * m]) - tb[j + r * m]) - tc[r + j * m];
    }
    kernel::symmetrize(v, m);

    // Carry to the end of period tt - 1. r_1, N_1, N_2 are zero from the
    // last diffuse period on, and stay zero under the carry.
    if (tt > 0) {
      kernel::mat_t_vec(tm, m, m, r0, m, tv);
      std::copy(tv, tv + m, r0);
      kernel::sandwich_t(tm, n0, m, ta, n0);
      if (tt - 1 < d) {
        kernel::mat_t_vec(tm, m, m, r1, m, tv);
        std::copy(tv, tv + m, r1);
        kernel::sandwich_t(tm, n1, m, ta, n1);
        kernel::sandwich_t(tm, n2, m, ta, n2);
      }
    }
  }
}

}  // namespace

SmootherOutput smooth_univariate(const LinearGaussianSSM& model, const Eigen::Ref<const Matrix>& y) {
  SmootherOutput out{filter_univariate(model, y), {}, {}};
  switch (model.m()) {
    case 1:
      backward<1>(model, out);
      break;
    case 2:
      backward<2>(model, out);
      break;
    case 3:
      backward<3>(model, out);
      break;
    default:
      backward<0>(model, out);
      break;
  }
  return out;
}

}  // namespace velkor::ssm
