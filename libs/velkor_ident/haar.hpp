// Haar-distributed (uniform) random orthogonal matrices: the Q factor of a
// standard normal matrix with the signs of diag(R) made positive (Stewart
// 1980; Rubio-Ramirez, Waggoner and Zha 2010, sec. 5).
#pragma once

#include <cstdint>
#include <string_view>

#include "velkor_common/types.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::ident {

// A standard normal inv_norm_cdf(u) of a strictly positive uniform u =
// (w >> 11) 2^-53 of the next stream word, redrawn while 0 (at most 128
// words). Throws IdentError (NoConvergence naming what, or Stats).
double positive_normal(rng::Stream& stream, std::string_view what);

// An m x m orthogonal matrix from m^2 normals filled column by column, by
// Householder QR with Q's columns negated where diag(R) < 0. Throws
// IdentError (m = 0, or the normal draw).
Matrix haar_rotation(std::uint64_t m, rng::Stream& stream);

// The same into q, with a as workspace; both are resized to m x m and
// reused across calls. Throws IdentError.
void haar_rotation_into(std::uint64_t m, rng::Stream& stream, Matrix& q, Matrix& a);

}  // namespace velkor::ident
