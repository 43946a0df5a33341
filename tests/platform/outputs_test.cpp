// Outputs that must never destroy what is there: a new file commits whole or
// leaves nothing, two names of one file are told apart before anything is
// written, and names are quoted before they reach a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/fileset.h"
#include "platform/messages.h"
#include "platform/replacement.h"
#include "platform/textreader.h"
#include "testutil.h"
#include "tmpfs.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::ErrorOf;
using test::FileNames;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Each row prepares a folder, writes one line through NewFile and compares the error text, then
// looks at what the neighbours of out.txt became. Rows that expect an error have no check
// function.
TEST(NewFileTest, ReplacesWhatIsThereNeverWritesThroughIt) {
  const struct {
    const char* name;
    std::function<void(const TempDir&)> setup;  // lays out d/out.txt and neighbours
    const char* error;                          // "" when the write succeeds
    std::function<void(const TempDir&)> check;
  } kCases[] = {
      {"a new name", [](const TempDir&) {}, "",
       [](const TempDir& d) { EXPECT_EQ(FileNames(d.path()), std::vector<std::string>{"out.txt"}); }},
      {"an earlier file keeps its permission bits", [](const TempDir& d) {
         WriteBytes(d / "out.txt", "old\n");
         ::chmod((d / "out.txt").c_str(), 0640);
       }, "",
       [](const TempDir& d) {
         struct stat st;
         ASSERT_EQ(::stat((d / "out.txt").c_str(), &st), 0);
         // The mask drops the file type bits of st_mode, leaving the permissions to compare with
         // the 0640 set on the earlier file.
         EXPECT_EQ(st.st_mode & 0777, 0640u);
       }},
      {"a symbolic link is replaced, its target untouched", [](const TempDir& d) {
         WriteBytes(d / "target.txt", "secret\n");
         // The link text is relative, so it resolves inside the temporary folder.
         fs::create_symlink("target.txt", d / "out.txt");
       }, "",
       [](const TempDir& d) {
         EXPECT_EQ(ReadBytes(d / "target.txt"), "secret\n");
         // symlink_status looks at the name itself. Following the link would report the target's
         // type, and the check would pass even with the link still there.
         EXPECT_FALSE(fs::is_symlink(fs::symlink_status(d / "out.txt")));
       }},
      {"a dangling link creates nothing where it points", [](const TempDir& d) {
         // Opening the link for creation would make elsewhere.txt, so its absence afterwards shows
         // the write did not follow the link.
         fs::create_symlink("elsewhere.txt", d / "out.txt");
       }, "",
       [](const TempDir& d) { EXPECT_FALSE(fs::exists(d / "elsewhere.txt")); }},
      {"a hard link keeps the other name's bytes", [](const TempDir& d) {
         WriteBytes(d / "other.txt", "secret\n");
         // Both names now refer to one inode; truncating out.txt in place would change other.txt
         // as well.
         fs::create_hard_link(d / "other.txt", d / "out.txt");
       }, "",
       [](const TempDir& d) { EXPECT_EQ(ReadBytes(d / "other.txt"), "secret\n"); }},
      {"a pipe fails at once", [](const TempDir& d) { ::mkfifo((d / "out.txt").c_str(), 0666); },
       "File access denied", nullptr},
      {"a folder fails at once", [](const TempDir& d) { fs::create_directory(d / "out.txt"); },
       "File access denied", nullptr},
      {"a file open for reading is not replaced", [](const TempDir& d) { WriteBytes(d / "out.txt", "old\n"); },
       "I/O error 32", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    c.setup(d);
    const std::string path = d / "out.txt";
    // The row that needs an open reader is recognised by its expected error. The reader lives
    // until the end of the iteration, so it is still open when NewFile runs.
    const bool held = std::string(c.error) == "I/O error 32";
    std::unique_ptr<TextReader> reader(held ? new TextReader(path) : nullptr);
    // The whole life of the NewFile lies inside the lambda, so the row passes whether the
    // constructor, the write or the commit reports the error.
    EXPECT_EQ(ErrorOf([&] {
                NewFile out(path);
                out.WriteLine("new");
                out.Commit();
              }),
              c.error);
    if (*c.error == '\0') {
      // WriteLine ends the line with CR LF, which makes five bytes of "new".
      EXPECT_EQ(ReadBytes(path), "new\r\n");
    }
    if (c.check) c.check(d);
  }
}

TEST(NewFileTest, WithoutCommitNothingChanges) {
  TempDir d;
  const std::string path = d / "out.txt";
  {
    // The inner scope ends without a Commit, so the destructor has to discard what was written.
    NewFile out(path);
    out.WriteLine("never");
  }
  EXPECT_TRUE(FileNames(d.path()).empty());
  WriteBytes(path, "old\n");
  {
    NewFile out(path);
    // 3 MiB, so that the discarded contents are more than a few buffered bytes.
    out.WriteBytes(std::string(3 << 20, 'x'));
  }
  EXPECT_EQ(ReadBytes(path), "old\n");
  EXPECT_EQ(FileNames(d.path()), std::vector<std::string>{"out.txt"});
}

TEST(NewFileTest, AFullDiskLeavesTheEarlierFile) {
  TempDir d;
  // The disk holds 256 KiB, while the loop below offers 4096 lines of 1026 bytes, about 4 MiB, so
  // space must run out before the commit can succeed. Declared after d, it is destroyed before it.
  test::SmallTmpfs disk(d.path(), 256 << 10);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string path = d / "table.csv";
  WriteBytes(path, "old\n");
  EXPECT_EQ(ErrorOf([&] {
              NewFile out(path);
              for (int i = 0; i < 1 << 12; ++i) out.WriteLine(std::string(1 << 10, 'x'));
              out.Commit();
            }),
            "Disk full");
  EXPECT_EQ(ReadBytes(path), "old\n");
  // The half-written contents must not stay behind under another name either.
  EXPECT_EQ(FileNames(d.path()), std::vector<std::string>{"table.csv"});
}

TEST(FileSetTest, TellsTwoNamesOfOneFile) {
  const struct {
    const char* name;
    const char* output;  // in the folder of p.txt, the phrase file (an input)
    const char* clash;   // the label it clashes with, "" for none
  } kCases[] = {
      {"the input itself", "p.txt", "PHRASEFILE"},
      {"the input by another spelling", "./sub/../p.txt", "PHRASEFILE"},
      {"a symbolic link to the input", "link.txt", "PHRASEFILE"},
      {"a hard link to the input", "hard.txt", "PHRASEFILE"},
      {"through a linked folder", "linked/p.txt", "PHRASEFILE"},
      {"the first output again", "t.csv", "--table"},
      {"the first output by another spelling", "sub/../t.csv", "--table"},
      {"another name", "u.csv", ""},
      {"another name through a linked folder", "linked/u.csv", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    WriteBytes(d / "p.txt", "a\n");
    // The folder has to exist for the spellings that pass through sub/.. to resolve.
    fs::create_directory(d / "sub");
    fs::create_symlink("p.txt", d / "link.txt");
    fs::create_hard_link(d / "p.txt", d / "hard.txt");
    // The link leads back to the folder itself, so linked/p.txt is p.txt and linked/u.csv is a new
    // name beside it.
    fs::create_directory_symlink(d.path(), d / "linked");
    FileSet files;
    files.AddInput(d / "p.txt", "PHRASEFILE");
    // t.csv is never created, so a second spelling of it has to be recognised with no file there
    // to compare.
    files.AddOutput(d / "t.csv", "--table");
    std::string clash;
    try {
      files.AddOutput(d / c.output, "--summary");
    } catch (const FileClash& e) {
      // first() is the label registered earlier and second() the one just added. Without an
      // exception clash stays empty, which is what the rows without a clash expect.
      clash = e.first();
      EXPECT_EQ(e.second(), "--summary");
    }
    EXPECT_EQ(clash, c.clash);
    // Registering names must not open an output for writing: the input keeps its bytes even when
    // an output names it.
    EXPECT_EQ(ReadBytes(d / "p.txt"), "a\n");
  }
}

TEST(FileSetTest, InputsMayShareAFileAndOutputsMustBeFiles) {
  TempDir d;
  WriteBytes(d / "p.txt", "a\n");
  ::mkfifo((d / "fifo").c_str(), 0666);
  FileSet files;
  files.AddInput(d / "p.txt", "PHRASEFILE");
  files.AddInput(d / "p.txt", "--stop-words");  // reading twice harms nothing
  EXPECT_EQ(ErrorOf([&] { files.AddOutput(d / "fifo", "--table"); }), "File access denied");
  EXPECT_EQ(ErrorOf([&] { files.AddOutput(d.path(), "--table"); }), "File access denied");
  // The message puts the new label before the earlier one. PHRASEFILE is named, not --stop-words,
  // though both inputs share the file.
  EXPECT_EQ(ErrorOf([&] { files.AddOutput(d / "p.txt", "--unassigned"); }),
            "--unassigned and PHRASEFILE name the same file '" + d / "p.txt" + "'");
  files.AddOutput("-", "--list");
  // "-" and /dev/stdout are two spellings of standard output, so the second one clashes with
  // --list, and the message says standard output instead of quoting a path.
  EXPECT_EQ(ErrorOf([&] { files.AddOutput("/dev/stdout", "--table"); }),
            "--table (standard output) and --list name the same file");
}

TEST(QuoteNameTest, NothingCanEndALineOrDriveATerminal) {
  // The expected texts are in shell quoting: printable runs stand in '...' and unsafe bytes in
  // $'...', as named escapes or in octal. For example, the bytes C2 9B become \302\233. A name
  // with nothing unsafe stays bare unless `always` is set.
  const struct {
    const char* name;
    std::string in;
    bool always;
    std::string out;
  } kCases[] = {
      {"plain, as it is", "list.txt", false, "list.txt"},
      {"plain, quoted when asked", "list.txt", true, "'list.txt'"},
      {"UTF-8 as it is", "caf\xc3\xa9.txt", false, "caf\xc3\xa9.txt"},
      {"a newline", "a\nb.txt", false, "'a'$'\\n''b.txt'"},
      {"an escape sequence", "\x1b[2Jx", false, "$'\\033''[2Jx'"},
      {"a quote beside a control", "it's\t", false, "'it'\\''s'$'\\t'"},
      {"a C1 control in UTF-8", "a\xc2\x9b" "b", false, "'a'$'\\302\\233''b'"},
      {"a byte that is no UTF-8", "a\x9b", false, "'a'$'\\233'"},
      {"the empty name, quoted", "", true, "''"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteName(c.in, c.always), c.out);
  }
}

}  // namespace
}  // namespace tv
