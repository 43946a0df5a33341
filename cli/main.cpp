// tarvolin-cli: the grouping and the list-file tools from a shell, over the
// same engine and tools as the windows, with the same files as result.
//
// Exit status: 0 on success, 1 when the operation fails (its message on
// standard error, after the file it was about; files as the operation left
// them), 2 on a usage error. SIGINT, SIGTERM and SIGHUP undo an unfinished
// rewrite or append, as a failure would.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/groupfiles.h"
#include "engine/store.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/messages.h"
#include "tools/listtools.h"

namespace {

constexpr const char* kProgram = "tarvolin-cli";

// A usage error: the message, then exit status 2.
struct UsageError {
  std::string message;
};

// Help as "usage: LINE", the description, then the options.
class HelpFormatter : public CLI::Formatter {
 public:
  void SetUsage(const CLI::App* app, std::string usage) { usage_[app] = std::move(usage); }

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    std::string out = "usage: " + std::string(kProgram) + " " + usage_.at(app) + "\n\n" +
                      app->get_description() + "\n";
    const std::vector<const CLI::App*> commands = app->get_subcommands({});
    if (commands.empty()) return out + make_positionals(app) + make_groups(app, mode) + "\n";
    out += "\nCommands:\n";
    for (const CLI::App* command : commands) out += "  " + usage_.at(command) + "\n";
    return out + "\nRun '" + kProgram + " COMMAND --help' for one command.\n";
  }

 private:
  std::map<const CLI::App*, std::string> usage_;
};

// Shows a progress line on standard error, when it is a terminal, for work
// that takes longer than a second.
class Progress {
 public:
  Progress() {
    if (::isatty(STDERR_FILENO)) thread_ = std::thread([this] { Run(); });
  }
  ~Progress() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Stage(std::string stage) {
    std::lock_guard<std::mutex> lock(mu_);
    stage_ = std::move(stage);
  }
  // "<verb> file n of N" for item `done` (from 0) of `total`.
  void File(const char* verb, size_t done, size_t total) {
    if (thread_.joinable()) {
      Stage(std::string(verb) + " file " + std::to_string(done + 1) + " of " + std::to_string(total));
    }
  }

 private:
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mu_);
    if (cv_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) return;
    bool shown = false;
    while (!done_) {
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "\r%s: %s... %.0f s\033[K", kProgram, stage_.c_str(), secs);
      std::fflush(stderr);
      shown = true;
      cv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; });
    }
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
    Progress progress;
    progress.Stage(stage);
    message = run(progress);
  }
  std::printf("%s\n", message.c_str());
}

// The arguments of every command, filled by the parser.
struct Args {
  std::string phrase_file, min, out_dir;
  bool csv = false, list = false;
  std::vector<std::string> inserts;
  std::vector<std::string> files;
};

