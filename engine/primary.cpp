#include "engine/primary.h"

#include <algorithm>
#include <numeric>
#include <queue>

#include "platform/csvline.h"
#include "platform/replacement.h"

namespace tv {
namespace {

// The distinct lines (0-based) of group g's run, each once, into *lines;
// `mark` and `stamp` tell the lines already taken in this call.
void GroupLines(const TPhraseStore& store, int g, std::vector<uint32_t>& mark, uint32_t stamp,
                std::vector<int32_t>* phrases, std::vector<uint32_t>* lines) {
  phrases->resize(static_cast<size_t>(store.GroupRunLength(g)));
  store.WordPhrases(store.GroupStart(g), store.GroupRunLength(g), phrases->data());
  lines->clear();
  for (const int32_t k : *phrases) {
    const uint32_t line = static_cast<uint32_t>(k - 1);
    if (line >= mark.size() || mark[line] == stamp) continue;  // inserted, or seen
    mark[line] = stamp;
    lines->push_back(line);
  }
}

}  // namespace

std::vector<int32_t> PrimaryGroups(const TPhraseStore& store, PrimaryRule rule,
                                   const std::vector<int128_t>* score, int64_t min_lines) {
  const size_t loaded = static_cast<size_t>(store.LoadedCount());
  const int groups = store.GroupCount();
  std::vector<int32_t> primary(loaded, 0);
  std::vector<uint32_t> mark(loaded, 0);
  std::vector<int32_t> phrases;
  std::vector<uint32_t> lines;
  uint32_t stamp = 0;
  if (rule != PrimaryRule::kPeel) {
    // Each group's rank by the rule; then the groups in that order give
    // themselves to the lines that have none yet.
    std::vector<int64_t> count(static_cast<size_t>(groups));
    if (rule != PrimaryRule::kScore) {
      for (int g = 1; g <= groups; ++g) {
        GroupLines(store, g, mark, ++stamp, &phrases, &lines);
        count[static_cast<size_t>(g - 1)] = static_cast<int64_t>(lines.size());
      }
    }
    std::vector<int> order(static_cast<size_t>(groups));
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
      const size_t a = static_cast<size_t>(x - 1), b = static_cast<size_t>(y - 1);
      if (rule == PrimaryRule::kScore) return (*score)[a] > (*score)[b];
      return rule == PrimaryRule::kLargest ? count[a] > count[b] : count[a] < count[b];
    });
    for (const int g : order) {
      GroupLines(store, g, mark, ++stamp, &phrases, &lines);
      for (const uint32_t line : lines) {
        if (primary[line] == 0) primary[line] = g;
      }
    }
    return primary;
  }
  // Peel: a heap of (unassigned lines, group), most lines first, ties to
  // the first group. A count only falls, so a stale entry is an upper
  // bound: the top is counted again and taken when it still is the most.
  const auto unassigned = [&](int g) {
    GroupLines(store, g, mark, ++stamp, &phrases, &lines);
    int64_t n = 0;
    for (const uint32_t line : lines) n += primary[line] == 0;
    return n;
  };
  using Entry = std::pair<int64_t, int>;
  const auto later = [](const Entry& x, const Entry& y) {
    return x.first != y.first ? x.first < y.first : x.second > y.second;
  };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> heap(later);
  for (int g = 1; g <= groups; ++g) heap.emplace(unassigned(g), g);
  while (!heap.empty()) {
    const auto [bound, g] = heap.top();
    heap.pop();
    const int64_t now = unassigned(g);
    if (now < bound) {
      if (now > 0) heap.emplace(now, g);
      continue;
    }
    if (now < min_lines || now == 0) break;
    for (const uint32_t line : lines) {
      if (primary[line] == 0) primary[line] = g;
    }
  }
  return primary;
}

void WritePrimaryTable(const TPhraseStore& store, TReadMode mode, const std::vector<int32_t>& primary,
                       const std::string& path) {
  WriteWhole(path, [&](LineOutput& out) { WritePrimaryTable(store, mode, primary, out); });
}

void WritePrimaryTable(const TPhraseStore& store, TReadMode mode, const std::vector<int32_t>& primary,
                       LineOutput& out) {
  out.WriteLine("element,group");
  std::string line;
  for (int k = 1; k <= store.LoadedCount(); ++k) {
    line.clear();
    AppendCsvField(mode == TReadMode::rmCsv ? store.Line(k) : store.Phrase(k), &line);
    line += ',';
    const int32_t g = primary[static_cast<size_t>(k - 1)];
    if (g > 0) AppendCsvField(store.GroupName(g), &line);
    out.WriteLine(line);
  }
}

}  // namespace tv
