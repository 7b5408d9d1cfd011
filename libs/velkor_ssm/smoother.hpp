// Univariate exact-diffuse state smoother (Durbin and Koopman 2012, secs. 4.4,
// 5.3 and 6.4; Koopman and Durbin 2000), NaN = missing.
#pragma once

#include "velkor_common/types.hpp"
#include "velkor_ssm/filter.hpp"
#include "velkor_ssm/model.hpp"

namespace velkor::ssm {

struct SmootherOutput {
  FilterOutput filter;             // the complete filter output (loglik, d_diffuse, ...)
  MatrixList smoothed_states;      // n of m x 1: E[a_t | y_1 .. y_n]
  MatrixList smoothed_state_vars;  // n of m x m: V_t, symmetrised
};

// Runs filter_univariate on (model, y), then one backward pass over its
// per-element records: the exact-diffuse recursions (r_0, r_1, N_0, N_1, N_2)
// in the diffuse periods, the ordinary ones (r_0, N_0) elsewhere; skipped and
// missing elements are passed over. Throws only the filter's SsmError.
SmootherOutput smooth_univariate(const LinearGaussianSSM& model, const Eigen::Ref<const Matrix>& y);

}  // namespace velkor::ssm
