#include "engine/tables.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <numeric>
#include <cstring>
#include <vector>

#include "import/numbers.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/parallel.h"
#include "platform/replacement.h"

namespace tv {
namespace {

// Work on fewer lines or words than this runs on one thread, more on at
// most kMostCores.
constexpr size_t kParallelItems = size_t{1} << 16;
constexpr unsigned kMostCores = 8;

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

namespace {

// Sets *n to value / unit and returns true when `unit` (a power of ten up
// to kNumberScale) divides `value`. Each divisor is a constant, which the
// compiler turns into a multiply: a division a cell would cost more than
// reading its digits.
bool InUnits(int64_t value, int64_t unit, int64_t* n) {
  static_assert(kNumberScale == 1000000, "the units below are its powers of ten");
  const auto by = [&]<int64_t kUnit>() {
    *n = value / kUnit;
    return *n * kUnit == value;
  };
  switch (unit) {
    case 1: *n = value; return true;
    case 10: return by.operator()<10>();
    case 100: return by.operator()<100>();
    case 1000: return by.operator()<1000>();
    case 10000: return by.operator()<10000>();
    case 100000: return by.operator()<100000>();
    default: return by.operator()<kNumberScale>();
  }
}

}  // namespace

MetricReader::MetricReader(const TPhraseStore& store, const std::vector<MetricRequest>& requests)
    : store_(store) {
  const ImportReport* imported = store.Imported();
  if (imported != nullptr) style_ = imported->numbers;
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
    metric.units.resize(static_cast<size_t>(store.LoadedCount()));
    metrics_.push_back(std::move(metric));
    columns_.push_back(column);
  }
  // The metrics by column, so that one walk along a plain line finds the
  // cells of all of them.
  by_column_.resize(metrics_.size());
  for (size_t m = 0; m < by_column_.size(); ++m) by_column_[m] = m;
  std::stable_sort(by_column_.begin(), by_column_.end(), [&](size_t x, size_t y) { return columns_[x] < columns_[y]; });
  const size_t loaded = static_cast<size_t>(store.LoadedCount());
  pieces_ = metrics_.empty() ? 0 : (loaded + kPieceLines - 1) / kPieceLines;
  piece_units_.resize(pieces_ * metrics_.size());
}

template <class Put>
void MetricReader::Walk(int first, int end, PieceUnits* text_cells, const Put& put) const {
  const auto read = [&](size_t m, int k, std::string_view cell) {
    int64_t value = kNoValue;
    if (!ReadPlainNumber(cell, style_, &value) && ReadCellNumber(cell, style_, &value) == CellNumberKind::kNotANumber) {
      if (text_cells != nullptr) ++text_cells[m].not_numbers;
      value = kNoValue;
    }
    put(m, k, value);
  };
  if (store_.Imported() != nullptr) {
    std::string scratch;
    std::string_view cell;
    for (int k = first; k < end; ++k) {
      for (size_t m = 0; m < metrics_.size(); ++m) {
        if (LineCell(store_, k, columns_[m], &scratch, &cell)) {
          read(m, k, cell);
        } else {
          put(m, k, kNoValue);
        }
      }
    }
    return;
  }
  for (int k = first; k < end; ++k) {
    // Fields split at every comma, as LineCell splits them: field `field`
    // is line[at, to), or none when at is past the line.
    const std::string_view line = store_.Line(k);
    const size_t size = line.size();
    size_t at = 0;
    // A CSV list's load found the first comma already.
    const size_t comma = store_.CsvFirstComma(k);
    size_t to = comma > 0 ? comma : std::min(line.find(','), size);
    int field = 1;
    for (const size_t m : by_column_) {
      while (field < columns_[m] && at <= size) {
        at = to + 1;
        for (to = at; to < size && line[to] != ','; ++to) {
        }
        ++field;
      }
      if (at > size) {
        put(m, k, kNoValue);
      } else {
        read(m, k, line.substr(at, to - at));
      }
    }
  }
}

namespace {

// Multiplies units[from, to) by `factor`; false when one then does not fit.
bool ScaleUnits(int32_t* units, size_t from, size_t to, int64_t factor) {
  for (size_t i = from; i < to; ++i) {
    if (units[i] == LineMetric::kNoUnits) continue;
    const int64_t scaled = units[i] * factor;
    if (scaled <= INT32_MIN || scaled > INT32_MAX) return false;
    units[i] = static_cast<int32_t>(scaled);
  }
  return true;
}

}  // namespace

void MetricReader::Read() {
  const int loaded = store_.LoadedCount();
  for (size_t p = next_.fetch_add(1); p < pieces_; p = next_.fetch_add(1)) {
    // Each piece holds its values in units of its own, from 10^6 millionths
    // down to what its values need, and counts its own text cells; Finish
    // then gives every piece the smallest unit of all.
    const int first = static_cast<int>(p * kPieceLines) + 1;
    const int end = static_cast<int>(std::min<size_t>((p + 1) * kPieceLines, static_cast<size_t>(loaded))) + 1;
    PieceUnits* const mine = &piece_units_[p * metrics_.size()];
    Walk(first, end, mine, [&](size_t m, int k, int64_t value) {
      PieceUnits& r = mine[m];
      int32_t* const u = metrics_[m].units.data();
      if (r.wide) return;
      if (value == kNoValue) {
        u[k - 1] = LineMetric::kNoUnits;
        return;
      }
      int64_t n = 0;
      if (!InUnits(value, r.unit, &n)) {
        int64_t unit = r.unit;
        while (value % unit != 0) unit /= 10;
        r.wide = !ScaleUnits(u, static_cast<size_t>(first - 1), static_cast<size_t>(k - 1), r.unit / unit);
        r.unit = unit;
        n = value / unit;
      }
      r.wide = r.wide || n <= INT32_MIN || n > INT32_MAX;
      if (!r.wide) u[k - 1] = static_cast<int32_t>(n);
    });
  }
}

std::vector<LineMetric> MetricReader::Finish() {
  const size_t loaded = static_cast<size_t>(store_.LoadedCount());
  const size_t count = metrics_.size();
  bool any_wide = false;
  for (size_t m = 0; m < count; ++m) {
    LineMetric& metric = metrics_[m];
    bool wide = false;
    for (size_t p = 0; p < pieces_; ++p) {
      const PieceUnits& r = piece_units_[p * count + m];
      metric.not_numbers += r.not_numbers;
      wide = wide || r.wide;
      metric.unit = std::min(metric.unit, r.unit);
    }
    for (size_t p = 0; p < pieces_ && !wide; ++p) {
      const int64_t factor = piece_units_[p * count + m].unit / metric.unit;
      if (factor > 1) wide = !ScaleUnits(metric.units.data(), p * kPieceLines, std::min((p + 1) * kPieceLines, loaded), factor);
    }
    if (wide) {
      Release(metric.units);
      metric.wide.resize(loaded);
      any_wide = true;
    }
  }
  // Rare: a column with a value past 2^31 units is read again, in millionths.
  if (any_wide) {
    const int threads = WorkThreads(loaded, kParallelItems, kMostCores);
    RunOnThreads(threads, [&](int t) {
      const int first = static_cast<int>(loaded * static_cast<size_t>(t) / static_cast<size_t>(threads)) + 1;
      const int end = static_cast<int>(loaded * static_cast<size_t>(t + 1) / static_cast<size_t>(threads)) + 1;
      Walk(first, end, nullptr, [&](size_t m, int k, int64_t value) {
        if (!metrics_[m].wide.empty()) metrics_[m].wide[static_cast<size_t>(k - 1)] = value;
      });
    });
  }
  return std::move(metrics_);
}

int MetricReader::Threads() const {
  return metrics_.empty() ? 1 : WorkThreads(static_cast<size_t>(store_.LoadedCount()), kParallelItems, kMostCores);
}

std::vector<LineMetric> ReadMetrics(const TPhraseStore& store, const std::vector<MetricRequest>& requests) {
  MetricReader reader(store, requests);
  RunOnThreads(reader.Threads(), [&](int) { reader.Read(); });
  return reader.Finish();
}

size_t FixedChars(int128_t micros, char* out) {
  const bool negative = micros < 0;
  const uint128_t magnitude = negative ? static_cast<uint128_t>(-(micros + 1)) + 1 : static_cast<uint128_t>(micros);
  char* p = out;
  if (negative) *p++ = '-';
  uint32_t fraction = 0;
  if (magnitude <= UINT64_MAX) {  // all but the rarest: 64-bit arithmetic
    const uint64_t m = static_cast<uint64_t>(magnitude);
    p = std::to_chars(p, out + kFixedChars, m / 1000000).ptr;
    fraction = static_cast<uint32_t>(m % 1000000);
  } else {
    const std::string whole = DecimalText(magnitude / 1000000);
    p = std::copy(whole.begin(), whole.end(), p);
    fraction = static_cast<uint32_t>(magnitude % 1000000);
  }
  if (fraction != 0) {
    *p++ = '.';
    for (uint32_t unit = 100000; fraction != 0; unit /= 10) {
      *p++ = static_cast<char>('0' + fraction / unit);
      fraction %= unit;
    }
  }
  return static_cast<size_t>(p - out);
}

std::string FixedText(int128_t micros) {
  char text[kFixedChars];
  return std::string(text, FixedChars(micros, text));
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
    char text[20];
    line->append(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, static_cast<uint64_t>(value)).ptr - text));
  } else {
    *line += DecimalText(value);
  }
}

