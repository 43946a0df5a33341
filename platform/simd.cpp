/*
 * Settles the instruction level in steps: the processor's features give the upper bound, the
 * environment variable may lower it, and a function-local static keeps the answer, so changing the
 * variable after the first call has no effect.
 */
#include "platform/simd.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tv {
namespace {

Simd Supported() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  if (!avx2) return Simd::kPlain;
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl");
  return avx512 ? Simd::kAvx512 : Simd::kAvx2;
#else
  return Simd::kPlain;
#endif
}

Simd Choose() {
  Simd level = Supported();
  if (const char* cap = std::getenv("TARVOLIN_SIMD")) {
    for (const Simd named : {Simd::kPlain, Simd::kAvx2, Simd::kAvx512}) {
      // The `named < level` test means a cap never raises the level: "avx512" on a processor
      // limited to AVX2 leaves kAvx2.
      if (std::strcmp(cap, SimdName(named)) == 0 && named < level) level = named;
    }
  }
  return level;
}

}  // namespace

Simd ChosenSimd() {
  static const Simd chosen = Choose();
  return chosen;
}

const char* SimdName(Simd level) {
  switch (level) {
    case Simd::kAvx2: return "avx2";
    case Simd::kAvx512: return "avx512";
    case Simd::kPlain: break;
  }
  return "plain";
}

}  // namespace tv
