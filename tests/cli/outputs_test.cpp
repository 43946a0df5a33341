// Outputs under pressure, through tarvolin-cli: a table interrupted while it
// is written, a table larger than the disk, a list past the word limit, an
// endless standard input under a memory limit.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/runcli.h"
#include "testutil.h"
#include "tmpfs.h"

#if defined(__SANITIZE_ADDRESS__)
#define TV_SANITIZED 1
#else
#define TV_SANITIZED 0
#endif

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::FileNames;
using test::ReadBytes;
using test::Result;
using test::RunAs;
using test::RunCli;
using test::TempDir;
using test::WriteBytes;

// A list of `lines` lines of three words, each word in many lines.
std::string ManyLines(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "w" + std::to_string(i % 997) + " v" + std::to_string(i % 991) + " u" + std::to_string(i % 983) + "\n";
  }
  return text;
}

// Returns whether process `pid` has a file open in `folder` that is no
// file of `names` (the new table, while it is written).
bool WritesANewFileIn(pid_t pid, const std::string& folder, const std::vector<std::string>& names) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(dir)) {
    char target[4096];
    const ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string t(target, static_cast<size_t>(n));
    if (t.compare(0, folder.size() + 1, folder + "/") != 0) continue;
    const std::string name = t.substr(folder.size() + 1);
    if (std::find(names.begin(), names.end(), name) == names.end()) found = true;
  }
  ::closedir(dir);
  return found;
}

TEST(OutputsTest, AnInterruptedTableLeavesTheEarlierOne) {
  TempDir dir;
  const std::string list = dir / "p.txt", table = dir / "t.csv";
  WriteBytes(list, ManyLines(1000000));  // a table of about 50 MB
  for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    WriteBytes(table, "the earlier table\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(TARVOLIN_CLI, TARVOLIN_CLI, "group", list.c_str(), "--min", "1", "--table", table.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    bool caught = false;
    int status = 0;
    while (!caught && ::waitpid(pid, &status, WNOHANG) == 0) {
      caught = WritesANewFileIn(pid, dir.path(), {"p.txt", "t.csv"});
    }
    if (caught) {
      ::kill(pid, sig);
      ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(caught) << "the table was written before it could be interrupted";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    EXPECT_EQ(ReadBytes(table), "the earlier table\n");
    EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"p.txt", "t.csv"}));
  }
}

TEST(OutputsTest, ATableLargerThanTheDiskLeavesTheEarlierOne) {
  TempDir dir;
  fs::create_directory(dir / "small");
  test::SmallTmpfs disk(dir / "small", 256 << 10);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  WriteBytes(dir / "p.txt", ManyLines(20000));
  WriteBytes(dir / "small/t.csv", "the earlier table\n");
  const Result r = RunCli(dir, {"group", dir / "p.txt", "--min", "1", "--table", dir / "small/t.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tarvolin-cli: " + dir / "small/t.csv" + ": Disk full.\n");
  EXPECT_EQ(ReadBytes(dir / "small/t.csv"), "the earlier table\n");
  EXPECT_EQ(FileNames(dir / "small"), std::vector<std::string>{"t.csv"});
}

TEST(OutputsTest, AListPastTheWordLimitStopsEarly) {
  if (TV_SANITIZED) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
  TempDir dir;
  // One line of 20 million words in 40 MB: past the limit of 15 million.
  std::string line;
  line.reserve(40 << 20);
  for (int i = 0; i < 20000000; ++i) line += i % 3 == 0 ? "a " : i % 3 == 1 ? "b " : "c ";
  WriteBytes(dir / "p.txt", line + "\n");
  line = {};
  const struct {
    const char* name;
    std::vector<std::string> options;
  } kCases[] = {
      {"words", {"--tokens", "words"}},
      {"pairs", {"--ngram", "2"}},
      {"triples of stems", {"--ngram", "3", "--stems", "english"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"group", dir / "p.txt", "--min", "2", "--list"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = RunCli(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvolin-cli: Too many words: the limit is 15000000.\n");
    // The file, and at most the limit's tokens of 12 bytes each, with room.
    EXPECT_LT(r.peak_kib, (40 + 15 * 12 + 80) * 1024) << "peak " << r.peak_kib << " KiB";
  }
}

TEST(OutputsTest, StandardInputPastTheMemoryIsNamed) {
  if (TV_SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  TempDir dir;
  RunAs as;
  as.stdin_path = "/dev/zero";  // one endless line
  as.address_space = rlim_t{512} << 20;
  const Result r = RunCli(dir, {"group", "-", "--min", "2", "--list"}, as);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tarvolin-cli: -: Out of memory.\n");
}

}  // namespace
}  // namespace tv
