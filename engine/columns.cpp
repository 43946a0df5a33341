/*
 * Turns the textual metric, ratio and primary requests into one MetricColumns. The two parsers
 * split the words; ReadColumns then reads the metrics, resolves names to positions in that list,
 * and with a primary rule also lists the groups' lines, sums the metrics per group and finds the
 * primary groups. The metrics may come from a MetricsAhead, whose Begin starts a background thread
 * and whose Take joins in on the same reader, waits for the thread and hands back the result.
 */
#include "engine/columns.h"

#include <atomic>
#include <utility>

#include "engine/primary.h"
#include "platform/messages.h"
#include "platform/parallel.h"

namespace tv {

// Splits at the first '=', so "n=a=b" gives the name "n" and the column "a=b". *out is reset first
// and may be half filled when this returns false.
bool ParseMetricRequest(std::string_view text, MetricRequest* out, std::string* error) {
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
  // The search starts at the '=', so a slash in the name stays there: "x/y=a/b/c" gives "x/y", "a"
  // and "b/c".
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

MetricsAhead::~MetricsAhead() {
  if (!thread_.joinable()) return;
  reader_->Abandon();  // not taken: the rest is not read
  thread_.join();
}

void MetricsAhead::Begin(const TPhraseStore& store, const std::vector<MetricRequest>& requests) {
  try {
    reader_ = std::make_unique<MetricReader>(store, requests);
  } catch (...) {
    // Kept for Take to throw; a set error_ also makes Begun() true, so the caller still goes
    // through Take.
    error_ = std::current_exception();
    return;
  }
  // The thread keeps its own pointer: Take hands reader_ over while it runs.
  thread_ = std::thread([this, reader = reader_.get()] {
    LowerThisThread();
    // An exception leaving a thread's function would end the process, so it is carried over to
    // Take.
    try {
      reader->Read();
    } catch (...) {
      thread_error_ = std::current_exception();
    }
  });
}

std::vector<LineMetric> MetricsAhead::Take() {
  // The reading is over however this ends.
  const std::unique_ptr<MetricReader> reader = std::move(reader_);
  const std::exception_ptr error = std::exchange(error_, nullptr);
  if (error) std::rethrow_exception(error);
  try {
    RunOnThreads(reader->Threads(), [&](int) { reader->Read(); });
  } catch (...) {
    reader->Abandon();
    // The thread still uses the reader, which the local pointer destroys on the way out, so the
    // join comes first.
    thread_.join();
    throw;
  }
  thread_.join();
  // Read only after the join, which is what makes the thread's write to thread_error_ visible
  // without a lock.
  if (const std::exception_ptr failed = std::exchange(thread_error_, nullptr)) std::rethrow_exception(failed);
  return reader->Finish();
}

MetricColumns ReadColumns(const TPhraseStore& store, const ColumnRequests& requests, int64_t min_lines,
                          const std::function<void(const char*)>& stage, MetricsAhead* ahead) {
  MetricColumns columns;
  const auto read_metrics = [&] {
    return ahead != nullptr && ahead->Begun() ? ahead->Take() : ReadMetrics(store, requests.metrics);
  };
  const auto index = [&](const char* request, const std::string& name) {
    // With duplicate names the first metric wins.
    for (size_t i = 0; i < columns.metrics.size(); ++i) {
      if (columns.metrics[i].name == name) return static_cast<int>(i);
    }
    throw UnknownMetric(request, name);
  };
  PrimaryRule rule = PrimaryRule::kScore;  // a metric's rule, which needs the metrics first
  if (requests.primary == "largest") {
    rule = PrimaryRule::kLargest;
  } else if (requests.primary == "rarest") {
    rule = PrimaryRule::kRarest;
  } else if (requests.primary == "peel") {
    rule = PrimaryRule::kPeel;
  }
  if (!requests.metrics.empty()) {
    if (stage) stage("reading metrics");
    columns.metrics = read_metrics();
  }
  for (const RatioRequest& r : requests.ratios) {
    columns.ratios.push_back({r.name, index("ratio", r.a), index("ratio", r.b)});
  }
  if (requests.primary.empty()) return columns;
  // Looked up before the lines are listed, so an unknown name throws before that work.
  const int score = rule == PrimaryRule::kScore ? index("primary", requests.primary) : -1;
  // The groups' lines, listed once for the primary groups and the counts.
  if (stage) stage(score >= 0 ? "scoring groups" : "finding primary groups");
  columns.lists = ListGroupLines(store);
  const int groups = store.GroupCount();
  if (columns.metrics.empty()) {
    columns.primary = PrimaryGroups(store, rule, nullptr, min_lines, &columns.lists);
    return columns;
  }
  // The sums, each of `summers` threads summing every summers-th group;
  // beside them on a thread of its own the primary groups, unless the
  // rule takes a sum or the store is counted on one thread.
  columns.sums.assign(columns.metrics.size(), std::vector<int128_t>(static_cast<size_t>(groups)));
  const int threads = CountingThreads(store);
  // A score rule needs its finished sum, so it can't run beside the summing.
  const bool beside = score < 0 && threads > 1;
  const int summers = threads - (beside ? 1 : 0);
  std::vector<std::vector<int>> part(static_cast<size_t>(summers));
  // Groups count from 1, and each lands in one part: with 3 summers and 7 groups, part 0 gets 3
  // and 6, part 1 gets 1, 4 and 7, part 2 gets 2 and 5.
  for (int g = 1; g <= groups; ++g) part[static_cast<size_t>(g % summers)].push_back(g);
  std::atomic<int> summing{summers};
  std::atomic<bool> summed{false};  // set once no thread reads the lists for the sums
  RunOnThreads(summers + (beside ? 1 : 0), [&](int t) {
    if (t == summers) {
      columns.primary = PrimaryGroups(store, rule, nullptr, min_lines, &columns.lists, &summed);
      return;
    }
    SumListedGroups(columns.lists, columns.metrics, part[static_cast<size_t>(t)], &columns.sums);
    // fetch_sub returns the value before the subtraction, so the summer that sees 1 is the last
    // one.
    if (summing.fetch_sub(1, std::memory_order_acq_rel) == 1) summed.store(true, std::memory_order_release);
  });
  if (!beside) {
    // Without a score this stage was already announced before the listing.
    if (score >= 0 && stage) stage("finding primary groups");
    columns.primary = PrimaryGroups(store, rule, score >= 0 ? &columns.sums[static_cast<size_t>(score)] : nullptr,
                                    min_lines, &columns.lists);
  } else if (rule == PrimaryRule::kPeel) {
    columns.lists.Spend();  // packed over beside the sums: only the counts stay
  }
  return columns;
}

}  // namespace tv