void CsvRows::Fixed(int128_t micros) {
  char text[kFixedChars];
  Next()->append(text, FixedChars(micros, text));
}

void CsvRows::EndRow() {
  if (out_ != nullptr) {
    out_->WriteLine(line_);
    line_.clear();
  } else {
    buffer_->end.push_back(buffer_->bytes.size());
  }
  cells_ = 0;
}

namespace {

// The group table's header.
std::vector<std::string> GroupTableHeader(const LineVolumes* volumes, const MetricColumns* columns) {
  std::vector<std::string> header = {"group", "element"};
  if (volumes != nullptr) header.push_back("volume");
  if (columns != nullptr) {
    for (const LineMetric& m : columns->metrics) header.push_back(m.name);
  }
  return header;
}

// The group table's rows of `elements`, a list or slice of group g's;
// `texts` is scratch.
void EmitElementRows(const TPhraseStore& store, int g, const GroupElements& elements, const LineVolumes* volumes,
                     const MetricColumns* columns, std::vector<std::string_view>* texts, TableRows& rows) {
  const std::string_view name = store.GroupName(g);
  // The elements' texts first, in a loop of independent lookups whose
  // misses overlap; then their bytes asked for a few rows ahead.
  texts->resize(static_cast<size_t>(elements.size()));
  constexpr int kAhead = 8;
  for (int r = 0; r < elements.size(); ++r) {
    if (r + 2 * kAhead < elements.size()) elements.Prefetch(r + 2 * kAhead);
    (*texts)[static_cast<size_t>(r)] = elements[r];
  }
  for (int r = 0; r < elements.size(); ++r) {
    if (r + kAhead < elements.size()) __builtin_prefetch((*texts)[static_cast<size_t>(r + kAhead)].data());
    const bool loaded = elements.Loaded(r);  // else an inserted phrase
    const size_t k = loaded ? static_cast<size_t>(elements.PhraseOf(r) - 1) : 0;
    rows.Text(name);
    rows.Text((*texts)[static_cast<size_t>(r)]);
    if (volumes != nullptr) {
      if (loaded) {
        rows.Whole(volumes->of_line[k]);
      } else {
        rows.Empty();
      }
    }
    if (columns != nullptr) {
      for (const LineMetric& m : columns->metrics) {
        if (loaded && m.Value(k) != kNoValue) {
          rows.Fixed(m.Value(k));
        } else {
          rows.Empty();
        }
      }
    }
    rows.EndRow();
  }
}

}  // namespace

