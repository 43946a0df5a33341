/*
 * Runs the text file readers and writers against real files, and the line splitter against buffers
 * in memory. The same line rules are checked along several routes (views, packed lines, streamed
 * blocks, large split buffers), which must all agree. The writing tests check what is on disk
 * after Close() or Commit() and after a writer is destroyed without them. The last tests cover
 * which opens exclude each other and which code each failed open carries. Tests that touch the
 * disk work in a TempDir of their own.
 */
#include "platform/replacement.h"
#include "platform/textreader.h"
#include "platform/textwriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "reference.h"
#include "testutil.h"

namespace tv {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using Lines = std::vector<std::string>;

// Copies the lines into strings, because `file` is destroyed on return.
Lines ReadLines(const std::string& path) {
  const TextLines file = ReadTextFile(path);
  return Lines(file.lines.begin(), file.lines.end());
}

// A line counts even when all its bytes are dropped, so a single CR gives one empty line. In the
// row "CR before ctrl-z" the CR is dropped, byte 26 ends the line as "a" and skips "b" up to the
// LF, and "c" follows as a line without a break.
TEST(TextFileTest, ReadingRules) {
  const struct {
    const char* name;
    std::string bytes;
    Lines lines;
  } kCases[] = {
      {"empty file", "", {}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"last line without break", "a\nb", {"a", "b"}},
      {"empty lines", "\n\n", {"", ""}},
      {"lone CR dropped", "a\rb\r\nc\r", {"ab", "c"}},
      {"only lone CRs", "x\ry\rz\r", {"xyz"}},
      {"single CR", "\r", {""}},
      {"ctrl-z at start of text", "\x1a" "a\nb\n", {}},
      {"ctrl-z at start of a line", "a\n\x1a" "b\nc\n", {"a"}},
      {"ctrl-z inside a line", "ab\x1a" "cd\nef\n", {"ab", "ef"}},
      {"ctrl-z inside the last line", "ab\x1a" "cd", {"ab"}},
      {"ctrl-z then LF at once", "ab\x1a\nef", {"ab", "ef"}},
      {"two ctrl-z in a line", "a\x1a" "b\x1a" "c\nd\n", {"a", "d"}},
      {"CR before ctrl-z", "a\r\x1a" "b\nc", {"a", "c"}},
      {"byte 0 kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"bytes above 127 kept", "\xe9t\xe9\n", {"\xe9t\xe9"}},
      {"tab kept", "a\tb c\n", {"a\tb c"}},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "f.txt";
    WriteBytes(path, c.bytes);
    EXPECT_EQ(ReadLines(path), c.lines);
    {  // the same lines packed
      TextLines file;
      PackedLines packed;
      // Given a PackedLines, ReadAll puts the lines there and leaves file.lines empty.
      TextReader(path).ReadAll(file, SIZE_MAX, &packed);
      EXPECT_TRUE(file.lines.empty());
      Lines lines;
      for (size_t k = 0; k < packed.size(); ++k) lines.emplace_back(packed[k]);
      EXPECT_EQ(lines, c.lines);
    }
    // A block of 1 puts CR and LF, or byte 26 and the bytes it skips, in different blocks, so the
    // reader must carry its state across them. 4096 holds each of these files whole.
    for (const size_t block : {1, 2, 5, 4096}) {  // lines across the blocks' edges
      SCOPED_TRACE(block);
      Lines streamed;
      TextReader reader(path);
      reader.ForEachLine([&](std::string_view line) { streamed.emplace_back(line); }, block);
      EXPECT_EQ(streamed, c.lines);
    }
  }
}

// A limit equal to the line count is accepted. One below it returns false with limit + 1 lines
// stored, here 3 for a limit of 2.
TEST(TextFileTest, SplitStopsPastTheLimit) {
  std::string bytes = "a\nb\nc\n";
  BigVector<std::string_view> out;
  EXPECT_TRUE(SplitTextLines(bytes.data(), bytes.size(), 3, out));
  out.clear();
  EXPECT_FALSE(SplitTextLines(bytes.data(), bytes.size(), 2, out));
  EXPECT_EQ(out.size(), 3u);
}

// Buffers big enough to be split as two halves on two threads: the lines,
// the text ended by a byte 26 in either half, and the line limit passed in
// either half, against the rule transcribed.
TEST(TextFileTest, BigBuffersSplitAsTheRuleSays) {
  std::string base;
  for (int k = 0; base.size() < (size_t{10} << 20); ++k) {
    base += "phrase " + std::to_string(k);
    // For k = 7 the line must come out as "phrase 7ab": the lone CR is dropped and byte 26 cuts
    // the rest. k = 21 is divisible by 3 as well and takes CR LF, because that test comes first.
    base += k % 3 == 0 ? "\r\n" : k % 7 == 0 ? "a\rb\x1A skipped\n" : "\n";
  }
  const size_t lines = reference::Lines(base).size();
  struct Case {
    const char* name;
    size_t ctrl_z_at;  // a byte 26 put at the start of the line there, or npos
    size_t max_lines;
  };
  const Case cases[] = {
      {"whole", std::string::npos, SIZE_MAX},
      {"text ends in the first half", base.size() / 4, SIZE_MAX},
      {"text ends in the second half", base.size() * 3 / 4, SIZE_MAX},
      {"limit in the first half", std::string::npos, lines / 4},
      {"limit in the second half", std::string::npos, lines * 3 / 4},
      {"limit is the last line", std::string::npos, lines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = base;
    // Overwrites the first byte of the line after the next LF, so byte 26 stands at a line start,
    // where it ends the whole text and not just a line. The buffer's length stays the same.
    if (c.ctrl_z_at != std::string::npos) bytes[bytes.find('\n', c.ctrl_z_at) + 1] = 26;
    const Lines expected = reference::Lines(bytes);
    std::string packed_bytes = bytes;  // each split drops CRs in its own copy
    BigVector<std::string_view> out;
    const bool ok = SplitTextLines(bytes.data(), bytes.size(), c.max_lines, out);
    EXPECT_EQ(ok, expected.size() <= c.max_lines);
    // A split that passes the limit keeps one line beyond it. SIZE_MAX is handled apart because
    // adding 1 would wrap to 0 and expect no lines.
    const size_t kept = std::min(expected.size(), c.max_lines == SIZE_MAX ? SIZE_MAX : c.max_lines + 1);
    // Must be an ASSERT: std::equal below reads as many elements of `expected` as `out` has.
    ASSERT_EQ(out.size(), kept);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()));
    PackedLines packed;
    EXPECT_EQ(SplitTextLines(packed_bytes.data(), packed_bytes.size(), c.max_lines, packed), ok);
    ASSERT_EQ(packed.size(), kept);
    // Stops at the first wrong line; EXPECT could print a failure for each line of a 10 MiB
    // buffer.
    for (size_t k = 0; k < kept; ++k) ASSERT_EQ(packed[k], expected[k]) << k;
  }
}

TEST(TextFileTest, WritingEndsEveryLineWithCrLf) {
  TempDir dir;
  const std::string path = dir / "out.txt";
  // Longer than the first lines written, though the exact comparison at the end would show
  // leftovers of any length.
  WriteBytes(path, "old contents that are longer\n");
  {
    TextWriter w(path, TextWriter::Mode::kCreate);
    w.WriteLine("a");
    w.WriteLine("");
    w.WriteLine(std::string(3u << 20, 'x'));  // larger than the write buffer
    w.WriteLine("z");
    w.Close();
  }
  EXPECT_EQ(ReadBytes(path), "a\r\n\r\n" + std::string(3u << 20, 'x') + "\r\nz\r\n");
}

// Appending starts right after the last byte, so an unfinished last line is continued: "x" and "y"
// become one line. A missing file gives code 2 and must not be created.
TEST(TextFileTest, AppendKeepsBytesAndNeedsTheFile) {
  TempDir dir;
  const std::string path = dir / "main.txt";
  WriteBytes(path, "x");
  {
    TextWriter w(path, TextWriter::Mode::kAppend);
    w.WriteLine("y");
    w.Close();
  }
  EXPECT_EQ(ReadBytes(path), "xy\r\n");
  try {
    TextWriter w(dir / "missing.txt", TextWriter::Mode::kAppend);
    FAIL() << "appending created a file";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), 2);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
}

