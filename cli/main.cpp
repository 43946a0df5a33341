// tarvolin-cli: the grouping and the list-file tools from a shell, over the
// same engine and tools as the windows, with the same files as result.
//
// Exit status: 0 on success, 1 when the operation fails (its message on
// standard error, after the file it was about; files as the operation left
// them), 2 on a usage error. SIGINT, SIGTERM and SIGHUP undo an unfinished
// rewrite or append, as a failure would.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/columns.h"
#include "engine/filter.h"
#include "engine/groupfiles.h"
#include "engine/negatives.h"
#include "engine/options.h"
#include "engine/primary.h"
#include "engine/store.h"
#include "engine/tables.h"
#include "engine/tokens.h"
#include "engine/workbook.h"
#include "import/records.h"
#include "platform/errors.h"
#include "platform/fileset.h"
#include "platform/interrupt.h"
#include "platform/messages.h"
#include "platform/number.h"
#include "platform/textwriter.h"
#include "tools/listtools.h"

namespace {

constexpr const char* kProgram = "tarvolin-cli";

// A usage error: the message, then exit status 2.
struct UsageError {
  // Text without the program's name, which ReportUsageError adds. The struct has no base class, so
  // the handlers for tv::Error and the parser's errors let it pass up to main.
  std::string message;
};

// Help as "usage: LINE", the description, then the options.
class HelpFormatter : public CLI::Formatter {
 public:
  // Needed for the program and for each command before help is printed, because make_help looks
  // the line up with at(), which throws for an app that has none.
  void SetUsage(const CLI::App* app, std::string usage) { usage_[app] = std::move(usage); }

  // The name the parser passes is ignored in favour of the stored usage line. The empty filter of
  // get_subcommands asks for all commands, not just those parsed: an app without any gets its
  // arguments and options listed, the program itself gets one usage line per command.
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    std::string out = "usage: " + std::string(kProgram) + " " + usage_.at(app) + "\n\n" +
                      app->get_description() + "\n";
    const std::vector<const CLI::App*> commands = app->get_subcommands({});
    if (commands.empty()) return out + make_positionals(app) + make_groups(app, mode) + "\n";
    out += "\nCommands:\n";
    for (const CLI::App* command : commands) out += "  " + usage_.at(command) + "\n";
    return out + make_groups(app, mode) + "\nRun '" + kProgram + " COMMAND --help' for one command.\n";
  }

 private:
  std::map<const CLI::App*, std::string> usage_;
};

// Shows a progress line on standard error, when it is a terminal, for work
// that takes longer than a second.
class Progress {
 public:
  // With standard error redirected no thread starts, and the object then only stores stage names.
  Progress() {
    if (::isatty(STDERR_FILENO)) thread_ = std::thread([this] { Run(); });
  }
  // done_ is set under the lock so that Run can't miss it between testing and sleeping. The lock
  // is released before join, since Run needs it to wake and return; joining while holding it would
  // deadlock. The notification spares the wait for the next tick.
  ~Progress() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // The worker thread reads stage_ under the same lock; a new name shows at its next redraw.
  void Stage(std::string stage) {
    std::lock_guard<std::mutex> lock(mu_);
    stage_ = std::move(stage);
  }
  // "<verb> file n of N" for item `done` (from 0) of `total`.
  void File(const char* verb, size_t done, size_t total) {
    // Skips building the text when nothing will show it. With done = 2 and total = 5 the line
    // reads "file 3 of 5".
    if (thread_.joinable()) {
      Stage(std::string(verb) + " file " + std::to_string(done + 1) + " of " + std::to_string(total));
    }
  }

 private:
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mu_);
    // True when done_ was set within the first second: short work then leaves no trace on the
    // terminal.
    if (cv_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) return;
    bool shown = false;
    // The lock is held throughout the loop except while wait_for sleeps, so done_ and stage_ are
    // read consistently and Stage gets its turn during the sleep.
    while (!done_) {
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The carriage return goes back to the start of the line and the escape sequence clears what
      // is right of the text, so a shorter stage name leaves no remains of a longer one.
      std::fprintf(stderr, "\r%s: %s... %.0f s\033[K", kProgram, stage_.c_str(), secs);
      std::fflush(stderr);
      shown = true;
      cv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; });
    }
    // Clears the line, so that the next message starts on an empty one.
    if (shown) std::fprintf(stderr, "\r\033[K");
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::string stage_ = "working";
  bool done_ = false;
  std::thread thread_;
};

// Runs one tool with a progress line, then prints its closing message.
void RunTool(const char* stage, const std::function<std::string(Progress&)>& run) {
  std::string message;
  {
    // The inner scope ends the progress line before the message is printed. When run throws, the
    // line is cleared the same way, no message is printed and the exception goes on to main.
    Progress progress;
    progress.Stage(stage);
    message = run(progress);
  }
  std::printf("%s\n", message.c_str());
}

// The arguments of every command, filled by the parser.
struct Args {
  // Kept as text, because an option given with an empty value must be told from one not given: the
  // checks ask the parser's count, not whether the string is empty.
  std::string phrase_file, min, out_dir;
  bool csv = false, list = false;
  // The grouping options and the tables, as typed.
  std::string tokens, letter_case, stop_words, min_length, stems, ngram, volume;
  std::string table, summary, unassigned;
  bool stats = false;
  // The import layer's flags, as typed.
  bool import = false;
  std::string encoding, delimiter, header_row, phrase_column, sheet, range;
  // Metrics and ratios, as typed ([NAME=]COLUMN, NAME=A/B); the primary rule.
  std::vector<std::string> metrics, ratios;
  std::string primary, primary_table;
  std::string filter, sort;  // the groups every output takes
  std::string negatives, match, negatives_preview;
  std::string xlsx;  // the workbook
  std::vector<std::string> inserts;
  // The tools' names in the order typed; copy takes the last as its folder.
  std::vector<std::string> files;
  std::string line_ends;  // every command that writes
};

