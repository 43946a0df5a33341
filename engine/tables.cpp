#include "engine/tables.h"

#include <vector>

#include "import/numbers.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/replacement.h"

namespace tv {
namespace {

// Returns a mark (1) for each loaded line with a word in a group, by line - 1.
std::vector<char> LinesInGroups(const TPhraseStore& store) {
  std::vector<char> in_group(static_cast<size_t>(store.LoadedCount()), 0);
  std::vector<int32_t> phrases;
  for (int g = 1; g <= store.GroupCount(); ++g) {
    phrases.resize(static_cast<size_t>(store.GroupRunLength(g)));
    store.WordPhrases(store.GroupStart(g), store.GroupRunLength(g), phrases.data());
    for (const int32_t k : phrases) in_group[static_cast<size_t>(k - 1)] = 1;
  }
  return in_group;
}

}  // namespace

LineVolumes VolumesInForce(const TPhraseStore& store, const GroupingOptions& options, TReadMode mode) {
  if (const ImportReport* imported = store.Imported()) {
    if (options.volume_column.empty()) return LineVolumes();
    const int column = FindColumn(*imported, options.volume_column);
    if (column == 0) throw Error("No column " + QuoteName(options.volume_column, true) + " in the header", imported->path);
    return ReadImportedVolumes(store, column);
  }
  if (options.volume_field == 0 || mode != TReadMode::rmCsv) return LineVolumes();
  return ReadVolumes(store, options.volume_field);
}

LineVolumes ReadImportedVolumes(const TPhraseStore& store, int column) {
  LineVolumes volumes;
  volumes.in_force = true;
  volumes.of_line.resize(static_cast<size_t>(store.LoadedCount()));
  const NumberStyle style = store.Imported()->numbers;
  std::string cell;
  for (int k = 1; k <= store.LoadedCount(); ++k) {
    int64_t micros = 0;
    uint64_t value = 0;
    if (CsvField(store.Line(k), static_cast<size_t>(column), &cell) &&
        ReadCellNumber(cell, style, &micros) == CellNumberKind::kNumber && micros >= 0 &&
        micros % kNumberScale == 0) {
      value = static_cast<uint64_t>(micros / kNumberScale);
    } else {
      ++volumes.unreadable;
    }
    volumes.of_line[static_cast<size_t>(k - 1)] = value;
  }
  return volumes;
}

LineVolumes ReadVolumes(const TPhraseStore& store, int field) {
  LineVolumes volumes;
  volumes.in_force = true;
  volumes.of_line.resize(static_cast<size_t>(store.LoadedCount()));
  for (int k = 1; k <= store.LoadedCount(); ++k) {
    std::string_view rest = store.Line(k);
    bool found = true;
    for (int f = 1; f < field && found; ++f) {
      const size_t comma = rest.find(',');
      found = comma != std::string_view::npos;
      if (found) rest = rest.substr(comma + 1);
    }
    uint64_t value = 0;
    if (!found || !ParseDecimal(rest.substr(0, rest.find(',')), &value)) {
      value = 0;
      ++volumes.unreadable;
    }
    volumes.of_line[static_cast<size_t>(k - 1)] = value;
  }
  return volumes;
}

void WriteGroupTable(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                     const std::string& path, const std::vector<int>* groups) {
  WriteWhole(path, [&](LineOutput& out) { WriteGroupTable(store, mode, volumes, out, groups); });
}

void WriteGroupTable(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                     LineOutput& out, const std::vector<int>* groups) {
  out.WriteLine(volumes != nullptr ? "group,element,volume" : "group,element");
  std::string line;
  const size_t count = groups != nullptr ? groups->size() : static_cast<size_t>(store.GroupCount());
  for (size_t n = 0; n < count; ++n) {
    const int g = groups != nullptr ? (*groups)[n] : static_cast<int>(n) + 1;
    const GroupElements elements = ListGroupElements(store, g, mode, true);
    std::string name;
    AppendCsvField(store.GroupName(g), &name);
    name += ',';
    for (int r = 0; r < elements.size(); ++r) {
      line = name;
      AppendCsvField(elements[r], &line);
      if (volumes != nullptr) {
        line += ',';
        if (r < store.GroupRunLength(g)) {
          line += std::to_string(volumes->of_line[static_cast<size_t>(elements.PhraseOf(r) - 1)]);
        }
      }
      out.WriteLine(line);
    }
  }
}

GroupLineCounter::GroupLineCounter(const TPhraseStore& store, const LineVolumes* volumes)
    : store_(store), volumes_(volumes), seen_in_(static_cast<size_t>(store.LoadedCount()), 0) {}

GroupLines GroupLineCounter::Count(int g) {
  ++call_;
  GroupLines counted;
  phrases_.resize(static_cast<size_t>(store_.GroupRunLength(g)));
  store_.WordPhrases(store_.GroupStart(g), store_.GroupRunLength(g), phrases_.data());
  for (const int32_t phrase : phrases_) {
    const size_t k = static_cast<size_t>(phrase - 1);
    if (seen_in_[k] == call_) continue;
    seen_in_[k] = call_;
    ++counted.lines;
    if (volumes_ != nullptr && __builtin_add_overflow(counted.volume, volumes_->of_line[k], &counted.volume)) {
      throw Error("The volume of group " + QuoteName(store_.GroupName(g), true) + " is past 2^128 - 1");
    }
  }
  return counted;
}

void WriteGroupSummary(const TPhraseStore& store, const LineVolumes* volumes,
                       const std::string& path) {
  WriteWhole(path, [&](LineOutput& out) { WriteGroupSummary(store, volumes, out); });
}

void WriteGroupSummary(const TPhraseStore& store, const LineVolumes* volumes, LineOutput& out) {
  out.WriteLine(volumes != nullptr ? "group,occurrences,phrases,volume" : "group,occurrences,phrases");
  GroupLineCounter counter(store, volumes);
  std::string line;
  for (int g = 1; g <= store.GroupCount(); ++g) {
    const GroupLines counted = counter.Count(g);
    line.clear();
    AppendCsvField(store.GroupName(g), &line);
    line += ',' + std::to_string(store.GroupRunLength(g)) + ',' + std::to_string(counted.lines);
    if (volumes != nullptr) line += ',' + DecimalText(counted.volume);
    out.WriteLine(line);
  }
}

void WriteUnassigned(const TPhraseStore& store, TReadMode mode, const std::string& path) {
  WriteWhole(path, [&](LineOutput& out) { WriteUnassigned(store, mode, out); });
}

void WriteUnassigned(const TPhraseStore& store, TReadMode mode, LineOutput& out) {
  const std::vector<char> in_group = LinesInGroups(store);
  for (int k = 1; k <= store.LoadedCount(); ++k) {
    if (in_group[static_cast<size_t>(k - 1)]) continue;
    out.WriteLine(mode == TReadMode::rmCsv ? store.Line(k) : store.Phrase(k));
  }
}

GroupingStats CountGrouping(const TPhraseStore& store) {
  GroupingStats stats;
  stats.lines = store.LoadedCount();
  stats.tokens = store.WordCount();
  stats.groups = store.GroupCount();
  for (const char marked : LinesInGroups(store)) stats.grouped_lines += marked;
  return stats;
}

}  // namespace tv