void EmitGroupTable(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                    const std::vector<int>* groups, const MetricColumns* columns, TableRows& rows) {
  rows.Header(GroupTableHeader(volumes, columns));
  std::vector<std::string_view> texts;
  const size_t count = groups != nullptr ? groups->size() : static_cast<size_t>(store.GroupCount());
  for (size_t n = 0; n < count; ++n) {
    const int g = groups != nullptr ? (*groups)[n] : static_cast<int>(n) + 1;
    EmitElementRows(store, g, ListGroupElements(store, g, mode, true), volumes, columns, &texts, rows);
  }
}

void WriteGroupTable(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                     const std::string& path, const std::vector<int>* groups,
                     const MetricColumns* columns) {
  // The rows in pieces of about kPieceRows, a big group's cut into slices,
  // made on every core and written in order (the rows are read from all
  // over the file: each core waits on its own misses).
  constexpr int kPieceRows = 1 << 15;
  struct Slice {
    int g, from, count;
    bool last;  // the group's last slice, which takes its inserted phrases
  };
  std::vector<Slice> slices;
  std::vector<size_t> piece = {0};  // piece i is slices [piece[i], piece[i + 1])
  int rows_in_piece = 0;
  const size_t count = groups != nullptr ? groups->size() : static_cast<size_t>(store.GroupCount());
  for (size_t n = 0; n < count; ++n) {
    const int g = groups != nullptr ? (*groups)[n] : static_cast<int>(n) + 1;
    const int run = store.GroupRunLength(g);
    for (int from = 0;;) {
      const int take = std::min(run - from, kPieceRows - rows_in_piece);
      slices.push_back(Slice{g, from, take, from + take == run});
      from += take;
      rows_in_piece += take;
      if (rows_in_piece == kPieceRows) {
        piece.push_back(slices.size());
        rows_in_piece = 0;
      }
      if (from == run) break;
    }
  }
  if (piece.back() != slices.size()) piece.push_back(slices.size());
  WriteWhole(path, [&](LineOutput& out) {
    CsvRows(out).Header(GroupTableHeader(volumes, columns));
    MakeInOrder<CsvRows::Buffer>(
        piece.size() - 1,
        [&](size_t i, CsvRows::Buffer* buffer) {
          buffer->Clear();
          CsvRows rows(buffer);
          std::vector<std::string_view> texts;
          for (size_t s = piece[i]; s < piece[i + 1]; ++s) {
            const Slice& slice = slices[s];
            EmitElementRows(store, slice.g, ListGroupElements(store, slice.g, mode, slice.last, slice.from, slice.count),
                            volumes, columns, &texts, rows);
          }
        },
        [&](const CsvRows::Buffer& buffer) {
          size_t begin = 0;
          for (const size_t end : buffer.end) {
            out.WriteLine(std::string_view(buffer.bytes).substr(begin, end - begin));
            begin = end;
          }
        });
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
    const int64_t v = (*metrics)[m].Value(k);
    if (v != kNoValue) counted->metric[m] += v;
  }
}

}  // namespace

