// Helpers shared by the velkor_ident C++ tests.
#pragma once

#include <string>

#include "velkor_common/types.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::ident {

// The text of the IdentError f throws, or "no error".
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const IdentError& e) {
    return e.what();
  }
  return "no error";
}

// A persistent sample from a seeded stream: y_t = 0.5 y_{t-1} + u_t, u_t
// uniform on (-0.5, 0.5).
inline Matrix sample(Index t, Index k, std::uint64_t seed) {
  auto s = rng::Stream::from_seed(seed);
  Matrix m(t, k);
  for (Index i = 0; i < t; ++i)
    for (Index j = 0; j < k; ++j) m(i, j) = (i > 0 ? 0.5 * m(i - 1, j) : 0.0) + s.next_f64() - 0.5;
  return m;
}

}  // namespace velkor::ident
