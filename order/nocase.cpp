#include "order/nocase.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/parallel.h"
#include "platform/wordbytes.h"

namespace tv {

// The folded form of a string up to its first byte 0.
struct FoldedString {
  uint64_t head = 0;    // bytes 0 to 7, folded, zero-padded
  uint64_t second = 0;  // bytes 8 to 15, the same way
  uint64_t hash = 0;
  uint32_t len = 0;     // bytes before the first 0
};

namespace {

constexpr uint64_t kHashSeed = 0x243F6A8885A308D3ull;

// kPadded: the caller guarantees that 8 bytes past the end may be read.
template <bool kPadded>
inline FoldedString FoldAndHash(std::string_view s) {
  FoldedString f;
  uint64_t h = kHashSeed;
  size_t pos = 0;
  for (;;) {
    const size_t n = std::min<size_t>(8, s.size() - pos);
    uint64_t block;
    if (kPadded) {
      block = KeepLowBytes(LoadWord(s.data() + pos), n);
    } else {
      block = LoadWordPartial(s.data() + pos, n);
    }
    // Bytes past the string count as 0, so a short block ends at its first
    // zero byte just as a byte 0 inside the string does.
    const unsigned zero = FirstZeroByte(block);
    block = KeepLowBytes(block, zero);
    block = FoldBlock(block);
    if (pos == 0) f.head = block;
    if (pos == 8) f.second = block;
    h = HashMix(h, block);
    if (zero < 8 || n < 8) {
      f.len = static_cast<uint32_t>(pos + std::min<size_t>(zero, n));
      break;
    }
    pos += 8;
    if (pos == s.size()) {
      f.len = static_cast<uint32_t>(pos);
      h = HashMix(h, 0);
      break;
    }
  }
  f.hash = h ^ f.len;
  return f;
}

inline uint64_t ByteSwap(uint64_t v) { return __builtin_bswap64(v); }

}  // namespace

int NoCaseCompare(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i <= n; ++i) {
    const unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    if (ca != cb) {
      const int d = AsciiUpper(ca) - AsciiUpper(cb);
      if (d != 0) return d;
    } else if (ca == 0) {
      return 0;
    }
  }
  return 0;
}

NoCaseInterner::NoCaseInterner() = default;

void NoCaseInterner::Reserve(size_t n) {
  table_.Reserve(n);
  table_.key().reps.reserve(n);
}

struct NoCaseInterner::Key::Probe {
  std::string_view s;
  const FoldedString& f;
};

inline uint64_t NoCaseInterner::Key::Hash(const Probe& p) const { return static_cast<uint32_t>(p.f.hash); }

inline uint64_t NoCaseInterner::Key::Hash(const Slot& s) const {
  // The blocks FoldAndHash mixes, rebuilt from the slot where it holds them.
  if (s.len >= 16) return static_cast<uint32_t>(FoldAndHash<false>(reps.at(s.id)).hash);  // on growth only
  uint64_t h = HashMix(kHashSeed, s.head);
  if (s.len >= 8) h = HashMix(h, s.second);
  return static_cast<uint32_t>(h ^ s.len);
}

inline bool NoCaseInterner::Key::Equal(const Slot& slot, const Probe& p) const {
  // The slot holds the first 16 bytes; longer strings compare the rest.
  return slot.head == p.f.head && slot.second == p.f.second && slot.len == p.f.len &&
         (p.f.len <= 16 || FoldedEqual(reps[slot.id].data() + 16, p.s.data() + 16, p.f.len - 16));
}

inline NoCaseInterner::Key::Slot NoCaseInterner::Key::Make(const Probe& p, uint32_t id) const {
  return Slot{p.f.head, p.f.second, id, p.f.len};
}

inline uint32_t NoCaseInterner::Find(std::string_view s, const FoldedString& f) {
  bool added = false;
  const uint32_t id = table_.Find(Key::Probe{s, f}, &added);
  if (added) table_.key().reps.push_back(s);
  return id;
}

void NoCaseInterner::InternPaddedBatch(const std::string_view* s, size_t n, uint32_t* ids) {
  constexpr size_t kBatch = 16;
  FoldedString f[kBatch];
  for (size_t base = 0; base < n; base += kBatch) {
    const size_t m = std::min(kBatch, n - base);
    // Hash the whole batch and ask for its slots first, so that the cache
    // misses of the lookups overlap.
    for (size_t k = 0; k < m; ++k) {
      f[k] = FoldAndHash<true>(s[base + k]);
      table_.Prefetch(static_cast<uint32_t>(f[k].hash));
    }
    for (size_t k = 0; k < m; ++k) ids[base + k] = Find(s[base + k], f[k]);
  }
}

uint32_t NoCaseInterner::Intern(std::string_view s) { return Find(s, FoldAndHash<false>(s)); }