GroupLineCounter::GroupLineCounter(const TPhraseStore& store, const LineVolumes* volumes,
                                   const std::vector<LineMetric>* metrics, const PlaceRanks* ranks)
    : store_(store), volumes_(volumes), metrics_(metrics), ranks_(ranks), seen_(static_cast<size_t>(store.PhraseCount()) / 64 + 1, 0) {
  // One block for the longest run, rather than one more at each longer run.
  int longest = 0;
  for (int g = 1; g <= store.GroupCount(); ++g) longest = std::max(longest, store.GroupRunLength(g));
  lines_.reserve(static_cast<size_t>(longest));
}

GroupLines GroupLineCounter::Count(int g) {
  GroupLines counted;
  if (metrics_ != nullptr) counted.metric.assign(metrics_->size(), 0);
  lines_.resize(static_cast<size_t>(store_.GroupRunLength(g)));
  const size_t n = static_cast<size_t>(
      store_.DistinctLines(store_.GroupStart(g), store_.GroupRunLength(g), lines_.data(), seen_.data(), ranks_));
  const size_t loaded = static_cast<size_t>(store_.LoadedCount());
  // The lines' values lie far apart: they are asked for some lines ahead.
  constexpr size_t kValuesAhead = 16;
  const bool values = volumes_ != nullptr || metrics_ != nullptr;
  for (size_t i = 0; i < n; ++i) {
    if (values && i + kValuesAhead < n) {
      const size_t ahead = lines_[i + kValuesAhead];
      if (ahead < loaded) {
        if (volumes_ != nullptr) __builtin_prefetch(&volumes_->of_line[ahead]);
        if (metrics_ != nullptr) {
          for (const LineMetric& m : *metrics_) __builtin_prefetch(m.Address(ahead));
        }
      }
    }
    const size_t k = lines_[i];
    if (k >= loaded) continue;  // an inserted phrase
    ++counted.lines;
    AddLine(store_, g, k, volumes_, metrics_, &counted);
  }
  // Every bit set is this group's: clear them for the next.
  for (size_t i = 0; i < n; ++i) seen_[lines_[i] / 64] = 0;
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

}  // namespace

int CountingThreads(const TPhraseStore& store) {
  return WorkThreads(static_cast<size_t>(store.WordCount()), kParallelItems, kMostCores);
}

namespace {

constexpr size_t kAhead = 16;  // lines whose values are asked for ahead

}  // namespace

unsigned GroupLineLists::GapWidth(const uint32_t* lines, uint32_t n) {
  uint32_t widest = 0;
  for (uint32_t k = 1; k < n; ++k) widest |= lines[k] - lines[k - 1] - 1;
  return static_cast<unsigned>(std::bit_width(widest));
}

uint8_t* GroupLineLists::Pack(const uint32_t* lines, uint32_t n, unsigned w, uint8_t* out) {
  static_assert(std::endian::native == std::endian::little, "gaps are packed low bits first");
  uint64_t pending = 0;  // bits not yet stored, low bits first
  unsigned held = 0;
  for (uint32_t k = 1; k < n; ++k) {
    pending |= static_cast<uint64_t>(lines[k] - lines[k - 1] - 1) << held;
    held += w;
    if (held >= 32) {
      const uint32_t low = static_cast<uint32_t>(pending);
      std::memcpy(out, &low, sizeof low);
      out += sizeof low;
      pending >>= 32;
      held -= 32;
    }
  }
  for (; held > 0; held = held > 8 ? held - 8 : 0, pending >>= 8) *out++ = static_cast<uint8_t>(pending);
  return out;
}

