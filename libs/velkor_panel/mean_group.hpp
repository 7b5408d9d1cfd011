// Pesaran-Smith (1995) mean-group panel VAR: one reduced-form VAR(p) per
// entity through velkor's VAR engine, entity estimates averaged, standard
// errors from their dispersion across entities, sd / sqrt(N).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_var/results.hpp"

namespace velkor::panel {

struct MeanGroupVar {
  Vector intercept;                  // k means of the entity intercepts (zeros without a constant)
  Vector intercept_se;               // k dispersion standard errors
  std::vector<Matrix> coefs;         // p k x k means of A_1 ... A_p (row = equation)
  std::vector<Matrix> coefs_se;      // p k x k
  std::vector<Matrix> orth_irfs;     // H + 1 k x k means of the Cholesky-orthogonalised responses
  std::vector<Matrix> orth_irfs_se;  // H + 1 k x k
  std::vector<var::VarResults> fits;  // entity fits, in entity order
  std::size_t entities = 0;
  std::size_t equations = 0;
  std::uint64_t lags = 0;
};

// Fits every entity (T_e x k, T_e may differ) with var::estimate (no rows
// skipped) and VarResults::irf(horizon). Throws PanelError: InsufficientObs
// for N < 2; DimensionMismatch for the first entity whose column count
// differs from entity 0's (all checked before any fit); EntityVar for p = 0
// without a constant (entity 0) and for the first entity whose VAR fails.
MeanGroupVar mean_group_var(const std::vector<Matrix>& entities, std::uint64_t lags, bool has_const,
                            std::uint64_t horizon);

// The response path orth_irfs[h](response, impulse), h = 0 ... H, and its
// standard errors; nullopt when either index is not below k.
std::optional<std::pair<Vector, Vector>> mg_irf_path(const MeanGroupVar& mg, std::uint64_t response,
                                                     std::uint64_t impulse);

// Cell-by-cell cross-entity mean of k x k matrices (mean == nullptr), or
// their dispersion standard error sqrt(sum_e (x_e - m)^2 / (N - 1) / N)
// about the given mean. Sums run in entity order.
Matrix mg_mat(const std::vector<const Matrix*>& mats, const Matrix* mean);

}  // namespace velkor::panel
