// The grouping's tables for other programs: all groups in one CSV table, a
// CSV summary with one row per group, the phrases in no group, the volume
// of each line and the counts of a grouping.
//
// CSV here: fields separated by commas, a field quoted with '"' (an inner
// '"' doubled) when it holds a comma, a '"', a CR or an LF, the list's bytes
// as read, a header line first; every line is ended by CR LF, as in every
// file the system writes (TextWriter).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/options.h"
#include "engine/store.h"
#include "import/numbers.h"
#include "platform/bigalloc.h"
#include "platform/csvline.h"
#include "platform/number.h"
#include "platform/textwriter.h"

namespace tv {

// The volume of each loaded line: field `field` (1-based, fields split at
// every comma, field 1 the phrase) read as decimal digits only. A missing
// or empty field, any other byte or a number above 2^64-1 is unreadable
// and counts 0.
struct LineVolumes {
  BigVector<uint64_t> of_line;  // volume of line k at [k - 1]
  size_t unreadable = 0;        // lines whose field was unreadable
  bool in_force = false;        // read from a field (else no volumes at all)

  // This when in force, else null: what the writers and counters take.
  const LineVolumes* IfInForce() const { return in_force ? this : nullptr; }
};

// Returns the volumes of the store's loaded lines (in force). Changes
// nothing. Cost: O(bytes of the lines).
LineVolumes ReadVolumes(const TPhraseStore& store, int field);

// Returns the volumes of an imported store's lines (store.Imported() not
// null): cell `column` (1-based) of each record read by the file's number
// rules (import/numbers.h); a cell that is missing, no number, negative or
// not whole is unreadable and counts 0. Cost: O(bytes of the lines).
LineVolumes ReadImportedVolumes(const TPhraseStore& store, int column);

// The one rule of when volumes are in force: for an imported store,
// `options` name a volume column (options.volume_column, a header text or
// a number), in either read mode; else `options` name a volume field and the
// read mode is rmCsv. Returns ReadImportedVolumes or ReadVolumes then, else
// volumes not in force. Throws Error when the named column is not in the
// header. Cost: the read's when in force, else O(1).
LineVolumes VolumesInForce(const TPhraseStore& store, const GroupingOptions& options, TReadMode mode);

// A metric: a column of numbers of each loaded line, read by the import
// layer's number rules (import/numbers.h) as millionths. Held in 4 bytes a
// line as a whole number of units, a unit being the largest power of ten of
// millionths that divides every value (10^6 for a column of whole numbers,
// 10^4 for one of cents), where every value then fits; else in 8 bytes a
// line as millionths.
constexpr int64_t kNoValue = INT64_MIN;  // a cell that holds no number
struct LineMetric {
  static constexpr int32_t kNoUnits = INT32_MIN;  // in units: no number
  std::string name;
  BigVector<int32_t> units;  // value of line k at [k - 1] in units, or kNoUnits; empty when wide
  int64_t unit = kNumberScale;  // millionths a unit
  BigVector<int64_t> wide;   // value of line k at [k - 1] in millionths, or kNoValue; empty unless needed
  size_t not_numbers = 0;    // cells that were text, not a number

