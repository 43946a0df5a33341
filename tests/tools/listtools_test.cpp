/*
 * Runs duplicate removal, column stripping, copying and appending on real files in a temporary
 * folder, then compares bytes, return values and folder entries. Tables pair an input with its
 * expected bytes, while kRewrites and kCopies wrap operations of one shape so that a single test
 * body drives them all. Failure tests set up files, catch the message through ErrorOf, then check
 * that contents are as before and that the files open for appending again. Duplicate removal is
 * also compared on random lines with DedupByStrings, a plain model of the same sort. The disk-full
 * tests need a mounted tmpfs and skip themselves where mounting is refused.
 */
#include "tools/listtools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "order/nocase.h"
#include "platform/errors.h"
#include "testutil.h"
#include "tmpfs.h"

namespace tv {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using Files = std::vector<std::string>;

// Names of the entries of `folder`, sorted.
Files Entries(const std::string& folder) {
  Files names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  // The directory iterator gives names in no fixed order, so they are sorted before a test
  // compares them with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// A failure must leave no sharing entry behind: the file opens for
// appending again (which changes nothing).
void ExpectWritable(const std::string& path) {
  SCOPED_TRACE("reopen " + path);
  EXPECT_NO_THROW({
    TextWriter again(path, TextWriter::Mode::kAppend);
    again.Close();
  });
}

// Builds `times` copies of `line` by doubling, then tops up from its own start. For "x\n" five
// times the size goes 2, 4, 8; 16 would pass 10, so the last 2 bytes are appended. `times` must be
// at least 1, because the final subtraction is unsigned.
std::string Repeat(const std::string& line, size_t times) {
  std::string out = line;
  out.reserve(line.size() * times);
  while (out.size() * 2 <= line.size() * times) out += out;
  out.append(out.data(), line.size() * times - out.size());
  return out;
}

// ReadBytes for big files: one read.
std::string ReadBig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The buffer takes its size from the file, which must exist: file_size throws otherwise.
  std::string bytes(std::filesystem::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Lines compare without case and only up to a byte 0, so "ab\0x" equals "AB\0y" and a line
// starting with byte 0 counts as empty. The underscore sorts after "b", which means letters are
// folded to upper case. Inputs holding a byte 0 are given with an explicit length, since a plain
// literal would end there.
TEST(RemoveDuplicatesTest, SortsAndDropsCaseVariants) {
  const struct {
    const char* name;
    std::string before;
    std::string after;
    int64_t dropped;
  } kCases[] = {
      {"b A a b", "b\r\nA\r\na\r\nb\r\n", "a\r\nb\r\n", 2},
      {"two empty lines and x", "\r\n\r\nx\r\n", "x\r\n", 2},
      {"no duplicates, sorted", "c\nb\na\n", "a\r\nb\r\nc\r\n", 0},
      {"empty file", "", "", 0},
      {"only empty lines", "\n\n\n", "", 3},
      {"pair keeps the variant the sort puts first", "a\nA\n", "A\r\n", 1},
      {"differ after a byte 0", std::string("ab\0x\nAB\0y\n", 10), std::string("AB\0y\r\n", 6), 1},
      {"line beginning with byte 0 is empty", std::string("\0z\nq\n", 5), "q\r\n", 1},
      {"underscore after letters", "_\nb\nA\n", "A\r\nb\r\n_\r\n", 0},
      {"prefix first", "ab\nA\n", "A\r\nab\r\n", 0},
      {"bytes above 127 not folded", "\xe9\n\xc9\n", "\xc9\r\n\xe9\r\n", 0},
      {"LF line breaks", "y\nx\ny", "x\r\ny\r\n", 1},
      {"lone CRs dropped", "b\ra\r", "ba\r\n", 0},
      {"byte 26 ends the text", "b\na\n\x1a" "c\nd\n", "a\r\nb\r\n", 0},
  };
  TempDir dir;
  const std::string path = dir / "phrases.txt";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.before);
    // The return value counts dropped lines, empty ones included: "\n\n\n" gives 3 and an empty
    // file.
    EXPECT_EQ(RemoveDuplicates(path), c.dropped);
    EXPECT_EQ(ReadBytes(path), c.after);
    // A temporary file left beside the list would show up here as a second name.
    EXPECT_EQ(Entries(dir.path()), Files{"phrases.txt"});
  }
}

// The system's quicksort on the strings themselves, then the output pass of
// duplicate removal comparing each line with the last one written.
std::string DedupByStrings(std::vector<std::string> a, int64_t* dropped) {
  // The sort is not stable, so the pivot choice and the swaps decide which case variant comes
  // first and is kept. For b, A, a, b the pivot is "A"; the first "b" is swapped with "a", giving
  // a, A, b, b, so "a" stays. Any other partition scheme could keep a different variant and break
  // the comparison.
  std::function<void(int, int)> sort = [&](int lo, int hi) {
    // A copy, because the swaps below may move the pivot's own element.
    const std::string pivot = a[(lo + hi) / 2];
    int i = lo;
    int j = hi;
    do {
      while (NoCaseCompare(a[i], pivot) < 0) ++i;
      while (NoCaseCompare(pivot, a[j]) < 0) --j;
      // Elements equal to the pivot are swapped too, and both indexes step on, so the loop ends
      // even when all the lines are equal.
      if (i <= j) std::swap(a[i++], a[j--]);
    } while (i <= j);
    if (j > lo) sort(lo, j);
    if (i < hi) sort(i, hi);
  };
  // An empty list would make hi -1 and read a[0], which does not exist.
  if (!a.empty()) sort(0, static_cast<int>(a.size()) - 1);
  std::string out;
  // Starts empty, so empty lines match it and are counted as dropped without being written.
  std::string previous;
  *dropped = 0;
  for (const std::string& line : a) {
    // Sorting has put equal lines side by side, so comparing with the last written line finds
    // every duplicate.
    if (NoCaseCompare(previous, line) == 0) {
      ++*dropped;
    } else {
      out += line + "\r\n";
      previous = line;
    }
  }
  return out;
}

TEST(RemoveDuplicatesTest, KeepsTheVariantsOfTheStringQuicksort) {
  // Many case-variants, byte 0s and empty lines; enough lines that the sort
  // hands sub-ranges to a second thread.
  const char kBytes[] = {'a', 'A', 'b', 'B', '_', 'z', '\0'};
  // The fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<std::string> lines(150000);
  std::string file;
  for (std::string& line : lines) {
    // Lengths 0 to 3 over 7 byte values allow at most 1 + 7 + 49 + 343 = 400 distinct lines, so
    // 150000 of them are nearly all duplicates.
    const size_t len = rng() % 4;
    for (size_t k = 0; k < len; ++k) line += kBytes[rng() % sizeof kBytes];
    file += line + "\n";
  }
  int64_t expected_dropped = 0;
  const std::string expected = DedupByStrings(lines, &expected_dropped);

  TempDir dir;
  const std::string path = dir / "phrases.txt";
  WriteBytes(path, file);
  EXPECT_EQ(RemoveDuplicates(path), expected_dropped);
  // Compared as a bool, so a mismatch does not print two large strings.
  EXPECT_TRUE(ReadBytes(path) == expected);
}

// Each line keeps what stands before its first comma, or all of it without one, and gets a CR LF.
// Lone CRs do not break lines: "a,b\rc,d\r" is one line and leaves just "a". Empty lines stay,
// unlike in duplicate removal.
TEST(StripFirstColumnTest, CutsAtTheFirstComma) {
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } kCases[] = {
      {"fields, leading comma, no comma", "red shoes,12,0.5\r\n,x\r\nred shoes\r\n",
       "red shoes\r\n\r\nred shoes\r\n"},
      {"LF line breaks", "a,b\nc\n", "a\r\nc\r\n"},
      {"last line without a break", "a\nx,y", "a\r\nx\r\n"},
      {"lone CRs make one line", "a,b\rc,d\r", "a\r\n"},
      {"empty file", "", ""},
      {"empty lines kept", "\n,\n\n", "\r\n\r\n\r\n"},
      {"byte 26 ends the text", "a,1\n\x1a" "b,2\n", "a\r\n"},
      {"byte 0 before the comma kept", std::string("a\0b,c\n", 6), std::string("a\0b\r\n", 5)},
  };
  TempDir dir;
  const std::string path = dir / "list.csv";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.before);
    StripFirstColumn(path);
    EXPECT_EQ(ReadBytes(path), c.after);
    StripFirstColumn(path);  // the same path again: nothing changes
    EXPECT_EQ(ReadBytes(path), c.after);
    EXPECT_EQ(Entries(dir.path()), Files{"list.csv"});
  }
}

