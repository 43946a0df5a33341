// The phrases of a load cut into one chunk a thread, for the two splits
// (SplitWords, SplitTokens). For the engine's own files only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/store.h"
#include "platform/parallel.h"

namespace tv {

// Below this many bytes of phrases a split stays on one thread.
constexpr size_t kParallelSplitBytes = size_t{4} << 20;

// One or two runs of phrases of about equal bytes.
struct PhraseChunks {
  int count = 1;             // 1, or 2 for a big list on a machine of two cores or more
  int first[3] = {1, 1, 1};  // chunk c holds phrases [first[c], first[c + 1])
  size_t bytes[2] = {0, 0};  // the bytes of the phrases of chunk c
  bool too_long = false;     // a phrase of more than UINT32_MAX bytes
};

// Returns the loaded phrases of `store` in chunks. Cost: O(phrases).
inline PhraseChunks ChunkPhrases(const TPhraseStore& store) {
  PhraseChunks chunks;
  const int phrases = store.LoadedCount();
  size_t bytes = 0;
  for (int k = 1; k <= phrases; ++k) {
    const size_t n = store.Phrase(k).size();
    chunks.too_long = chunks.too_long || n > UINT32_MAX;
    bytes += n;
  }
  chunks.count = WorkThreads(bytes, kParallelSplitBytes, 2);
  chunks.first[chunks.count] = phrases + 1;
  chunks.bytes[0] = bytes;
  if (chunks.count == 2) {
    size_t seen = 0;
    int k = 1;
    while (k <= phrases && seen < bytes / 2) seen += store.Phrase(k++).size();
    chunks.first[1] = k;
    chunks.bytes[0] = seen;
    chunks.bytes[1] = bytes - seen;
  }
  return chunks;
}

}  // namespace tv
