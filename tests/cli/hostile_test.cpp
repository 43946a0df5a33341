// Hostile folders, inputs and neighbours, through tarvolin-cli: links planted
// where group files go, empty folder names, files the user may not write,
// another process holding the file, pipes and devices as input, a full
// standard output. Cases that need an ordinary user run the program as
// "nobody" and are skipped when the tests do not run as root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/runcli.h"
#include "platform/textreader.h"
#include "platform/textwriter.h"
#include "testutil.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::Result;
using test::RunAs;
using test::RunCli;
using test::TempDir;
using test::WriteBytes;

// Serves as both user id and group id: rows hand files to it with chown, and as_nobody rows run
// the program under it.
constexpr uid_t kNobody = 65534;

// Who holds a file and with which permission bits. The mode is masked with 07777, so the file type
// is dropped while the set-id and sticky bits stay, and it compares directly with a value such as
// 0640.
struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

Owner OwnerOf(const std::string& path) {
  // Zeroed so that a failed stat yields zeros instead of garbage. Zero is also root's user id, so
  // a caller that expects uid 0 needs other proof that the file exists, such as reading its bytes
  // first.
  struct stat st = {};
  ::stat(path.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// Looks at the name itself and not at what it points to, so a dangling link still counts as a
// link. The error_code overload makes a missing path return false instead of throwing.
bool IsLink(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// One hostile case: files laid out in a folder, one run of the program, and
// what must then hold.
struct Case {
  const char* name;
  // Such a row needs root, since the loop starts the program under another user id. The setup
  // still runs as the test process, so what it creates belongs to root unless it calls chown.
  bool as_nobody;  // run as an ordinary user
  // May be null when the row needs no files.
  std::function<void(const TempDir&)> setup;
  // A function and not a plain list, because the paths depend on the temporary folder, which
  // exists only once the loop reaches the row.
  std::function<std::vector<std::string>(const TempDir&)> args;
  int status;
  // Matched as a substring, so a row can leave out the temporary folder's path in front of the
  // file name. With "" the loop makes no check of standard error.
  const char* err;  // a part of standard error ("" for none expected)
  // May be null when the exit status and the message say enough.
  std::function<void(const TempDir&)> check;
};

// Each row gets a fresh folder, so rows don't depend on each other or on their order. A row that
// fails an expectation doesn't stop the ones after it.
TEST(HostileTest, NothingWrittenOutsideNothingLostNoLie) {
  // The two phrases share only the word "link", and a and b occur once each, so --min 2 leaves one
  // group whose file is out/link.txt. That is why the rows below plant their traps under that
  // name.
  const auto list = [](const TempDir& d) { WriteBytes(d / "p.txt", "link a\nlink b\n"); };
  const Case kCases[] = {
      {"a group file never follows a planted link to a file", false,
       [&](const TempDir& d) {
         list(d);
         fs::create_directory(d / "out");
         fs::create_directory(d / "outside");
         WriteBytes(d / "outside/target.txt", "secret\n");
         // A relative target is resolved from the link's own folder, out, so this names
         // outside/target.txt in the temporary folder.
         fs::create_symlink("../outside/target.txt", d / "out/link.txt");
       },
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--out", d / "out"}; },
       0, "",
       [](const TempDir& d) {
         EXPECT_EQ(ReadBytes(d / "outside/target.txt"), "secret\n");
         EXPECT_FALSE(IsLink(d / "out/link.txt"));  // the link itself was replaced
         // Pins the order and the line ends as well: the input has bare newlines, the group file
         // has CR LF.
         EXPECT_EQ(ReadBytes(d / "out/link.txt"), "link b\r\nlink a\r\n");
       }},
      {"a dangling link creates nothing outside", false,
       [&](const TempDir& d) {
         list(d);
         fs::create_directory(d / "out");
         fs::create_directory(d / "outside");
         // The target doesn't exist, so an open that creates files would follow the link and make
         // it outside the output folder.
         fs::create_symlink("../outside/new.txt", d / "out/link.txt");
       },
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--out", d / "out"}; },
       0, "",
       [](const TempDir& d) {
         EXPECT_FALSE(fs::exists(d / "outside/new.txt"));
         EXPECT_EQ(ReadBytes(d / "out/link.txt"), "link b\r\nlink a\r\n");
       }},
      {"a hard link in the folder keeps the other name's bytes", false,
       [&](const TempDir& d) {
         list(d);
         fs::create_directory(d / "out");
         WriteBytes(d / "elsewhere.txt", "secret\n");
         // Both names share one file, so truncating and writing out/link.txt in place would
         // destroy elsewhere.txt too. Only a new file put under the name keeps the other's bytes.
         fs::create_hard_link(d / "elsewhere.txt", d / "out/link.txt");
       },
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--out", d / "out"}; },
       0, "",
       [](const TempDir& d) {
         EXPECT_EQ(ReadBytes(d / "elsewhere.txt"), "secret\n");
         EXPECT_EQ(ReadBytes(d / "out/link.txt"), "link b\r\nlink a\r\n");
       }},
      {"a pipe planted as a group file fails at once", false,
       [&](const TempDir& d) {
         // Nothing ever opens the other end of this pipe, so a plain blocking open for writing
         // would hang the test instead of failing.
         list(d);
         fs::create_directory(d / "out");
         ::mkfifo((d / "out/link.txt").c_str(), 0666);
       },
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--out", d / "out"}; },
       1, "link.txt: File access denied.", nullptr},
      {"copies write through a link as cp does", false,
       [](const TempDir& d) {
         WriteBytes(d / "f.txt", "new\n");
         fs::create_directory(d / "out");
         WriteBytes(d / "target.txt", "old\n");
         // The opposite of the group rows: here the link stays in use and target.txt behind it
         // receives the new text.
         fs::create_symlink("../target.txt", d / "out/f.txt");
       },
       [](const TempDir& d) { return std::vector<std::string>{"copy", d / "f.txt", d / "out"}; },
       0, "", [](const TempDir& d) { EXPECT_EQ(ReadBytes(d / "target.txt"), "new\r\n"); }},
      {"copies refuse a link that names nothing, as cp does", false,
       [](const TempDir& d) {
         WriteBytes(d / "f.txt", "new\n");
         fs::create_symlink("missing.txt", d / "t.txt");
       },
       [](const TempDir& d) { return std::vector<std::string>{"copy-as", d / "f.txt", d / "t.txt"}; },
       1, "t.txt: File not found.",
       [](const TempDir& d) { EXPECT_FALSE(fs::exists(d / "missing.txt")); }},
      {"an empty output folder is a usage error", false, list,
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--out", ""}; },
       2, "--out needs a folder", nullptr},
      {"an empty copy folder is a usage error", false, list,
       [](const TempDir& d) { return std::vector<std::string>{"copy", d / "p.txt", ""}; },
       2, "copy needs a DIR, not an empty name", nullptr},
      {"a read-only file in the user's own folder is not rewritten", true,
       [](const TempDir& d) {
         ::chown(d.path().c_str(), kNobody, kNobody);
         // The user owns the folder and could therefore replace the file by a rename. The refusal
         // has to come from the file's own 0444 mode, which is set last, after the content is
         // written.
         WriteBytes(d / "f.txt", "b\nb\na\n");
         ::chown((d / "f.txt").c_str(), kNobody, kNobody);
         ::chmod((d / "f.txt").c_str(), 0444);
       },
       [](const TempDir& d) { return std::vector<std::string>{"dedup", d / "f.txt"}; },
       1, "f.txt: File access denied.",
       [](const TempDir& d) { EXPECT_EQ(ReadBytes(d / "f.txt"), "b\nb\na\n"); }},
      {"another user's file in a world-writable folder is not replaced", true,
       [](const TempDir& d) {
         ::chmod(d.path().c_str(), 0777);
         // The 0777 folder lets the user create and rename entries, while the file belongs to root
         // with mode 0644. Being able to swap the file must not be enough to rewrite it.
         WriteBytes(d / "f.csv", "a,1\n");
         ::chmod((d / "f.csv").c_str(), 0644);
       },
       [](const TempDir& d) { return std::vector<std::string>{"strip", d / "f.csv"}; },
       1, "f.csv: File access denied.",
       [](const TempDir& d) {
         EXPECT_EQ(ReadBytes(d / "f.csv"), "a,1\n");
         // A replacement made by the program would belong to the ordinary user, even if its bytes
         // were the same.
         EXPECT_EQ(OwnerOf(d / "f.csv").uid, 0u);
       }},
      {"a rewrite keeps the owner, group and mode", false,
       [](const TempDir& d) {
         WriteBytes(d / "f.txt", "b\nB\na\n");
         ::chown((d / "f.txt").c_str(), kNobody, kNobody);
         ::chmod((d / "f.txt").c_str(), 0640);
       },
       [](const TempDir& d) { return std::vector<std::string>{"dedup", d / "f.txt"}; },
       0, "",
       [](const TempDir& d) {
         // b and B count as one line, and the spelling B is the one kept.
         EXPECT_EQ(ReadBytes(d / "f.txt"), "a\r\nB\r\n");
         const Owner o = OwnerOf(d / "f.txt");
         // Without root the setup's chown has no effect, so only the mode, which an owner may set,
         // can be checked.
         if (::geteuid() == 0) {
           EXPECT_EQ(o.uid, kNobody);
           EXPECT_EQ(o.gid, kNobody);
         }
         EXPECT_EQ(o.mode, 0640u);
       }},
      {"a rewrite leaves other hard links with the old bytes", false,
       [](const TempDir& d) {
         WriteBytes(d / "f.txt", "b\nb\n");
         // The contrast with copying through a link: dedup puts a new file under f.txt, so g.txt
         // still names the old one.
         fs::create_hard_link(d / "f.txt", d / "g.txt");
       },
       [](const TempDir& d) { return std::vector<std::string>{"dedup", d / "f.txt"}; },
       0, "",
       [](const TempDir& d) {
         EXPECT_EQ(ReadBytes(d / "f.txt"), "b\r\n");
         EXPECT_EQ(ReadBytes(d / "g.txt"), "b\nb\n");
       }},
      // No output replaces an input or another output; nothing is written
      // when one would.
      {"a table naming the phrase file", false, list,
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--table", d / "p.txt"}; },
       2, "--table and PHRASEFILE name the same file",
       [](const TempDir& d) { EXPECT_EQ(ReadBytes(d / "p.txt"), "link a\nlink b\n"); }},
      {"a summary naming a symbolic link to the phrase file", false,
       [&](const TempDir& d) {
         list(d);
         // The two paths differ as text, so the clash shows only when the link is resolved.
         fs::create_symlink("p.txt", d / "s.csv");
       },
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--summary", d / "s.csv"}; },
       2, "--summary and PHRASEFILE name the same file",
       [](const TempDir& d) { EXPECT_EQ(ReadBytes(d / "p.txt"), "link a\nlink b\n"); }},
      {"unassigned lines naming a hard link to the phrase file", false,
       [&](const TempDir& d) {
         list(d);
         // There is no link to resolve here. The two names are equal peers, and only the identity
         // of the file behind them reveals the clash.
         fs::create_hard_link(d / "p.txt", d / "u.txt");
       },
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--unassigned", d / "u.txt"}; },
       2, "--unassigned and PHRASEFILE name the same file",
       [](const TempDir& d) { EXPECT_EQ(ReadBytes(d / "u.txt"), "link a\nlink b\n"); }},
      {"unassigned lines naming the stop-word file", false,
       [&](const TempDir& d) {
         list(d);
         WriteBytes(d / "stop.txt", "a\n");
       },
       [](const TempDir& d) {
         return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--stop-words", d / "stop.txt",
                                         "--unassigned", d / "stop.txt"};
       },
       2, "--unassigned and --stop-words name the same file",
       [](const TempDir& d) { EXPECT_EQ(ReadBytes(d / "stop.txt"), "a\n"); }},
      {"a table and a summary of one name", false, list,
       [](const TempDir& d) {
         // Neither output exists yet, so there is no file to compare, and the second path is
         // spelled with an extra "/./" to defeat a comparison of plain text. The check that t.csv
         // is absent shows the refusal comes before any writing.
         return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--table", d / "t.csv",
                                         "--summary", d.path() + "/./t.csv"};
       },
       2, "--summary and --table name the same file",
       [](const TempDir& d) { EXPECT_FALSE(fs::exists(d / "t.csv")); }},
      {"a table naming a group file of --out", false,
       [&](const TempDir& d) {
         list(d);
         fs::create_directory(d / "out");
       },
       [](const TempDir& d) {
         // The clash depends on the phrases, since the group "link" is what produces out/link.txt.
         // The folder must still be empty afterwards, so the names are compared before the first
         // output is written.
         return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--table", d / "out/link.txt",
                                         "--out", d / "out"};
       },
       2, "a group file of --out and --table name the same file",
       [](const TempDir& d) { EXPECT_TRUE(fs::is_empty(d / "out")); }},
      {"a group file naming the phrase file", false,
       [](const TempDir& d) { WriteBytes(d / "red.txt", "red a\nred b\n"); },
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "red.txt", "--min", "2", "--out", d.path()}; },
       2, "a group file of --out and PHRASEFILE name the same file",
       [](const TempDir& d) { EXPECT_EQ(ReadBytes(d / "red.txt"), "red a\nred b\n"); }},
      {"a table naming a pipe fails at once", false,
       [&](const TempDir& d) {
         list(d);
         ::mkfifo((d / "t.csv").c_str(), 0666);
       },
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--table", d / "t.csv"}; },
       1, "t.csv: File access denied.", nullptr},
      {"a link planted in a shared sticky folder is not followed", true,
       [](const TempDir& d) {
         ::chmod(d.path().c_str(), 01777);
         // In a sticky folder only an entry's owner, the folder's owner or root may remove or
         // rename it. The link is root's and its target is the user's own, so following it would
         // succeed and overwrite mine.txt.
         WriteBytes(d / "p.txt", "link a\nlink b\n");
         WriteBytes(d / "mine.txt", "the user's own\n");
         ::chown((d / "mine.txt").c_str(), kNobody, kNobody);
         fs::create_symlink("mine.txt", d / "t.csv");  // planted by another user
       },
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--table", d / "t.csv"}; },
       1, "t.csv: File access denied.",
       [](const TempDir& d) {
         EXPECT_EQ(ReadBytes(d / "mine.txt"), "the user's own\n");
         EXPECT_TRUE(IsLink(d / "t.csv"));
       }},
      {"groups whose file names collide get distinct files", false,
       [](const TempDir& d) {
         // Three different first words, a/b, a_b and a\b, become the same file name once slash and
         // backslash turn into underscores.
         WriteBytes(d / "p.txt", "a/b x\na_b y\na\\b z\n");
         fs::create_directory(d / "out");
       },
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "1", "--out", d / "out"}; },
       0, "",
       [](const TempDir& d) {
         // Which group gets which suffix is left open, so the three files are joined. Each line is
         // 7 bytes with its CR LF; a total of 21 with all three lines present means none is lost
         // or doubled.
         std::string all;
         for (const char* name : {"a_b.txt", "a_b (2).txt", "a_b (3).txt"}) all += ReadBytes(d / ("out/" + std::string(name)));
         EXPECT_EQ(all.size(), std::string("a/b x\r\na_b y\r\na\\b z\r\n").size()) << all;
         for (const char* line : {"a/b x\r\n", "a_b y\r\n", "a\\b z\r\n"}) {
           EXPECT_NE(all.find(line), std::string::npos) << line;
         }
       }},
      {"a name with a newline is quoted in a message", false, nullptr,
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "all files saved\nx.txt", "--min", "2", "--list"}; },
       1, "'$'\\n''x.txt': File not found.", nullptr},
      {"a repeated option says so", false, list,
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "p.txt", "--min", "2", "--min", "3", "--list"}; },
       2, "--min is given more than once", nullptr},
      {"volume sums do not wrap", false,
       [](const TempDir& d) { WriteBytes(d / "p.csv", "a x,18446744073709551615\na y,5\n"); },
       [](const TempDir& d) {
         return std::vector<std::string>{"group", d / "p.csv", "--min", "2", "--csv", "--volume", "2",
                                         "--summary", d / "s.csv"};
       },
       0, "",
       [](const TempDir& d) {
         // The first volume is the largest 64-bit unsigned number. Adding 5 in 64 bits would wrap
         // to 4, so the exact sum needs a wider type.
         EXPECT_EQ(ReadBytes(d / "s.csv"), "group,occurrences,phrases,volume\r\na,2,2,18446744073709551620\r\n");
       }},
      {"a pipe as the phrase file fails at once", false,
       [](const TempDir& d) { ::mkfifo((d / "ff").c_str(), 0666); },
       [](const TempDir& d) { return std::vector<std::string>{"group", d / "ff", "--min", "1", "--list"}; },
       1, "ff: File access denied.", nullptr},
      {"a device as the phrase file fails at once", false, nullptr,
       [](const TempDir&) { return std::vector<std::string>{"group", "/dev/zero", "--min", "1", "--list"}; },
       1, "/dev/zero: File access denied.", nullptr},
      {"a device to strip fails at once", false, nullptr,
       [](const TempDir&) { return std::vector<std::string>{"strip", "/dev/urandom"}; },
       1, "/dev/urandom: File access denied.", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && ::geteuid() != 0) {
      // The row is passed over but recorded as a failure, so a run without root doesn't pass
      // unnoticed.
      ADD_FAILURE() << "skipped: running as another user needs root";
      continue;
    }
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // Runs after the folder is set to 0755, so a row that needs 0777 or 01777 has the last word.
    if (c.setup) c.setup(dir);
    RunAs as;
    if (c.as_nobody) {
      // A copy of the program that the ordinary user can reach.
      as.uid = kNobody;
      as.program = dir / "tarvolin-cli";
      fs::copy_file(TARVOLIN_CLI, as.program);
    }
    const Result r = RunCli(dir, c.args(dir), as);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.err != '\0') {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (c.check) c.check(dir);
    if (as.uid != 0) fs::remove(as.program);
  }
}