// The operations that replace a file in place. The lambdas give both the same signature,
// discarding the count that RemoveDuplicates returns.
const struct RewriteOp {
  const char* name;
  std::function<void(const std::string&)> run;
} kRewrites[] = {
    {"RemoveDuplicates", [](const std::string& p) { RemoveDuplicates(p); }},
    {"StripFirstColumn", [](const std::string& p) { StripFirstColumn(p); }},
};

TEST(RewriteTest, KeepsPermissionBits) {
  TempDir dir;
  const std::string path = dir / "list.txt";
  for (const RewriteOp& op : kRewrites) {
    SCOPED_TRACE(op.name);
    WriteBytes(path, "b,1\na,2\n");
    // Under the common umask 022 a new file gets 0644, so finding 0604 afterwards shows that the
    // bits were carried over from the original.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    op.run(path);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
  }
}

TEST(RewriteTest, FileOpenInThisProcessIsLeftAlone) {
  TempDir dir;
  const std::string path = dir / "list.txt";
  const std::string bytes = "b,1\na,2\na,2\n";
  WriteBytes(path, bytes);
  for (const RewriteOp& op : kRewrites) {
    SCOPED_TRACE(op.name);
    {
      // Held open while the operation runs, which must then refuse the path. The inner block
      // closes the reader before ExpectWritable opens the same file.
      TextReader held(path);
      EXPECT_EQ(test::ErrorOf([&] { op.run(path); }), "I/O error 32");
    }
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(Entries(dir.path()), Files{"list.txt"});
    ExpectWritable(path);
  }
}

