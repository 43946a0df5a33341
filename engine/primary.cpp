#include "engine/primary.h"

#include <algorithm>
#include <numeric>
#include <queue>

#include "platform/csvline.h"
#include "platform/replacement.h"

namespace tv {

std::vector<int32_t> PrimaryGroups(const TPhraseStore& store, PrimaryRule rule,
                                   const std::vector<int128_t>* score, int64_t min_lines,
                                   const GroupLineLists* lists) {
  const size_t loaded = static_cast<size_t>(store.LoadedCount());
  const int groups = store.GroupCount();
  std::vector<int32_t> primary(loaded, 0);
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
  const auto give = [&](int g) {
    lists->ForEach(g, [&](uint32_t k) {
      if (has_one(k)) return;
      given[k / 64] |= uint64_t{1} << (k % 64);
      primary[k] = g;
    });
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
    for (const int g : order) give(g);
    return primary;
  }
  // Peel: a heap of (unassigned lines, group), most lines first, ties to
  // the first group. A count only falls, so a stale entry is an upper
  // bound: the top is counted again and taken when it still is the most.
  const auto unassigned = [&](int g) {
    int64_t n = 0;
    lists->ForEach(g, [&](uint32_t k) { n += !has_one(k); });
    return n;
  };
  using Entry = std::pair<int64_t, int>;
  const auto later = [](const Entry& x, const Entry& y) {
    return x.first != y.first ? x.first < y.first : x.second > y.second;
  };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> heap(later);
  for (int g = 1; g <= groups; ++g) heap.emplace(count_of(g), g);
  while (!heap.empty()) {
    const auto [bound, g] = heap.top();
    heap.pop();
    const int64_t now = unassigned(g);
    if (now < bound) {
      if (now > 0) heap.emplace(now, g);
      continue;
    }
    if (now < min_lines || now == 0) break;
    give(g);
  }
  return primary;
}

void EmitPrimaryTable(const TPhraseStore& store, TReadMode mode, const std::vector<int32_t>& primary,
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

void WritePrimaryTable(const TPhraseStore& store, TReadMode mode, const std::vector<int32_t>& primary,
                       const std::string& path) {
  WriteWhole(path, [&](LineOutput& out) {
    CsvRows rows(out);
    EmitPrimaryTable(store, mode, primary, rows);
  });
}

}  // namespace tv
