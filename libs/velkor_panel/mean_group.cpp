/*
 * Fits a VAR to each entity separately and combines the results by mean group. Each intercept, lag
 * matrix and orthogonalised IRF step is averaged cell by cell across entities, with a standard
 * error taken from the cross-entity spread. mean_group_var checks and fits every entity first,
 * then reuses one pointer vector per statistic as input to mg_mat. mg_irf_path reads one response
 * and impulse path out of the finished result.
 */
#include "velkor_panel/mean_group.hpp"

#include <cmath>

#include "velkor_panel/error.hpp"
#include "velkor_var/estimate.hpp"
#include "velkor_var/irf.hpp"

namespace velkor::panel {

// With mean null, returns the cell-wise mean. Otherwise it returns sqrt(sum of (m - mean)^2 / (n -
// 1) / n), the standard error of that mean. For the values 1 and 3 the mean is 2, the squares sum
// to 2, 2 / 1 / 2 = 1, and the result is 1. Every matrix is read with the shape of the first.
Matrix mg_mat(const std::vector<const Matrix*>& mats, const Matrix* mean) {
  check_invariant(!mats.empty(), "mg_mat: no entity matrices");
  const double n = static_cast<double>(mats.size());
  Matrix out = Matrix::Zero(mats[0]->rows(), mats[0]->cols());
  if (mean == nullptr) {
    for (const Matrix* m : mats) out += *m;
    return out / n;
  }
  for (const Matrix* m : mats) out.array() += (m->array() - mean->array()).square();
  return (out.array() / (n - 1.0) / n).sqrt().matrix();
}

MeanGroupVar mean_group_var(const std::vector<Matrix>& entities, std::uint64_t lags, bool has_const,
                            std::uint64_t horizon) {
  const std::size_t n = entities.size();
  // mg_mat divides by n - 1, so at least two entities are needed for a finite dispersion.
  if (n < 2)
    throw PanelError::insufficient_obs("mean-group panel VAR (cross-entity dispersion needs N >= 2)", 2, n);
  const Index k = entities[0].cols();
  for (const Matrix& e : entities)
    if (e.cols() != k)
      throw PanelError::dimension_mismatch("every entity must observe the same variables",
                                           static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(e.cols()));
  // Checked before any fit and reported as entity 0, even though no entity has been estimated yet.
  if (lags == 0 && !has_const)
    throw PanelError::entity_var(
        0, var::VarError::invalid_argument(
               "lags = 0 with Trend::None leaves no regressors; include a constant or at least one lag"));

  MeanGroupVar out;
  out.fits.reserve(n);
  std::vector<std::vector<Matrix>> orth;
  orth.reserve(n);
  for (std::size_t e = 0; e < n; ++e) {
    // Fitting stops at the first entity whose VAR fails, and that entity's index goes into the
    // error.
    try {
      var::VarResults fit = var::estimate(entities[e], lags, has_const, 0);
      // The IRFs are taken before the fit is moved into out.fits.
      orth.push_back(fit.irf(horizon).orth_irfs);
      out.fits.push_back(std::move(fit));
    } catch (const var::VarError& err) {
      throw PanelError::entity_var(e, err);
    }
  }

  // Shared by every statistic; each column call overwrites all n pointers before mg_mat reads
  // them.
  std::vector<const Matrix*> cells(n);
  // Points cells at one matrix of every entity.
  const auto column = [&](auto&& pick) {
    for (std::size_t e = 0; e < n; ++e) cells[e] = &pick(e);
  };
  // Intercepts as k x 1 matrices, so one cell-wise rule serves every statistic.
  std::vector<Matrix> icpt(n);
  for (std::size_t e = 0; e < n; ++e) icpt[e] = out.fits[e].intercept;
  column([&](std::size_t e) -> const Matrix& { return icpt[e]; });
  const Matrix icpt_mean = mg_mat(cells, nullptr);
  out.intercept = icpt_mean.col(0);
  // Centres the dispersion on the mean just computed from the same cells.
  out.intercept_se = mg_mat(cells, &icpt_mean).col(0);
  for (std::uint64_t l = 0; l < lags; ++l) {
    column([&](std::size_t e) -> const Matrix& { return out.fits[e].coefs[l]; });
    out.coefs.push_back(mg_mat(cells, nullptr));
    // back() is the mean pushed on the line above; the standard error goes into a separate vector,
    // so the pointer stays valid.
    out.coefs_se.push_back(mg_mat(cells, &out.coefs.back()));
  }
  // The step count comes from entity 0, and every other entity is indexed with it.
  const std::size_t steps = orth[0].size();
  for (std::size_t h = 0; h < steps; ++h) {
    column([&](std::size_t e) -> const Matrix& { return orth[e][h]; });
    out.orth_irfs.push_back(mg_mat(cells, nullptr));
    out.orth_irfs_se.push_back(mg_mat(cells, &out.orth_irfs.back()));
  }
  out.entities = n;
  out.equations = static_cast<std::size_t>(k);
  out.lags = lags;
  return out;
}

std::optional<std::pair<Vector, Vector>> mg_irf_path(const MeanGroupVar& mg, std::uint64_t response,
                                                     std::uint64_t impulse) {
  // An out-of-range variable index returns nullopt instead of throwing.
  if (response >= mg.equations || impulse >= mg.equations) return std::nullopt;
  const Index r = static_cast<Index>(response);
  const Index s = static_cast<Index>(impulse);
  const Index steps = static_cast<Index>(mg.orth_irfs.size());
  Vector path(steps), se(steps);
  for (Index h = 0; h < steps; ++h) {
    // Row r is the response and column s is the impulse in every step matrix.
    path[h] = mg.orth_irfs[static_cast<std::size_t>(h)](r, s);
    se[h] = mg.orth_irfs_se[static_cast<std::size_t>(h)](r, s);
  }
  return std::make_pair(std::move(path), std::move(se));
}

}  // namespace velkor::panel