namespace {

// Loads 8 bytes of s from `pos` on, zero past its end; `kPadded`: s may be
// read 8 bytes past its end.
template <bool kPadded>
inline uint64_t WordAt(std::string_view s, size_t pos) {
  const size_t n = pos < s.size() ? std::min<size_t>(8, s.size() - pos) : 0;
  if (!kPadded) return LoadWordPartial(s.data() + pos, n);
  return n == 0 ? 0 : KeepLowBytes(LoadWord(s.data() + pos), n);
}

// The folded block of s at `pos`, cut at the first byte 0 (or the end),
// big-endian so that integer order is byte order; `ended` tells whether the
// string ends inside it.
template <bool kPadded>
inline uint64_t OrderKeyAt(std::string_view s, size_t pos, bool* ended) {
  uint64_t block = WordAt<kPadded>(s, pos);
  const unsigned zero = FirstZeroByte(block);
  block = KeepLowBytes(block, zero);
  *ended = zero < 8;
  return ByteSwap(FoldBlock(block));
}

// NoCaseCompare of a and b from byte `pos` on, a block at a time.
template <bool kPadded>
int CompareFrom(std::string_view a, std::string_view b, size_t pos) {
  for (;; pos += 8) {
    bool a_ended, b_ended;
    const uint64_t x = OrderKeyAt<kPadded>(a, pos, &a_ended);
    const uint64_t y = OrderKeyAt<kPadded>(b, pos, &b_ended);
    if (x != y) return x < y ? -1 : 1;
    if (a_ended) return 0;  // equal blocks: both end here
  }
}

// A string to rank: 16 of its folded bytes, from the offset its bucket
// has reached, as integers in byte order.
struct RankEntry {
  uint64_t head;
  uint64_t second;  // 0 when the string ends in the first 8 bytes
  uint32_t index;
  uint8_t longer;   // the string goes on past the 16 bytes (before a byte 0)
  uint8_t tie;      // once sorted: equal to the entry before it
  uint8_t empty;    // the empty string's class (empty, or a byte 0 first)
};

// Sets e's keys to the 16 folded bytes of s from `offset` on.
template <bool kPadded>
inline void LoadKeys(std::string_view s, size_t offset, RankEntry* e) {
  bool ended;
  e->head = OrderKeyAt<kPadded>(s, offset, &ended);
  bool second_ended = true;
  e->second = ended ? 0 : OrderKeyAt<kPadded>(s, offset + 8, &second_ended);
  e->longer = !second_ended;
}

// Below this many entries a bucket is sorted by comparisons.
constexpr size_t kRadixMin = 64;

// Byte `level` (0 to 15) of the entry's 16 folded bytes.
inline unsigned HeadByte(const RankEntry& e, int level) {
  const uint64_t half = level < 8 ? e.head : e.second;
  return static_cast<unsigned>(half >> (56 - 8 * (level & 7))) & 255;
}

// Moves e[0..n) into 256 buckets by their byte `level`, in place
// (the cycles of an American flag sort); start[b] is where bucket b begins,
// start[256] == n.
inline void Distribute(RankEntry* e, size_t n, int level, size_t start[257]) {
  size_t count[256] = {};
  for (size_t i = 0; i < n; ++i) ++count[HeadByte(e[i], level)];
  start[0] = 0;
  for (int b = 0; b < 256; ++b) start[b + 1] = start[b] + count[b];
  size_t next[256];
  std::copy(start, start + 256, next);
  for (unsigned b = 0; b < 256; ++b) {
    while (next[b] < start[b + 1]) {
      RankEntry x = e[next[b]];
      for (unsigned d = HeadByte(x, level); d != b; d = HeadByte(x, level)) std::swap(x, e[next[d]++]);
      e[next[b]++] = x;
    }
  }
}

// Sorts the entries of strings `a` and marks their ties.
template <bool kPadded>
class RankSort {
 public:
  explicit RankSort(std::span<const std::string_view> a) : a_(a) {}

  // Sorts e[0..n), which agree on the bytes before offset + level and hold
  // their keys from `offset` on, and sets `tie` where an entry equals the
  // one before it (e[0]'s is left clear). Cost: a pass per byte level while
  // buckets are big, then O(m log m) comparisons in each bucket of m; a
  // bucket whose 16 bytes all agree takes the next 16 of each string.
  void Sort(RankEntry* e, size_t n, int level, size_t offset) const {
    if (level == 16) {
      // Equal so far. Those that end here are all equal; the others go on
      // by their next 16 bytes, read once each rather than at every
      // comparison.
      if (!e[0].longer) {
        for (size_t i = 1; i < n; ++i) e[i].tie = 1;
        return;
      }
      for (size_t i = 0; i < n; ++i) LoadKeys<kPadded>(a_[e[i].index], offset + 16, &e[i]);
      Sort(e, n, 0, offset + 16);
      return;
    }
    if (n < kRadixMin) {
      const auto less = [this, offset](const RankEntry& x, const RankEntry& y) { return Less(x, y, offset); };
      std::sort(e, e + n, less);
      for (size_t i = 1; i < n; ++i) e[i].tie = !less(e[i - 1], e[i]);
      return;
    }
    size_t start[257];
    Distribute(e, n, level, start);
    for (int b = 0; b < 256; ++b) {
      if (start[b + 1] - start[b] > 1) Sort(e + start[b], start[b + 1] - start[b], level + 1, offset);
    }
  }