// Returns the value of `text`, a whole number in decimal digits, when it
// lies in [low, high]; else throws the usage error `message`.
int WholeNumber(const std::string& text, int low, int high, const std::string& message) {
  // Parsed as 64 bits and compared before it is narrowed, so a large number is refused instead of
  // wrapping. Both limits must be 0 or more, as they are converted to unsigned. With limits 0 and
  // 1000000, "1000001" is refused.
  uint64_t value = 0;
  if (!tv::ParseDecimal(text, &value) || value < static_cast<uint64_t>(low) ||
      value > static_cast<uint64_t>(high)) {
    throw UsageError{message};
  }
  return static_cast<int>(value);
}

// The import flags; each of them asks for the import layer.
constexpr const char* kImportFlags[] = {"--import", "--encoding", "--delimiter", "--header-row",
                                        "--phrase-column", "--sheet", "--range"};

// Returns whether the file at `path` must be imported to be read at all
// (UTF-16, UTF-32, a workbook); false for standard input.
bool MustImport(const std::string& path) { return path != "-" && tv::NeedsImport(tv::ReadFileHead(path)); }

// The import settings the flags ask for; usage errors name the flag.
tv::ImportSettings ImportSettingsOf(const Args& a, const CLI::App& cmd) {
  // A flag not given leaves the field at its default, which lets the import find that setting from
  // the file.
  tv::ImportSettings settings;
  if (cmd.count("--encoding") > 0) {
    if (a.encoding.empty()) throw UsageError{"--encoding needs a name"};
    settings.encoding = a.encoding;
  }
  if (cmd.count("--delimiter") > 0) {
    const std::string& d = a.delimiter;
    // Takes the word tab or a real tab character, since the latter is hard to type in a shell.
    // Otherwise exactly one of four characters counts, so ",;" is refused.
    if (d == "tab" || d == "\t") {
      settings.delimiter = '\t';
    } else if (d.size() == 1 && std::string_view(",;\t|").find(d[0]) != std::string_view::npos) {
      settings.delimiter = d[0];
    } else {
      throw UsageError{"--delimiter needs , or ; or tab or |"};
    }
  }
  if (cmd.count("--header-row") > 0) {
    // 0 is a value of its own here, a file without a header, and differs from leaving the flag
    // out.
    settings.header_row = WholeNumber(a.header_row, 0, 1000000, "--header-row needs a record number N (0: no header)");
  }
  if (cmd.count("--phrase-column") > 0) {
    if (a.phrase_column.empty()) throw UsageError{"--phrase-column needs a column name or number"};
    settings.phrase_column = a.phrase_column;
  }
  if (cmd.count("--sheet") > 0) settings.sheet = a.sheet;
  if (cmd.count("--range") > 0) {
    if (a.range != "low" && a.range != "high") throw UsageError{"--range needs low or high"};
    settings.range_high = a.range == "high";
  }
  return settings;
}

// The metrics', ratios' and primary rule's flags as requests, with usage
// errors naming the flag for what is wrong in them alone.
tv::ColumnRequests ColumnRequestsOf(const Args& a) {
  // Each request is appended first and filled in place. A parse error throws, so a half-filled
  // entry never reaches the caller. Only the form of the flags is judged here; whether the columns
  // and metrics they name exist is found by MetricColumnsOf, once the file is loaded.
  tv::ColumnRequests requests;
  std::string error;
  for (const std::string& m : a.metrics) {
    requests.metrics.emplace_back();
    if (!tv::ParseMetricRequest(m, &requests.metrics.back(), &error)) throw UsageError{"--metric " + error};
  }
  for (const std::string& r : a.ratios) {
    requests.ratios.emplace_back();
    if (!tv::ParseRatioRequest(r, &requests.ratios.back(), &error)) throw UsageError{"--ratio " + error};
  }
  if (!requests.ratios.empty() && requests.metrics.empty()) throw UsageError{"--ratio needs --metric"};
  if (!a.primary_table.empty() && a.primary.empty()) throw UsageError{"--primary-table needs --primary"};
  requests.primary = a.primary;
  return requests;
}

// The metric columns of the tables, read from the store's lines; a metric
// column the file does not have, or a ratio or a primary rule that names no
// metric, is a usage error. The metrics are taken from `ahead` when it began.
tv::MetricColumns MetricColumnsOf(const tv::ColumnRequests& requests, const Args& a, const tv::TPhraseStore& store,
                                  tv::MetricsAhead* ahead) {
  try {
    // The order of the handlers decides the exit status. A FileError is also a tv::Error, so it is
    // rethrown first and ends with status 1; caught by the last handler, a failed read would be
    // reported as a bad --metric with status 2.
    return tv::ReadColumns(store, requests, tv::TextToInt(a.min), {}, ahead);
  } catch (const tv::FileError&) {
    throw;
  } catch (const tv::UnknownMetric& e) {
    throw UsageError{"--" + e.request() + ": " + e.what()};
  } catch (const tv::Error& e) {  // a column the file does not have
    throw UsageError{"--metric: " + std::string(e.what()) +
                     (e.path().empty() ? "" : " of " + tv::QuoteName(e.path(), true))};
  }
}