TEST(RewriteTest, MoreLinesThanTheLimitLeaveTheFileUnchanged) {
  TempDir dir;
  const std::string path = dir / "big.txt";
  // One line past the limit, in two-byte lines: 15000001 lines make 30000002 bytes.
  const std::string bytes = Repeat("x\n", kMaxListLines + 1);
  WriteBytes(path, bytes);
  for (const RewriteOp& op : kRewrites) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(test::ErrorOf([&] { op.run(path); }), "Too many lines: the limit is 15000000");
    EXPECT_TRUE(ReadBig(path) == bytes);
    EXPECT_EQ(Entries(dir.path()), Files{"big.txt"});
    ExpectWritable(path);
  }
}

TEST(RewriteTest, TheLimitItselfIsAccepted) {
  TempDir dir;
  const std::string path = dir / "big.txt";
  WriteBytes(path, Repeat("x\n", kMaxListLines));
  StripFirstColumn(path);
  // Every line gains a CR, so the 30 MB input becomes 45 MB, and a single lost line would make the
  // strings differ.
  EXPECT_TRUE(ReadBig(path) == Repeat("x\r\n", kMaxListLines));
}

// Each copy operation, writing `source` to a target in `out`; returns the
// target's path.
const struct CopyOp {
  const char* name;
  std::function<std::string(const std::string& source, const std::string& out)> run;
} kCopies[] = {
    {"CopyFileAs",
     [](const std::string& source, const std::string& out) {
       const std::string target = out + "/saved.txt";
       CopyFileAs(source, target);
       return target;
     }},
    {"CopyToFolder",
     [](const std::string& source, const std::string& out) {
       return CopyToFolder(source, out, "saved.txt");
     }},
    {"CopyFilesToFolder",
     [](const std::string& source, const std::string& out) {
       CopyFilesToFolder({source}, out);
       // The copy keeps the source's own file name, so the target path is put together here.
       return out + "/" + std::filesystem::path(source).filename().string();
     }},
    {"CopyFilesAs",
     [](const std::string& source, const std::string& out) {
       int calls = 0;
       CopyFilesAs({source}, out, "saved.txt", [&] { ++calls; });
       // The callback runs once per copied file. EXPECT_EQ is used because an ASSERT_ macro
       // returns void and would not compile in a lambda that returns a string.
       EXPECT_EQ(calls, 1);
       return out + "/saved.txt";
     }},
};

