// Every registered Python function, declared once; defined in its family's file.
#pragma once

#include "frame.hpp"

namespace velkor::py {

// hac.cpp
extern const Function ols;
extern const Function long_run_variance;

// rng.cpp
extern const Function philox_uniforms;

}  // namespace velkor::py
