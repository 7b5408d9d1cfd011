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

// A std::vector whose buffer is aligned like Matrix and Vector storage. For
// buffers that Eigen reads through Map: its vectorised reductions start at
// the first aligned address, so their order of summation (and the last bits
// of the result) would otherwise follow where malloc placed the buffer.
template <class T>
using AlignedVector = std::vector<T, Eigen::aligned_allocator<T>>;

}  // namespace velkor
