// Every registered Python function, declared once; defined in its family's file.
#pragma once

#include "frame.hpp"

namespace velkor::py {

// hac.cpp
extern const Function ols;
extern const Function long_run_variance;

// rng.cpp
extern const Function philox_uniforms;

// bootstrap.cpp
extern const Function bootstrap_indices;
extern const Function optimal_block_length;

// spectest.cpp
extern const Function heteroskedasticity_test;
extern const Function reset_test;
extern const Function chow_test;
extern const Function cusum_test;

}  // namespace velkor::py
