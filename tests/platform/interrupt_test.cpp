// Interrupted writes: a child process is stopped by a real signal at a point
// this test controls (once it has written part of the new contents), and
// the files must then be as a failure leaves them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/interrupt.h"
#include "platform/replacement.h"
#include "platform/textreader.h"
#include "platform/textwriter.h"
#include "testutil.h"

namespace tv {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

enum class Op { kRewrite, kAppend, kNewFile };

// Runs `op` on `path` in a child that has the interrupt handlers, writes
// 3 MiB (most of it reaches the file), tells this process, and waits to be
// stopped by `sig`. Returns whether the child ended by that signal.
bool InterruptedInTheMiddle(Op op, const std::string& path, int sig) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    UndoOnInterrupt();
    const std::string line(1 << 10, 'x');
    const auto fill = [&](LineOutput& out) {
      for (int i = 0; i < 3 << 10; ++i) out.WriteLine(line);
    };
    if (op == Op::kRewrite) {
      TextReader source(path, TextReader::Access::kRewrite);
      FileReplacement out(source);
      fill(out);
      if (::write(ready[1], "r", 1) != 1) ::_exit(3);
      for (;;) ::pause();
    }
    if (op == Op::kNewFile) {
      NewFile out(path);
      fill(out);
      if (::write(ready[1], "r", 1) != 1) ::_exit(3);
      for (;;) ::pause();
    }
    TextWriter out(path, TextWriter::Mode::kAppend);
    fill(out);
    if (::write(ready[1], "r", 1) != 1) ::_exit(3);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c;
  const bool reached = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  ::kill(pid, reached ? sig : SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return reached && WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

size_t FilesIn(const std::string& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                           std::filesystem::directory_iterator()));
}

TEST(InterruptTest, AnInterruptedWriteLeavesWhatAFailureLeaves) {
  const struct {
    const char* name;
    Op op;
    int sig;
  } kCases[] = {
      {"rewrite, SIGINT", Op::kRewrite, SIGINT},
      {"rewrite, SIGTERM", Op::kRewrite, SIGTERM},
      {"rewrite, SIGHUP", Op::kRewrite, SIGHUP},
      // The new file has no name before the commit: even SIGKILL leaves none.
      {"rewrite, SIGKILL", Op::kRewrite, SIGKILL},
      {"append, SIGINT", Op::kAppend, SIGINT},
      {"append, SIGTERM", Op::kAppend, SIGTERM},
      {"append, SIGHUP", Op::kAppend, SIGHUP},
      // A new file (a table, a group file) over an earlier one of its name.
      {"new file, SIGINT", Op::kNewFile, SIGINT},
      {"new file, SIGTERM", Op::kNewFile, SIGTERM},
      {"new file, SIGKILL", Op::kNewFile, SIGKILL},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "list.txt";
    WriteBytes(path, "old\n");
    ASSERT_TRUE(InterruptedInTheMiddle(c.op, path, c.sig));
    EXPECT_EQ(ReadBytes(path), "old\n");
    EXPECT_EQ(FilesIn(dir.path()), 1u);  // no temporary file left
  }
}

}  // namespace
}  // namespace tv