  // Returns line k's (0-based) value in millionths, or kNoValue. Cost: O(1).
  int64_t Value(size_t k) const {
    if (!wide.empty()) return wide[k];
    const int32_t u = units[k];
    return u == kNoUnits ? kNoValue : u * unit;
  }
  // Where line k's (0-based) value is kept, to ask for it ahead.
  const void* Address(size_t k) const {
    return wide.empty() ? static_cast<const void*>(&units[k]) : static_cast<const void*>(&wide[k]);
  }
};

// A metric as asked for: its name ("" for the column's header text, or
// "fieldN") and its column: a field number (fields split at every comma,
// field 1 the phrase), or for an imported store a header text or number.
struct MetricRequest {
  std::string name;
  std::string column;
};

// A ratio of two metrics' group sums.
struct RatioColumn {
  std::string name;
  int a = 0, b = 0;  // indexes into the metrics
};

// The distinct loaded lines (0-based) of every group's run, each once,
// ascending. Inserted phrases take no part. A list is its first line, then
// the gaps between its lines (a line less the one before less 1), packed
// in as many bits as the group's widest gap needs, low bits first: any gap
// is read without the ones before it, so a list is read without a branch
// a line. The bytes end with kPadding spare bytes, so that a gap is read
// as one 8-byte load.
struct GroupLineLists {
  static constexpr size_t kPadding = 8;
  std::vector<size_t> start;    // group g's gaps are at bytes[start[g - 1]..start[g]); empty: lines spent
  std::vector<uint32_t> count;  // group g's lines at [g - 1]; empty: not listed
  std::vector<uint32_t> first;  // group g's first line at [g - 1] (0 when it has none)
  std::vector<uint8_t> width;   // the bits of each of group g's gaps at [g - 1]
  BigVector<uint8_t> bytes;
  // Whether the groups were listed: their counts are known.
  bool empty() const { return count.empty(); }
  // Whether the lines themselves are still here (the peel spends them).
  bool HasLines() const { return !start.empty(); }
  size_t Count(int g) const { return count[static_cast<size_t>(g - 1)]; }
  // Drops the lines, keeping the counts. Cost: O(1).
  void Spend() {
    start = {};
    first = {};
    width = {};
    Release(bytes);
  }
  // Calls fn(line) for each line of group g (1..GroupCount()), ascending.
  // Needs HasLines(). Cost: O(Count(g)).
  template <class Fn>
  void ForEach(int g, Fn fn) const {
    const size_t i = static_cast<size_t>(g - 1);
    Unpack(bytes.data() + start[i], first[i], width[i], count[i], fn);
  }
  // Calls fn(line) for each of the n lines packed at `p` from `first` in
  // gaps of `w` bits, ascending. Cost: O(n).
  template <class Fn>
  static void Unpack(const uint8_t* p, uint32_t first, unsigned w, uint32_t n, Fn fn) {
    if (n == 0) return;
    const uint64_t mask = (uint64_t{1} << w) - 1;
    uint32_t line = first;
    fn(line);
    size_t bit = 0;
    for (uint32_t k = 1; k < n; ++k, bit += w) {
      line += Step(p, bit, mask);
      fn(line);
    }
  }
  // Returns the step to the next line (the gap plus 1) from the gap at bit
  // `bit` of `p`, of the width whose low bits `mask` holds. Cost: O(1), one
  // 8-byte load.
  static uint32_t Step(const uint8_t* p, uint64_t bit, uint64_t mask) {
    uint64_t word;
    std::memcpy(&word, p + (bit >> 3), sizeof word);
    return static_cast<uint32_t>((word >> (bit & 7)) & mask) + 1;
  }
  // Returns the bits of each gap of the ascending lines[0..n) (n >= 1).
  // Cost: O(n).
  static unsigned GapWidth(const uint32_t* lines, uint32_t n);
  // Packs the gaps of the ascending lines[0..n) (n >= 1) in `w` bits each
  // (at least GapWidth's) at `out`, which takes exactly PackedBytes(n, w)
  // bytes. Returns the end. Cost: O(n).
  static uint8_t* Pack(const uint32_t* lines, uint32_t n, unsigned w, uint8_t* out);
  static size_t PackedBytes(uint32_t n, unsigned w) { return (static_cast<size_t>(n - 1) * w + 7) / 8; }
};

// Returns the threads to count or sum the store's groups on: 1 for a small
// store, else the usable cores (at most 8). Cost: O(1).
int CountingThreads(const TPhraseStore& store);

// Returns the lists of the store's groups, made on the machine's cores.
// Changes nothing. Cost: RunLines over every run, with the places' ranks
// (RankPlaces) made first; memory: the lists, and while they are made the
// ranks (a byte a line, and 4 bytes for each 256 of the file) and, a core,
// 8 bytes a word of the longest run and a bit a line.
GroupLineLists ListGroupLines(const TPhraseStore& store);

// Sets (*sums)[m][g - 1] (sized by the caller) to metric m's sum over group
// g's listed lines (in millionths), as CountGroups sums them, for the
// groups in `groups`. Several threads may sum groups of their own at once.
// Cost: O(listed lines) a metric, a block of kSumBlockLines lines at a
// time (its values in the core's caches), and O(groups) a block.
constexpr uint32_t kSumBlockLines = uint32_t{1} << 18;
void SumListedGroups(const GroupLineLists& lists, const std::vector<LineMetric>& metrics, std::span<const int> groups,
                     std::vector<std::vector<int128_t>>* sums);

// The columns of the tables beyond the volume: the primary groups, the
// metrics and the ratios; and the groups' lines when they were listed (for
// the primary groups: their counts, and their lines unless the peel spent
// them), which the counts then take instead of the runs, with the metrics'
// group sums when they were summed as the groups were listed.
struct MetricColumns {
  BigVector<int32_t> primary;  // each loaded line's primary group (engine/primary.h); empty: none
  std::vector<LineMetric> metrics;
  std::vector<RatioColumn> ratios;
  GroupLineLists lists;
  std::vector<std::vector<int128_t>> sums;  // metric m's group sums at [m][g - 1]; empty: not summed yet
  bool empty() const { return metrics.empty() && primary.empty(); }
};

// Returns the metrics `requests` ask for, of the store's loaded lines. Throws
// Error naming a column that is not in an imported file's header or a
// field number below 2. Cost: O(bytes of the lines) a metric, on the
// machine's cores.
std::vector<LineMetric> ReadMetrics(const TPhraseStore& store, const std::vector<MetricRequest>& requests);

// ReadMetrics in pieces of lines that any number of threads take at once
// as they come free (Read), then put together (Finish).
class MetricReader {
 public:
  // Finds each request's column and sizes its values. Throws Error as
  // ReadMetrics. Keeps a reference to `store`, whose loaded lines must not
  // change until Finish returns. Cost: O(requests); memory: 4 bytes a line
  // a metric (its pages taken as they are read).
  MetricReader(const TPhraseStore& store, const std::vector<MetricRequest>& requests);
  // Reads pieces not yet taken until none is left. Several threads may
  // call it at once. Cost: O(bytes of the lines it reads) a metric.
  void Read();
  // Makes the Reads under way stop after their pieces and later ones
  // return at once, for a reading no longer wanted: Finish must not be
  // called then. Cost: O(1).
  void Abandon() { next_.store(pieces_); }
  // Returns the threads worth calling Read on: 1 for few lines or no
  // metric, else the machine's cores. Cost: O(1).
  int Threads() const;
  // Returns the metrics, once every Read has returned. Call it once.
  // Cost: O(lines of the pieces whose values take a smaller unit than
  // their own), and a second read of a column with a value past 2^31 units.
  std::vector<LineMetric> Finish();

