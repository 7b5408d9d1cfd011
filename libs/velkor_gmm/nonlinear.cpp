/*
 * Minimises the GMM quadratic form gbar(theta)' W gbar(theta) with Nelder-Mead, where gbar is the
 * column mean of the moment rows the caller's function returns. The first call at the initial
 * point fixes n and m; each later evaluation whose shape differs gets an infinite objective and
 * sets a flag, and the flag is thrown only after the search ends. W defaults to the identity.
 */
#include "velkor_gmm/nonlinear.hpp"

#include <cmath>
#include <limits>

#include "velkor_optim/neldermead.hpp"
#include "velkor_optim/objective.hpp"

namespace velkor::gmm {

MomentRows MomentRows::from_rows(const std::vector<std::vector<double>>& rows) {
  MomentRows out;
  out.n = rows.size();
  // m is taken from the first row; a later row of another length marks the result ragged but is
  // still appended, so values may hold a count other than n*m.
  if (!rows.empty()) out.m = rows[0].size();
  for (const auto& row : rows) {
    if (row.size() != out.m) out.ragged = true;
    out.values.insert(out.values.end(), row.begin(), row.end());
  }
  return out;
}

std::optional<Vector> column_means(const MomentRows& rows, std::size_t n, std::size_t m) {
  // Any mismatch of n, m, raggedness or total size returns no value instead of reading past the
  // rows; callers treat that as a change of shape.
  if (rows.n != n || rows.m != m || rows.ragged || rows.values.size() != n * m) return std::nullopt;
  Vector sum = Vector::Zero(static_cast<Index>(m));
  const double* v = rows.values.data();
  for (std::size_t t = 0; t < n; ++t, v += m)
    for (std::size_t j = 0; j < m; ++j) sum[static_cast<Index>(j)] += v[j];
  // For example rows (1, 3) and (3, 5) give n = 2 and means (2, 4).
  return Vector(sum / static_cast<double>(n));
}

NonlinearGmmFit gmm_nonlinear(const MomentFn& moments, const Vector& initial,
                              const std::optional<std::vector<double>>& weight) {
  const std::size_t k = static_cast<std::size_t>(initial.size());
  if (k == 0) throw GmmError::empty_input("initial parameter vector");
  const MomentRows first = moments(initial);
  if (first.n == 0) throw GmmError::empty_input("moment matrix (no observations)");
  const std::size_t n = first.n;
  const std::size_t m = first.m;
  if (m == 0) throw GmmError::empty_input("moment matrix (no moment conditions)");
  if (first.ragged) throw GmmError::inconsistent_moments("the initial moment matrix has ragged rows");
  if (m < k) throw GmmError::under_identified(m, k);

  std::vector<double> w(m * m, 0.0);
  // A supplied weight is read as an m x m matrix stored row by row; its length and finiteness are
  // checked here before the search uses it.
  if (weight) {
    if (weight->size() != m * m)
      throw GmmError::dimension_mismatch("nonlinear GMM weight matrix (must be m x m)", m * m, weight->size());
    for (double v : *weight)
      if (!std::isfinite(v)) throw GmmError::non_finite("nonlinear GMM weight matrix");
    w = *weight;
  } else {
    for (std::size_t i = 0; i < m; ++i) w[i * m + i] = 1.0;
  }

  bool shape_changed = false;
  // Both a change of shape and a non-finite quadratic form return +infinity, so Nelder-Mead ranks
  // such points below every finite one.
  const auto q = [&](const Vector& theta) {
    const std::optional<Vector> g = column_means(moments(theta), n, m);
    if (!g) {
      shape_changed = true;
      return std::numeric_limits<double>::infinity();
    }
    double s = 0.0;
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j)
        s += (*g)[static_cast<Index>(i)] * w[i * m + j] * (*g)[static_cast<Index>(j)];
    return std::isfinite(s) ? s : std::numeric_limits<double>::infinity();
  };
  optim::NelderMeadOptions options{std::nullopt, std::nullopt, 1e-8, 1e-8, 0, 0.05, true};
  optim::OptimResult r;
  try {
    r = optim::nelder_mead(optim::FnObjective{q}, initial, options);
  } catch (const optim::OptimError& e) {
    throw GmmError::optim(e);
  }
  // The flag is checked only after the search finishes, so one bad evaluation fails the fit even
  // when the optimum itself was evaluated with the right shape.
  if (shape_changed) throw GmmError::inconsistent_moments("the moment matrix changed shape during the search");
  // The moment function runs once more at the optimum to report gbar, and may fail the shape check
  // at that point too.
  std::optional<Vector> gbar = column_means(moments(r.x), n, m);
  if (!gbar) throw GmmError::inconsistent_moments("the moment matrix changed shape at the optimum");

  NonlinearGmmFit fit;
  fit.params = std::move(r.x);
  // The reported objective is the bare quadratic form, with no factor of n.
  fit.objective = r.f;
  fit.gbar = std::move(*gbar);
  fit.converged = r.converged;
  fit.iterations = r.iterations;
  fit.fevals = r.evaluations;
  fit.nmoments = m;
  fit.nparams = k;
  return fit;
}

}  // namespace velkor::gmm