GroupLineLists ListGroupLines(const TPhraseStore& store) {
  static_assert(kMaxPhrases < (1 << 28), "a gap takes at most 28 bits");
  constexpr size_t kMostGapBytes = 4;
  GroupLineLists lists;
  const int groups = store.GroupCount();
  lists.start.assign(static_cast<size_t>(groups) + 1, 0);
  lists.count.assign(static_cast<size_t>(groups), 0);
  lists.first.assign(static_cast<size_t>(groups), 0);
  lists.width.assign(static_cast<size_t>(groups), 0);
  // Each range first fills the bytes its runs could take at most, then
  // moves down.
  std::vector<size_t> most(static_cast<size_t>(groups) + 1, 0);
  for (int g = 1; g <= groups; ++g) {
    most[static_cast<size_t>(g)] = most[static_cast<size_t>(g - 1)] + kMostGapBytes * static_cast<size_t>(store.GroupRunLength(g));
  }
  lists.bytes.resize(most.back() + GroupLineLists::kPadding);
  const int threads = CountingThreads(store);
  const std::vector<int> bounds = SplitGroups(store, threads);
  std::vector<size_t> ends(static_cast<size_t>(threads));
  const PlaceRanks ranks = store.RankPlaces();
  RunOnThreads(threads, [&](int t) {
    BigVector<uint32_t> lines, scratch;  // of the run listed: one block each for the longest run
    std::vector<uint64_t> seen(static_cast<size_t>(store.PhraseCount()) / 64 + 1, 0);
    std::vector<uint64_t> summary(static_cast<size_t>(store.PhraseCount()) / 4096 + 1, 0);
    int longest = 0;
    for (int g = bounds[static_cast<size_t>(t)]; g < bounds[static_cast<size_t>(t) + 1]; ++g) {
      longest = std::max(longest, store.GroupRunLength(g));
    }
    lines.reserve(static_cast<size_t>(longest));
    scratch.reserve(static_cast<size_t>(longest));
    size_t out = most[static_cast<size_t>(bounds[static_cast<size_t>(t)] - 1)];
    for (int g = bounds[static_cast<size_t>(t)]; g < bounds[static_cast<size_t>(t) + 1]; ++g) {
      const size_t i = static_cast<size_t>(g - 1);
      const int run = store.GroupRunLength(g);
      lines.resize(static_cast<size_t>(run));
      scratch.resize(static_cast<size_t>(run));
      const int n = store.RunLines(store.GroupStart(g), run, lines.data(), scratch.data(), seen.data(), summary.data(), &ranks);
      const unsigned w = n > 0 ? GroupLineLists::GapWidth(lines.data(), static_cast<uint32_t>(n)) : 0;
      uint8_t* p = lists.bytes.data() + out;
      if (n > 0) p = GroupLineLists::Pack(lines.data(), static_cast<uint32_t>(n), w, p);
      out = static_cast<size_t>(p - lists.bytes.data());
      lists.start[static_cast<size_t>(g)] = out;
      lists.count[i] = static_cast<uint32_t>(n);
      lists.first[i] = n > 0 ? lines[0] : 0;
      lists.width[i] = static_cast<uint8_t>(w);
    }
    ends[static_cast<size_t>(t)] = out;
  });
  size_t at = ends[0];
  for (int t = 1; t < threads; ++t) {
    const size_t from = most[static_cast<size_t>(bounds[static_cast<size_t>(t)] - 1)];
    const size_t n = ends[static_cast<size_t>(t)] - from;
    if (at != from) {
      MoveDown(lists.bytes.data() + at, lists.bytes.data() + from, n);
      for (int g = bounds[static_cast<size_t>(t)]; g < bounds[static_cast<size_t>(t) + 1]; ++g) {
        lists.start[static_cast<size_t>(g)] -= from - at;
      }
    }
    at += n;
  }
  std::memset(lists.bytes.data() + at, 0, GroupLineLists::kPadding);
  // The pages the later ranges filled before they moved down go back.
  ShrinkTo(lists.bytes, at + GroupLineLists::kPadding);
  return lists;
}