// Shows that byte 26 acts in two ways: inside a line it drops the rest of that line, so "a\x1a"
// "b" gives "a", and at the start of a line it ends the whole text, so "d" is not copied.
TEST(CopyTest, CopiesLinesByTheReadingRules) {
  const struct {
    const char* name;
    std::string source;
    std::string copy;
  } kCases[] = {
      {"CR LF", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"LF, last line without a break", "a\nb", "a\r\nb\r\n"},
      {"lone CRs dropped", "a\rb\r\nc\r", "ab\r\nc\r\n"},
      {"byte 26", "a\x1a" "b\nc\n\x1a" "d\n", "a\r\nc\r\n"},
      {"empty file", "", ""},
      {"byte 0 kept", std::string("a\0b\n", 4), std::string("a\0b\r\n", 5)},
  };
  TempDir dir;
  const std::string out = dir / "out";
  std::filesystem::create_directory(out);
  const std::string source = dir / "source.txt";
  for (const CopyOp& op : kCopies) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(op.name) + ": " + c.name);
      WriteBytes(source, c.source);
      // Depending on the operation the target is saved.txt or source.txt, so both start with old
      // contents. These are longer than any expected copy, so a target that was not truncated
      // would show a leftover tail.
      WriteBytes(out + "/saved.txt", "an older and longer file\r\n");
      WriteBytes(out + "/source.txt", "an older and longer file\r\n");
      const std::string target = op.run(source, out);
      EXPECT_EQ(ReadBytes(target), c.copy);
      EXPECT_EQ(ReadBytes(source), c.source);
    }
  }
}

TEST(CopyTest, CopyToFolderReturnsTheNewPath) {
  TempDir dir;
  WriteBytes(dir / "main.txt", "m\n");
  EXPECT_EQ(CopyToFolder(dir / "main.txt", dir.path(), "copy.txt"), dir / "copy.txt");
}

// The main list's bytes stay untouched, and the added lines are written with CR LF right behind
// them. A main list ending in "m2" without a break therefore yields "m2a", and an empty add list
// leaves "m\n" with its bare LF.
TEST(AppendListTest, AppendsAfterTheLastByte) {
  const struct {
    const char* name;
    std::string main;
    std::string add;
    std::string after;
  } kCases[] = {
      {"after a line break", "m\r\n", "a\nb", "m\r\na\r\nb\r\n"},
      {"joins a last line without a break", "m1\r\nm2", "a\r\nb\r\n", "m1\r\nm2a\r\nb\r\n"},
      {"empty main list", "", "a\n", "a\r\n"},
      {"empty add list", "m\n", "", "m\n"},
      {"after a byte 26", "m\r\n\x1a", "a\r\n", "m\r\n\x1a" "a\r\n"},
  };
  TempDir dir;
  const std::string main_list = dir / "main.txt";
  const std::string add_list = dir / "add.txt";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes(main_list, c.main);
    WriteBytes(add_list, c.add);
    AppendList(main_list, add_list);
    EXPECT_EQ(ReadBytes(main_list), c.after);
    EXPECT_EQ(ReadBytes(add_list), c.add);
  }
}

TEST(AppendListTest, LinesAfterAByte26AreNotReadBack) {
  TempDir dir;
  WriteBytes(dir / "main.txt", "m\r\n\x1a");
  WriteBytes(dir / "add.txt", "a\r\n");
  AppendList(dir / "main.txt", dir / "add.txt");
  // The appended line is in the file, but reading stops at the byte 26 before it.
  const TextLines lines = ReadTextFile(dir / "main.txt");
  EXPECT_EQ(std::vector<std::string_view>(lines.lines.begin(), lines.lines.end()),
            std::vector<std::string_view>{"m"});
}