// The grouping options the flags ask for; usage errors name the flag.
tv::GroupingOptions OptionsOf(const Args& a, const CLI::App& cmd, bool import) {
  // Starts from the defaults and changes only what was given. The import argument must be final
  // before the call, since it decides how --volume is read.
  tv::GroupingOptions options;
  if (cmd.count("--tokens") > 0) {
    if (a.tokens != "spaces" && a.tokens != "words" && a.tokens != "dictionary") {
      throw UsageError{"--tokens needs spaces, words or dictionary"};
    }
    options.tokens = a.tokens == "words"        ? tv::TTokenRule::kWords
                     : a.tokens == "dictionary" ? tv::TTokenRule::kDictionary
                                                : tv::TTokenRule::kSpaces;
  }
  if (cmd.count("--case") > 0) {
    if (a.letter_case != "ascii" && a.letter_case != "unicode") {
      throw UsageError{"--case needs ascii or unicode"};
    }
    options.letter_case = a.letter_case == "unicode" ? tv::TCaseRule::kUnicode : tv::TCaseRule::kAscii;
  }
  if (cmd.count("--min-length") > 0) {
    options.min_length = WholeNumber(a.min_length, 0, tv::kMaxMinLength, "--min-length needs a whole number N");
  }
  if (cmd.count("--stems") > 0) options.stems = a.stems;
  if (cmd.count("--ngram") > 0) {
    options.ngram = WholeNumber(a.ngram, tv::kMinNgram, tv::kMaxNgram, "--ngram needs 1, 2 or 3");
  }
  // The same flag has two meanings. For an import the text is kept as a column's name or number,
  // to be looked up in the header; for a plain list it must be a field number. So "--volume
  // Searches" is accepted with --import and refused with --csv alone.
  if (cmd.count("--volume") > 0 && import) {
    if (a.volume.empty()) throw UsageError{"--volume needs a column name or number"};
    options.volume_column = a.volume;
  } else if (cmd.count("--volume") > 0) {
    options.volume_field = WholeNumber(a.volume, tv::kMinVolumeField, tv::kMaxVolumeField,
                                       "--volume needs a field number of 2 or more");
    if (!a.csv) throw UsageError{"--volume needs --csv"};
  }
  // The one check of the options; the values above are within its limits.
  if (const std::optional<tv::OptionFault> fault = tv::FindOptionFault(options)) {
    if (fault->option == tv::TOptionName::kStems) {
      throw UsageError{"--stems needs a language of '--stems list', not " + tv::QuoteName(a.stems, true)};
    }
    throw UsageError{fault->message};
  }
  // Pairs each flag with its value so that one loop can refuse an empty file name. A flag that was
  // not given has a count of 0 and passes.
  const std::pair<const char*, const std::string*> files[] = {
      {"--stop-words", &a.stop_words}, {"--table", &a.table},     {"--summary", &a.summary},
      {"--unassigned", &a.unassigned}, {"--primary-table", &a.primary_table}, {"--xlsx", &a.xlsx}};
  for (const auto& [flag, value] : files) {
    if (cmd.count(flag) > 0 && value->empty()) throw UsageError{std::string(flag) + " needs a file, not an empty name"};
  }
  if (cmd.count("--xlsx") > 0 && tv::StandardOutput::Names(a.xlsx)) {
    throw UsageError{"--xlsx needs a file, not standard output"};
  }
  return options;
}

