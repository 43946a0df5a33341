// The phrases of a load cut into one chunk a thread, or into blocks the
// threads take in turn, for the two splits (SplitWords, SplitTokens). For
// the engine's own files only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// Blocks of phrases that the threads of a split take as they come free, so
// that a thread on a slower core does less of the work: kSplitBlocks of
// them when the phrases are split on two threads, else one.
constexpr int kSplitBlocks = 64;
struct PhraseBlocks {
  int count = 1;
  std::vector<int> first;  // block b holds phrases [first[b], first[b + 1])
};

// Returns the loaded phrases of `store` in blocks of about equal phrase
// counts, for the threads of `chunks`. Cost: O(blocks).
inline PhraseBlocks BlockPhrases(const TPhraseStore& store, const PhraseChunks& chunks) {
  PhraseBlocks blocks;
  blocks.count = chunks.count == 1 ? 1 : kSplitBlocks;
  const int64_t phrases = store.LoadedCount();
  blocks.first.resize(static_cast<size_t>(blocks.count) + 1);
  for (int b = 0; b <= blocks.count; ++b) blocks.first[b] = 1 + static_cast<int>(phrases * b / blocks.count);
  return blocks;
}

// The blocks of a split not yet taken, shared by its threads.
class BlockQueue {
 public:
  explicit BlockQueue(int blocks) : blocks_(blocks) {}
  // Sets *b to the next block not yet taken; false when none is left.
  // Thread-safe; one atomic step.
  bool Take(int* b) {
    *b = next_.fetch_add(1, std::memory_order_relaxed);
    return *b < blocks_;
  }

 private:
  std::atomic<int> next_{0};
  const int blocks_;
};

// Calls fn(t, b) for every block b < blocks, once each, on `threads`
// threads that each take the next block as they come free (t is the
// thread). Rethrows as RunOnThreads.
template <class Fn>
void ForEachBlock(int threads, int blocks, const Fn& fn) {
  BlockQueue queue(blocks);
  RunOnThreads(threads, [&](int t) {
    for (int b; queue.Take(&b);) fn(t, b);
  });
}

}  // namespace tv
