/*
 * Turns the words of a metric, ratio or primary request into one MetricColumns. Parsing checks
 * only the form of a request; ReadColumns looks up the names, once the metrics are read, because a
 * ratio is kept as two indexes into columns.metrics. A primary rule that needs no metric runs
 * beside the reading, while a metric's rule waits for that metric's sums.
 */
#include "engine/columns.h"

#include "engine/primary.h"
#include "platform/messages.h"
#include "platform/parallel.h"

namespace tv {

bool ParseMetricRequest(std::string_view text, MetricRequest* out, std::string* error) {
  // The first '=' splits the text, so "a=b=c" gives the name "a" and the column "b=c". Without '='
  // the name stays empty.
  const size_t eq = text.find('=');
  *out = MetricRequest();
  if (eq != std::string_view::npos) {
    out->name = std::string(text.substr(0, eq));
    out->column = std::string(text.substr(eq + 1));
    if (out->name.empty()) {
      *error = "needs a NAME before '='";
      return false;
    }
  } else {
    out->column = std::string(text);
  }
  if (out->column.empty()) {
    *error = "needs a COLUMN";
    return false;
  }
  return true;
}

bool ParseRatioRequest(std::string_view text, RatioRequest* out, std::string* error) {
  const size_t eq = text.find('=');
  // Searching from the '=' lets the name hold a slash: "x/y=a/b" gives "x/y", "a" and "b". Later
  // slashes stay in the second metric's name.
  const size_t slash = text.find('/', eq == std::string_view::npos ? 0 : eq);
  if (eq == std::string_view::npos || eq == 0 || slash == std::string_view::npos || slash == eq + 1 ||
      slash + 1 == text.size()) {
    *error = "needs NAME=A/B, not " + QuoteName(text, true);
    return false;
  }
  *out = {std::string(text.substr(0, eq)), std::string(text.substr(eq + 1, slash - eq - 1)),
          std::string(text.substr(slash + 1))};
  return true;
}

UnknownMetric::UnknownMetric(std::string request, const std::string& name)
    : Error("no metric named " + QuoteName(name, true)), request_(std::move(request)) {}

MetricColumns ReadColumns(const TPhraseStore& store, const ColumnRequests& requests, int64_t min_lines,
                          const std::function<void(const char*)>& stage) {
  MetricColumns columns;
  const auto index = [&](const char* request, const std::string& name) {
    for (size_t i = 0; i < columns.metrics.size(); ++i) {
      if (columns.metrics[i].name == name) return static_cast<int>(i);
    }
    throw UnknownMetric(request, name);
  };
  PrimaryRule rule = PrimaryRule::kScore;  // a metric's rule, which needs the metrics first
  // These three words win over a metric of the same name. Other text keeps kScore and is looked up
  // as a metric below.
  if (requests.primary == "largest") {
    rule = PrimaryRule::kLargest;
  } else if (requests.primary == "rarest") {
    rule = PrimaryRule::kRarest;
  } else if (requests.primary == "peel") {
    rule = PrimaryRule::kPeel;
  }
  const auto find_primary = [&](const std::vector<int128_t>* score) {
    // The groups' lines, listed once for the primary groups and the counts.
    if (columns.lists.empty()) columns.lists = ListGroupLines(store);
    columns.primary = PrimaryGroups(store, rule, score, min_lines, &columns.lists);
  };
  const bool at_once = !requests.metrics.empty() && !requests.primary.empty() && rule != PrimaryRule::kScore;
  if (at_once) {
    // The primary groups, mostly on one core (the peel), are found on a
    // thread of their own while the metrics are read and summed on the
    // others; the peel then helps to sum.
    if (stage) stage("finding primary groups");
    columns.lists = ListGroupLines(store);
    if (stage) stage("reading metrics");
    std::atomic<int> next{1};
    std::atomic<bool> read{false};
    RunOnThreads(2, [&](int t) {
      if (t == 0) {
        columns.metrics = ReadMetrics(store, requests.metrics);
        // Sized in full before the flag is set, as both threads then add into these rows.
        columns.sums.assign(columns.metrics.size(), std::vector<int128_t>(static_cast<size_t>(store.GroupCount())));
        // Release pairs with the acquire below: a thread that sees true also sees the finished
        // metrics and sums.
        read.store(true, std::memory_order_release);
        SumListedMetrics(columns.lists, columns.metrics, &next, &columns.sums);
      } else {
        find_primary(nullptr);
        // If the primary groups are done first, this thread leaves without waiting, and thread 0
        // does the summing alone.
        if (read.load(std::memory_order_acquire)) {
          SumListedMetrics(columns.lists, columns.metrics, &next, &columns.sums);
        }
      }
    });
  } else if (!requests.metrics.empty()) {
    if (stage) stage("reading metrics");
    columns.metrics = ReadMetrics(store, requests.metrics);
  }
  for (const RatioRequest& r : requests.ratios) {
    columns.ratios.push_back({r.name, index("ratio", r.a), index("ratio", r.b)});
  }
  if (requests.primary.empty() || at_once) return columns;
  std::vector<int128_t> score;
  if (rule == PrimaryRule::kScore) {
    // Looked up before the costly steps, so an unknown name throws before groups are listed or
    // scored.
    const size_t m = static_cast<size_t>(index("primary", requests.primary));
    if (stage) stage("scoring groups");
    // Filled before CountGroups takes `columns`; find_primary then reuses a list that isn't empty.
    columns.lists = ListGroupLines(store);
    score = std::move(CountGroups(store, nullptr, &columns).metric[m]);
  }
  if (stage) stage("finding primary groups");
  find_primary(&score);
  return columns;
}

}  // namespace tv