namespace {

// Where a group's sum has come in its list.
struct SumCursor {
  uint64_t bit;   // of the next gap, in the lists' bytes
  uint32_t line;  // the next line
  uint32_t left;  // lines from it on
  uint32_t i;     // the group's index, g - 1
  uint32_t width;
};

// Adds the values of N metrics held in units, units[m][line], of cursor
// c's lines below `end` to sums[m][c.i], and moves c past them. The sums of
// one call stay in registers, in 64 bits: at most a block of lines, each
// below 2^31 units.
template <size_t N>
void TakeUnits(SumCursor& c, uint32_t end, const uint8_t* gaps, const int32_t* const* units, int128_t* const* sums) {
  const int32_t* u[N];
  int64_t part[N];
  for (size_t m = 0; m < N; ++m) {
    u[m] = units[m];
    part[m] = 0;
  }
  const uint64_t mask = (uint64_t{1} << c.width) - 1;
  uint32_t line = c.line, left = c.left;
  uint64_t bit = c.bit;
  while (true) {
    for (size_t m = 0; m < N; ++m) {
      const int32_t v = u[m][line];
      part[m] += v == LineMetric::kNoUnits ? 0 : v;
    }
    if (--left == 0) break;
    line += GroupLineLists::Step(gaps, bit, mask);
    bit += c.width;
    if (line >= end) break;
  }
  c.line = line;
  c.left = left;
  c.bit = bit;
  for (size_t m = 0; m < N; ++m) sums[m][c.i] += part[m];
}

}  // namespace

void SumListedGroups(const GroupLineLists& lists, const std::vector<LineMetric>& metrics, std::span<const int> groups,
                     std::vector<std::vector<int128_t>>* sums) {
  // The lines are taken a block at a time, every group taking its lines in
  // the block before the next: the block's values stay in the core's cache
  // while they are read, where the lines of one group after another would
  // each miss it. A block of 2^18 lines (1 MiB a metric held in units)
  // visits the small groups' cursors a quarter as often as 2^16 did, and
  // its values still come from the caches.
  constexpr uint32_t kBlockLines = kSumBlockLines;
  using Cursor = SumCursor;
  const size_t count = metrics.size();
  std::vector<const int32_t*> units(count, nullptr);  // of a metric held in units
  std::vector<const int64_t*> wide(count, nullptr);   // of one held in millionths
  for (size_t m = 0; m < count; ++m) {
    if (metrics[m].wide.empty()) {
      units[m] = metrics[m].units.data();
    } else {
      wide[m] = metrics[m].wide.data();
    }
  }
  // A metric held in units sums units in place (at most kMaxPhrases values
  // below 2^31 each) and is scaled to millionths when its group is done;
  // one held in millionths sums millionths.
  std::vector<int128_t*> sum(count);
  for (size_t m = 0; m < count; ++m) sum[m] = (*sums)[m].data();
  const auto finish = [&](const Cursor& c) {
    for (size_t m = 0; m < count; ++m) {
      if (units[m] != nullptr) sum[m][c.i] *= metrics[m].unit;
    }
  };
  const uint8_t* const gaps = lists.bytes.data();
  // A few metrics all held in units take the loop made for their number.
  const bool all_units = std::find(units.begin(), units.end(), nullptr) == units.end();
  const size_t small = all_units && count <= 4 ? count : 0;
  const int32_t* small_units[4] = {};
  for (size_t m = 0; m < small; ++m) small_units[m] = units[m];
  std::vector<Cursor> cursors;
  cursors.reserve(groups.size());
  for (const int g : groups) {
    const size_t i = static_cast<size_t>(g - 1);
    for (size_t m = 0; m < count; ++m) sum[m][i] = 0;
    const Cursor c = {uint64_t{lists.start[i]} * 8, lists.first[i], lists.count[i], static_cast<uint32_t>(i),
                      lists.width[i]};
    if (c.left == 0) {
      finish(c);
    } else {
      cursors.push_back(c);
    }
  }
  const uint64_t lines = metrics.empty() ? 0 : std::max(metrics[0].units.size(), metrics[0].wide.size());
  for (uint64_t end = kBlockLines; !cursors.empty(); end += kBlockLines) {
    // The block's values are asked for in order first: a stream the core
    // fetches ahead, where the groups' lines would each wait for theirs.
    for (size_t m = 0; m < count; ++m) {
      const char* const from = units[m] != nullptr ? reinterpret_cast<const char*>(units[m] + (end - kBlockLines))
                                                   : reinterpret_cast<const char*>(wide[m] + (end - kBlockLines));
      const size_t bytes = (std::min(end, lines) - std::min(end - kBlockLines, lines)) * (units[m] != nullptr ? 4 : 8);
      for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(from + b);
    }
    size_t kept = 0;
    for (size_t k = 0; k < cursors.size(); ++k) {
      // A cursor's gaps lie anywhere in the lists: asked for some cursors ahead.
      constexpr size_t kCursorsAhead = 8;
      if (k + kCursorsAhead < cursors.size()) {
        const Cursor& ahead = cursors[k + kCursorsAhead];
        __builtin_prefetch(gaps + (ahead.bit >> 3));
      }
      Cursor c = cursors[k];
      if (c.line >= end) {
        cursors[kept++] = c;
        continue;
      }
      switch (small) {
        case 1: TakeUnits<1>(c, end, gaps, small_units, sum.data()); break;
        case 2: TakeUnits<2>(c, end, gaps, small_units, sum.data()); break;
        case 3: TakeUnits<3>(c, end, gaps, small_units, sum.data()); break;
        case 4: TakeUnits<4>(c, end, gaps, small_units, sum.data()); break;
        default: {
          const uint64_t mask = (uint64_t{1} << c.width) - 1;
          while (true) {
            for (size_t m = 0; m < count; ++m) {
              if (units[m] != nullptr) {
                const int32_t u = units[m][c.line];
                if (u != LineMetric::kNoUnits) sum[m][c.i] += u;
              } else {
                const int64_t v = wide[m][c.line];
                if (v != kNoValue) sum[m][c.i] += v;
              }
            }
            if (--c.left == 0) break;
            c.line += GroupLineLists::Step(gaps, c.bit, mask);
            c.bit += c.width;
            if (c.line >= end) break;
          }
        }
      }
      if (c.left == 0) {
        finish(c);
      } else {
        cursors[kept++] = c;
      }
    }
    cursors.resize(kept);
  }
}

