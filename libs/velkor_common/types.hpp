// Dense matrix and vector aliases used across velkor libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velkor_common/eigen.hpp"

namespace velkor {

using Matrix = Eigen::MatrixXd;  // column-major, owned
using Vector = Eigen::VectorXd;
using Index = Eigen::Index;

}  // namespace velkor
