#include "order/internal/widestops.h"

#include <array>
#include <cstring>

namespace tv::detail {

#if defined(__x86_64__)
namespace {

// For each mask of 8 bits: the indexes of its set bits, ascending, a byte
// each from the lowest.
constexpr std::array<uint64_t, 256> MakeAscending() {
  std::array<uint64_t, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    int n = 0;
    for (unsigned b = 0; b < 8; ++b) {
      if (m >> b & 1) t[m] |= uint64_t{b} << (8 * n++);
    }
  }
  return t;
}
constexpr std::array<uint64_t, 256> kAscending = MakeAscending();

// Each byte with its 8 bits reversed.
constexpr std::array<uint8_t, 256> MakeReversed() {
  std::array<uint8_t, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    for (unsigned b = 0; b < 8; ++b) t[m] |= static_cast<uint8_t>((m >> b & 1) << (7 - b));
  }
  return t;
}
constexpr std::array<uint8_t, 256> kReversed = MakeReversed();

// Appends k + the index of each set bit of `stops` at off[*n], 8 bytes at
// once.
inline void Append(uint8_t* off, int* n, unsigned stops, std::ptrdiff_t k) {
  const uint64_t at = kAscending[stops] + static_cast<uint64_t>(k) * 0x0101010101010101ull;
  std::memcpy(off + *n, &at, 8);
  *n += __builtin_popcount(stops);
}

// The items from offset k to len, one at a time.
inline void AppendRest(const char* items, std::ptrdiff_t base, std::ptrdiff_t k, std::ptrdiff_t len, uint32_t pivot,
                       bool left, uint8_t* off, int* n) {
  for (; k < len; ++k) {
    uint32_t key;
    std::memcpy(&key, items + 8 * (left ? base + k : base - k), 4);
    off[*n] = static_cast<uint8_t>(k);
    *n += left ? !(key < pivot) : !(pivot < key);
  }
}

// Steps of 8 items: lane pair i holds item i of the step, its key in the
// even lane; from the right, item i of the step is offset k + 7 - i.
[[gnu::target("avx512f,avx512bw,avx512vl,bmi2,popcnt")]] int StopsAvx512(const char* items, std::ptrdiff_t base,
                                                                          std::ptrdiff_t len, uint32_t pivot,
                                                                          bool left, uint8_t* off) {
  const __m512i p = _mm512_set1_epi32(static_cast<int>(pivot));
  int n = 0;
  std::ptrdiff_t k = 0;
  for (; k + 8 <= len; k += 8) {
    const __m512i v = _mm512_loadu_si512(items + 8 * (left ? base + k : base - k - 7));
    const unsigned hit = left ? _mm512_mask_cmp_epu32_mask(0x5555, v, p, _MM_CMPINT_NLT)
                              : _mm512_mask_cmp_epu32_mask(0x5555, v, p, _MM_CMPINT_LE);
    const unsigned stops = _pext_u32(hit, 0x5555);
    Append(off, &n, left ? stops : kReversed[stops], k);
  }
  AppendRest(items, base, k, len, pivot, left, off, &n);
  return n;
}

}  // namespace

int WideStops(const char* items, std::ptrdiff_t base, std::ptrdiff_t len, uint32_t pivot, bool left, uint8_t* off) {
  return StopsAvx512(items, base, len, pivot, left, off);
}
#else
int WideStops(const char*, std::ptrdiff_t, std::ptrdiff_t, uint32_t, bool, uint8_t*) { return 0; }
#endif

}  // namespace tv::detail
