// tarvolin-cli: the grouping and the list-file tools from a shell, over the
// same engine and tools as the windows, with the same files as result.
//
// Exit status: 0 on success, 1 when the operation fails (its message on
// standard error, files as the operation left them), 2 on a usage error.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/export.h"
#include "engine/store.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "tools/listtools.h"

namespace {

constexpr const char* kProgram = "tarvolin-cli";

struct Command {
  const char* name;
  const char* usage;
  const char* help;
};

constexpr Command kCommands[] = {
    {"group", "group PHRASEFILE --min N [--csv] (--out DIR | --list) [--insert PHRASE]...",
     "Groups the phrases of PHRASEFILE by the words they share, as Start does. --min takes the\n"
     "minimum repeat count as the \"No of repeated words\" field would hold it; --csv reads\n"
     "comma-separated lines (the phrase is the text before the first comma).\n"
     "  --out DIR        write one file per group into DIR, as \"Save Groups\" does with every\n"
     "                   group selected (extension .txt, or .csv with --csv)\n"
     "  --list           print one line per group: its name, a tab, the length of its run\n"
     "  --insert PHRASE  add PHRASE as the groups window's Insert does (repeatable)\n"},
    {"dedup", "dedup FILE",
     "Rewrites FILE sorted, each line once ignoring case, empty lines dropped, and prints\n"
     "\"N duplicates removed\".\n"},
    {"strip", "strip FILE...", "Cuts every line of each FILE at its first comma, in place.\n"},
    {"append", "append MAIN ADD", "Appends the lines of ADD to MAIN, which must exist.\n"},
    {"copy", "copy FILE... DIR", "Copies each FILE into the folder DIR under its own name.\n"},
    {"copy-as", "copy-as FILE TARGET", "Copies FILE to TARGET (created or replaced).\n"},
};

void PrintHelp(std::FILE* out) {
  std::fprintf(out, "usage: %s COMMAND [ARGS]\n\nCommands:\n", kProgram);
  for (const Command& c : kCommands) std::fprintf(out, "  %s\n", c.usage);
  std::fprintf(out, "\nRun '%s COMMAND --help' for one command.\n", kProgram);
}

// A usage error: the message, then exit status 2.
struct UsageError {
  std::string message;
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
  void Stage(const char* stage) {
    std::lock_guard<std::mutex> lock(mu_);
    stage_ = stage;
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
      std::fprintf(stderr, "\r%s: %s... %.0f s\033[K", kProgram, stage_, secs);
      std::fflush(stderr);
      shown = true;
      cv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; });
    }
    if (shown) std::fprintf(stderr, "\r\033[K");
  }

  std::mutex mu_;
  std::condition_variable cv_;
  const char* stage_ = "working";
  bool done_ = false;
  std::thread thread_;
};

int Group(const std::vector<std::string>& args) {
  std::string phrase_file, min, out_dir;
  bool have_min = false, csv = false, list = false, have_out = false;
  std::vector<std::string> inserts;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      return args[++i];
    };
    if (!options_done && a == "--") options_done = true;
    else if (!options_done && a == "--min") min = value(), have_min = true;
    else if (!options_done && a == "--csv") csv = true;
    else if (!options_done && a == "--list") list = true;
    else if (!options_done && a == "--out") out_dir = value(), have_out = true;
    else if (!options_done && a == "--insert") inserts.push_back(value());
    else if (!options_done && a.size() > 1 && a[0] == '-') throw UsageError{"unknown option " + a};
    else if (phrase_file.empty() && !a.empty()) phrase_file = a;
    else throw UsageError{"unexpected argument '" + a + "'"};
  }
  if (phrase_file.empty()) throw UsageError{"group needs a PHRASEFILE"};
  if (!have_min) throw UsageError{"group needs --min N"};
  if (list == have_out) throw UsageError{"group needs exactly one of --out DIR and --list"};

  const tv::TReadMode mode = csv ? tv::TReadMode::rmCsv : tv::TReadMode::rmText;
  tv::TPhraseStore store;
  {
    Progress progress;
    tv::Start(store, phrase_file, mode, min, nullptr, [&](const char* stage) { progress.Stage(stage); });
  }
  for (const std::string& phrase : inserts) tv::InsertPhrase(store, phrase);

  if (list) {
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
    if (std::fflush(stdout) != 0) throw tv::FileError(tv::FileError::CodeFromErrno(errno, ""));
    return 0;
  }
  Progress progress;
  progress.Stage("writing");
  for (int g = 1; g <= store.GroupCount(); ++g) tv::WriteGroupFile(store, g, mode, out_dir);
  std::printf("File(s) saved\n");
  return 0;
}

// Splits args into positional arguments, refusing options.
std::vector<std::string> Positional(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool options_done = false;
  for (const std::string& a : args) {
    if (!options_done && a == "--") options_done = true;
    else if (!options_done && a.size() > 1 && a[0] == '-') throw UsageError{"unknown option " + a};
    else out.push_back(a);
  }
  return out;
}

int Run(const std::string& command, const std::vector<std::string>& args) {
  if (command == "group") return Group(args);
  const std::vector<std::string> files = Positional(args);
  const auto need = [&](bool ok, const char* what) {
    if (!ok) throw UsageError{command + " needs " + what};
  };
  // Runs one tool with a progress line, then prints its closing message.
  const auto tool = [](const char* stage, const std::function<std::string()>& run) {
    std::string message;
    {
      Progress progress;
      progress.Stage(stage);
      message = run();
    }
    std::printf("%s\n", message.c_str());
  };
  if (command == "dedup") {
    need(files.size() == 1, "one FILE");
    tool("removing duplicates", [&] {
      return std::to_string(tv::RemoveDuplicates(files[0])) + " duplicates removed";
    });
  } else if (command == "strip") {
    need(!files.empty(), "at least one FILE");
    tool("stripping", [&] {
      for (const std::string& f : files) tv::StripFirstColumn(f);
      return "File(s) stripped";
    });
  } else if (command == "append") {
    need(files.size() == 2, "MAIN and ADD");
    tool("appending", [&] {
      tv::AppendList(files[0], files[1]);
      return "File added";
    });
  } else if (command == "copy") {
    need(files.size() >= 2, "at least one FILE and a DIR");
    tool("copying", [&] {
      tv::CopyFilesToFolder(std::vector<std::string>(files.begin(), files.end() - 1), files.back());
      return "File(s) saved";
    });
  } else if (command == "copy-as") {
    need(files.size() == 2, "FILE and TARGET");
    tool("copying", [&] {
      tv::CopyFileAs(files[0], files[1]);
      return "File saved";
    });
  } else {
    throw UsageError{"unknown command '" + command + "'"};
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintHelp(stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    PrintHelp(stdout);
    return 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      for (const Command& c : kCommands) {
        if (command == c.name) {
          std::printf("usage: %s %s\n\n%s", kProgram, c.usage, c.help);
          return 0;
        }
      }
    }
  }
  try {
    return Run(command, args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, e.message.c_str(), kProgram);
    return 2;
  } catch (const tv::Error& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, tv::ErrorBoxText(e.what()).c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: Out of memory.\n", kProgram);
    return 1;
  }
}
