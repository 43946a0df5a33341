// The grouping's tables for other programs: all groups in one CSV table, a
// CSV summary with one row per group, the phrases in no group, the volume
// of each line and the counts of a grouping.
//
// CSV here: fields separated by commas, a field quoted with '"' (an inner
// '"' doubled) when it holds a comma, a '"', a CR or an LF, the list's bytes
// as read, a header line first; every line is ended by CR LF, as in every
// file the system writes (TextWriter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/options.h"
#include "engine/store.h"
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
// layer's number rules (import/numbers.h) as millionths.
constexpr int64_t kNoValue = INT64_MIN;  // a cell that holds no number
struct LineMetric {
  std::string name;
  BigVector<int64_t> of_line;  // value of line k at [k - 1], or kNoValue
  size_t not_numbers = 0;      // cells that were text, not a number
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

// The distinct loaded lines (0-based) of every group's run, each once, in
// the order they first occur in the run: group g's are
// lines[start[g - 1], start[g]). Inserted phrases take no part.
struct GroupLineLists {
  std::vector<size_t> start;  // GroupCount() + 1 entries; empty: not listed
  BigVector<uint32_t> lines;
  bool empty() const { return start.empty(); }
  size_t Count(int g) const { return start[static_cast<size_t>(g)] - start[static_cast<size_t>(g) - 1]; }
};

// Returns the lists of the store's groups, made on the machine's cores.
// Changes nothing. Cost: WordPhrases over every run; memory: 4 bytes a run's
// word, a bit a loaded line a core while it runs.
GroupLineLists ListGroupLines(const TPhraseStore& store);

// The columns of the tables beyond the volume: the primary groups, the
// metrics and the ratios; and the groups' lines when they were listed (for
// the primary groups), which the counts then take instead of the runs.
struct MetricColumns {
  std::vector<int32_t> primary;  // each loaded line's primary group (engine/primary.h); empty: none
  std::vector<LineMetric> metrics;
  std::vector<RatioColumn> ratios;
  GroupLineLists lists;
  bool empty() const { return metrics.empty() && primary.empty(); }
};

// Returns the metrics `requests` ask for, of the store's loaded lines. Throws
// Error naming a column that is not in an imported file's header or a
// field number below 2. Cost: O(bytes of the lines) a metric.
std::vector<LineMetric> ReadMetrics(const TPhraseStore& store, const std::vector<MetricRequest>& requests);

// Returns `micros` (millionths) as a plain decimal: an optional '-', the
// digits, and a '.' with the fraction only when it is not zero, trailing
// zeros dropped ("1300", "27.2", "0.045"). Cost: O(digits).
std::string FixedText(int128_t micros);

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
  // `volumes` and `metrics` may be null (none). Keeps references to all.
  // Cost: a bit a loaded line.
  GroupLineCounter(const TPhraseStore& store, const LineVolumes* volumes,
                   const std::vector<LineMetric>* metrics = nullptr);
  // Returns group g's (1..GroupCount()) distinct lines and their volume.
  // Throws Error naming the group should the sum pass 2^128 - 1 (it cannot
  // within the store's limits). Cost: O(run length).
  GroupLines Count(int g);

 private:
  const TPhraseStore& store_;
  const LineVolumes* volumes_;
  const std::vector<LineMetric>* metrics_;
  std::vector<uint64_t> seen_;     // a bit a loaded line, set while its group is counted
  std::vector<int32_t> phrases_;   // of the run counted
};

// Returns GroupLines of every group, by g - 1, counted on the machine's
// cores: from `columns`' lists when they hold them, else from the runs.
// `volumes` and `columns` may be null. Throws as GroupLineCounter::Count.
// Cost: GroupLineCounter's for every group, shared among the cores.
std::vector<GroupLines> CountGroups(const TPhraseStore& store, const LineVolumes* volumes,
                                    const MetricColumns* columns);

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
  explicit CsvRows(LineOutput& out) : out_(out) {}
  void Header(const std::vector<std::string>& names) override;
  void Text(std::string_view text) override { AppendCsvField(text, Next()); }
  void Whole(uint128_t value) override;
  void Fixed(int128_t micros) override;
  void Empty() override { Next(); }
  void EndRow() override;

 private:
  std::string* Next() {
    if (cells_++ > 0) line_ += ',';
    return &line_;
  }
  LineOutput& out_;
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

// Emits one row per group, in group order: header "group,occurrences,phrases"
// (the run's length, the distinct lines of the run), plus "volume" with
// `volumes` (the exact sum over those distinct lines). With `columns`:
// "primary" after the phrases when they hold primary groups (how many lines
// have the group as primary); then each metric's sum over those lines, then
// each ratio of two sums (rounded half to even to 6 places; empty when the
// divisor's sum is 0). `groups`, when given, are the groups emitted, in its
// order; else all. Cost: O(words in groups + lines).
void EmitGroupSummary(const TPhraseStore& store, const LineVolumes* volumes, const MetricColumns* columns,
                      const std::vector<int>* groups, TableRows& rows);

// EmitGroupSummary as CSV to the file at `path`. Throws as WriteGroupTable.
void WriteGroupSummary(const TPhraseStore& store, const LineVolumes* volumes,
                       const std::string& path, const MetricColumns* columns = nullptr,
                       const std::vector<int>* groups = nullptr);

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