TEST(CopyTest, FailuresLeaveTheFilesAsTheyWere) {
  // Neither content is in the form these operations write: this one lacks a final break and kAdd
  // ends in a bare LF. Even a rewrite that kept every line would change the bytes and be noticed.
  const std::string kMain = "m1\r\nm2";
  const std::string kAdd = "a1\n";
  const struct {
    const char* name;
    // Takes the folder as an argument because each case runs in a new one.
    std::function<void(const TempDir&)> run;
    const char* message;
  } kCases[] = {
      {"append a list to itself",
       [](const TempDir& d) { AppendList(d / "main.txt", d / "main.txt"); }, "I/O error 32"},
      {"save as onto the source",
       [](const TempDir& d) { CopyFileAs(d / "main.txt", d / "main.txt"); }, "I/O error 32"},
      {"save to folder onto the source",
       [](const TempDir& d) { CopyToFolder(d / "main.txt", d.path(), "main.txt"); },
       "I/O error 32"},
      {"strip list into its own folder",
       [](const TempDir& d) { CopyFilesToFolder({d / "add.txt", d / "main.txt"}, d.path()); },
       "I/O error 32"},
      {"save as.. onto a selected file",
       [](const TempDir& d) { CopyFilesAs({d / "main.txt"}, d.path(), "main.txt", nullptr); },
       "I/O error 32"},
      {"append to a missing main list",
       [](const TempDir& d) { AppendList(d / "missing.txt", d / "add.txt"); }, "File not found"},
      {"append to the empty path", [](const TempDir& d) { AppendList("", d / "add.txt"); },
       "File not found"},
      {"append a missing add list",
       [](const TempDir& d) { AppendList(d / "main.txt", d / "missing.txt"); }, "File not found"},
      {"append the empty path", [](const TempDir& d) { AppendList(d / "main.txt", ""); },
       "File not found"},
      {"save to folder under no name",
       [](const TempDir& d) { CopyToFolder(d / "main.txt", d.path(), ""); }, "File access denied"},
      {"save as.. into a missing folder",
       [](const TempDir& d) { CopyFilesAs({d / "main.txt"}, d / "none", "x.txt", nullptr); },
       "Invalid filename"},
      {"duplicates of a missing file", [](const TempDir& d) { RemoveDuplicates(d / "missing.txt"); },
       "File not found"},
      {"duplicates of the empty path", [](const TempDir&) { RemoveDuplicates(""); },
       "File not found"},
      {"strip a missing file", [](const TempDir& d) { StripFirstColumn(d / "missing.txt"); },
       "File not found"},
      {"strip a folder", [](const TempDir& d) { StripFirstColumn(d.path()); },
       "File access denied"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // New for each case, so files changed by one failing case cannot affect the next.
    TempDir dir;
    WriteBytes(dir / "main.txt", kMain);
    WriteBytes(dir / "add.txt", kAdd);
    EXPECT_EQ(test::ErrorOf([&] { c.run(dir); }), c.message);
    EXPECT_EQ(ReadBytes(dir / "main.txt"), kMain);
    EXPECT_EQ(ReadBytes(dir / "add.txt"), kAdd);
    EXPECT_EQ(Entries(dir.path()), (Files{"add.txt", "main.txt"}));
    ExpectWritable(dir / "main.txt");
    ExpectWritable(dir / "add.txt");
  }
}

TEST(CopyTest, SameFileNameFromTwoFoldersSecondWins) {
  TempDir dir;
  for (const char* folder : {"one", "two", "out"}) std::filesystem::create_directory(dir / folder);
  WriteBytes(dir / "one/list.txt", "first\n");
  WriteBytes(dir / "two/list.txt", "second\n");
  WriteBytes(dir / "two/other.txt", "other\n");
  // Files are copied in the order given, so the later list.txt replaces the earlier one.
  CopyFilesToFolder({dir / "one/list.txt", dir / "two/list.txt", dir / "two/other.txt"},
                    dir / "out");
  EXPECT_EQ(Entries(dir / "out"), (Files{"list.txt", "other.txt"}));
  EXPECT_EQ(ReadBytes(dir / "out/list.txt"), "second\r\n");
  EXPECT_EQ(ReadBytes(dir / "out/other.txt"), "other\r\n");
}

TEST(CopyTest, SaveAsCopiesEachSelectedFileOverTheLast) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  WriteBytes(dir / "a.txt", "A\n");
  WriteBytes(dir / "b.txt", "B1\nB2\n");
  WriteBytes(dir / "c.txt", "C");
  Files seen;  // the target's contents after each copy
  CopyFilesAs({dir / "a.txt", dir / "b.txt", dir / "c.txt"}, dir / "out", "one.txt",
              [&] { seen.push_back(ReadBytes(dir / "out/one.txt")); });
  EXPECT_EQ(seen, (Files{"A\r\n", "B1\r\nB2\r\n", "C\r\n"}));
  EXPECT_EQ(Entries(dir / "out"), Files{"one.txt"});

  // With no files selected the callback is not called and no target is created.
  seen.clear();
  CopyFilesAs({}, dir / "out", "none.txt", [&] { seen.push_back(""); });
  CopyFilesToFolder({}, dir / "out");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(Entries(dir / "out"), Files{"one.txt"});
}