// The destructor has to cut the file back to its old length, since dropping a buffer would not
// undo bytes already written.
TEST(TextFileTest, UnfinishedAppendIsCutBack) {
  TempDir dir;
  const std::string path = dir / "main.txt";
  WriteBytes(path, "keep\r\n");
  {
    TextWriter w(path, TextWriter::Mode::kAppend);
    w.WriteLine(std::string(2u << 20, 'y'));  // reaches the file
  }  // destroyed without Close(), as when an operation fails
  EXPECT_EQ(ReadBytes(path), "keep\r\n");
}

TEST(TextFileTest, ReplaceRenamesOnCloseAndKeepsPermissions) {
  TempDir dir;
  const std::string path = dir / "list.txt";
  WriteBytes(path, "old\n");
  // Under the usual umask of 022 a newly created file would not get 0640, so finding it after
  // Commit() shows that the mode was carried over.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  {
    TextReader source(path, TextReader::Access::kRewrite);
    FileReplacement w(source);
    w.WriteLine("new");
    EXPECT_EQ(ReadBytes(path), "old\n");  // untouched until Commit()
    w.Commit();
  }
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  {
    TextReader source(path, TextReader::Access::kRewrite);
    FileReplacement w(source);
    w.WriteLine("lost");
  }  // abandoned: the original stays, no temporary file remains
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  // Directory iteration leaves out "." and "..", so a count of 1 means that only list.txt is
  // there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()), 1);
}

