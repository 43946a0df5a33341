// The fast sort (interned ranks, integer comparisons, sub-ranges on other
// threads) against the transcription of the sort's steps with a byte-by-byte
// comparison: the identical permutation, companion included. Then the same
// bytes as integer keys straight into QuickSortNoCase, on both item sizes, in
// shapes that reach its block partition, its ranges of one key and its
// workers: few distinct keys, long runs of one key, sorted and reversed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "order/nocase.h"
#include "order/quicksort.h"
#include "reference.h"

namespace {

struct Item12 {
  uint32_t key, phrase, offset;
  bool operator==(const Item12&) const = default;
};

struct Item8 {
  uint32_t key, index;
  bool operator==(const Item8&) const = default;
};

template <class T>
void CheckKeys(const std::vector<uint32_t>& keys, size_t parallel_min) {
  std::vector<T> fast(keys.size());
  for (size_t x = 0; x < keys.size(); ++x) {
    const uint32_t v = static_cast<uint32_t>(x);
    if constexpr (sizeof(T) == 12) fast[x] = T{keys[x], v, ~v};
    else fast[x] = T{keys[x], v};
  }
  std::vector<T> slow = fast, part = fast;
  tv::QuickSortNoCase(fast.data(), fast.size(), parallel_min);
  tv::reference::QuickSortKeys(slow.data(), 0, static_cast<int64_t>(slow.size()) - 1);
  if (fast != slow) std::abort();
  // Only the keys that are multiples of `every` wanted: theirs end as in the
  // whole sort, the others in the rest of the places.
  const uint32_t every = static_cast<uint32_t>(keys.size() % 7 + 2);
  const auto wanted = [every](uint32_t lo, uint32_t hi) { return hi / every > lo / every || lo % every == 0; };
  tv::QuickSortNoCase(part.data(), part.size(), parallel_min, wanted);
  for (size_t x = 0; x < part.size(); ++x) {
    const bool wanted_key = slow[x].key % every == 0;
    if (wanted_key ? !(part[x] == slow[x]) : part[x].key % every == 0) std::abort();
  }
  // Each element once: its second member is its first place.
  std::vector<bool> met(part.size(), false);
  for (const T& item : part) {
    uint32_t from;
    if constexpr (sizeof(T) == 12) from = item.phrase;
    else from = item.index;
    if (from >= met.size() || met[from] || item.key != keys[from]) std::abort();
    met[from] = true;
  }
}

void CheckKeys(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const size_t parallel_min = in.ConsumeIntegralInRange<size_t>(2, 1024);
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, 3000);
  const uint32_t distinct = in.ConsumeIntegralInRange<uint32_t>(1, 600);
  const size_t run = in.ConsumeIntegralInRange<size_t>(1, 700);
  const int shape = in.ConsumeIntegralInRange<int>(0, 4);
  std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  if (bytes.empty()) bytes.push_back(0);
  std::vector<uint32_t> keys(n);
  for (size_t x = 0; x < n; ++x) {
    const uint32_t b = bytes[x % bytes.size()];
    const uint32_t step = static_cast<uint32_t>(x * distinct / n);
    switch (shape) {
      case 0: keys[x] = b % distinct; break;                                 // the bytes
      case 1: keys[x] = step + b % 3; break;                                  // sorted, nudged
      case 2: keys[x] = distinct - step + b % 3; break;                       // reversed, nudged
      case 3: keys[x] = bytes[(x / run) % bytes.size()] % distinct; break;    // runs of one key
      default: keys[x] = static_cast<uint32_t>(x / run % distinct); break;  // sorted runs
    }
  }
  CheckKeys<Item12>(keys, parallel_min);
  CheckKeys<Item8>(keys, parallel_min);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const size_t parallel_min = in.ConsumeIntegralInRange<size_t>(2, 64);
  std::vector<std::string> strings;
  while (in.remaining_bytes() > 0 && strings.size() < 4096) {
    strings.push_back(in.ConsumeRandomLengthString(24));
  }
  std::vector<std::string_view> fast(strings.begin(), strings.end());
  std::vector<int32_t> fast_companion(strings.size());
  for (size_t i = 0; i < strings.size(); ++i) fast_companion[i] = static_cast<int32_t>(i + 1);
  tv::SortNoCase(fast, &fast_companion, parallel_min);

  std::vector<std::string> slow(1);
  slow.insert(slow.end(), strings.begin(), strings.end());
  std::vector<int32_t> slow_companion(slow.size());
  for (size_t i = 0; i < slow.size(); ++i) slow_companion[i] = static_cast<int32_t>(i);
  tv::reference::QuickSort(slow, 1, static_cast<int>(strings.size()), &slow_companion);

  for (size_t i = 0; i < strings.size(); ++i) {
    if (fast_companion[i] != slow_companion[i + 1] || fast[i] != slow[i + 1]) std::abort();
  }
  CheckKeys(data, size);
  return 0;
}
