// Choice between a portable loop and an AVX2 + FMA kernel compiled next to it
// with __attribute__((target("avx2,fma"))).
//
//   #if VELKOR_X86_DISPATCH
//   [[gnu::target("avx2,fma")]] void kernel_avx2(...);
//   #endif
//   ...
//   if (velkor::cpu_has_avx2_fma()) kernel_avx2(...); else kernel_generic(...);
//
// A build whose target already has both (-march=native on such a machine)
// answers at compile time; a portable build asks the processor once.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELKOR_X86_DISPATCH 1
#else
#define VELKOR_X86_DISPATCH 0
#endif

namespace velkor {

inline bool cpu_has_avx2_fma() noexcept {
#if defined(__AVX2__) && defined(__FMA__)
  return true;
#elif VELKOR_X86_DISPATCH
  static const bool ok = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return ok;
#else
  return false;
#endif
}

}  // namespace velkor
