// The fast sort (interned ranks, integer comparisons, sub-ranges on other
// threads) against the transcription of the sort's steps with a byte-by-byte
// comparison: the identical permutation, companion included.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "order/nocase.h"
#include "reference.h"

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
  return 0;
}
