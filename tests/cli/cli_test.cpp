// Runs the built tarvolin-cli as a user's script would.
#include <fcntl.h>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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
using test::WriteBytes;

// Each bad command line must give status 2, its message somewhere in the error output, and nothing
// on standard output. Status 2 sets a misused command line apart from an operation that failed,
// which exits with 1.
TEST(CliTest, UsageErrorsExitWithTwo) {
  TempDir dir;
  const std::string file = dir / "list.txt";
  WriteBytes(file, "a\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {"no command", {}, "usage: tarvolin-cli COMMAND"},
      {"unknown command", {"sort", file}, "unknown command 'sort'"},
      {"group without --min", {"group", file, "--list"}, "group needs --min N"},
      {"--min without value", {"group", file, "--list", "--min"}, "--min needs a value"},
      {"group without output", {"group", file, "--min", "2"}, "exactly one of --out DIR and --list"},
      {"group with both outputs", {"group", file, "--min", "2", "--list", "--out", dir.path()},
       "exactly one of --out DIR and --list"},
      {"group without file", {"group", "--min", "2", "--list"}, "group needs a PHRASEFILE"},
      {"unknown option", {"dedup", "--fast", file}, "unknown option --fast"},
      {"dedup of two files", {"dedup", file, file}, "dedup needs one FILE"},
      {"copy without folder", {"copy", file}, "copy needs at least one FILE and a DIR"},
      {"append of one file", {"append", file}, "append needs MAIN and ADD"},
      {"a second file after --", {"group", file, "--min", "2", "--list", "--", file}, "unexpected argument"},
      // A bad value is a usage error naming its flag, with the described text.
      {"count not a number", {"group", file, "--min", "two", "--list"}, "--min: 'two' is not a valid integer value"},
      {"empty count", {"group", file, "--min", "", "--list"}, "--min: '' is not a valid integer value"},
      {"a word length not a number", {"group", file, "--min", "2", "--list", "--min-length", "x"}, "--min-length needs"},
      {"a run length out of range", {"group", file, "--min", "2", "--list", "--ngram", "4"}, "--ngram needs 1, 2 or 3"},
      {"not a choice", {"group", file, "--min", "2", "--list", "--case", "upper"}, "--case needs ascii or unicode"},
      {"no such language", {"group", file, "--min", "2", "--list", "--stems", "xx"}, "--stems needs a language"},
      {"no such line end", {"append", "--line-ends", "cr", file, file}, "--line-ends needs crlf, lf or keep"},
      {"two outputs to standard output", {"group", file, "--min", "2", "--list", "--summary", "-"},
       "--summary (standard output) and --list name the same file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result r = RunCli(dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The line must still end in a bare LF. A command that rewrote the list before refusing its
  // arguments would have left CR LF by default, so even a rewrite with the same text shows up
  // here.
  EXPECT_EQ(ReadBytes(file), "a\n");
}

// --version, and files after "--" whatever their names.
TEST(CliTest, VersionAndTheEndOfOptions) {
  TempDir dir;
  Result r = RunCli(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("tarvolin-cli ") + TARVOLIN_VERSION + "\n");
  // The name starts with a dash, so only the "--" before it makes it a file. The command runs
  // inside the folder so that the name can be passed bare; with the folder's path in front it
  // would no longer begin with a dash.
  const std::string dashed = dir / "-x.txt";
  WriteBytes(dashed, "red a\nred b\n");
  RunAs here;
  here.cwd = dir.path();
  r = RunCli(dir, {"group", "--min", "2", "--list", "--", "-x.txt"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  // The word red is in both lines, a and b in one each, so --min 2 leaves red alone.
  EXPECT_EQ(r.out, "red\t2\n");
  r = RunCli(dir, {"dedup", "--", "-x.txt"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  // No line is a duplicate, yet the file is rewritten: both LF ends come back as CR LF, the
  // default.
  EXPECT_EQ(ReadBytes(dashed), "red a\r\nred b\r\n");
}

// Asking for help is a success, so the text belongs on standard output with status 0. The last
// case covers the short form -h.
TEST(CliTest, HelpForTheProgramAndEachCommand) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"group", "--help"}, {"dedup", "--help"},
                                             {"strip", "--help"}, {"append", "--help"},
                                             {"copy", "--help"}, {"copy-as", "-h"}}) {
    SCOPED_TRACE(args[0]);
    const Result r = RunCli(dir, args);
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match at the very start only, so text printed ahead of the usage
    // line fails the check.
    EXPECT_EQ(r.out.rfind("usage: tarvolin-cli ", 0), 0u) << r.out;
  }
}

// The error output is compared as a whole, which fixes the wording, the file it names and the
// single line break at its end. Every case must exit with 1.
TEST(CliTest, FailuresExitWithOneAndTheErrorBoxText) {
  TempDir dir;
  const std::string file = dir / "list.txt";
  // Both words reach --min 1, so the case with the missing output folder has groups to write and
  // expects the error to name the file of the first one, a.txt.
  WriteBytes(file, "a b\n");
  std::filesystem::create_directory(dir / "out");
  // A failure names the file it was about, as command-line tools do.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {"missing phrase file", {"group", dir / "none.txt", "--min", "2", "--list"},
       "tarvolin-cli: " + dir / "none.txt" + ": File not found.\n"},
      {"missing output folder", {"group", file, "--min", "1", "--out", dir / "none"},
       "tarvolin-cli: " + dir / "none/a.txt" + ": Invalid filename. (No such file or directory)\n"},
      {"a folder to rewrite", {"dedup", dir / "out"}, "tarvolin-cli: " + dir / "out" + ": File access denied. (Is a directory)\n"},
      {"append to a missing main list", {"append", dir / "none.txt", file},
       "tarvolin-cli: " + dir / "none.txt" + ": File not found.\n"},
      {"copy onto itself", {"copy-as", file, file}, "tarvolin-cli: " + file + ": I/O error 32.\n"},
      {"the second of three copies missing", {"copy", file, dir / "b.txt", file, dir / "out"},
       "tarvolin-cli: " + dir / "b.txt" + ": File not found.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result r = RunCli(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    // This matters for the copy of three files too: its first file exists, but no closing message
    // may appear once a later one is missing.
    EXPECT_EQ(r.out, "");
  }
  // Covers the copy onto itself: opening the target and emptying it before the conflict is noticed
  // would lose the list.
  EXPECT_EQ(ReadBytes(file), "a b\n");
  // Appending must not create the main list it failed to find.
  EXPECT_FALSE(std::filesystem::exists(dir / "none.txt"));
}

// With SIGPIPE ignored (Python's subprocess, some shells), a reader that
// goes away ends the command at the next write, with one line as
// coreutils' tools give it.
TEST(CliTest, ABrokenPipeEndsTheCommand) {
  TempDir dir;
  std::string list;
  // Every line brings a word of its own, so --min 1 makes the list and table cases print a great
  // deal, while copy-as and the help print little. The failure has to be reported for both sizes.
  for (int i = 0; i < 50000; ++i) list += "w" + std::to_string(i) + " x\n";
  WriteBytes(dir / "list.txt", list);
  const struct {
    const char* name;
    std::vector<std::string> args;
  } kCases[] = {
      {"--list", {"group", dir / "list.txt", "--min", "1", "--list"}},
      {"--table -", {"group", dir / "list.txt", "--min", "1", "--table", "-"}},
      {"a closing message", {"copy-as", dir / "list.txt", dir / "copy.txt"}},
      {"the help", {"group", "--help"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // no reader: every write fails with EPIPE
    // The child gets the pipe as its standard output and ignores SIGPIPE, a setting that survives
    // execv. If execv fails, _exit(127) leaves without running the test program's exit handlers,
    // and 127 then fails the status check.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGPIPE, SIG_IGN);
      ::dup2(fds[1], 1);
      // Error output goes to a file, so the parent can wait for the child first and read the text
      // afterwards.
      const int err = ::open((dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      ::dup2(err, 2);
      // execv takes pointers to non-const char but does not change the strings, so the casts do no
      // harm. The array starts with the program itself and must end with a null pointer.
      std::vector<char*> argv{const_cast<char*>(TARVOLIN_CLI)};
      for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(TARVOLIN_CLI, argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // False for a process that a signal ended, so a death by SIGPIPE stops the test here.
    // WEXITSTATUS has a meaning only after this check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadBytes(dir / ".err"), "tarvolin-cli: write failed: 'standard output': Broken pipe\n");
  }
}

// --line-ends on every command that writes: CR LF by default, LF, or as
// the file read has them (CR LF for a file without a line break).
TEST(CliTest, LineEnds) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  // The same two lines in both forms. Only the word a is in both lines, so group with --min 2
  // writes its file as out/a.txt.
  const std::string lf = "b a\na c\n", crlf = "b a\r\na c\r\n";
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> args;  // "IN" the input file, "OUT" the file looked at
    const char* written;            // whose line ends: "crlf" or "lf"
  } kCases[] = {
      {"dedup, default", lf, {"dedup", "IN"}, "crlf"},
      {"dedup lf", crlf, {"dedup", "--line-ends", "lf", "IN"}, "lf"},
      {"dedup crlf", lf, {"dedup", "--line-ends=crlf", "IN"}, "crlf"},
      {"dedup keeps lf", lf, {"dedup", "--line-ends", "keep", "IN"}, "lf"},
      {"dedup keeps crlf", crlf, {"dedup", "--line-ends", "keep", "IN"}, "crlf"},
      {"strip keeps lf", lf, {"strip", "IN", "--line-ends", "keep"}, "lf"},
      {"copy-as lf", crlf, {"copy-as", "--line-ends", "lf", "IN", "OUT"}, "lf"},
      {"copy keeps lf", lf, {"copy", "--line-ends", "keep", "IN", "out"}, "lf"},
      {"append keeps the added file's", lf, {"append", "--line-ends", "keep", "OUT", "IN"}, "lf"},
      {"group files keep lf", lf, {"group", "IN", "--min", "2", "--out", "out", "--line-ends", "keep"}, "lf"},
      {"a table lf", crlf, {"group", "IN", "--min", "2", "--table", "OUT", "--line-ends", "lf"}, "lf"},
      {"a table keeps crlf", crlf, {"group", "IN", "--min", "2", "--table", "OUT", "--line-ends", "keep"}, "crlf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir / "in.txt", out = dir / "o.txt";
    WriteBytes(in, c.input);
    // Emptied for every case: an empty o.txt tells the code below that the command wrote
    // elsewhere, and a leftover would be taken for this case's output. It also serves as the empty
    // main list of the append case.
    WriteBytes(out, "");
    std::vector<std::string> args;
    // Only whole arguments are replaced, so the option --out stays as it is while the bare word
    // out becomes the folder's path.
    for (const std::string& arg : c.args) args.push_back(arg == "IN" ? in : arg == "OUT" ? out : arg == "out" ? dir / "out" : arg);
    const Result r = RunCli(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The file written: the input rewritten, the output, or a file in out/.
    std::string written = ReadBytes(out);
    // copy keeps the input's name inside the folder, group names the file after the word, and
    // dedup and strip rewrite the input in place.
    if (written.empty()) written = ReadBytes(c.args[0] == "copy" ? dir / "out/in.txt" : c.args[0] == "group" ? dir / "out/a.txt" : in);
    // Stops here when there is no line break, since the position arithmetic below would then work
    // on npos.
    ASSERT_NE(written.find('\n'), std::string::npos) << written;
    const bool crlf_written = written.find("\r\n") != std::string::npos;
    EXPECT_EQ(crlf_written, std::string(c.written) == "crlf") << written;
    // The first LF, less one for a CR, must be the first break character. In "a c\r\n" LF is at 4
    // and CR at 3, and 4 - 1 = 3. Were the first line ended by LF alone and a later one by CR LF,
    // 3 - 1 = 2 would be compared with 3 and fail.
    EXPECT_EQ(written.find('\n') - (crlf_written ? 1 : 0), written.find_first_of("\r\n")) << "mixed ends";
  }
  const Result r = RunCli(dir, {"dedup", "--line-ends", "cr", dir / "in.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--line-ends needs crlf, lf or keep"), std::string::npos) << r.err;
}

// Every output named "-" (or /dev/stdout) prints what its file would hold;
// 5,001 negatives all go there, none to a file beside it.
TEST(CliTest, OutputsToStandardOutput) {
  TempDir dir;
  std::string list = "red shoes,7\nblue shoes,5\nred hat,2\nlone,1\n";
  for (int i = 0; i < 5001; ++i) list += "w" + std::to_string(i) + " w" + std::to_string(i) + ",1\n";
  WriteBytes(dir / "list.csv", list);
  const std::vector<std::string> group = {"group", dir / "list.csv", "--csv", "--min", "2", "--volume", "2"};
  const struct {
    const char* name;
    std::vector<std::string> flags;  // the output's flag last
  } kCases[] = {
      {"table", {"--table"}},
      {"summary", {"--summary"}},
      {"unassigned", {"--unassigned"}},
      {"primary table", {"--primary", "largest", "--primary-table"}},
      {"negatives", {"--negatives"}},
      {"negatives preview", {"--negatives-preview"}},
  };
  RunAs here;
  here.cwd = dir.path();
  for (const auto& c : kCases) {
    for (const char* stdout_name : {"-", "/dev/stdout"}) {
      SCOPED_TRACE(std::string(c.name) + " to " + stdout_name);
      std::vector<std::string> to_file = group, to_stdout = group;
      to_file.insert(to_file.end(), c.flags.begin(), c.flags.end());
      to_stdout.insert(to_stdout.end(), c.flags.begin(), c.flags.end());
      to_file.push_back(dir / "out.csv");
      to_stdout.push_back(stdout_name);
      Result r = RunCli(dir, to_file, here);
      ASSERT_EQ(r.status, 0) << r.err;
      std::string file = ReadBytes(dir / "out.csv");
      // Negatives may spill into a numbered second file. Standard output is expected to hold the
      // parts one after the other, so they are joined in that order.
      if (std::filesystem::exists(dir / "out-2.csv")) file += ReadBytes(dir / "out-2.csv");
      std::filesystem::remove(dir / "out.csv");
      // remove returns false for a file that is not there and does not throw, so cases without a
      // second file pass. Both files must go before the next run, or the folder count below would
      // include them.
      std::filesystem::remove(dir / "out-2.csv");
      r = RunCli(dir, to_stdout, here);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, file);
      EXPECT_FALSE(file.empty());
      // The command runs in this folder, so a file literally named "-" or a numbered part written
      // beside the printed text would raise the count. The empty braces make the end iterator.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "only list.csv";
    }
  }
}

TEST(CliTest, GroupListsAndWritesGroups) {
  TempDir dir;
  const std::string file = dir / "phrases.csv";
  WriteBytes(file, "red a/b,1\nblue a/b,2\nred shoes,3\nBlue x,4\nlone,5\n");
  Result r = RunCli(dir, {"group", file, "--min", "2", "--csv", "--list"});
  EXPECT_EQ(r.status, 0);
  // a/b is in the first two phrases, red in the first and third, and blue in the second and fourth
  // whatever its case. lone occurs once and falls below --min 2.
  EXPECT_EQ(r.out, "a/b\t2\nBlue\t2\nred\t2\n");  // the name keeps the case the sort put first

  const std::string out = dir / "groups";
  // Created beforehand because group does not make the folder itself; a missing one is an error,
  // as the failure test above expects.
  std::filesystem::create_directory(out);
  r = RunCli(dir, {"group", file, "--min", "2", "--csv", "--out", out, "--insert", "tired",
                   "--insert", "a/b c"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "File(s) saved\n");
  // A slash cannot stand in a file name, so the group a/b is expected in a_b.csv. Its phrases come
  // sorted and with their second column, and the inserted phrase follows them.
  EXPECT_EQ(ReadBytes(out + "/a_b.csv"), "blue a/b,2\r\nred a/b,1\r\na/b c\r\n");
  // tired is expected here although it holds red only inside a longer word.
  EXPECT_EQ(ReadBytes(out + "/red.csv"), "red a/b,1\r\nred shoes,3\r\ntired\r\n");
  EXPECT_TRUE(std::filesystem::exists(out + "/Blue.csv"));
  // One file for each of the three listed groups: lone gets none, and the inserted phrases add
  // none.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 3);
}

TEST(CliTest, ListTools) {
  TempDir dir;
  const std::string list = dir / "list.txt", add = dir / "add.txt", csv = dir / "cols.csv";
  WriteBytes(list, "b\nA\na\nb\n");
  WriteBytes(add, "z\n");
  WriteBytes(csv, "red shoes,12,0.5\n,x\nred\n");
  const std::string folder = dir / "out";
  std::filesystem::create_directory(folder);
  // The steps run in this order on the same files and build on each other: z is appended to the
  // list already freed of duplicates, and copy takes both files as the steps before left them.
  const struct {
    std::vector<std::string> args;
    const char* out;
  } kSteps[] = {
      {{"dedup", list}, "2 duplicates removed\n"},
      {{"append", list, add}, "File added\n"},
      {{"strip", csv}, "File(s) stripped\n"},
      {{"copy", list, csv, folder}, "File(s) saved\n"},
      {{"copy-as", add, dir / "renamed.txt"}, "File saved\n"},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.args[0]);
    const Result r = RunCli(dir, step.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, step.out);
  }
  // A and a count as the same line, as do the two b, so four lines less two leave a and b. The z
  // comes from the append.
  EXPECT_EQ(ReadBytes(list), "a\r\nb\r\nz\r\n");
  // Each line is cut at its first comma. ",x" becomes an empty line that keeps its place, and
  // "red", having no comma, stays whole.
  EXPECT_EQ(ReadBytes(csv), "red shoes\r\n\r\nred\r\n");
  EXPECT_EQ(ReadBytes(folder + "/list.txt"), "a\r\nb\r\nz\r\n");
  EXPECT_EQ(ReadBytes(folder + "/cols.csv"), "red shoes\r\n\r\nred\r\n");
  // add.txt was written with LF, so CR LF here shows that copy-as ends the lines anew and does not
  // copy the bytes as they are.
  EXPECT_EQ(ReadBytes(dir / "renamed.txt"), "z\r\n");
}

}  // namespace
}  // namespace tv
