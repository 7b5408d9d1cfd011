// Python functions of velkor_rng.
#include "functions.hpp"
#include "results.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::py {
namespace {

// Reads seed and n, fills a fresh Vector of n doubles from a Philox stream built from the seed,
// and returns it to Python as an array. Because the stream is created inside each call, equal
// arguments start from the same stream position every time.
PyObject* py_philox_uniforms(Args& a) {
  const std::uint64_t seed = a.u64("seed");
  const std::uint64_t n = a.u64("n");
  // Caps n so that n * sizeof(double) bytes fits in a Py_ssize_t. A larger request raises
  // std::bad_alloc before any stream or buffer is created.
  if (n > static_cast<std::uint64_t>(PY_SSIZE_T_MAX) / sizeof(double)) throw std::bad_alloc();
  auto stream = rng::Stream::from_seed(seed);
  Vector out(static_cast<Index>(n));
  stream.fill_f64(out.data(), static_cast<std::size_t>(n));
  return array(std::move(out)).release();
}

}  // namespace

// The trailing 2 equals the number of parameters that the function reads without a default, here
// both seed and n.
const Function philox_uniforms{
    {"philox_uniforms", {"seed", "n"}, 2},
    "philox_uniforms(seed, n)\n--\n\n"
    "Uniform draws from the velkor Philox stream.\n"
    "\n"
    "Bit-identical to `np.random.Generator(np.random.Philox(seed)).random(n)`.",
    &py_philox_uniforms,
};

}  // namespace velkor::py