GroupCounts CountGroups(const TPhraseStore& store, const LineVolumes* volumes, const MetricColumns* columns) {
  const size_t groups = static_cast<size_t>(store.GroupCount());
  const std::vector<LineMetric>* metrics = columns != nullptr ? &columns->metrics : nullptr;
  // The counts, and the sums, already made when the groups were listed;
  // the lines themselves, unless the peel spent them.
  const GroupLineLists* lists = columns != nullptr && !columns->lists.empty() ? &columns->lists : nullptr;
  const bool summed = metrics != nullptr && !metrics->empty() && columns->sums.size() == metrics->size();
  const bool listed = lists != nullptr && lists->HasLines();
  GroupCounts counts;
  counts.lines.resize(groups);
  if (volumes != nullptr) counts.volume.resize(groups);
  if (summed) {
    counts.metric = columns->sums;
  } else {
    counts.metric.assign(metrics != nullptr ? metrics->size() : 0, std::vector<int128_t>(groups));
  }
  // What is not made yet and cannot be read off the lists is counted from
  // the runs, each word's line found from the place ranks, made for this
  // count and dropped after it (a byte a line, and 4 bytes for each 256 of
  // the file).
  const std::vector<LineMetric>* unsummed = metrics != nullptr && !metrics->empty() && !summed ? metrics : nullptr;
  const bool from_runs = lists == nullptr || (!listed && (volumes != nullptr || unsummed != nullptr));
  const int threads = CountingThreads(store);
  const std::vector<int> bounds = SplitGroups(store, threads);
  const PlaceRanks ranks = from_runs ? store.RankPlaces() : PlaceRanks();
  RunOnThreads(threads, [&](int t) {
    const int first = bounds[static_cast<size_t>(t)], end = bounds[static_cast<size_t>(t) + 1];
    if (from_runs) {
      GroupLineCounter counter(store, volumes, unsummed, &ranks);
      for (int g = first; g < end; ++g) {
        const GroupLines counted = counter.Count(g);
        const size_t i = static_cast<size_t>(g - 1);
        counts.lines[i] = counted.lines;
        if (volumes != nullptr) counts.volume[i] = counted.volume;
        if (unsummed != nullptr) {
          for (size_t m = 0; m < counts.metric.size(); ++m) counts.metric[m][i] = counted.metric[m];
        }
      }
      return;
    }
    for (int g = first; g < end; ++g) counts.lines[static_cast<size_t>(g - 1)] = static_cast<int>(lists->Count(g));
    std::vector<uint32_t> lines;
    if (volumes != nullptr) {
      for (int g = first; g < end; ++g) {
        lines.clear();
        lists->ForEach(g, [&](uint32_t k) { lines.push_back(k); });
        GroupLines counted;
        for (size_t i = 0; i < lines.size(); ++i) {
          if (i + kAhead < lines.size()) __builtin_prefetch(&volumes->of_line[lines[i + kAhead]]);
          AddLine(store, g, lines[i], volumes, nullptr, &counted);
        }
        counts.volume[static_cast<size_t>(g - 1)] = counted.volume;
      }
    }
    if (unsummed != nullptr) {
      std::vector<int> range(static_cast<size_t>(end - first));
      std::iota(range.begin(), range.end(), first);
      SumListedGroups(*lists, *unsummed, range, &counts.metric);
    }
  });
  return counts;
}