 private:
  static constexpr size_t kPieceLines = size_t{1} << 14;
  // A piece's own unit of a metric and its text cells.
  struct PieceUnits {
    int64_t unit = kNumberScale;
    bool wide = false;  // a value that fits in no unit
    size_t not_numbers = 0;
  };
  // Calls put(m, k, value) for lines [first, end) and every metric m, with
  // the cell's value in millionths or kNoValue; counts the text cells into
  // text_cells[m] when given.
  template <class Put>
  void Walk(int first, int end, PieceUnits* text_cells, const Put& put) const;

  const TPhraseStore& store_;
  NumberStyle style_;
  std::vector<LineMetric> metrics_;
  std::vector<int> columns_;
  std::vector<size_t> by_column_;
  size_t pieces_ = 0;
  std::vector<PieceUnits> piece_units_;  // of piece p and metric m at [p * metrics + m]
  std::atomic<size_t> next_{0};          // the next piece not yet taken
};


// Returns `micros` (millionths) as a plain decimal: an optional '-', the
// digits, and a '.' with the fraction only when it is not zero, trailing
// zeros dropped ("1300", "27.2", "0.045"). Cost: O(digits).
std::string FixedText(int128_t micros);

// FixedText into out[0..kFixedChars); returns its length. Cost: O(digits),
// in 64-bit arithmetic below 2^64 millionths.
constexpr size_t kFixedChars = 48;  // '-', 33 digits, '.', 6 digits
size_t FixedChars(int128_t micros, char* out);

// Returns the ratio a / b of two sums of millionths, in millionths,
// rounded half to even; false when b is 0. Cost: O(1).
bool RatioMicros(int128_t a, int128_t b, int128_t* out);

// The distinct lines of a group's run and the sum of their volumes.
struct GroupLines {
  int lines = 0;
  uint128_t volume = 0;  // 0 without volumes; exact (at most kMaxPhrases * (2^64 - 1))
  std::vector<int128_t> metric;  // each metric's sum of the values there are
};

// Counts GroupLines for one group after another with one scratch array.
class GroupLineCounter {
 public:
  // `volumes`, `metrics` and `ranks` may be null (none); `ranks`
  // (TPhraseStore::RankPlaces) finds the words' lines faster. Keeps
  // references to all. Cost: a bit a phrase.
  GroupLineCounter(const TPhraseStore& store, const LineVolumes* volumes,
                   const std::vector<LineMetric>* metrics = nullptr, const PlaceRanks* ranks = nullptr);
  // Returns group g's (1..GroupCount()) distinct lines and their volume.
  // Throws Error naming the group should the sum pass 2^128 - 1 (it cannot
  // within the store's limits). Cost: O(run length).
  GroupLines Count(int g);