// Runs in phases whose order matters: check the flags, register the files, load and group, choose
// the groups, work out the names of the remaining outputs, and only then write. A usage error or
// file clash found in the earlier phases therefore leaves no output behind. Returns 0 or throws.
int Group(const Args& a, const CLI::App& cmd) {
  // Comes before the checks below, so "group --stems list" works without a phrase file and --min.
  if (cmd.count("--stems") > 0 && a.stems == "list") {
    for (const std::string& language : tv::StemLanguages()) std::printf("%s\n", language.c_str());
    return 0;
  }
  if (a.phrase_file.empty()) throw UsageError{"group needs a PHRASEFILE"};
  if (cmd.count("--min") == 0) throw UsageError{"group needs --min N"};
  const bool have_out = cmd.count("--out") > 0;
  // The counts are added before the comparison, so one table flag is enough. Such a flag makes
  // --out and --list optional, but can also go with either.
  const bool have_table = cmd.count("--table") + cmd.count("--summary") + cmd.count("--unassigned") +
                              cmd.count("--primary-table") + cmd.count("--negatives") +
                              cmd.count("--negatives-preview") + cmd.count("--xlsx") > 0;
  if (cmd.count("--match") > 0 && a.match != "phrase" && a.match != "exact") {
    throw UsageError{"--match needs phrase or exact"};
  }
  if (a.list && have_out) throw UsageError{"group needs exactly one of --out DIR and --list"};
  if (!a.list && !have_out && !have_table) {
    throw UsageError{"group needs exactly one of --out DIR and --list, or --table, --summary or --unassigned"};
  }
  if (have_out && a.out_dir.empty()) throw UsageError{"--out needs a folder, not an empty name"};
  try {
    // The result is dropped, as Start takes the text. Testing it here also means that the
    // conversion in MetricColumnsOf can't fail and be reported as a fault of --metric.
    tv::TextToInt(a.min);  // the count as Start reads it: a bad one is a usage error
  } catch (const tv::Error&) {
    throw UsageError{"--min: " + tv::QuoteName(a.min, true) + " is not a valid integer value"};
  }
  bool import = false;
  for (const char* flag : kImportFlags) import = import || cmd.count(flag) > 0;
  const tv::ImportSettings import_settings = ImportSettingsOf(a, cmd);

  // Every file named is checked before any is read or written: no output
  // may be an input or another output, nor anything but a regular file.
  tv::FileSet files;
  // Standard input has no path to compare, so it is not registered.
  if (a.phrase_file != "-") files.AddInput(a.phrase_file, "PHRASEFILE");
  if (cmd.count("--stop-words") > 0) files.AddInput(a.stop_words, "--stop-words");
  // The list goes to standard output, so it is entered as "-", and another output sent there is
  // held against it.
  if (a.list) files.AddOutput("-", "--list");
  if (cmd.count("--table") > 0) files.AddOutput(a.table, "--table");
  if (cmd.count("--summary") > 0) files.AddOutput(a.summary, "--summary");
  if (cmd.count("--unassigned") > 0) files.AddOutput(a.unassigned, "--unassigned");
  if (cmd.count("--primary-table") > 0) files.AddOutput(a.primary_table, "--primary-table");
  if (cmd.count("--negatives-preview") > 0) files.AddOutput(a.negatives_preview, "--negatives-preview");
  if (cmd.count("--xlsx") > 0) files.AddOutput(a.xlsx, "--xlsx");

  // Files that are no text list files at all are imported unasked; a
  // volume column is then named as for an import.
  import = import || MustImport(a.phrase_file);
  tv::GroupingOptions options = OptionsOf(a, cmd, import);
  const tv::ColumnRequests requests = ColumnRequestsOf(a);  // what is wrong in the flags alone, before anything is read
  // Read after the flags have passed their checks, so a usage error is reported before a missing
  // stop word file.
  if (cmd.count("--stop-words") > 0) options.stop_words = tv::ReadStopWords(a.stop_words);
  const tv::TReadMode mode = a.csv ? tv::TReadMode::rmCsv : tv::TReadMode::rmText;
  tv::TPhraseStore store;
  // The metrics are read while the words are split and sorted.
  tv::MetricsAhead ahead;
  // Handed to Start as a hook. Without metrics nothing begins, and ReadColumns has none to take
  // from it.
  const auto loaded = [&] {
    if (!requests.metrics.empty()) ahead.Begin(store, requests.metrics);
  };
  try {
    // Lives inside the try, so the progress line is gone before an error is reported or the list
    // is printed.
    Progress progress;
    const auto stage = [&](const char* name) { progress.Stage(name); };
    // An import takes the path even when it is "-", so this test must come before the one for
    // standard input. Only then is "-" opened as a plain text reader; other names are loaded by
    // path without import settings.
    if (import) {
      tv::Start(store, a.phrase_file, mode, a.min, nullptr, stage, options, &import_settings, loaded);
    } else if (a.phrase_file == "-") {
      tv::TextReader input{tv::TextReader::StandardInput{}};
      tv::Start(store, input, mode, a.min, nullptr, stage, options, loaded);
    } else {
      tv::Start(store, a.phrase_file, mode, a.min, nullptr, stage, options, nullptr, loaded);
    }
  } catch (const std::bad_alloc&) {
    // Gives the failure the phrase file's name, which main's own handler for lack of memory
    // doesn't have.
    throw tv::Error("Out of memory", a.phrase_file);
  }
  // Done before volumes, metrics and figures are taken, so that those are worked out on the store
  // with the added phrases.
  for (const std::string& phrase : a.inserts) tv::InsertPhrase(store, phrase);
  // A volume column that is not in the header fails before anything is written.
  const tv::LineVolumes volumes = tv::VolumesInForce(store, options, mode);
  // Null stands for no volumes in the calls below, and with_columns follows the same rule; both
  // point to locals that live until the outputs are written.
  const tv::LineVolumes* with_volumes = volumes.IfInForce();
  const tv::MetricColumns columns = MetricColumnsOf(requests, a, store, &ahead);
  const tv::MetricColumns* with_columns = columns.empty() ? nullptr : &columns;
  // The groups the outputs take: all in group order, or as filtered and sorted.
  std::vector<int> selected;
  // Null means every group. A filter that keeps nothing leaves this pointing to an empty vector,
  // which means no groups, so test the pointer and not the vector's size.
  const std::vector<int>* chosen = nullptr;
  tv::GroupFigures figures;  // counted for a filter or a sort; the summary takes them then
  const tv::GroupFigures* counted = nullptr;
  if (cmd.count("--filter") + cmd.count("--sort") > 0) {
    // The filter and the sort refer to columns of these figures, so they can be checked only after
    // the counting. The figures are kept for the summary, which then needn't count again.
    figures = tv::CountFigures(store, with_volumes, with_columns);
    counted = &figures;
    std::vector<tv::FigureCondition> filter;
    std::string error;
    if (cmd.count("--filter") > 0 && !tv::ParseFilter(a.filter, figures, &filter, &error)) {
      throw UsageError{"--filter " + error};
    }
    int sort_column = -1;
    // Assigned and tested in one condition: -1 stays for no sort, while a negative result for a
    // name that was given is an error.
    if (cmd.count("--sort") > 0 && (sort_column = tv::FigureColumn(figures, a.sort)) < 0) {
      throw UsageError{"--sort: no column named " + tv::QuoteName(a.sort, true)};
    }
    selected = tv::SelectGroups(figures, filter, sort_column);
    chosen = &selected;
  }
  const size_t chosen_count = chosen != nullptr ? chosen->size() : static_cast<size_t>(store.GroupCount());
  // Maps a position in the output to a group number, and groups are numbered from 1. Without a
  // selection position 0 is group 1; with the selection {7, 3} it is group 7.
  const auto chosen_group = [&](size_t n) { return chosen != nullptr ? (*chosen)[n] : static_cast<int>(n) + 1; };

  // The group files' names are known now; they too are checked before
  // anything is written.
  std::vector<std::string> group_paths;
  if (have_out) {
    std::vector<int> all(chosen_count);
    for (size_t i = 0; i < all.size(); ++i) all[i] = chosen_group(i);
    // The names are made for all chosen groups in one call and in their order. The writing loop
    // relies on this: entry i of the paths belongs to chosen_group(i).
    group_paths = tv::GroupFilePaths(store, all, mode, a.out_dir);
    for (const std::string& path : group_paths) files.AddOutput(path, "a group file of --out");
  }

  // The negatives' files are known now too.
  std::vector<std::string> negative_forms, negative_paths;
  // An empty value, from a flag not given, means phrase; other words were refused above.
  const tv::NegativeMatch match = a.match == "exact" ? tv::NegativeMatch::kExact : tv::NegativeMatch::kPhrase;
  if (cmd.count("--negatives") + cmd.count("--negatives-preview") > 0) {
    std::vector<int> groups(chosen_count);
    for (size_t i = 0; i < groups.size(); ++i) groups[i] = chosen_group(i);
    // The forms are worked out once and serve both the files and the preview, so the two agree.
    negative_forms = tv::NegativeForms(store, groups, options);
    if (cmd.count("--negatives") > 0) {
      // How many files there are depends on the number of forms, so these outputs can't be
      // registered along with the others.
      negative_paths = tv::NegativeFilePaths(a.negatives, negative_forms.size());
      for (const std::string& path : negative_paths) files.AddOutput(path, "--negatives");
    }
  }

  // One line per group, such as "SHOES", a tab and "12". It is finished before the second Progress
  // starts, so the two don't mix on a terminal.
  if (a.list) {
    tv::StandardOutput out;
    for (size_t n = 0; n < chosen_count; ++n) {
      const int g = chosen_group(n);
      out.WriteBytes(store.GroupName(g));
      out.WriteBytes("\t" + std::to_string(store.GroupRunLength(g)) + "\n");
    }
    out.Finish();
  }
  Progress progress;
  if (have_out) {
    for (size_t i = 0; i < group_paths.size(); ++i) {
      progress.File("writing", i, group_paths.size());
      tv::WriteGroupFileAt(store, chosen_group(i), mode, group_paths[i]);
    }
  }
  progress.Stage("writing");
  // StandardOutput doesn't go through stdio's buffer, so text still held there would otherwise
  // come out after the table.
  std::fflush(stdout);  // a table may go to standard output
  if (cmd.count("--table") > 0) tv::WriteGroupTable(store, mode, with_volumes, a.table, chosen, with_columns);
  if (cmd.count("--summary") > 0) tv::WriteGroupSummary(store, with_volumes, a.summary, with_columns, chosen, counted);
  if (cmd.count("--unassigned") > 0) tv::WriteUnassigned(store, mode, a.unassigned);
  if (cmd.count("--primary-table") > 0) tv::WritePrimaryTable(store, mode, columns.primary, a.primary_table);
  if (cmd.count("--xlsx") > 0) {
    // The table flags serve twice: each writes its own CSV file and also picks a sheet. With
    // --table the workbook holds just the table, with --table and --summary both, and with none of
    // the four the summary.
    tv::WorkbookSheets sheets;
    sheets.summary = cmd.count("--summary") > 0;
    sheets.table = cmd.count("--table") > 0;
    sheets.primary = cmd.count("--primary-table") > 0;
    sheets.unassigned = cmd.count("--unassigned") > 0;
    if (!sheets.table && !sheets.primary && !sheets.unassigned) sheets.summary = true;
    tv::WriteWorkbook(store, mode, with_volumes, with_columns, chosen, counted, sheets, a.xlsx);
  }
  if (cmd.count("--negatives") > 0) tv::WriteNegatives(negative_forms, match, negative_paths);
  if (cmd.count("--negatives-preview") > 0) {
    // The blocked lines are looked up only when the preview is asked for. They use the same match
    // rule and grouping options as the negatives themselves.
    tv::WriteNegativesPreview(store, mode, negative_forms, tv::BlockedLines(store, negative_forms, match, options),
                              with_columns, a.negatives_preview);
  }
  if (a.stats) {
    const tv::GroupingStats stats = tv::CountGrouping(store);
    // An empty list gives 0.0 instead of a division by zero. The factor 100.0 comes first, so the
    // division is not done in integers: 50 of 200 lines give 25.0.
    const double percent = stats.lines == 0 ? 0.0 : 100.0 * stats.grouped_lines / stats.lines;
    std::fprintf(stderr, "lines: %d\ntokens: %d\ngroups: %d\nphrases in a group: %d (%.1f%%)\n",
                 stats.lines, stats.tokens, stats.groups, stats.grouped_lines, percent);
    if (with_volumes != nullptr) std::fprintf(stderr, "unreadable volume fields: %zu\n", volumes.unreadable);
    if (!columns.primary.empty()) {
      // A 0 in this vector marks a line without a primary group, so the zeros are subtracted from
      // the size: 10 entries with 4 zeros give 6.
      const long with = static_cast<long>(columns.primary.size()) -
                        static_cast<long>(std::count(columns.primary.begin(), columns.primary.end(), 0));
      std::fprintf(stderr, "phrases with a primary group: %ld (%.1f%%)\n", with,
                   stats.lines == 0 ? 0.0 : 100.0 * static_cast<double>(with) / stats.lines);
    }
    // Null when the store was not filled by an import; the report is then left out.
    if (const tv::ImportReport* r = store.Imported()) {
      const std::string delimiter = r->delimiter == '\t' ? "tab" : r->delimiter == 0 ? "none" : std::string(1, r->delimiter);
      // The column counts from 1 and the header vector from 0, so column 3 takes its name from
      // entry 2. The size test covers a missing or short header, for which the number is shown
      // alone.
      const std::string phrase_column =
          std::to_string(r->phrase_column) +
          (static_cast<size_t>(r->phrase_column) <= r->header.size() ? " (" + tv::QuoteName(r->header[static_cast<size_t>(r->phrase_column) - 1]) + ")" : "");
      std::fprintf(stderr,
                   "encoding: %s\ndelimiter: %s\nheader row: %d\nphrase column: %s\nrecords read: %zu\n"
                   "records skipped: %zu above the header, %zu empty, %zu totals, %zu footer\n"
                   "malformed sequences read as U+FFFD: %zu\n",
                   r->encoding.c_str(), delimiter.c_str(), r->header_row, phrase_column.c_str(), r->records,
                   r->skipped_preamble, r->skipped_empty, r->skipped_total, r->skipped_footer, r->replaced);
    }
  }
  if (have_out) std::printf("File(s) saved\n");
  return 0;
}