GroupFigures CountFigures(const TPhraseStore& store, const LineVolumes* volumes, const MetricColumns* columns) {
  GroupCounts counts = CountGroups(store, volumes, columns);
  GroupFigures f;
  const size_t groups = static_cast<size_t>(store.GroupCount());
  const auto add = [&](const std::string& name, std::vector<int128_t> values) {
    f.names.push_back(name);
    f.values.push_back(std::move(values));
    f.has.emplace_back(groups, 1);
  };
  constexpr int128_t k = kNumberScale;
  std::vector<int128_t> column(groups, 0);
  for (size_t g = 0; g < groups; ++g) column[g] = store.GroupRunLength(static_cast<int>(g) + 1) * k;
  add("occurrences", column);
  for (size_t g = 0; g < groups; ++g) column[g] = counts.lines[g] * k;
  add("phrases", column);
  if (columns != nullptr && !columns->primary.empty()) {
    std::fill(column.begin(), column.end(), 0);
    for (const int32_t g : columns->primary) {
      if (g > 0) column[static_cast<size_t>(g - 1)] += k;
    }
    add("primary", column);
  }
  if (volumes != nullptr) {
    for (size_t g = 0; g < groups; ++g) column[g] = static_cast<int128_t>(counts.volume[g]) * k;
    add("volume", column);
  }
  f.counts = f.names.size();
  if (columns == nullptr) return f;
  const size_t metrics_at = f.names.size();
  for (size_t m = 0; m < columns->metrics.size(); ++m) add(columns->metrics[m].name, std::move(counts.metric[m]));
  for (const RatioColumn& r : columns->ratios) {
    const std::vector<int128_t>& a = f.values[metrics_at + static_cast<size_t>(r.a)];
    const std::vector<int128_t>& b = f.values[metrics_at + static_cast<size_t>(r.b)];
    std::vector<char> has(groups, 0);
    for (size_t g = 0; g < groups; ++g) has[g] = RatioMicros(a[g], b[g], &column[g]) ? 1 : 0;
    for (size_t g = 0; g < groups; ++g) {
      if (!has[g]) column[g] = 0;
    }
    add(r.name, column);
    f.has.back() = std::move(has);
  }
  return f;
}

void EmitGroupSummary(const TPhraseStore& store, const GroupFigures& figures, const std::vector<int>* groups,
                      TableRows& rows) {
  std::vector<std::string> header = {"group"};
  header.insert(header.end(), figures.names.begin(), figures.names.end());
  rows.Header(header);
  const size_t count = groups != nullptr ? groups->size() : static_cast<size_t>(store.GroupCount());
  const auto group = [&](size_t n) { return groups != nullptr ? (*groups)[n] : static_cast<int>(n) + 1; };
  for (size_t n = 0; n < count; ++n) {
    // A name lies where its word first stands in the file, each far from
    // the last: asked for some rows ahead.
    constexpr size_t kNamesAhead = 16;
    if (n + kNamesAhead < count) __builtin_prefetch(store.GroupName(group(n + kNamesAhead)).data());
    const int g = group(n);
    const size_t i = static_cast<size_t>(g - 1);
    rows.Text(store.GroupName(g));
    for (size_t c = 0; c < figures.names.size(); ++c) {
      const int128_t value = figures.values[c][i];
      if (c < figures.counts) {
        rows.Whole(static_cast<uint128_t>(value / kNumberScale));
      } else if (figures.has[c][i]) {
        rows.Fixed(value);
      } else {
        rows.Empty();
      }
    }
    rows.EndRow();
  }
}

void WriteGroupSummary(const TPhraseStore& store, const LineVolumes* volumes, const std::string& path,
                       const MetricColumns* columns, const std::vector<int>* groups, const GroupFigures* figures) {
  GroupFigures counted;
  if (figures == nullptr) {
    counted = CountFigures(store, volumes, columns);
    figures = &counted;
  }
  WriteWhole(path, [&](LineOutput& out) {
    CsvRows rows(out);
    EmitGroupSummary(store, *figures, groups, rows);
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