  // Sort on two threads: the buckets of the first byte (those of the
  // second for a big one) go to whichever thread is free.
  void SortParallel(RankEntry* e, size_t n) const {
    struct Task {
      size_t from, to;
      int level;
    };
    std::vector<Task> tasks;
    size_t start[257];
    Distribute(e, n, 0, start);
    for (int b = 0; b < 256; ++b) {
      if (start[b + 1] - start[b] <= n / 8) {
        tasks.push_back({start[b], start[b + 1], 1});
        continue;
      }
      size_t inner[257];
      Distribute(e + start[b], start[b + 1] - start[b], 1, inner);
      for (int c = 0; c < 256; ++c) tasks.push_back({start[b] + inner[c], start[b] + inner[c + 1], 2});
    }
    // Biggest first, so that the threads end together.
    std::sort(tasks.begin(), tasks.end(),
              [](const Task& x, const Task& y) { return x.to - x.from > y.to - y.from; });
    std::atomic<size_t> taken{0};
    RunOnThreads(2, [&](int) {
      for (size_t t; (t = taken.fetch_add(1)) < tasks.size();) {
        if (tasks[t].to - tasks[t].from > 1) Sort(e + tasks[t].from, tasks[t].to - tasks[t].from, tasks[t].level, 0);
      }
    });
  }

 private:
  // x before y, both with their keys from `offset` on.
  bool Less(const RankEntry& x, const RankEntry& y, size_t offset) const {
    if (x.head != y.head) return x.head < y.head;
    if (x.second != y.second) return x.second < y.second;
    return x.longer && CompareFrom<kPadded>(a_[x.index], a_[y.index], offset + 16) < 0;
  }

  std::span<const std::string_view> a_;
};

template <bool kPadded>
BigVector<uint32_t> Rank(std::span<const std::string_view> a) {
  // Sort the strings by their folded bytes, 16 at a time, then number the
  // runs of equal strings.
  BigVector<RankEntry> order(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    RankEntry& e = order[i];
    LoadKeys<kPadded>(a[i], 0, &e);
    e.index = static_cast<uint32_t>(i);
    e.tie = 0;
    e.empty = e.head == 0;
  }
  const RankSort<kPadded> sort(a);
  if (WorkThreads(order.size(), kParallelSortMin, 2) > 1) {
    sort.SortParallel(order.data(), order.size());
  } else if (!order.empty()) {
    sort.Sort(order.data(), order.size(), 0, 0);
  }
  BigVector<uint32_t> rank(a.size());
  uint32_t next = 0;
  for (const RankEntry& e : order) {
    if (!e.empty && !e.tie) ++next;
    rank[e.index] = e.empty ? 0 : next;
  }
  return rank;
}

}  // namespace

BigVector<uint32_t> RankNoCase(std::span<const std::string_view> a) { return Rank<false>(a); }

BigVector<uint32_t> RankNoCase(PaddedViews a) { return Rank<true>(a.views); }

namespace {

BigVector<RankedIndex> Sorted(BigVector<uint32_t> rank, size_t parallel_min) {
  BigVector<RankedIndex> items(rank.size());
  for (size_t i = 0; i < rank.size(); ++i) items[i] = RankedIndex{rank[i], static_cast<uint32_t>(i)};
  Release(rank);  // freed before the sort's peak
  QuickSortNoCase(items.data(), items.size(), parallel_min);
  return items;
}

}  // namespace

BigVector<RankedIndex> SortedIndexes(std::span<const std::string_view> a, size_t parallel_min) {
  return Sorted(RankNoCase(a), parallel_min);
}

BigVector<RankedIndex> SortedIndexes(PaddedViews a, size_t parallel_min) {
  return Sorted(RankNoCase(a), parallel_min);
}

void SortNoCase(std::vector<std::string_view>& a, std::vector<int32_t>* companion,
                size_t parallel_min) {
  const BigVector<RankedIndex> items = SortedIndexes(a, parallel_min);
  std::vector<std::string_view> sorted(a.size());
  for (size_t i = 0; i < items.size(); ++i) sorted[i] = a[items[i].index];
  a.swap(sorted);
  if (companion != nullptr) {
    std::vector<int32_t> moved(items.size());
    for (size_t i = 0; i < items.size(); ++i) moved[i] = (*companion)[items[i].index];
    companion->swap(moved);
  }
}

}  // namespace tv
