// The metric columns as a user asks for them, in words: "[NAME=]COLUMN"
// for a metric, "NAME=A/B" for a ratio of two metrics, and a primary rule
// ("largest", "rarest", "peel" or a metric's name). The command line and
// the windows both read them here, into the one MetricColumns the tables,
// filters and negatives take.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "engine/store.h"
#include "engine/tables.h"
#include "platform/errors.h"

namespace tv {

// A ratio as asked for: its name and the names of the two metrics.
struct RatioRequest {
  std::string name, a, b;
};

// Every metric column asked for.
struct ColumnRequests {
  std::vector<MetricRequest> metrics;
  std::vector<RatioRequest> ratios;
  std::string primary;  // "" for no primary groups
  bool empty() const { return metrics.empty() && ratios.empty() && primary.empty(); }
};

// Reads "[NAME=]COLUMN" into *out. Returns false with *error saying what
// is missing ("needs a NAME before '='", "needs a COLUMN"). Cost: O(|text|).
bool ParseMetricRequest(std::string_view text, MetricRequest* out, std::string* error);

// Reads "NAME=A/B" into *out. Returns false with *error ("needs NAME=A/B,
// not 'TEXT'"). Cost: O(|text|).
bool ParseRatioRequest(std::string_view text, RatioRequest* out, std::string* error);

// A ratio or the primary rule names no metric: what() reads "no metric
// named 'NAME'"; request() is "ratio" or "primary".
class UnknownMetric : public Error {
 public:
  UnknownMetric(std::string request, const std::string& name);
  const std::string& request() const { return request_; }

 private:
  std::string request_;
};

// Reads the metrics of a store's loaded lines ahead, while the caller goes
// on (Start splits and sorts the words): on a thread of the least priority,
// which takes what the cores would otherwise leave idle, and then, when
// they are wanted, on the machine's cores at the usual priority.
class MetricsAhead {
 public:
  MetricsAhead() = default;
  MetricsAhead(const MetricsAhead&) = delete;
  MetricsAhead& operator=(const MetricsAhead&) = delete;
  ~MetricsAhead();  // waits for the thread
  // Starts reading the metrics `requests` ask for. The store's loaded
  // lines must not change until Take returns. A request the store cannot
  // answer fails in Take. Cost: a thread start.
  void Begin(const TPhraseStore& store, const std::vector<MetricRequest>& requests);
  bool Begun() const { return reader_ != nullptr || error_ != nullptr; }
  // Returns the metrics: reads the pieces not read yet on the machine's
  // cores and waits for the thread. Throws what the reading threw (Error as
  // ReadMetrics). Either way the reading is over: Begun() is false again.
  // Cost: ReadMetrics' of what is left.
  std::vector<LineMetric> Take();

 private:
  std::unique_ptr<MetricReader> reader_;
  std::exception_ptr error_, thread_error_;
  std::thread thread_;
};

// Returns the columns `requests` ask for, of the store's loaded lines: the
// metrics read (ReadMetrics), the ratios' metrics found by name, and each
// line's primary group (PrimaryGroups; the peel stops below `min_lines`,
// a metric's rule scores each group by that metric's sum), with the
// groups' lines listed for it (columns.lists, which the counts then take). `stage`, when
// given, is called with the name of each stage before it runs (and may
// throw to stop there). The metrics are taken from `ahead` when it has
// begun (with the same requests). Throws UnknownMetric, and Error as
// ReadMetrics.
// Cost: ReadMetrics' plus, with a primary rule, ListGroupLines' and
// PrimaryGroups' (and CountGroups' for a metric's rule); a rule that takes
// no metric runs on a thread of its own while the other cores sum the
// metrics over the groups' lists.
MetricColumns ReadColumns(const TPhraseStore& store, const ColumnRequests& requests, int64_t min_lines,
                          const std::function<void(const char*)>& stage = {}, MetricsAhead* ahead = nullptr);

}  // namespace tv
