#include "velkor_bootstrap/schemes.hpp"

#include <bit>
#include <cstdint>
#include <new>

#include "velkor_bootstrap/error.hpp"

namespace velkor::bootstrap {
namespace {

// Uniform integer in 0 .. m-1 by masked rejection: keep the draw's low bits
// under the smallest all-ones mask covering m-1, draw again when the result
// is m or more. m = 1 draws nothing.
class UniformBelow {
 public:
  explicit UniformBelow(std::uint64_t m) : m_(m), mask_(m > 1 ? ~std::uint64_t{0} >> std::countl_zero(m - 1) : 0) {}
  std::size_t operator()(rng::Stream& s) const noexcept {
    if (m_ <= 1) return 0;
    for (;;) {
      const std::uint64_t v = s.next_u64() & mask_;
      if (v < m_) return static_cast<std::size_t>(v);
    }
  }

 private:
  std::uint64_t m_;
  std::uint64_t mask_;
};

void check_block_length(std::size_t b, std::size_t n) {
  if (b < 1 || b > n) throw BootstrapError::invalid_block_length(b, n);
}

std::vector<std::size_t> allocate(std::size_t n) {
  std::vector<std::size_t> out;
  if (n > out.max_size()) throw std::bad_alloc();
  out.resize(n);
  return out;
}

// Blocks of length b from starts drawn by `start`, the last one cut to fit;
// an index at n wraps to 0 (only circular starts can reach it).
void fill_blocks(std::vector<std::size_t>& out, std::size_t b, const UniformBelow& start, rng::Stream& stream) {
  const std::size_t n = out.size();
  std::size_t pos = 0;
  while (pos < n) {
    std::size_t idx = start(stream);
    const std::size_t len = std::min(b, n - pos);
    for (std::size_t j = 0; j < len; ++j) {
      out[pos++] = idx;
      if (++idx == n) idx = 0;
    }
  }
}

std::vector<std::size_t> draw_indices(const BootstrapScheme& scheme, std::size_t n, rng::Stream& stream) {
  if (n == 0) throw BootstrapError::empty_sample();
  switch (scheme.kind) {
    case BootstrapScheme::Kind::Iid: {
      auto out = allocate(n);
      const UniformBelow draw(n);
      for (auto& i : out) i = draw(stream);
      return out;
    }
    case BootstrapScheme::Kind::Moving: {
      // Starts in 0 .. n-b, so blocks never run past the end.
      check_block_length(scheme.block_length, n);
      auto out = allocate(n);
      fill_blocks(out, scheme.block_length, UniformBelow(n - scheme.block_length + 1), stream);
      return out;
    }
    case BootstrapScheme::Kind::Circular: {
      check_block_length(scheme.block_length, n);
      auto out = allocate(n);
      fill_blocks(out, scheme.block_length, UniformBelow(n), stream);
      return out;
    }
    case BootstrapScheme::Kind::Stationary: {
      // Politis and Romano (1994): each position after the first starts a new
      // block with probability p, so block lengths are geometric with mean 1/p.
      const double p = scheme.p;
      if (!(p > 0.0 && p <= 1.0)) throw BootstrapError::invalid_restart_probability(p);
      auto out = allocate(n);
      const UniformBelow draw(n);
      std::size_t idx = draw(stream);
      out[0] = idx;
      for (std::size_t t = 1; t < n; ++t) {
        if (stream.next_f64() < p) {
          idx = draw(stream);
        } else if (++idx == n) {
          idx = 0;
        }
        out[t] = idx;
      }
      return out;
    }
  }
  throw InternalError("unhandled bootstrap scheme");
}

}  // namespace

const char* to_string(BootstrapScheme::Kind kind) noexcept {
  switch (kind) {
    case BootstrapScheme::Kind::Iid: return "iid";
    case BootstrapScheme::Kind::Moving: return "moving";
    case BootstrapScheme::Kind::Circular: return "circular";
    case BootstrapScheme::Kind::Stationary: return "stationary";
  }
  return "";
}

std::optional<BootstrapScheme::Kind> scheme_from_string(std::string_view s) noexcept {
  for (auto k : {BootstrapScheme::Kind::Iid, BootstrapScheme::Kind::Moving, BootstrapScheme::Kind::Circular,
                 BootstrapScheme::Kind::Stationary})
    if (s == to_string(k)) return k;
  return std::nullopt;
}

std::vector<std::size_t> indices(const BootstrapScheme& scheme, std::size_t n, rng::Stream& stream) {
  // Drawing from a local copy keeps the generator state in registers rather
  // than in memory the index writes could alias.
  rng::Stream local = stream;
  auto out = draw_indices(scheme, n, local);
  stream = local;
  return out;
}

}  // namespace velkor::bootstrap
