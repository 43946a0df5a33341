// The manual page and the bash completion held against the program itself:
// every option in the --help of every command has an entry in the page and
// is offered by the completion, with its values; every example in the page
// runs and prints what the page shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/runcli.h"
#include "testutil.h"

namespace tv {
namespace {

using test::ReadBytes;
using test::Result;
using test::RunAs;
using test::RunCli;
using test::TempDir;

const std::string kPage = std::string(TV_SOURCE_DIR) + "/data/man/tarvolin-cli.1";
const std::string kCompletion = std::string(TV_SOURCE_DIR) + "/data/completion/tarvolin-cli.bash";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The page's text in an example (.EX to .EE) as a terminal shows it.
std::string Unescape(std::string line) {
  const std::pair<const char*, const char*> kEscapes[] = {{"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}};
  for (const auto& [from, to] : kEscapes) {
    for (size_t at = 0; (at = line.find(from, at)) != std::string::npos; at += std::string(to).size()) {
      line.replace(at, std::string(from).size(), to);
    }
  }
  return line;
}

// One option as --help shows it: "--case ascii|unicode" has the long name
// --case and the value "ascii|unicode".
struct HelpOption {
  std::string name, value;
};

// The options of `args` --help, in the help's order.
std::vector<HelpOption> HelpOptions(const TempDir& dir, std::vector<std::string> args) {
  args.push_back("--help");
  const Result r = RunCli(dir, args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<HelpOption> options;
  for (const std::string& line : Lines(r.out)) {
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream entry(line.substr(2, line.find("  ", 2) - 2));
    std::string names, value;
    entry >> names >> value;
    options.push_back({names.substr(names.rfind(',') + 1), value == "..." ? "" : value});
  }
  return options;
}

// The commands the program's --help lists.
std::vector<std::string> Commands(const TempDir& dir) {
  const Result r = RunCli(dir, {"--help"});
  std::vector<std::string> commands;
  bool in = false;
  for (const std::string& line : Lines(r.out)) {
    if (line == "Commands:") {
      in = true;
    } else if (line.empty()) {
      in = false;
    } else if (in) {
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return commands;
}

// What the completion offers for the words `words` (the program first, the
// word being completed last), run in `dir`, one offer a line, sorted.
std::string Complete(const TempDir& dir, const std::vector<std::string>& words) {
  RunAs as;
  as.program = "/bin/bash";
  as.cwd = dir.path();
  std::vector<std::string> args = {
      "-c",
      "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _tarvolin_cli; "
      "printf '%s\\n' \"${COMPREPLY[@]}\" | sort",
      kCompletion};
  args.insert(args.end(), words.begin(), words.end());
  const Result r = RunCli(dir, args, as);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out == "\n" ? "" : r.out;
}

std::string Sorted(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  std::string out;
  for (const std::string& w : words) out += w + "\n";
  return out;
}

// Every option of every command: offered by the completion after "--", and
// given an entry in the manual page (a line of a font macro naming it).
TEST(DocsTest, EveryOptionIsInThePageAndTheCompletion) {
  TempDir dir;
  const std::string page = ReadBytes(kPage);
  std::vector<std::vector<std::string>> commands = {{}};
  for (const std::string& command : Commands(dir)) commands.push_back({command});
  ASSERT_GE(commands.size(), 7u);
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.empty() ? "the program" : command[0]);
    std::vector<std::string> names;
    for (const HelpOption& option : HelpOptions(dir, command)) {
      names.push_back(option.name);
      // ".B \\-\\-csv", ".BI \\-\\-case " ascii|unicode"", ".BR \\-\\-help ." and the like.
      bool entry = false;
      for (const std::string& roff : Lines(page)) {
        const std::string line = Unescape(roff);
        const size_t at = line.find(" " + option.name);
        const size_t end = at + 1 + option.name.size();
        entry = entry || (line.rfind(".B", 0) == 0 && at != std::string::npos &&
                          (end == line.size() || line[end] == ' ' || line[end] == '"'));
      }
      EXPECT_TRUE(entry) << option.name << " has no entry in " << kPage;
    }
    std::vector<std::string> words = {TARVOLIN_CLI};
    words.insert(words.end(), command.begin(), command.end());
    words.push_back("--");
    EXPECT_EQ(Complete(dir, words), Sorted(names));
  }
}

// The values each option takes, and the names after the options.
TEST(DocsTest, TheCompletionOffersValues) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  test::WriteBytes(dir / "file.txt", "");
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string offers;
  } kRows[] = {
      {"commands", {"co"}, "copy\ncopy-as\n"},
      {"a choice", {"group", "--case", ""}, "ascii\nunicode\n"},
      {"choices and a kind of value", {"group", "--primary", ""}, "largest\npeel\nrarest\n"},
      {"the choice |", {"group", "--delimiter", ""}, ",\n;\ntab\n|\n"},
      {"a started choice", {"group", "--match", "ex"}, "exact\n"},
      {"the languages", {"group", "--stems", "engl"}, "english\n"},
      {"a number", {"group", "--min", ""}, ""},
      {"a folder", {"group", "file.txt", "--out", ""}, "folder\n"},
      {"a file", {"group", "file.txt", "--table", "fi"}, "file.txt\n"},
      {"a file after a flag", {"dedup", "--help", "f"}, "file.txt\nfolder\n"},
      {"files after --", {"group", "--", "--"}, ""},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> words = {TARVOLIN_CLI};
    words.insert(words.end(), row.words.begin(), row.words.end());
    EXPECT_EQ(Complete(dir, words), row.offers);
  }
  EXPECT_NE(Complete(dir, {TARVOLIN_CLI, "group", "--stems", ""}).find("list\n"), std::string::npos);
}

// The examples: each line after "$ " runs in a shell, in a folder of its own
// per example, and prints the lines that follow it.
TEST(DocsTest, EveryExampleRunsAsShown) {
  const std::vector<std::string> page = Lines(ReadBytes(kPage));
  const std::string cli_folder = std::filesystem::path(TARVOLIN_CLI).parent_path();
  size_t line = 0;
  while (line < page.size() && page[line] != ".SH EXAMPLES") ++line;
  int examples = 0;
  std::unique_ptr<TempDir> dir;
  for (; line < page.size() && page[line].rfind(".SH SEE", 0) != 0; ++line) {
    if (page[line] == ".EX") {
      dir = std::make_unique<TempDir>();
      ++examples;
      continue;
    }
    if (page[line].rfind("$ ", 0) != 0) continue;
    const std::string command = Unescape(page[line].substr(2));
    std::string shown;
    while (line + 1 < page.size() && page[line + 1] != ".EE" && page[line + 1].rfind("$ ", 0) != 0) {
      shown += Unescape(page[++line]) + "\n";
    }
    SCOPED_TRACE(command);
    RunAs as;
    as.program = "/bin/sh";
    as.cwd = dir->path();
    const Result r = RunCli(*dir, {"-c", "PATH=\"$0:$PATH\"; " + command, cli_folder}, as);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, shown);
  }
  EXPECT_GE(examples, 5);
}

}  // namespace
}  // namespace tv
