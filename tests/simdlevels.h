// The instruction-set levels a test checks a kernel at.
#pragma once

#include "platform/simd.h"

namespace tv::test {

// Calls check.template operator()<level>() for each level this processor
// runs (within TARVOLIN_SIMD's cap), the plainest first: a lambda
// `[&]<Simd kLevel>() {...}`.
template <class Check>
void AtEveryLevel(const Check& check) {
  check.template operator()<Simd::kPlain>();
#if defined(__x86_64__)
  if (ChosenSimd() >= Simd::kAvx2) check.template operator()<Simd::kAvx2>();
  if (ChosenSimd() >= Simd::kAvx512) check.template operator()<Simd::kAvx512>();
#endif
}

}  // namespace tv::test