// Each branch checks its number of names before RunTool starts, so a usage error shows no progress
// line and touches no file. Failures of the tools themselves pass through to main as exceptions.
int Tool(const std::string& command, const Args& a) {
  const std::vector<std::string>& files = a.files;
  const auto need = [&](bool ok, const char* what) {
    if (!ok) throw UsageError{command + " needs " + what};
  };
  if (command == "dedup") {
    need(files.size() == 1, "one FILE");
    RunTool("removing duplicates", [&](Progress&) {
      return std::to_string(tv::RemoveDuplicates(files[0])) + " duplicates removed";
    });
  } else if (command == "strip") {
    need(!files.empty(), "at least one FILE");
    RunTool("stripping", [&](Progress& progress) {
      // The files are rewritten one after another. A failure stops the loop, and the files before
      // it stay stripped.
      for (size_t i = 0; i < files.size(); ++i) {
        progress.File("stripping", i, files.size());
        tv::StripFirstColumn(files[i]);
      }
      return "File(s) stripped";
    });
  } else if (command == "append") {
    need(files.size() == 2, "MAIN and ADD");
    RunTool("appending", [&](Progress&) {
      tv::AppendList(files[0], files[1]);
      return "File added";
    });
  } else if (command == "copy") {
    // The folder is the last name, so two names are the least that make sense.
    need(files.size() >= 2, "at least one FILE and a DIR");
    need(!files.back().empty(), "a DIR, not an empty name");
    RunTool("copying", [&](Progress& progress) {
      // The folder is left out of both the list and the total: three files and a folder are four
      // names, and the line reads "file 1 of 3".
      tv::CopyFilesToFolder(std::vector<std::string>(files.begin(), files.end() - 1), files.back(),
                            [&](size_t i) { progress.File("copying", i, files.size() - 1); });
      return "File(s) saved";
    });
  } else {  // copy-as
    need(files.size() == 2, "FILE and TARGET");
    RunTool("copying", [&](Progress&) {
      tv::CopyFileAs(files[0], files[1]);
      return "File saved";
    });
  }
  return 0;
}