// The sharing rule holds between processes: this test process holds the
// file, the program is the second one.
TEST(HostileTest, AnotherProcessHoldingTheFileMakesTheSecondFail) {
  TempDir dir;
  const std::string f = dir / "f.txt", add = dir / "add.txt";
  WriteBytes(f, "b\nb\n");
  WriteBytes(add, "new\n");
  {
    // Lives to the closing brace, so the file is held during the whole run and let go before the
    // next block opens it for appending.
    TextReader reading(f);
    const Result r = RunCli(dir, {"append", f, add});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvolin-cli: " + f + ": I/O error 32.\n");
  }
  {
    TextWriter appending(f, TextWriter::Mode::kAppend);
    for (const char* command : {"dedup", "strip"}) {
      SCOPED_TRACE(command);
      const Result r = RunCli(dir, {command, f});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "tarvolin-cli: " + f + ": I/O error 32.\n");
    }
  }
  // A dedup that had got through would have left a single "b" with CR LF.
  EXPECT_EQ(ReadBytes(f), "b\nb\n");
}

TEST(HostileTest, StandardInputIsReadWithTheSameLimits) {
  TempDir dir;
  WriteBytes(dir / "p.txt", "red shoes\nred hat\n");
  RunAs as;
  as.stdin_path = dir / "p.txt";
  Result r = RunCli(dir, {"group", "-", "--min", "2", "--list"}, as);
  EXPECT_EQ(r.status, 0) << r.err;
  // shoes and hat occur once each and fall below --min 2, so red is the only group listed.
  EXPECT_EQ(r.out, "red\t2\n");

  // Endless lines through a pipe: reading stops at the phrase limit.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string fifo = dir / "endless";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // Opening a pipe for writing blocks until a reader opens it, and RunCli blocks until the program
  // ends, so the writer needs its own thread.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    // Each block is 65536 empty lines, and these count as phrases: the limit of 3500000 is passed
    // within the 54th block.
    const std::string block(1 << 16, '\n');
    // Ends when the program exits and the pipe loses its reader. With SIGPIPE ignored, write then
    // returns -1; otherwise the signal would kill the test process.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  });
  as.stdin_path = fifo;
  r = RunCli(dir, {"group", "-", "--min", "2", "--list"}, as);
  writer.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tarvolin-cli: -: Too many phrases: the limit is 3500000.\n");
}

TEST(HostileTest, AFailedWriteOfStandardOutputFails) {
  TempDir dir;
  WriteBytes(dir / "f.txt", "b\nb\n");
  // A device that is always full: the machine's, or one made here.
  RunAs as;
  as.stdout_path = dir / "full";
  struct stat st = {};
  // Making a device needs privileges, so an ordinary user falls back to /dev/full. It must be a
  // character device, as a regular file of that name would accept the output.
  if (::mknod(as.stdout_path.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no full device";
    as.stdout_path = "/dev/full";
  }
  const Result r = RunCli(dir, {"dedup", dir / "f.txt"}, as);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tarvolin-cli: standard output: Disk full.\n");
}

}  // namespace
}  // namespace tv
