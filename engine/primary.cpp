#include "engine/primary.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <queue>

#include "platform/csvline.h"
#include "platform/replacement.h"

namespace tv {

BigVector<int32_t> PrimaryGroups(const TPhraseStore& store, PrimaryRule rule,
                                 const std::vector<int128_t>* score, int64_t min_lines, GroupLineLists* lists,
                                 const std::atomic<bool>* lists_read) {
  const size_t loaded = static_cast<size_t>(store.LoadedCount());
  const int groups = store.GroupCount();
  BigVector<int32_t> primary(loaded, 0);
  GroupLineLists made;
  if (lists == nullptr) {
    made = ListGroupLines(store);
    lists = &made;
  }
  const auto count_of = [&](int g) { return static_cast<int64_t>(lists->Count(g)); };
  // A bit a line that has its primary group: small enough for the cache,
  // read in line order as the lists are sorted.
  std::vector<uint64_t> given(loaded / 64 + 1, 0);
  const auto has_one = [&](uint32_t k) { return (given[k / 64] >> (k % 64) & 1) != 0; };
  const auto give_line = [&](int g, uint32_t k) {
    if (has_one(k)) return;
    given[k / 64] |= uint64_t{1} << (k % 64);
    primary[k] = g;
  };
  if (rule != PrimaryRule::kPeel) {
    // The groups in the rule's order give themselves to the lines that
    // have none yet.
    std::vector<int> order(static_cast<size_t>(groups));
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
      if (rule == PrimaryRule::kScore) return (*score)[static_cast<size_t>(x - 1)] > (*score)[static_cast<size_t>(y - 1)];
      return rule == PrimaryRule::kLargest ? count_of(x) > count_of(y) : count_of(x) < count_of(y);
    });
    for (const int g : order) lists->ForEach(g, [&](uint32_t k) { give_line(g, k); });
    return primary;
  }
  // Peel: a heap of (unassigned lines, group), most lines first, ties to
  // the first group. A count only falls, so every entry is an upper bound,
  // and exact when no group was given lines since it was counted: an exact
  // top is the best group, and a stale top is counted again. A group below
  // `min_lines` can never be taken and leaves the heap.
  //
  // Each count also packs the group's list again with only the lines it
  // found unassigned, in the list's own bytes (when they fit), so that the
  // next count reads only those. While another thread still reads the
  // lists' bytes, a list is packed into bytes of the peel's own instead
  // (at most half the lists' bytes; past that it is counted, not packed),
  // and stays there.
  const size_t count = lists->count.size();
  std::vector<uint32_t> left(lists->count), first(lists->first);  // of each list as it now stands
  std::vector<uint8_t> width(lists->width);
  std::vector<uint8_t*> at(count);  // where it stands
  std::vector<size_t> room(count);  // the bytes it may take there
  std::vector<char> own(count, 0);  // whether that is in `side`
  for (size_t i = 0; i < count; ++i) {
    at[i] = lists->bytes.data() + lists->start[i];
    room[i] = lists->start[i + 1] - lists->start[i];
  }
  // Small pages from malloc, taken as they are written: a big block's huge
  // pages would take 2 MiB at a time.
  const size_t side_size = lists_read != nullptr ? lists->bytes.size() / 2 + GroupLineLists::kPadding : 0;
  const std::unique_ptr<uint8_t[]> side(side_size > 0 ? new uint8_t[side_size] : nullptr);
  size_t side_used = 0;
  std::vector<uint32_t> kept;
  const auto each_left = [&](int g, auto fn) {
    const size_t i = static_cast<size_t>(g - 1);
    GroupLineLists::Unpack(at[i], first[i], width[i], left[i], fn);
  };
  const auto unassigned = [&](int g) {
    const size_t i = static_cast<size_t>(g - 1);
    kept.resize(left[i]);
    uint32_t n = 0;
    each_left(g, [&](uint32_t k) {  // without a branch a line: half the lines may be given
      kept[n] = k;
      n += !has_one(k);
    });
    if (n > 0 && n < left[i]) {
      const unsigned w = GroupLineLists::GapWidth(kept.data(), n);
      const size_t bytes = GroupLineLists::PackedBytes(n, w);
      uint8_t* to = nullptr;
      if (own[i] || lists_read == nullptr || lists_read->load(std::memory_order_acquire)) {
        if (bytes <= room[i]) to = at[i];
      } else if (side_used + bytes + GroupLineLists::kPadding <= side_size) {
        to = at[i] = side.get() + side_used;
        room[i] = bytes;
        own[i] = 1;
        side_used += bytes;
      }
      if (to != nullptr) {
        GroupLineLists::Pack(kept.data(), n, w, to);
        left[i] = n;
        first[i] = kept[0];
        width[i] = static_cast<uint8_t>(w);
      }
    }
    return static_cast<int64_t>(n);
  };
  struct Entry {  // 12 bytes: the heap's levels stay in the cache
    uint32_t bound;
    int32_t g;
    int32_t counted;  // the groups given lines when `bound` was counted
  };
  const auto later = [](const Entry& x, const Entry& y) {
    return x.bound != y.bound ? x.bound < y.bound : x.g > y.g;
  };
  std::vector<Entry> entries;
  for (int g = 1; g <= groups; ++g) {
    if (count_of(g) > 0 && count_of(g) >= min_lines) entries.push_back({lists->count[static_cast<size_t>(g - 1)], g, 0});
  }
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> heap(later, std::move(entries));
  int32_t taken = 0;  // groups given lines so far
  while (!heap.empty()) {
    const Entry top = heap.top();
    heap.pop();
    // The next top's list is asked for while this one is read: most lists
    // are a cache line or two, each far from the last.
    if (!heap.empty()) {
      const uint8_t* const next = at[static_cast<size_t>(heap.top().g - 1)];
      __builtin_prefetch(next);
      __builtin_prefetch(next + 64);
    }
    if (top.counted == taken) {
      each_left(top.g, [&](uint32_t k) { give_line(top.g, k); });
      ++taken;
      continue;
    }
    const int64_t now = unassigned(top.g);
    if (now > 0 && now >= min_lines) heap.push({static_cast<uint32_t>(now), top.g, taken});
  }
  // The lines were packed over: only the counts stay (the caller spends
  // lists another thread reads).
  if (lists_read == nullptr) lists->Spend();
  return primary;
}

void EmitPrimaryTable(const TPhraseStore& store, TReadMode mode, const BigVector<int32_t>& primary,
                      TableRows& rows) {
  rows.Header({"element", "group"});
  for (int k = 1; k <= store.LoadedCount(); ++k) {
    rows.Text(mode == TReadMode::rmCsv ? store.Line(k) : store.Phrase(k));
    const int32_t g = primary[static_cast<size_t>(k - 1)];
    if (g > 0) {
      rows.Text(store.GroupName(g));
    } else {
      rows.Empty();
    }
    rows.EndRow();
  }
}

void WritePrimaryTable(const TPhraseStore& store, TReadMode mode, const BigVector<int32_t>& primary,
                       const std::string& path) {
  WriteWhole(path, [&](LineOutput& out) {
    CsvRows rows(out);
    EmitPrimaryTable(store, mode, primary, rows);
  });
}

}  // namespace tv