// Turns what the parser left over into the usage error it is.
void RefuseExtras(const CLI::App& app, const char* what) {
  // Throws at the first leftover. A single "-" is too short to be an option and is reported as an
  // argument.
  for (const std::string& extra : app.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') throw UsageError{"unknown option " + tv::QuoteName(extra)};
    throw UsageError{std::string(what) + " " + tv::QuoteName(extra, true)};
  }
}

// Throws the usage error of an option given twice (--insert, which adds one
// phrase each time, may repeat).
void RefuseRepeats(int argc, char** argv) {
  std::set<std::string> seen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) continue;
    // Compares the name before an equals sign, so "--min=5" and "--min 7" count as the same
    // option.
    const std::string name = arg.substr(0, arg.find('='));
    if (name == "--insert" || name == "--metric" || name == "--ratio" || name == "--help") continue;
    if (!seen.insert(name).second) throw UsageError{tv::QuoteName(name) + " is given more than once"};
  }
}

// Prints the failure `e` of the operation, after the file `file` it was
// about ("" for none); returns its exit status, 1. The text is the error
// box's, with the system's reason when that says more; a broken pipe (with
// SIGPIPE ignored) reads as coreutils' tools give it.
int ReportFailure(const std::string& file, const tv::Error& e) {
  // Null for an error that is not about a file, which then has no system reason to add.
  const auto* file_error = dynamic_cast<const tv::FileError*>(&e);
  // The reader of the output has gone away, so the message speaks of standard output whatever name
  // was passed in.
  if (file_error != nullptr && file_error->err() == EPIPE) {
    std::fprintf(stderr, "%s: write failed: 'standard output': %s\n", kProgram, std::strerror(EPIPE));
    return 1;
  }
  const std::string reason = file_error != nullptr ? file_error->Reason() : "";
  // The pieces are joined as "tarvolin-cli: FILE: text (reason)", with an empty string for one
  // that is absent. The temporary strings behind c_str() live until the call ends, so don't move
  // these expressions into pointers of their own.
  std::fprintf(stderr, "%s: %s%s%s\n", kProgram, file.empty() ? "" : (file + ": ").c_str(),
               tv::ErrorBoxText(e.what()).c_str(), reason.empty() ? "" : (" (" + reason + ")").c_str());
  return 1;
}

// Reports a failed write of standard output; returns its exit status.
int FinishOutput() {
  // Cleared first so that an old value isn't taken for the reason. When an earlier write failed
  // but this flush succeeds, errno stays 0 and EIO is reported instead.
  errno = 0;  // what the failed write, if any, sets
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int err = errno != 0 ? errno : EIO;
  return ReportFailure(tv::StandardOutput::kErrorName, tv::FileError(tv::FileError::CodeFromErrno(err, ""), "-", err));
}

