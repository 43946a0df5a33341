#include "engine/tables.h"

#include <algorithm>
#include <vector>

#include "import/numbers.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/parallel.h"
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

// The 1-based column `name` names in an imported file's header (a header
// text or a number); throws Error naming it and the file when none.
int ImportedColumn(const ImportReport& imported, const std::string& name) {
  const int column = FindColumn(imported, name);
  if (column == 0) throw Error("No column " + QuoteName(name, true) + " in the header", imported.path);
  return column;
}

// Cell `column` (1-based) of loaded line k: of an imported store's record
// line, unquoted into *scratch; else the field between commas (split at
// every comma, as the plain volumes are), a view into the line. Returns
// false when the line has no such cell. Cost: O(bytes up to the cell).
bool LineCell(const TPhraseStore& store, int k, int column, std::string* scratch, std::string_view* cell) {
  if (store.Imported() != nullptr) {
    if (!CsvField(store.Line(k), static_cast<size_t>(column), scratch)) return false;
    *cell = *scratch;
    return true;
  }
  std::string_view rest = store.Line(k);
  for (int f = 1; f < column; ++f) {
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return false;
    rest = rest.substr(comma + 1);
  }
  *cell = rest.substr(0, rest.find(','));
  return true;
}

}  // namespace

LineVolumes VolumesInForce(const TPhraseStore& store, const GroupingOptions& options, TReadMode mode) {
  if (const ImportReport* imported = store.Imported()) {
    if (options.volume_column.empty()) return LineVolumes();
    return ReadImportedVolumes(store, ImportedColumn(*imported, options.volume_column));
  }
  if (options.volume_field == 0 || mode != TReadMode::rmCsv) return LineVolumes();
  return ReadVolumes(store, options.volume_field);
}