 private:
  const TPhraseStore& store_;
  const LineVolumes* volumes_;
  const std::vector<LineMetric>* metrics_;
  const PlaceRanks* ranks_;        // null or empty: the store's search
  std::vector<uint64_t> seen_;     // a bit a phrase, set while its group is counted
  BigVector<uint32_t> lines_;      // of the run counted: a big block, not zeroed
};

// GroupLines of every group, a column each, by g - 1.
struct GroupCounts {
  std::vector<int> lines;
  std::vector<uint128_t> volume;              // empty without volumes
  std::vector<std::vector<int128_t>> metric;  // metric m's sums at [m]
};

// Returns the GroupLines of every group, counted on the machine's cores:
// the lines from `columns`' lists when they were listed, the metrics' sums
// from `columns`' sums when they hold them, and the rest from the lists'
// lines when they are still there, else from the runs. `volumes`
// and `columns` may be null. Throws as GroupLineCounter::Count. Cost:
// GroupLineCounter's for every group, shared among the cores.
GroupCounts CountGroups(const TPhraseStore& store, const LineVolumes* volumes,
                                    const MetricColumns* columns);

// The summary's figures of every group, column by column, in millionths:
// what the summary writes, and what filters and sorts compare
// (engine/filter.h).
struct GroupFigures {
  std::vector<std::string> names;           // "occurrences", "phrases", ["primary"], ["volume"], metrics, ratios
  size_t counts = 0;                        // the first columns, which are counts (whole numbers)
  std::vector<std::vector<int128_t>> values;  // column c of group g at [c][g - 1]
  std::vector<std::vector<char>> has;         // false where a ratio is empty
};

// Returns the figures of the store's groups with `volumes` and `columns`
// (either may be null): occurrences (the run's length), phrases (its
// distinct lines), "primary" when `columns` hold primary groups (the lines
// that have the group as primary), "volume" with `volumes` (the exact sum
// over those distinct lines), each metric's sum over them, then each ratio
// of two sums (rounded half to even to 6 places; none when the divisor's
// sum is 0). Throws as CountGroups. Cost: CountGroups' plus O(lines).
GroupFigures CountFigures(const TPhraseStore& store, const LineVolumes* volumes, const MetricColumns* columns);

// A table's rows, cell by cell, for a writer that puts them in its format:
// CSV lines (CsvRows, the Write* functions below) or a workbook's typed
// cells (engine/workbook.h). One emitter per table gives every format the
// same rows.
class TableRows {
 public:
  virtual ~TableRows() = default;
  // The column names, once, before the first row.
  virtual void Header(const std::vector<std::string>& names) = 0;
  // One cell of the row being made: text (the list's bytes as read), a
  // whole number, millionths (written as FixedText gives them), or none.
  virtual void Text(std::string_view text) = 0;
  virtual void Whole(uint128_t value) = 0;
  virtual void Fixed(int128_t micros) = 0;
  virtual void Empty() = 0;
  // Ends the row. Throws what the writer throws.
  virtual void EndRow() = 0;
};

// Rows as CSV lines (the rules at the top of this file) into `out`; the
// header is the first line. Keeps a reference to `out`.
class CsvRows final : public TableRows {
 public:
  // Rows kept in one buffer, to be written later: row r is
  // bytes[end[r - 1] .. end[r]) (from 0 for the first), without its line end.
  struct Buffer {
    std::string bytes;
    std::vector<size_t> end;
    void Clear() {
      bytes.clear();
      end.clear();
    }
  };