// Declares the commands, parses what stands before "--", rejects what is left over and runs the
// one command. The parser's exceptions are turned into usage errors here; others are left to main.
int Main(int argc, char** argv) {
  auto help = std::make_shared<HelpFormatter>();
  CLI::App app("Groups keyword lists by the words they share, and works on list files.", kProgram);
  // Set before the commands are added, because a subcommand takes over its parent's formatter when
  // it is created.
  app.formatter(help);
  // Unknown arguments are collected instead of refused by the parser, so that RefuseExtras can
  // word the error.
  app.allow_extras();
  app.set_version_flag("--version", std::string(kProgram) + " " + TARVOLIN_VERSION,
                       "print the version and exit");
  help->SetUsage(&app, "COMMAND [ARGS]");
  // The options below are bound to these fields by reference, and parsing fills them.
  Args a;

  CLI::App* group = app.add_subcommand(
      "group",
      "Groups the phrases of PHRASEFILE by the words they share, as Start does. --min takes the\n"
      "minimum repeat count as the \"No of repeated words\" field would hold it; --csv reads\n"
      "comma-separated lines (the phrase is the text before the first comma). PHRASEFILE \"-\"\n"
      "reads standard input.");
  help->SetUsage(group,
                 "group PHRASEFILE --min N [--csv] [--out DIR | --list] [--insert PHRASE]... [OPTION]...");
  group->add_option("PHRASEFILE", a.phrase_file, "the phrase file, or - for standard input")
      ->type_name("");
  group->add_option("--min", a.min, "the minimum repeat count")->type_name("N");
  group->add_flag("--csv", a.csv, "read comma-separated lines");
  group->add_option("--out", a.out_dir,
                    "write one file per group into DIR, as \"Save Groups\" does with every group\n"
                    "selected (extension .txt, or .csv with --csv)")
      ->type_name("DIR");
  group->add_flag("--list", a.list, "print one line per group: its name, a tab, the length of its run");
  // A vector option would otherwise take every argument that follows; switching that off makes it
  // one value per flag, so a phrase file after it is still read as such. The metrics and ratios do
  // the same.
  group->add_option("--insert", a.inserts, "add PHRASE as the groups window's Insert does (repeatable)")
      ->type_name("PHRASE")
      ->allow_extra_args(false);
  group->add_option("--tokens", a.tokens,
                    "spaces: words are runs of bytes other than spaces (the default); words: runs\n"
                    "of Unicode letters, marks and digits, with ' and - kept between two of them;\n"
                    "dictionary: the words ICU's word breaks find, with its dictionaries for\n"
                    "Chinese, Japanese, Thai, Lao, Khmer and Burmese (spaces and punctuation dropped)")
      ->type_name("spaces|words|dictionary");
  group->add_option("--case", a.letter_case,
                    "ascii: a to z fold to A to Z (the default); unicode: full Unicode case folding\n"
                    "of the canonical decomposition, so that composed and decomposed accents match")
      ->type_name("ascii|unicode");
  group->add_option("--stop-words", a.stop_words,
                    "drop the words that equal a line of FILE (a text list, one word a line)")
      ->type_name("FILE");
  group->add_option("--min-length", a.min_length, "drop the words of fewer than N characters")
      ->type_name("N");
  group->add_option("--stems", a.stems,
                    "group words by their Snowball stem in LANG (implies --case unicode);\n"
                    "--stems list prints the languages")
      ->type_name("LANG");
  group->add_option("--ngram", a.ngram, "group by runs of N consecutive words, N = 1, 2 or 3")
      ->type_name("N");
  group->add_option("--volume", a.volume,
                    "with --csv: field FIELD of each line is its volume (a whole number);\n"
                    "for an imported file: the volume's column, a header name or a number")
      ->type_name("FIELD");
  group->add_option("--metric", a.metrics,
                    "sum column COLUMN over each group's lines in --summary (and give each line's\n"
                    "value in --table): a field number, or an imported file's header name or number;\n"
                    "NAME defaults to the header text or fieldN (repeatable)")
      ->type_name("[NAME=]COLUMN")
      ->allow_extra_args(false);
  group->add_option("--ratio", a.ratios,
                    "a column of --summary: the ratio of two metrics' group sums (repeatable)")
      ->type_name("NAME=A/B")
      ->allow_extra_args(false);
  group->add_option("--primary", a.primary,
                    "give every line in a kept group one primary group: the one with the most\n"
                    "lines (largest), the fewest (rarest), the highest sum of a metric, or, peeling,\n"
                    "the one with the most lines not yet given one, again and again down to --min;\n"
                    "ties go to the first group; --summary gains the column primary")
      ->type_name("largest|rarest|peel|METRIC");
  group->add_option("--primary-table", a.primary_table,
                    "write each line and its primary group's name to FILE as CSV")
      ->type_name("FILE");
  group->add_option("--filter", a.filter,
                    "keep only the groups for which EXPR holds, in every output: NAME OP NUMBER\n"
                    "joined by 'and'; NAME occurrences, phrases, primary, volume, a metric or a\n"
                    "ratio; OP < <= = != >= >")
      ->type_name("EXPR");
  group->add_option("--sort", a.sort, "order every output by column NAME, largest first")->type_name("NAME");
  group->add_option("--negatives", a.negatives,
                    "write the words of the groups (as filtered) as negative keywords to FILE, one\n"
                    "per written form, \"form\" or [form] by --match; past 5000, NAME-2.EXT, ...")
      ->type_name("FILE");
  group->add_option("--match", a.match, "how the negatives match: phrase (the default) or exact")
      ->type_name("phrase|exact");
  group->add_option("--negatives-preview", a.negatives_preview,
                    "write each negative and every line it would block to FILE as CSV")
      ->type_name("FILE");
  group->add_flag("--import", a.import,
                  "read PHRASEFILE as a keyword table (a tool's export): its encoding, delimiter,\n"
                  "header and phrase column are found from it; UTF-16, UTF-32 and .xlsx files are\n"
                  "read so without being asked");
  group->add_option("--encoding", a.encoding, "the file's encoding (implies --import)")->type_name("NAME");
  group->add_option("--delimiter", a.delimiter, "the cells' delimiter (implies --import)")
      ->type_name(",|;|tab||");
  group->add_option("--header-row", a.header_row, "record N is the header, 0 none (implies --import)")
      ->type_name("N");
  group->add_option("--phrase-column", a.phrase_column,
                    "the phrases' column, a header name or a number (implies --import)")
      ->type_name("NAME|N");
  group->add_option("--sheet", a.sheet, "the workbook's sheet, a name or a number (implies --import)")
      ->type_name("NAME|N");
  group->add_option("--range", a.range, "a range such as '1K - 10K' counts its low or high end (implies --import)")
      ->type_name("low|high");
  group->add_option("--table", a.table, "write every group's element lines to FILE as CSV")
      ->type_name("FILE");
  group->add_option("--summary", a.summary, "write one CSV row per group to FILE")->type_name("FILE");
  group->add_option("--unassigned", a.unassigned, "write the lines that are in no group to FILE")
      ->type_name("FILE");
  group->add_option("--xlsx", a.xlsx,
                    "write the tables asked for (the summary when none) to FILE as sheets of one workbook")
      ->type_name("FILE");
  group->add_flag("--stats", a.stats, "print the counts of the grouping to standard error");

  const struct {
    const char* name;
    const char* usage;
    const char* description;
  } kTools[] = {
      {"dedup", "dedup FILE",
       "Rewrites FILE sorted, each line once ignoring case, empty lines dropped, and prints\n"
       "\"N duplicates removed\"."},
      {"strip", "strip FILE...", "Cuts every line of each FILE at its first comma, in place."},
      {"append", "append MAIN ADD", "Appends the lines of ADD to MAIN, which must exist."},
      {"copy", "copy FILE... DIR", "Copies each FILE into the folder DIR under its own name."},
      {"copy-as", "copy-as FILE TARGET", "Copies FILE to TARGET (created or replaced)."},
  };
  for (const auto& t : kTools) {
    CLI::App* tool = app.add_subcommand(t.name, t.description);
    help->SetUsage(tool, t.usage);
    // Without leading dashes this is a positional argument. It takes any number of names, and Tool
    // checks the count. The tools can share one vector because only the chosen command is run.
    tool->add_option("FILE", a.files, "the files, as the usage line names them")->type_name("");
  }
  // The empty filter returns every command, so this loop must come after the last one is added.
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->allow_extras();
    sub->add_option("--line-ends", a.line_ends,
                    "end the written lines with CR LF (the default), LF, or as the file read has them")
        ->type_name("crlf|lf|keep");
  }

  // Help that was not asked for goes to standard error with status 2; --help prints to standard
  // output and ends with 0.
  if (argc < 2) {
    std::fprintf(stderr, "%s", app.help().c_str());
    return 2;
  }
  // "--" ends the options: what follows are files, whatever their names.
  int options_end = 1;
  while (options_end < argc && std::string(argv[options_end]) != "--") ++options_end;
  // Without "--" the search stops at argc, and the min keeps the start from passing the end, which
  // gives an empty list. For "strip -- -a.csv" argc is 4 and options_end 2, so the one operand is
  // "-a.csv".
  const std::vector<std::string> operands(argv + std::min(options_end + 1, argc), argv + argc);
  RefuseRepeats(options_end, argv);
  try {
    // The exceptions for help, version and a missing value are all kinds of ParseError, so that
    // handler must stay last.
    app.parse(options_end, argv);
  } catch (const CLI::CallForHelp&) {
    // Once a command has been parsed, help() passes on to it, so this line serves "group --help"
    // as well.
    std::printf("%s", app.help().c_str());
    return FinishOutput();
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());  // the text given to set_version_flag
    return FinishOutput();
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    // The parser's text starts with the option's name and a colon; cutting there gives "--min
    // needs a value".
    throw UsageError{what.substr(0, what.find(':')) + " needs a value"};
  } catch (const CLI::ParseError& e) {
    throw UsageError{e.what()};
  }
  // Done before the test for no command, so a misspelt command is named instead of being reported
  // as absent.
  RefuseExtras(app, "unknown command");
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  if (chosen.empty()) throw UsageError{"a COMMAND is needed"};
  CLI::App& command = *chosen.front();
  RefuseExtras(command, "unexpected argument");
  if (command.count("--line-ends") > 0) {
    tv::LineEnds ends;
    if (!tv::ParseLineEnds(a.line_ends, &ends)) throw UsageError{"--line-ends needs crlf, lf or keep"};
    // A setting for the whole process, so it must be made before the command writes anything.
    tv::SetLineEnds(ends);
  }
  // For a tool the names after "--" follow those before it. For group there is room for one, and
  // only when no phrase file was given earlier.
  for (const std::string& operand : operands) {
    if (command.get_name() != "group") {
      a.files.push_back(operand);
    } else if (a.phrase_file.empty()) {
      a.phrase_file = operand;
    } else {
      throw UsageError{"unexpected argument " + tv::QuoteName(operand, true)};
    }
  }
  // Even a command that succeeded ends with 1 when its buffered output can't be written.
  const int status = command.get_name() == "group" ? Group(a, command) : Tool(command.get_name(), a);
  return status != 0 ? status : FinishOutput();
}

// Prints the usage error `message`; returns its exit status.
int ReportUsageError(const char* message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message, kProgram);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, so that it is in place before any file is changed.
  tv::UndoOnInterrupt();
  // What goes through stdio (help, messages, the languages) is written at
  // FinishOutput's flush only, where a failure's errno is read; the lists
  // and tables go through StandardOutput, which reads it at each write.
  static char stdout_buffer[1 << 16];
  // Must precede the first output. The buffer is static because stdout still uses it when the
  // streams are closed after main returns.
  std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  try {
    return Main(argc, argv);
  } catch (const UsageError& e) {
    return ReportUsageError(e.message.c_str());
  } catch (const tv::FileClash& e) {  // two names of one file: a usage error too
    return ReportUsageError(e.what());
  } catch (const tv::Error& e) {
    const std::string& path = e.path();
    // The name for standard output is passed on as it is, and an empty one stays empty so that
    // ReportFailure leaves it out; real paths are quoted.
    return ReportFailure(path.empty() || path == tv::StandardOutput::kErrorName ? path : tv::QuoteName(path), e);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: Out of memory.\n", kProgram);
    return 1;
  }
}
