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

// The columns of the tables beyond the volume: the primary groups, the
// metrics and the ratios.
struct MetricColumns {
  std::vector<int32_t> primary;  // each loaded line's primary group (engine/primary.h); empty: none
  std::vector<LineMetric> metrics;
  std::vector<RatioColumn> ratios;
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
  // Cost: a 4-byte mark a loaded line.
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
  std::vector<uint32_t> seen_in_;  // the call that last counted each line
  std::vector<int32_t> phrases_;   // of the run counted
  uint32_t call_ = 0;
};

// Writes every element line of every group (ListGroupElements with the
// inserted phrases, in `mode`), in group and element order, to the file at
// `path`, whole or not at all (WriteWhole): header "group,element", with
// `volumes` "group,element,volume" (the element's line volume; empty for an
// inserted phrase). Throws FileError as NewFile does; a write that fails
// leaves no file, and an earlier file of that name untouched.
// Cost: linear in the bytes written plus the scans of the inserted phrases.
// `groups`, when given, are the groups written, in its order; else all.
// With `columns`, each metric follows: the element's own value (empty when
// none, and for an inserted phrase).
void WriteGroupTable(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                     const std::string& path, const std::vector<int>* groups = nullptr,
                     const MetricColumns* columns = nullptr);
// As above, into `out` (WriteWhole, standard output).
void WriteGroupTable(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                     LineOutput& out, const std::vector<int>* groups = nullptr,
                     const MetricColumns* columns = nullptr);

// Writes one row per group, in group order, to the file at `path`: header
// "group,occurrences,phrases" (the run's length, the distinct lines of the
// run), plus ",volume" with `volumes` (the exact sum over those distinct
// lines). Throws as WriteGroupTable. Cost: O(words in groups +
// lines).
// With `columns`: ",primary" after the phrases when they hold primary
// groups (how many lines have the group as primary); then each metric's
// sum over those lines (FixedText),
// then each ratio of two sums (rounded half to even to 6 places; empty
// when the divisor's sum is 0).
// `groups`, when given, are the groups written, in its order; else all.
void WriteGroupSummary(const TPhraseStore& store, const LineVolumes* volumes,
                       const std::string& path, const MetricColumns* columns = nullptr,
                       const std::vector<int>* groups = nullptr);
void WriteGroupSummary(const TPhraseStore& store, const LineVolumes* volumes, LineOutput& out,
                       const MetricColumns* columns = nullptr, const std::vector<int>* groups = nullptr);

// Writes the loaded lines none of whose words lies in a group, in file
// order, each as its element text (the phrase, or in rmCsv the whole line),
// to the text list file at `path`. Throws as WriteGroupTable. Cost: O(words
// in groups + bytes written).
void WriteUnassigned(const TPhraseStore& store, TReadMode mode, const std::string& path);
void WriteUnassigned(const TPhraseStore& store, TReadMode mode, LineOutput& out);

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