// Rewrites and copies on a small tmpfs that cannot hold them.
class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    small_ = dir_ / "small";
    // The mount needs an existing folder, so this comes before the SmallTmpfs.
    std::filesystem::create_directory(small_);
    tmpfs_ = std::make_unique<test::SmallTmpfs>(small_, 64 * 1024);
    // A skip in SetUp also skips the test body, while TearDown still runs.
    if (!tmpfs_->mounted()) GTEST_SKIP() << tmpfs_->why();
  }
  // Unmounts before dir_ is destroyed, because a folder that is still a mount point cannot be
  // removed.
  void TearDown() override { tmpfs_.reset(); }

  TempDir dir_;
  std::string small_;
  // A pointer, so that mounting waits until SetUp has made the folder and unmounting happens in
  // TearDown.
  std::unique_ptr<test::SmallTmpfs> tmpfs_;
};

TEST_F(DiskFullTest, RewriteThatDoesNotFitLeavesTheOriginal) {
  // 40 KiB of distinct lines on a 64 KiB filesystem: the rewritten copy
  // (about as large) cannot be written beside the original.
  std::string bytes;
  // Each line has 18 bytes, so the loop stops at 2223 lines or 40014 bytes. Stripping gives 17
  // bytes a line, 37791 in all, and duplicate removal 19 bytes a line. Either result together with
  // the original exceeds 65536 bytes.
  for (int i = 0; bytes.size() < 40000; ++i) bytes += "line " + std::to_string(100000 + i) + " abc,1\n";
  const std::string path = small_ + "/list.txt";
  for (const RewriteOp& op : kRewrites) {
    SCOPED_TRACE(op.name);
    WriteBytes(path, bytes);
    // WriteBytes reports no failure, so this confirms that the original itself fitted before the
    // rewrite is tried.
    ASSERT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(test::ErrorOf([&] { op.run(path); }), "Disk full");
    EXPECT_TRUE(ReadBytes(path) == bytes);
    EXPECT_EQ(Entries(small_), Files{"list.txt"});
    ExpectWritable(path);
  }
}

TEST_F(DiskFullTest, CopyIntoAFullFilesystemFails) {
  // Written before the filler, while there is still room for it.
  WriteBytes(small_ + "/main.txt", "m\r\n");
  WriteBytes(small_ + "/filler", std::string(64 * 1024, 'f'));  // stops when full
  // As copied, 1000 lines of 16 bytes make 16000 bytes. That is more than the unused rest of
  // main.txt's last 4 KiB page, so the append too runs out of space.
  WriteBytes(dir_ / "source.txt", Repeat("a line to copy\n", 1000));
  const struct {
    const char* name;
    std::function<void()> run;
  } kCases[] = {
      {"save as", [&] { CopyFileAs(dir_ / "source.txt", small_ + "/copy.txt"); }},
      {"save to folder", [&] { CopyToFolder(dir_ / "source.txt", small_, "copy.txt"); }},
      {"add to list", [&] { AppendList(small_ + "/main.txt", dir_ / "source.txt"); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf(c.run), "Disk full");
    EXPECT_EQ(ReadBytes(small_ + "/main.txt"), "m\r\n");  // a failed append is cut back
    ExpectWritable(small_ + "/main.txt");
    ExpectWritable(dir_ / "source.txt");
  }
}

}  // namespace
}  // namespace tv
