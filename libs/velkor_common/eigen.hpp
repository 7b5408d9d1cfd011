// The one place Eigen is included. With VELKOR_CHECKED (sanitizer and debug
// builds) a failed Eigen assertion throws velkor::InternalError instead of
// aborting the process.
#pragma once

#ifdef VELKOR_CHECKED
#include "velkor_common/error.hpp"
#define eigen_assert(x) \
  do { if (!(x)) throw ::velkor::InternalError("Eigen assertion failed: " #x); } while (0)
#endif

#include <Eigen/Dense>