// Any number of readers may hold a file together, but a writer shares it with nobody; a refused
// open gives code 32. This holds between objects of one process too.
TEST(TextFileTest, SharingRules) {
  TempDir dir;
  const std::string path = dir / "shared.txt";
  WriteBytes(path, "source\n");
  // Returns 0 when `open` succeeds. Whatever the callback opened is destroyed before it returns,
  // so one probe does not block the next.
  const auto code_of = [](auto&& open) {
    try {
      open();
      return 0;
    } catch (const FileError& e) {
      return e.code();
    }
  };
  {
    TextReader reader(path);
    EXPECT_EQ(code_of([&] { TextReader again(path); }), 0);  // readers share
    EXPECT_EQ(code_of([&] { TextWriter w(path, TextWriter::Mode::kCreate); }), 32);
    EXPECT_EQ(code_of([&] { TextWriter w(path, TextWriter::Mode::kAppend); }), 32);
    // Either step may be the one that refuses; the check only asks that a rewrite cannot begin
    // while the reader is open.
    EXPECT_EQ(code_of([&] {
                TextReader source(path, TextReader::Access::kRewrite);
                FileReplacement w(source);
              }),
              32);
    // The same file under another name is the same file.
    EXPECT_EQ(code_of([&] { TextWriter w(dir.path() + "/./shared.txt", TextWriter::Mode::kCreate); }), 32);
  }
  // A refused kCreate must find the conflict before it empties the file.
  EXPECT_EQ(ReadBytes(path), "source\n");  // nothing was truncated
  {
    TextWriter writer(path, TextWriter::Mode::kAppend);
    EXPECT_EQ(code_of([&] { TextReader r(path); }), 32);
    EXPECT_EQ(code_of([&] { TextWriter w(path, TextWriter::Mode::kCreate); }), 32);
  }
  // Everything was released: both kinds of open work again.
  EXPECT_EQ(code_of([&] { TextWriter w(path, TextWriter::Mode::kCreate); }), 0);
  EXPECT_EQ(code_of([&] { TextReader r(path); }), 0);
}

TEST(TextFileTest, OpenFailuresCarryTheirCodes) {
  TempDir dir;
  // Reads as well as opens, because on Linux a folder can be opened for reading and fails only
  // when read.
  const auto read_code = [](const std::string& path) {
    try {
      TextReader r(path);
      TextLines lines;
      r.ReadAll(lines);
      return 0;
    } catch (const FileError& e) {
      return e.code();
    }
  };
  const auto write_code = [](const std::string& path) {
    try {
      TextWriter w(path, TextWriter::Mode::kCreate);
      return 0;
    } catch (const FileError& e) {
      return e.code();
    }
  };
  EXPECT_EQ(read_code(dir / "missing.txt"), 2);
  // The system reports ENOENT for a missing file and a missing folder alike, yet the codes must
  // differ: 2 for the file, 3 for the folder.
  EXPECT_EQ(read_code(dir / "no-folder/x.txt"), 3);
  EXPECT_EQ(read_code(dir.path()), 5);  // a folder
  EXPECT_EQ(read_code(""), 2);
  EXPECT_EQ(write_code(""), 2);
  EXPECT_EQ(write_code(dir / "no-folder/x.txt"), 3);
  EXPECT_EQ(write_code(dir.path() + "/"), 5);
  // 300 bytes exceed the 255-byte name limit of common Linux file systems; such a name counts as
  // invalid (3), not as missing (2).
  EXPECT_EQ(write_code(dir / std::string(300, 'n')), 3);
}

}  // namespace
}  // namespace tv