int Group(const Args& a, const CLI::App& cmd) {
  if (a.phrase_file.empty()) throw UsageError{"group needs a PHRASEFILE"};
  if (cmd.count("--min") == 0) throw UsageError{"group needs --min N"};
  const bool have_out = cmd.count("--out") > 0;
  if (a.list == have_out) throw UsageError{"group needs exactly one of --out DIR and --list"};
  if (have_out && a.out_dir.empty()) throw UsageError{"--out needs a folder, not an empty name"};

  const tv::TReadMode mode = a.csv ? tv::TReadMode::rmCsv : tv::TReadMode::rmText;
  tv::TPhraseStore store;
  {
    Progress progress;
    const auto stage = [&](const char* name) { progress.Stage(name); };
    if (a.phrase_file == "-") {
      tv::TextReader input{tv::TextReader::StandardInput{}};
      tv::Start(store, input, mode, a.min, nullptr, stage);
    } else {
      tv::Start(store, a.phrase_file, mode, a.min, nullptr, stage);
    }
  }
  for (const std::string& phrase : a.inserts) tv::InsertPhrase(store, phrase);

  if (a.list) {
    std::string out;
    for (int g = 1; g <= store.GroupCount(); ++g) {
      out.append(store.GroupName(g));
      out += '\t';
      out += std::to_string(store.GroupRunLength(g));
      out += '\n';
      if (out.size() >= (1u << 20)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  Progress progress;
  for (int g = 1; g <= store.GroupCount(); ++g) {
    progress.File("writing", static_cast<size_t>(g - 1), static_cast<size_t>(store.GroupCount()));
    tv::WriteGroupFile(store, g, mode, a.out_dir);
  }
  std::printf("File(s) saved\n");
  return 0;
}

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
    need(files.size() >= 2, "at least one FILE and a DIR");
    need(!files.back().empty(), "a DIR, not an empty name");
    RunTool("copying", [&](Progress& progress) {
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
  for (const std::string& extra : app.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') throw UsageError{"unknown option " + extra};
    throw UsageError{std::string(what) + " '" + extra + "'"};
  }
}

// Reports a failed write of standard output; returns its exit status.
int FinishOutput() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int err = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "%s: standard output: %s\n", kProgram,
               tv::ErrorBoxText(tv::FileErrorText(tv::FileError::CodeFromErrno(err, ""))).c_str());
  return 1;
}

int Main(int argc, char** argv) {
  auto help = std::make_shared<HelpFormatter>();
  CLI::App app("Groups keyword lists by the words they share, and works on list files.", kProgram);
  app.formatter(help);
  app.allow_extras();
  help->SetUsage(&app, "COMMAND [ARGS]");
  Args a;

  CLI::App* group = app.add_subcommand(
      "group",
      "Groups the phrases of PHRASEFILE by the words they share, as Start does. --min takes the\n"
      "minimum repeat count as the \"No of repeated words\" field would hold it; --csv reads\n"
      "comma-separated lines (the phrase is the text before the first comma). PHRASEFILE \"-\"\n"
      "reads standard input.");
  help->SetUsage(group, "group PHRASEFILE --min N [--csv] (--out DIR | --list) [--insert PHRASE]...");
  group->add_option("PHRASEFILE", a.phrase_file, "the phrase file, or - for standard input")
      ->type_name("");
  group->add_option("--min", a.min, "the minimum repeat count")->type_name("N");
  group->add_flag("--csv", a.csv, "read comma-separated lines");
  group->add_option("--out", a.out_dir,
                    "write one file per group into DIR, as \"Save Groups\" does with every group\n"
                    "selected (extension .txt, or .csv with --csv)")
      ->type_name("DIR");
  group->add_flag("--list", a.list, "print one line per group: its name, a tab, the length of its run");
  group->add_option("--insert", a.inserts, "add PHRASE as the groups window's Insert does (repeatable)")
      ->type_name("PHRASE")
      ->allow_extra_args(false);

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
    tool->add_option("FILE", a.files, "the files, as the usage line names them")->type_name("");
  }
  for (CLI::App* sub : app.get_subcommands({})) sub->allow_extras();

  if (argc < 2) {
    std::fprintf(stderr, "%s", app.help().c_str());
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    return FinishOutput();
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    throw UsageError{what.substr(0, what.find(':')) + " needs a value"};
  } catch (const CLI::ParseError& e) {
    throw UsageError{e.what()};
  }
  RefuseExtras(app, "unknown command");
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  if (chosen.empty()) throw UsageError{"a COMMAND is needed"};
  CLI::App& command = *chosen.front();
  RefuseExtras(command, "unexpected argument");
  const int status = command.get_name() == "group" ? Group(a, command) : Tool(command.get_name(), a);
  return status != 0 ? status : FinishOutput();
}

}  // namespace

int main(int argc, char** argv) {
  tv::UndoOnInterrupt();
  try {
    return Main(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, e.message.c_str(), kProgram);
    return 2;
  } catch (const tv::Error& e) {
    const std::string file = e.path().empty() ? "" : e.path() + ": ";
    std::fprintf(stderr, "%s: %s%s\n", kProgram, file.c_str(), tv::ErrorBoxText(e.what()).c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: Out of memory.\n", kProgram);
    return 1;
  }
}
