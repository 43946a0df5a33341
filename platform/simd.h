// Wide instructions chosen at run time. The program is built for plain
// x86-64 (SSE2), so that it runs on every 64-bit PC; the few loops that gain
// from wider vectors are compiled again for AVX2 and for AVX-512BW, and the
// widest level the processor runs is chosen once, when first asked.
//
// A dispatched loop is written once, as an inline template over a bytes
// type (SimdBytes<level>), and instantiated inside a small function marked
// TV_SIMD_AVX2 or TV_SIMD_AVX512: those attributes compile the function and
// everything it calls inline (gnu::flatten) for that level. Keep such
// functions small: whatever they call is inlined into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tv {

// The instruction-set levels, from the plainest.
enum class Simd : int {
  kPlain = 0,   // SSE2 on x86-64; word-at-a-time arithmetic elsewhere
  kAvx2 = 1,    // AVX2, BMI1/2, POPCNT, LZCNT (x86-64-v3)
  kAvx512 = 2,  // kAvx2 and AVX-512 F/BW/VL
};

// Returns the widest level this processor runs, capped by the environment
// variable TARVOLIN_SIMD when it names a level ("plain", "avx2", "avx512";
// anything else is ignored). Decided on the first call; the tests run the
// whole suite under each cap. Cost: the first call reads the processor's
// features, later calls a load.
Simd ChosenSimd();

// Returns the name of `level` as TARVOLIN_SIMD takes it.
const char* SimdName(Simd level);

#if defined(__x86_64__)
#define TV_SIMD_AVX2 gnu::target("avx2,bmi,bmi2,popcnt,lzcnt"), gnu::flatten
#define TV_SIMD_AVX512 gnu::target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2,popcnt,lzcnt"), gnu::flatten
#endif

#if defined(__x86_64__)
namespace simd_detail {
template <class Kernel>
[[TV_SIMD_AVX2]] decltype(auto) RunAvx2(const Kernel& kernel) {
  return kernel.template operator()<Simd::kAvx2>();
}
template <class Kernel>
[[TV_SIMD_AVX512]] decltype(auto) RunAvx512(const Kernel& kernel) {
  return kernel.template operator()<Simd::kAvx512>();
}
}  // namespace simd_detail
#endif

// Returns kernel.template operator()<level>() at the level ChosenSimd()
// gives: a loop written once as a template over the level (a lambda
// `[&]<Simd kLevel>() {...}`) runs at each. A wide level's instantiation is
// compiled inside a function for that level's instructions, with all it
// calls inline (gnu::flatten), so nothing from a shared header is compiled
// for more than the program's own instructions elsewhere. Cost: a load and
// a jump, then the kernel's.
template <class Kernel>
decltype(auto) AtChosenSimd(const Kernel& kernel) {
#if defined(__x86_64__)
  switch (ChosenSimd()) {
    case Simd::kAvx512: return simd_detail::RunAvx512(kernel);
    case Simd::kAvx2: return simd_detail::RunAvx2(kernel);
    case Simd::kPlain: break;
  }
#endif
  return kernel.template operator()<Simd::kPlain>();
}

// Byte masks of 64 bytes for one level, bit k for p[k], k in 0..63
// (p[0..64) must be readable). Equal(p, c): p[k] == c. Alnum(p, &joins):
// returns the ASCII letters and digits and sets joins to the bytes above
// 127 and the apostrophes and hyphens (what the words rule must read a
// character at a time). Both cost a few instructions per 16 bytes.
template <Simd kLevel>
struct SimdBytes;

#if defined(__x86_64__)

