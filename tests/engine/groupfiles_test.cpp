/*
 * Checks how a group becomes a file on disk: first the name GroupFileName makes from a group's
 * name, then the bytes WriteGroupFile puts under it. The fixture loads a phrase file through
 * tv::Start with a minimum of 2 and keeps the store, so a test starts it, may insert phrases and
 * then writes a group by its number. The phrase file and the written files share one temporary
 * folder.
 */
#include "engine/groupfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "testutil.h"

namespace tv {
namespace {

using namespace std::string_literals;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

TEST(GroupFileNameTest, KeepsTheFileInTheFolder) {
  struct Row {
    const char* name;
    std::string group;
    TReadMode mode;
    std::string file;
  };
  // Slash, backslash and byte 0 each become one "_", while dots stay: ../../etc turns into
  // .._.._etc, a name with no folder in it. The s suffix keeps the byte 0 in its literal, which
  // would otherwise end after the a.
  const std::vector<Row> rows = {
      {"plain text", "red", TReadMode::rmText, "red.txt"},
      {"plain csv", "Red", TReadMode::rmCsv, "Red.csv"},
      {"slash", "a/b", TReadMode::rmText, "a_b.txt"},
      {"backslash", "..\\x", TReadMode::rmText, ".._x.txt"},
      {"parent folder", "../../etc", TReadMode::rmCsv, ".._.._etc.csv"},
      {"byte 0", "a\0b"s, TReadMode::rmText, "a_b.txt"},
      {"other bytes kept", "caf\xe9:*?", TReadMode::rmText, "caf\xe9:*?.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GroupFileName(row.group, row.mode), row.file);
  }
}

class WriteGroupFileTest : public ::testing::Test {
 protected:
  void Start(const std::string& bytes, TReadMode mode) {
    WriteBytes(dir_ / "phrases.txt", bytes);
    tv::Start(store_, dir_ / "phrases.txt", mode, "2");
  }
  int GroupNumber(std::string_view name) const {
    for (int g = 1; g <= store_.GroupCount(); ++g) {
      if (store_.GroupName(g) == name) return g;
    }
    // Groups are numbered from 1, so 0 can mean that no group has exactly this name.
    return 0;
  }

  TempDir dir_;
  TPhraseStore store_;
};

TEST_F(WriteGroupFileTest, WritesTheElementsThenTheMatchingInsertedPhrases) {
  // Runs of equal words are listed in the order the sort leaves them.
  const std::string file = "red shoes,1\nblue shoes,2\nred red hat,3\nx/y a,4\nx/y b,5\n";
  struct Row {
    const char* name;
    TReadMode mode;
    std::string group;
    std::string file;
    std::string bytes;
  };
  const std::vector<Row> rows = {
      {"text", TReadMode::rmText, "red", "red.txt",
       "red red hat\r\nred shoes\r\nred red hat\r\nbored stiff\r\n"},
      {"csv: whole lines, inserted phrases as typed", TReadMode::rmCsv, "red", "red.csv",
       "red red hat,3\r\nred shoes,1\r\nred red hat,3\r\nbored stiff\r\n"},
      {"name with a slash", TReadMode::rmText, "x/y", "x_y.txt", "x/y b\r\nx/y a\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting again for each row also drops the phrases inserted for the row before. The file is
    // loaded as CSV throughout; the mode given to WriteGroupFile decides whether ",3" follows "red
    // red hat".
    Start(file, TReadMode::rmCsv);
    InsertPhrase(store_, "bored stiff");
    InsertPhrase(store_, "Red shoes");  // case-sensitive: not listed under red
    const int g = GroupNumber(row.group);
    ASSERT_NE(g, 0);
    const std::string path = WriteGroupFile(store_, g, row.mode, dir_.path());
    EXPECT_EQ(path, dir_ / row.file);
    EXPECT_EQ(ReadBytes(path), row.bytes);
  }
}

TEST_F(WriteGroupFileTest, ReplacesAnExistingFileAndFailsInAMissingFolder) {
  Start("red a\nred b\n", TReadMode::rmText);
  WriteBytes(dir_ / "red.txt", "old contents that are longer\r\n");
  // Only red occurs twice, so it is group 1. The 14 new bytes must be the whole file, with no tail
  // of the 30 old ones.
  EXPECT_EQ(ReadBytes(WriteGroupFile(store_, 1, TReadMode::rmText, dir_.path())),
            "red b\r\nred a\r\n");

  try {
    WriteGroupFile(store_, 1, TReadMode::rmText, dir_ / "missing");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), kInvalidFilename);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace tv
