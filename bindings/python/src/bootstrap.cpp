// Python functions of velkor_bootstrap.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_bootstrap/blocklength.hpp"
#include "velkor_bootstrap/schemes.hpp"
#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::py {
namespace {

using bootstrap::BootstrapScheme;

// Maps a scheme name and its optional parameters to a BootstrapScheme. Only the parameter the
// chosen kind needs is checked; the other is ignored, so p passed with "moving" has no effect.
BootstrapScheme read_scheme(const std::string& name, std::optional<std::uint64_t> block_length,
                            std::optional<double> p) {
  const auto kind = bootstrap::scheme_from_string(name);
  // unknown_option must not return here, since the switch below dereferences kind.
  if (!kind) unknown_option("scheme", name, "iid/moving/circular/stationary");
  switch (*kind) {
    case BootstrapScheme::Kind::Iid:
      return BootstrapScheme::iid();
    case BootstrapScheme::Kind::Moving:
    // Moving and Circular share the block_length check and differ only in the constructor chosen
    // at the return.
    case BootstrapScheme::Kind::Circular:
      if (!block_length) throw ValueError(fmt::format("scheme {} requires block_length", quote_option(name)));
      return *kind == BootstrapScheme::Kind::Moving ? BootstrapScheme::moving(*block_length)
                                                    : BootstrapScheme::circular(*block_length);
    case BootstrapScheme::Kind::Stationary:
      if (!p) throw ValueError(fmt::format("scheme {} requires p", quote_option(name)));
      return BootstrapScheme::stationary(*p);
  }
  // Reached only if kind holds a value outside the enumerators handled above.
  throw InternalError("unhandled bootstrap scheme");
}

// A new stream is built from seed on each call, so the same n, scheme, parameters and seed give
// the same indices.
PyObject* py_bootstrap_indices(Args& a) {
  const std::uint64_t n = a.u64("n");
  const std::string scheme_name = a.str("scheme", "stationary");
  const std::uint64_t seed = a.u64("seed", 0);
  const auto block_length = a.opt_u64("block_length");
  const auto p = a.opt_f64("p");
  const BootstrapScheme scheme = read_scheme(scheme_name, block_length, p);
  auto stream = rng::Stream::from_seed(seed);
  // The indices are widened to uint64 so they become a numpy integer array.
  return array(indices_to_u64(bootstrap::indices(scheme, n, stream))).release();
}

// Returns the stationary and circular optimal block lengths for y as a two-key dict.
PyObject* py_optimal_block_length(Args& a) {
  const auto lengths = bootstrap::optimal_block_length(a.vec1("y"));
  Dict d;
  d.put("stationary", lengths.stationary).put("circular", lengths.circular);
  return d.release();
}

}  // namespace

// Only n is required. Which of block_length and p is needed depends on scheme, as read_scheme
// enforces.
const Function bootstrap_indices{
    {"bootstrap_indices", {"n", "scheme", "seed", "block_length", "p"}, 1},
    "bootstrap_indices(n, scheme=\"stationary\", seed=0, block_length=None, p=None)\n--\n\n"
    "Bootstrap resampling indices.\n"
    "\n"
    "`scheme`: \"iid\", \"moving\" or \"circular\" (require `block_length`), or\n"
    "\"stationary\" (requires `p`, the restart probability; expected block\n"
    "length is 1/p). Same seed always yields the same indices.",
    &py_bootstrap_indices,
};

// Takes a single required argument, y.
const Function optimal_block_length{
    {"optimal_block_length", {"y"}, 1},
    "optimal_block_length(y)\n--\n\n"
    "Politis-White (2004) automatic block length with the Patton-Politis-White\n"
    "(2009) correction. Returns optimal lengths for the stationary and\n"
    "circular block bootstraps.",
    &py_optimal_block_length,
};

}  // namespace velkor::py