template <>
struct SimdBytes<Simd::kPlain> {
  static uint64_t Equal(const char* p, char c) {
    const __m128i k = _mm_set1_epi8(c);
    uint64_t mask = 0;
    for (int q = 0; q < 4; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
      mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, k)))) << (16 * q);
    }
    return mask;
  }
  static uint64_t Alnum(const char* p, uint64_t* joins) {
    // Letters and digits by signed compares: x + (128 - lo) is below
    // -128 + (hi - lo + 1) exactly where lo <= x <= hi.
    const __m128i case_bit = _mm_set1_epi8(0x20), to_a = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
    const __m128i to_0 = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m128i letters = _mm_set1_epi8(-128 + 26), digits = _mm_set1_epi8(-128 + 10);
    const __m128i apostrophe = _mm_set1_epi8('\''), hyphen = _mm_set1_epi8('-');
    uint64_t alnum = 0, join = 0;
    for (int q = 0; q < 4; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
      const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, case_bit), to_a), letters);
      const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, to_0), digits);
      const __m128i joiner = _mm_or_si128(_mm_cmpeq_epi8(v, apostrophe), _mm_cmpeq_epi8(v, hyphen));
      alnum |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(letter, digit)))) << (16 * q);
      join |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(v, joiner)))) << (16 * q);
    }
    *joins = join;
    return alnum;
  }
};

template <>
struct SimdBytes<Simd::kAvx2> {
  [[gnu::target("avx2")]] static uint64_t Equal(const char* p, char c) {
    const __m256i k = _mm256_set1_epi8(c);
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, k))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, k)))) << 32;
  }
  [[gnu::target("avx2")]] static uint64_t Alnum(const char* p, uint64_t* joins) {
    const __m256i case_bit = _mm256_set1_epi8(0x20), to_a = _mm256_set1_epi8(static_cast<char>(0x80 - 'a'));
    const __m256i to_0 = _mm256_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m256i letters = _mm256_set1_epi8(-128 + 26), digits = _mm256_set1_epi8(-128 + 10);
    const __m256i apostrophe = _mm256_set1_epi8('\''), hyphen = _mm256_set1_epi8('-');
    uint64_t alnum = 0, join = 0;
    for (int q = 0; q < 2; ++q) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * q));
      const __m256i letter = _mm256_cmpgt_epi8(letters, _mm256_add_epi8(_mm256_or_si256(v, case_bit), to_a));
      const __m256i digit = _mm256_cmpgt_epi8(digits, _mm256_add_epi8(v, to_0));
      const __m256i joiner = _mm256_or_si256(_mm256_cmpeq_epi8(v, apostrophe), _mm256_cmpeq_epi8(v, hyphen));
      alnum |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(letter, digit)))) << (32 * q);
      join |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(v, joiner)))) << (32 * q);
    }
    *joins = join;
    return alnum;
  }
};

template <>
struct SimdBytes<Simd::kAvx512> {
  [[gnu::target("avx512f,avx512bw")]] static uint64_t Equal(const char* p, char c) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(c));
  }
  [[gnu::target("avx512f,avx512bw")]] static uint64_t Alnum(const char* p, uint64_t* joins) {
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i lower = _mm512_or_si512(v, _mm512_set1_epi8(0x20));
    *joins = _mm512_movepi8_mask(v) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\'')) |
             _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('-'));
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(lower, _mm512_set1_epi8('a')), _mm512_set1_epi8(26)) |
           _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
  }
};

#else

template <>
struct SimdBytes<Simd::kPlain> {
  static uint64_t Equal(const char* p, char c) {
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) mask |= static_cast<uint64_t>(p[k] == c) << k;
    return mask;
  }
  static uint64_t Alnum(const char* p, uint64_t* joins) {
    uint64_t alnum = 0, join = 0;
    for (int k = 0; k < 64; ++k) {
      const unsigned char c = static_cast<unsigned char>(p[k]);
      const unsigned char lower = c | 0x20;
      alnum |= static_cast<uint64_t>((lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9')) << k;
      join |= static_cast<uint64_t>(c >= 0x80 || c == '\'' || c == '-') << k;
    }
    *joins = join;
    return alnum;
  }
};

#endif

}  // namespace tv