  explicit CsvRows(LineOutput& out) : out_(&out) {}
  // Rows appended to *buffer instead of written. Keeps the pointer.
  explicit CsvRows(Buffer* buffer) : buffer_(buffer) {}
  void Header(const std::vector<std::string>& names) override;
  void Text(std::string_view text) override { AppendCsvField(text, Next()); }
  void Whole(uint128_t value) override;
  void Fixed(int128_t micros) override;
  void Empty() override { Next(); }
  void EndRow() override;

 private:
  std::string* Next() {
    std::string* line = out_ != nullptr ? &line_ : &buffer_->bytes;
    if (cells_++ > 0) *line += ',';
    return line;
  }
  LineOutput* out_ = nullptr;  // else buffer_
  Buffer* buffer_ = nullptr;
  std::string line_;
  size_t cells_ = 0;
};

// Emits every element line of every group (ListGroupElements with the
// inserted phrases, in `mode`), in group and element order: header
// "group,element", with `volumes` "group,element,volume" (the element's line
// volume; empty for an inserted phrase). `groups`, when given, are the groups
// emitted, in its order; else all. With `columns`, each metric follows: the
// element's own value (empty when none, and for an inserted phrase).
// Cost: linear in the cells plus the scans of the inserted phrases.
void EmitGroupTable(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                    const std::vector<int>* groups, const MetricColumns* columns, TableRows& rows);

// EmitGroupTable as CSV to the file at `path`, whole or not at all
// (WriteWhole; "-" is standard output). Throws FileError as NewFile does; a
// write that fails leaves no file, and an earlier file of that name
// untouched.
void WriteGroupTable(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                     const std::string& path, const std::vector<int>* groups = nullptr,
                     const MetricColumns* columns = nullptr);

// Emits one row per group, in group order: header "group", then the names
// of `figures` (CountFigures: "occurrences,phrases", ["primary"],
// ["volume"], the metrics, the ratios); a row holds the group's name and its
// figures, counts as whole numbers, sums and ratios as FixedText gives them,
// an empty cell for a ratio without a value. `groups`, when given, are the
// groups emitted, in its order; else all. Cost: O(cells).
void EmitGroupSummary(const TPhraseStore& store, const GroupFigures& figures, const std::vector<int>* groups,
                      TableRows& rows);

// EmitGroupSummary as CSV to the file at `path`, of `figures` when given
// (they must be CountFigures(store, volumes, columns)), else of the figures
// counted here. Throws as WriteGroupTable, and as CountFigures.
void WriteGroupSummary(const TPhraseStore& store, const LineVolumes* volumes,
                       const std::string& path, const MetricColumns* columns = nullptr,
                       const std::vector<int>* groups = nullptr, const GroupFigures* figures = nullptr);

// Emits the loaded lines none of whose words lies in a group, in file order,
// each as its element text (the phrase, or in rmCsv the whole line): header
// "element", one text cell a row. Cost: O(words in groups + bytes emitted).
void EmitUnassigned(const TPhraseStore& store, TReadMode mode, TableRows& rows);

// The unassigned lines as a text list file at `path` (no header, each line
// as it is). Throws as WriteGroupTable.
void WriteUnassigned(const TPhraseStore& store, TReadMode mode, const std::string& path);

// Counts of a grouping, for --stats.
struct GroupingStats {
  int lines = 0;          // loaded lines
  int tokens = 0;         // words (or option tokens)
  int groups = 0;
  int grouped_lines = 0;  // lines with at least one word in a group
};

// Returns the counts of the store. Cost: O(words in groups + lines).
GroupingStats CountGrouping(const TPhraseStore& store);

}  // namespace tv
