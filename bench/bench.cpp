// Times the stages of the system's heavy operations on one file and prints
// the peak memory of the process.
//
//   tv-bench group FILE [--csv] [--min N] [OPTIONS]   load, split, group
//     OPTIONS: --tokens words|dictionary, --case unicode, --stop-words FILE,
//     --min-length N, --stems LANG, --ngram N (the grouping options)
//   tv-bench answers FILE [--min N]         Start of a CSV list, then its answers
//     stage by stage: fields 2 and 3 as metrics (read after Start, not
//     ahead), their ratio, --primary peel, and the summary's rows
//   tv-bench dedup FILE                     duplicate removal (rewrites FILE)
//   tv-bench strip FILE                     column strip (rewrites FILE)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/columns.h"
#include "engine/store.h"
#include "engine/tokens.h"
#include "platform/errors.h"
#include "tools/listtools.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads a monotonic clock, so a change of the system time can't distort a figure. The start point
// is left as it was, and callers take a new one for each stage.
double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// On Linux ru_maxrss is in KiB, so dividing by 1024 gives whole MiB, rounded down. It is a
// high-water mark: it never falls, so a stage that needs less memory than an earlier one shows the
// earlier peak again.
long PeakMiB() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tv-bench group|answers|dedup|strip FILE [--csv] [--min N]\n");
    return 2;
  }
  const std::string what = argv[1];
  const std::string path = argv[2];
  tv::TReadMode mode = tv::TReadMode::rmText;
  std::string min = "10";
  tv::GroupingOptions options;
  std::string stop_path;
  for (int i = 3; i < argc; ++i) {
    // Guards each ++i below, so that a flag standing last is never read past the end of argv.
    const bool more = i + 1 < argc;
    if (!std::strcmp(argv[i], "--csv")) mode = tv::TReadMode::rmCsv;
    else if (!std::strcmp(argv[i], "--min") && more) min = argv[++i];
    else if (!std::strcmp(argv[i], "--tokens") && more) {
      ++i;
      // A value other than the two tested here selects spaces, so a misspelt rule still runs.
      options.tokens = !std::strcmp(argv[i], "words")        ? tv::TTokenRule::kWords
                       : !std::strcmp(argv[i], "dictionary") ? tv::TTokenRule::kDictionary
                                                             : tv::TTokenRule::kSpaces;
    } else if (!std::strcmp(argv[i], "--case") && more) {
      options.letter_case = !std::strcmp(argv[++i], "unicode") ? tv::TCaseRule::kUnicode : tv::TCaseRule::kAscii;
    } else if (!std::strcmp(argv[i], "--stop-words") && more) stop_path = argv[++i];
    else if (!std::strcmp(argv[i], "--min-length") && more) options.min_length = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--stems") && more) options.stems = argv[++i];
    else if (!std::strcmp(argv[i], "--ngram") && more) options.ngram = std::atoi(argv[++i]);
  }
  try {
    // Read before the first clock starts, so the stop words' file is in no stage's time, and
    // inside the try, so a failure ends with status 1.
    if (!stop_path.empty()) options.stop_words = tv::ReadStopWords(stop_path);
    if (what == "group") {
      tv::TPhraseStore store;
      const auto t0 = Clock::now();
      tv::LoadPhrases(store, path, mode);
      const double load = Since(t0);
      // Taken before the split can raise the mark; split_peak is read likewise before the
      // grouping.
      const long load_peak = PeakMiB();
      const auto t1 = Clock::now();
      tv::SplitPhrases(store, options);
      const double split = Since(t1);
      const long split_peak = PeakMiB();
      const auto t2 = Clock::now();
      tv::BuildGroups(store, min);
      const double group = Since(t2);
      std::printf("lines %d  words %d  groups %d (count %s)\n", store.PhraseCount(),
                  store.WordCount(), store.GroupCount(), min.c_str());
      std::printf("LoadPhrases %.3f s  SplitWords %.3f s  BuildGroups %.3f s  total %.3f s  peak %ld MiB\n",
                  load, split, group, load + split + group, PeakMiB());
      std::printf("peak after each stage: %ld, %ld, %ld MiB\n", load_peak, split_peak, PeakMiB());
    } else if (what == "answers") {
      tv::TPhraseStore store;
      auto t = Clock::now();
      tv::Start(store, path, tv::TReadMode::rmCsv, min);
      std::printf("Start %.3f s", Since(t));
      t = Clock::now();
      tv::ColumnRequests requests;
      // The ratio refers to the metrics by the names given here, so v and cpc must match on both
      // lines.
      requests.metrics = {{"v", "2"}, {"cpc", "3"}};
      requests.ratios = {{"r", "cpc", "v"}};
      requests.primary = "peel";
      std::string stage = "reading metrics";
      // The callback gets the name of the stage that begins, prints the time of the one that ended
      // and restarts the clock. A repeated name is ignored, so a first call with "reading metrics"
      // prints nothing.
      const tv::MetricColumns columns = tv::ReadColumns(store, requests, tv::TextToInt(min), [&](const char* next) {
        if (next == stage) return;
        std::printf("  %s %.3f s", stage.c_str(), Since(t));
        stage = next;
        t = Clock::now();
      });
      // No callback follows the last stage, so its time is printed here.
      std::printf("  %s %.3f s", stage.c_str(), Since(t));
      t = Clock::now();
      const tv::GroupFigures figures = tv::CountFigures(store, nullptr, &columns);
      // The rows go to memory, so the time covers counting and formatting but no disk write. The
      // buffer is declared before csv, which holds its address, and so outlives it.
      tv::CsvRows::Buffer rows;
      tv::CsvRows csv(&rows);
      tv::EmitGroupSummary(store, figures, nullptr, csv);
      std::printf("  summary rows %.3f s (%zu bytes)  peak %ld MiB\n", Since(t), rows.bytes.size(), PeakMiB());
    } else if (what == "dedup") {
      const auto t0 = Clock::now();
      // FILE is rewritten, so a second run on it times a list without duplicates; start from a
      // fresh copy to repeat a measurement.
      const int64_t dropped = tv::RemoveDuplicates(path);
      std::printf("RemoveDuplicates %.3f s  (%lld duplicates removed)  peak %ld MiB\n", Since(t0),
                  static_cast<long long>(dropped), PeakMiB());
    } else if (what == "strip") {
      const auto t0 = Clock::now();
      tv::StripFirstColumn(path);
      std::printf("StripFirstColumn %.3f s  peak %ld MiB\n", Since(t0), PeakMiB());
    } else {
      std::fprintf(stderr, "tv-bench: unknown operation %s\n", what.c_str());
      return 2;
    }
  } catch (const tv::Error& e) {
    std::fprintf(stderr, "tv-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