LineVolumes ReadImportedVolumes(const TPhraseStore& store, int column) {
  LineVolumes volumes;
  volumes.in_force = true;
  volumes.of_line.resize(static_cast<size_t>(store.LoadedCount()));
  const NumberStyle style = store.Imported()->numbers;
  std::string scratch;
  std::string_view cell;
  for (int k = 1; k <= store.LoadedCount(); ++k) {
    int64_t micros = 0;
    uint64_t value = 0;
    if (LineCell(store, k, column, &scratch, &cell) &&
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
  std::string scratch;
  std::string_view cell;
  for (int k = 1; k <= store.LoadedCount(); ++k) {
    uint64_t value = 0;
    if (!LineCell(store, k, field, &scratch, &cell) || !ParseDecimal(cell, &value)) {
      value = 0;
      ++volumes.unreadable;
    }
    volumes.of_line[static_cast<size_t>(k - 1)] = value;
  }
  return volumes;
}

std::vector<LineMetric> ReadMetrics(const TPhraseStore& store, const std::vector<MetricRequest>& requests) {
  std::vector<LineMetric> metrics;
  std::vector<int> columns;
  const ImportReport* imported = store.Imported();
  const NumberStyle style = imported != nullptr ? imported->numbers : NumberStyle{};
  for (const MetricRequest& request : requests) {
    LineMetric metric;
    int column = 0;
    if (imported != nullptr) {
      column = ImportedColumn(*imported, request.column);
    } else {
      uint64_t n = 0;
      if (!ParseDecimal(request.column, &n) || n < 2 || n > static_cast<uint64_t>(kMaxVolumeField)) {
        throw Error("A metric's field must be a number of 2 or more, not " + QuoteName(request.column, true));
      }
      column = static_cast<int>(n);
    }
    metric.name = request.name;
    if (metric.name.empty()) {
      metric.name = imported != nullptr && static_cast<size_t>(column) <= imported->header.size()
                        ? imported->header[static_cast<size_t>(column) - 1]
                        : "field" + std::to_string(column);
    }
    metric.of_line.resize(static_cast<size_t>(store.LoadedCount()));
    metrics.push_back(std::move(metric));
    columns.push_back(column);
  }
  // The lines in one range a core; each range counts its own text cells.
  const int loaded = store.LoadedCount();
  const int threads = metrics.empty() || loaded < (1 << 16) ? 1 : static_cast<int>(std::min(UsableCores(), 8u));
  std::vector<std::vector<size_t>> not_numbers(static_cast<size_t>(threads), std::vector<size_t>(metrics.size(), 0));
  RunOnThreads(threads, [&](int t) {
    const int first = static_cast<int>(static_cast<int64_t>(loaded) * t / threads) + 1;
    const int end = static_cast<int>(static_cast<int64_t>(loaded) * (t + 1) / threads) + 1;
    std::string scratch;
    std::string_view cell;
    for (size_t m = 0; m < metrics.size(); ++m) {
      int64_t* const of_line = metrics[m].of_line.data();
      for (int k = first; k < end; ++k) {
        int64_t value = kNoValue;
        if (LineCell(store, k, columns[m], &scratch, &cell) &&
            ReadCellNumber(cell, style, &value) == CellNumberKind::kNotANumber) {
          ++not_numbers[static_cast<size_t>(t)][m];
          value = kNoValue;
        }
        of_line[k - 1] = value;
      }
    }
  });
  for (const std::vector<size_t>& counts : not_numbers) {
    for (size_t m = 0; m < metrics.size(); ++m) metrics[m].not_numbers += counts[m];
  }
  return metrics;
}

std::string FixedText(int128_t micros) {
  const bool negative = micros < 0;
  const uint128_t magnitude = negative ? static_cast<uint128_t>(-(micros + 1)) + 1 : static_cast<uint128_t>(micros);
  std::string text = negative ? "-" : "";
  text += DecimalText(magnitude / 1000000);
  uint32_t fraction = static_cast<uint32_t>(magnitude % 1000000);
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, 6 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += '.' + digits;
  }
  return text;
}

bool RatioMicros(int128_t a, int128_t b, int128_t* out) {
  if (b == 0) return false;
  const bool negative = (a < 0) != (b < 0);
  const uint128_t ua = a < 0 ? static_cast<uint128_t>(-(a + 1)) + 1 : static_cast<uint128_t>(a);
  const uint128_t ub = b < 0 ? static_cast<uint128_t>(-(b + 1)) + 1 : static_cast<uint128_t>(b);
  // a and b are millionths alike: the ratio in millionths is a * 10^6 / b.
  const uint128_t scaled = ua * 1000000;
  uint128_t q = scaled / ub;
  const uint128_t r = scaled % ub;
  if (r * 2 > ub || (r * 2 == ub && (q & 1) != 0)) ++q;  // half to even
  *out = negative ? -static_cast<int128_t>(q) : static_cast<int128_t>(q);
  return true;
}

void CsvRows::Header(const std::vector<std::string>& names) {
  for (const std::string& name : names) Text(name);
  EndRow();
}

void CsvRows::Whole(uint128_t value) {
  std::string* line = Next();
  if (value <= UINT64_MAX) {
    *line += std::to_string(static_cast<uint64_t>(value));
  } else {
    *line += DecimalText(value);
  }
}

void CsvRows::Fixed(int128_t micros) { *Next() += FixedText(micros); }

void CsvRows::EndRow() {
  out_.WriteLine(line_);
  line_.clear();
  cells_ = 0;
}

void EmitGroupTable(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                    const std::vector<int>* groups, const MetricColumns* columns, TableRows& rows) {
  std::vector<std::string> header = {"group", "element"};
  if (volumes != nullptr) header.push_back("volume");
  if (columns != nullptr) {
    for (const LineMetric& m : columns->metrics) header.push_back(m.name);
  }
  rows.Header(header);
  std::vector<std::string_view> texts;
  const size_t count = groups != nullptr ? groups->size() : static_cast<size_t>(store.GroupCount());
  for (size_t n = 0; n < count; ++n) {
    const int g = groups != nullptr ? (*groups)[n] : static_cast<int>(n) + 1;
    const GroupElements elements = ListGroupElements(store, g, mode, true);
    const std::string_view name = store.GroupName(g);
    const int run = store.GroupRunLength(g);
    // The elements' texts first, in a loop of independent lookups whose
    // misses overlap; then their bytes asked for a few rows ahead.
    texts.resize(static_cast<size_t>(elements.size()));
    for (int r = 0; r < elements.size(); ++r) texts[static_cast<size_t>(r)] = elements[r];
    constexpr int kAhead = 8;
    for (int r = 0; r < elements.size(); ++r) {
      if (r + kAhead < elements.size()) __builtin_prefetch(texts[static_cast<size_t>(r + kAhead)].data());
      const bool loaded = r < run;  // else an inserted phrase
      const size_t k = loaded ? static_cast<size_t>(elements.PhraseOf(r) - 1) : 0;
      rows.Text(name);
      rows.Text(texts[static_cast<size_t>(r)]);
      if (volumes != nullptr) {
        if (loaded) {
          rows.Whole(volumes->of_line[k]);
        } else {
          rows.Empty();
        }
      }
      if (columns != nullptr) {
        for (const LineMetric& m : columns->metrics) {
          if (loaded && m.of_line[k] != kNoValue) {
            rows.Fixed(m.of_line[k]);
          } else {
            rows.Empty();
          }
        }
      }
      rows.EndRow();
    }
  }
}

void WriteGroupTable(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                     const std::string& path, const std::vector<int>* groups,
                     const MetricColumns* columns) {
  WriteWhole(path, [&](LineOutput& out) {
    CsvRows rows(out);
    EmitGroupTable(store, mode, volumes, groups, columns, rows);
  });
}

namespace {

// Adds loaded line k's (0-based) volume and metric values to group g's sums.
// Throws Error naming the group should the volume pass 2^128 - 1.
void AddLine(const TPhraseStore& store, int g, size_t k, const LineVolumes* volumes,
             const std::vector<LineMetric>* metrics, GroupLines* counted) {
  if (volumes != nullptr && __builtin_add_overflow(counted->volume, volumes->of_line[k], &counted->volume)) {
    throw Error("The volume of group " + QuoteName(store.GroupName(g), true) + " is past 2^128 - 1");
  }
  if (metrics == nullptr) return;
  // At most kMaxPhrases values below 2^63 each: no sum can overflow.
  for (size_t m = 0; m < metrics->size(); ++m) {
    const int64_t v = (*metrics)[m].of_line[k];
    if (v != kNoValue) counted->metric[m] += v;
  }
}

}  // namespace

GroupLineCounter::GroupLineCounter(const TPhraseStore& store, const LineVolumes* volumes,
                                   const std::vector<LineMetric>* metrics)
    : store_(store), volumes_(volumes), metrics_(metrics), seen_(static_cast<size_t>(store.LoadedCount()) / 64 + 1, 0) {}

GroupLines GroupLineCounter::Count(int g) {
  GroupLines counted;
  if (metrics_ != nullptr) counted.metric.assign(metrics_->size(), 0);
  phrases_.resize(static_cast<size_t>(store_.GroupRunLength(g)));
  store_.WordPhrases(store_.GroupStart(g), store_.GroupRunLength(g), phrases_.data());
  const size_t loaded = static_cast<size_t>(store_.LoadedCount());
  for (const int32_t phrase : phrases_) {
    const size_t k = static_cast<size_t>(phrase - 1);
    if (k >= loaded) continue;  // an inserted phrase
    uint64_t& bits = seen_[k / 64];
    const uint64_t bit = uint64_t{1} << (k % 64);
    if ((bits & bit) != 0) continue;
    bits |= bit;
    ++counted.lines;
    AddLine(store_, g, k, volumes_, metrics_, &counted);
  }
  // Every bit set is this group's: clear their words for the next.
  for (const int32_t phrase : phrases_) {
    const size_t k = static_cast<size_t>(phrase - 1);
    if (k < loaded) seen_[k / 64] = 0;
  }
  return counted;
}

namespace {

// The groups split into `parts` ranges of about equal run lengths: range t
// is groups [bounds[t], bounds[t + 1]).
std::vector<int> SplitGroups(const TPhraseStore& store, int parts) {
  int64_t total = 0;
  for (int g = 1; g <= store.GroupCount(); ++g) total += store.GroupRunLength(g);
  std::vector<int> bounds = {1};
  int64_t sum = 0;
  for (int g = 1; g <= store.GroupCount(); ++g) {
    sum += store.GroupRunLength(g);
    if (static_cast<int>(bounds.size()) < parts && sum * parts >= total * static_cast<int64_t>(bounds.size())) {
      bounds.push_back(g + 1);
    }
  }
  while (static_cast<int>(bounds.size()) <= parts) bounds.push_back(store.GroupCount() + 1);
  return bounds;
}

// The cores to count on: one for small stores.
int CountingThreads(const TPhraseStore& store) {
  return store.WordCount() < (1 << 16) ? 1 : static_cast<int>(std::min(UsableCores(), 8u));
}

}  // namespace

GroupLineLists ListGroupLines(const TPhraseStore& store) {
  GroupLineLists lists;
  const int groups = store.GroupCount();
  lists.start.assign(static_cast<size_t>(groups) + 1, 0);
  // Each range first fills the places its runs would take, then moves down.
  std::vector<size_t> run_start(static_cast<size_t>(groups) + 1, 0);
  for (int g = 1; g <= groups; ++g) {
    run_start[static_cast<size_t>(g)] = run_start[static_cast<size_t>(g - 1)] + static_cast<size_t>(store.GroupRunLength(g));
  }
  lists.lines.resize(run_start.back());
  const int threads = CountingThreads(store);
  const std::vector<int> bounds = SplitGroups(store, threads);
  std::vector<size_t> ends(static_cast<size_t>(threads));
  const size_t loaded = static_cast<size_t>(store.LoadedCount());
  RunOnThreads(threads, [&](int t) {
    std::vector<uint64_t> seen(loaded / 64 + 1, 0);
    std::vector<int32_t> phrases;
    size_t out = run_start[static_cast<size_t>(bounds[static_cast<size_t>(t)] - 1)];
    for (int g = bounds[static_cast<size_t>(t)]; g < bounds[static_cast<size_t>(t) + 1]; ++g) {
      const size_t first = out;
      phrases.resize(static_cast<size_t>(store.GroupRunLength(g)));
      store.WordPhrases(store.GroupStart(g), store.GroupRunLength(g), phrases.data());
      for (const int32_t phrase : phrases) {
        const size_t k = static_cast<size_t>(phrase - 1);
        if (k >= loaded || (seen[k / 64] >> (k % 64) & 1) != 0) continue;  // inserted, or listed
        seen[k / 64] |= uint64_t{1} << (k % 64);
        lists.lines[out++] = static_cast<uint32_t>(k);
      }
      for (size_t i = first; i < out; ++i) seen[lists.lines[i] / 64] = 0;
      lists.start[static_cast<size_t>(g)] = out;
    }
    ends[static_cast<size_t>(t)] = out;
  });
  size_t at = ends[0];
  for (int t = 1; t < threads; ++t) {
    const size_t from = run_start[static_cast<size_t>(bounds[static_cast<size_t>(t)] - 1)];
    const size_t n = ends[static_cast<size_t>(t)] - from;
    if (at != from) {
      MoveDown(lists.lines.data() + at, lists.lines.data() + from, n);
      for (int g = bounds[static_cast<size_t>(t)]; g < bounds[static_cast<size_t>(t) + 1]; ++g) {
        lists.start[static_cast<size_t>(g)] -= from - at;
      }
    }
    at += n;
  }
  lists.lines.resize(at);
  return lists;
}

std::vector<GroupLines> CountGroups(const TPhraseStore& store, const LineVolumes* volumes,
                                    const MetricColumns* columns) {
  std::vector<GroupLines> counts(static_cast<size_t>(store.GroupCount()));
  const std::vector<LineMetric>* metrics = columns != nullptr ? &columns->metrics : nullptr;
  const GroupLineLists* lists = columns != nullptr && !columns->lists.empty() ? &columns->lists : nullptr;
  const int threads = CountingThreads(store);
  const std::vector<int> bounds = SplitGroups(store, threads);
  RunOnThreads(threads, [&](int t) {
    const int first = bounds[static_cast<size_t>(t)], end = bounds[static_cast<size_t>(t) + 1];
    if (lists == nullptr) {
      GroupLineCounter counter(store, volumes, metrics);
      for (int g = first; g < end; ++g) counts[static_cast<size_t>(g - 1)] = counter.Count(g);
      return;
    }
    for (int g = first; g < end; ++g) {
      GroupLines& counted = counts[static_cast<size_t>(g - 1)];
      const size_t from = lists->start[static_cast<size_t>(g - 1)], to = lists->start[static_cast<size_t>(g)];
      counted.lines = static_cast<int>(to - from);
      if (metrics != nullptr) counted.metric.assign(metrics->size(), 0);
      for (size_t i = from; i < to; ++i) AddLine(store, g, lists->lines[i], volumes, metrics, &counted);
    }
  });
  return counts;
}

void EmitGroupSummary(const TPhraseStore& store, const LineVolumes* volumes, const MetricColumns* columns,
                      const std::vector<int>* groups, TableRows& rows) {
  const bool primary = columns != nullptr && !columns->primary.empty();
  std::vector<std::string> header = {"group", "occurrences", "phrases"};
  if (primary) header.push_back("primary");
  if (volumes != nullptr) header.push_back("volume");
  std::vector<int64_t> primary_lines(primary ? static_cast<size_t>(store.GroupCount()) + 1 : 0, 0);
  if (primary) {
    for (const int32_t g : columns->primary) ++primary_lines[static_cast<size_t>(g)];
  }
  if (columns != nullptr) {
    for (const LineMetric& m : columns->metrics) header.push_back(m.name);
    for (const RatioColumn& r : columns->ratios) header.push_back(r.name);
  }
  rows.Header(header);
  const std::vector<GroupLines> counts = CountGroups(store, volumes, columns);
  const size_t count = groups != nullptr ? groups->size() : static_cast<size_t>(store.GroupCount());
  for (size_t n = 0; n < count; ++n) {
    const int g = groups != nullptr ? (*groups)[n] : static_cast<int>(n) + 1;
    const GroupLines& counted = counts[static_cast<size_t>(g - 1)];
    rows.Text(store.GroupName(g));
    rows.Whole(static_cast<uint64_t>(store.GroupRunLength(g)));
    rows.Whole(static_cast<uint64_t>(counted.lines));
    if (primary) rows.Whole(static_cast<uint64_t>(primary_lines[static_cast<size_t>(g)]));
    if (volumes != nullptr) rows.Whole(counted.volume);
    if (columns != nullptr) {
      for (const int128_t sum : counted.metric) rows.Fixed(sum);
      for (const RatioColumn& r : columns->ratios) {
        int128_t ratio = 0;
        if (RatioMicros(counted.metric[static_cast<size_t>(r.a)], counted.metric[static_cast<size_t>(r.b)], &ratio)) {
          rows.Fixed(ratio);
        } else {
          rows.Empty();
        }
      }
    }
    rows.EndRow();
  }
}

void WriteGroupSummary(const TPhraseStore& store, const LineVolumes* volumes,
                       const std::string& path, const MetricColumns* columns, const std::vector<int>* groups) {
  WriteWhole(path, [&](LineOutput& out) {
    CsvRows rows(out);
    EmitGroupSummary(store, volumes, columns, groups, rows);
  });
}

void EmitUnassigned(const TPhraseStore& store, TReadMode mode, TableRows& rows) {
  rows.Header({"element"});
  const std::vector<char> in_group = LinesInGroups(store);
  for (int k = 1; k <= store.LoadedCount(); ++k) {
    if (in_group[static_cast<size_t>(k - 1)]) continue;
    rows.Text(mode == TReadMode::rmCsv ? store.Line(k) : store.Phrase(k));
    rows.EndRow();
  }
}

void WriteUnassigned(const TPhraseStore& store, TReadMode mode, const std::string& path) {
  // A text list: no header, each line as it is.
  class ListRows final : public TableRows {
   public:
    explicit ListRows(LineOutput& out) : out_(out) {}
    void Header(const std::vector<std::string>&) override {}
    void Text(std::string_view text) override { out_.WriteLine(text); }
    void Whole(uint128_t) override {}
    void Fixed(int128_t) override {}
    void Empty() override {}
    void EndRow() override {}

   private:
    LineOutput& out_;
  };
  WriteWhole(path, [&](LineOutput& out) {
    ListRows rows(out);
    EmitUnassigned(store, mode, rows);
  });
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
