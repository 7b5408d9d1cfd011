// Whole-curve scenarios through the functional local projection: weights
// w = Phi' delta, response w' beta_h, standard error sqrt(w' Cov_h w).
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_funcshock/error.hpp"
#include "velkor_funcshock/flp.hpp"
#include "velkor_funcshock/fpca.hpp"

namespace velkor::funcshock {

struct ScenarioResponse {
  std::vector<std::uint64_t> horizons;  // copy of the fit's horizons
  Vector weights;                       // w, K
  std::vector<double> response;         // w' beta_h
  std::vector<double> se;               // sqrt(max(w' Cov_h w, 0)); NaN for a NaN variance
};

// w_k = <phi_k, delta> for the M x K eigenfunctions. Throws FuncShockError:
// no eigenfunctions, delta not of length M, a non-finite delta.
Vector scenario_weights(const Eigen::Ref<const Matrix>& eigenfunctions, const Vector& delta);

// Responses of the fit to weights w. Throws FuncShockError: w not of length
// K, a non-finite weight, a variance below -1e-10 (1 + sum |Cov_dd|).
ScenarioResponse scenario_response(const FlpFit& fit, const Vector& w);

// scenario_weights on the eigenfunctions of pca, then scenario_response.
ScenarioResponse flp_scenario(const Fpca& pca, const FlpFit& fit, const Vector& delta);

}  // namespace velkor::funcshock
