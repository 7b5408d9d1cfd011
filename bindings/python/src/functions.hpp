// Every registered Python function, declared once; defined in its family's file.
#pragma once

#include "frame.hpp"

namespace velkor::py {

// rng.cpp
extern const Function philox_uniforms;

}  // namespace velkor::py
