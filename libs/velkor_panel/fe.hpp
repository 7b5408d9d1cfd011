// The within (entity fixed-effects) least-squares estimator on a balanced
// panel, with homoskedastic, entity-clustered (Arellano 1987) and
// Driscoll-Kraay (1998) coefficient covariances.
//
//   WithinFit fit = fit_within(y, columns, N, T);          // entity-major stacking
//   PanelInference inf = fit.inference(PanelSeType::driscoll_kraay(4.0));
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_panel/data.hpp"

namespace velkor::panel {

// Covariance choice. The bandwidth is read only for DriscollKraay.
struct PanelSeType {
  enum class Tag : std::uint8_t { Nonrobust = 0, ClusterEntity = 1, DriscollKraay = 2 };

  Tag tag = Tag::ClusterEntity;
  double bandwidth = 0.0;  // Bartlett lag truncation; finite, >= 0 (-0 counts as 0)

  static constexpr PanelSeType nonrobust() { return {Tag::Nonrobust, 0.0}; }
  static constexpr PanelSeType cluster_entity() { return {Tag::ClusterEntity, 0.0}; }
  static constexpr PanelSeType driscoll_kraay(double bandwidth) { return {Tag::DriscollKraay, bandwidth}; }
};

// Covariance V (k x k), standard errors sqrt(max(V_jj, 0)) (0 for a NaN
// diagonal) and t-values params / bse by plain division.
struct PanelInference {
  PanelSeType se_type;
  Vector bse;
  Vector tvalues;
  Matrix cov;
};

// Result of fit_within. Rows of resid and design are stacked entity-major.
struct WithinFit {
  Vector params;  // k slopes
  Vector resid;   // n within residuals
  Matrix design;  // n x k entity-demeaned regressors
  Matrix bread;   // (X'X)^-1 of the demeaned design
  std::size_t n = 0;
  std::size_t k = 0;
  std::size_t entities = 0;
  std::size_t periods = 0;

  // Nonrobust: SSR/(n - N - k) B. ClusterEntity: n/(n - k) B M B with M the
  // sum over entities of the outer products of the entity score sums.
  // DriscollKraay: n/(n - N - k) B S B with S the Bartlett-weighted long-run
  // covariance of the cross-sectional score sums h_t (Driscoll and Kraay
  // 1998). Throws PanelError::InvalidBandwidth for a NaN, infinite or
  // negative Driscoll-Kraay bandwidth, before any work.
  PanelInference inference(const PanelSeType& se) const;
};

// Entity fixed-effects estimate: params, regressor names (copies), the fit,
// n = N T, k, N, T and the residual degrees of freedom n - N - k.
struct FePanelOls {
  Vector params;
  std::vector<std::string> names;
  WithinFit fit;
  std::size_t n = 0;
  std::size_t k = 0;
  std::size_t entities = 0;
  std::size_t periods = 0;
  std::size_t df_resid = 0;
};

// Within fit of y (n = N T, entity-major) on the given columns. Throws
// PanelError: NoDof unless n > k + N (before any work); SingularWithin when
// the demeaned cross product is numerically singular. The slopes come from a
// Householder QR of the demeaned design, the bread from a Cholesky factor.
WithinFit fit_within(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& columns, std::size_t entities,
                     std::size_t periods);
// The same from an n x k design taken over (its columns are demeaned in place).
WithinFit fit_within(Vector y, Matrix x, std::size_t entities, std::size_t periods);

// Regresses the outcome on every regressor panel with entity effects.
// Throws PanelError: InvalidArgument for k = 0, then fit_within's errors.
FePanelOls panel_ols_fe(const PanelData& data);

}  // namespace velkor::panel
