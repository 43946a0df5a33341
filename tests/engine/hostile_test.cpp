// Inputs from anywhere: each must end in the right result or the right
// message, with the store consistent and nothing else changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "engine/groupfiles.h"
#include "engine/store.h"
#include "platform/errors.h"
#include "reference.h"
#include "testutil.h"
#include "tools/listtools.h"

namespace tv {
namespace {

using namespace std::string_literals;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Runs Start; returns the failure's message, or "" with the store
// checked against its invariants.
std::string Start(TPhraseStore& store, const std::string& path, TReadMode mode, int count) {
  try {
    tv::Start(store, path, mode, std::to_string(count));
  } catch (const Error& e) {
    return e.what();
  }
  const std::string broken = reference::CheckStore(store, count);
  EXPECT_EQ(broken, "");
  return "";
}

TEST(HostileInputTest, HundredMegabyteLines) {
  TempDir dir;
  const std::string path = dir / "long.txt";
  TPhraseStore store;

  // One word of 100 MB: one group, one element, the whole line.
  WriteBytes(path, std::string(100u << 20, 'x') + "\n");
  EXPECT_EQ(Start(store, path, TReadMode::rmText, 1), "");
  ASSERT_EQ(store.GroupCount(), 1);
  EXPECT_EQ(store.GroupName(1).size(), 100u << 20);
  EXPECT_EQ(ListGroupElements(store, 1, TReadMode::rmText, true)[0].size(), 100u << 20);

  // 100 MB of one short word repeated: a single run of eleven million.
  std::string words;
  for (size_t n = 0; words.size() < (100u << 20); ++n) words += n % 2 ? "Abcdefgh " : "abcdefgh ";
  WriteBytes(path, words);
  EXPECT_EQ(Start(store, path, TReadMode::rmText, 2), "");
  ASSERT_EQ(store.GroupCount(), 1);
  EXPECT_EQ(store.GroupRunLength(1), store.WordCount());

  // 100 MB of two-byte words: more than the word limit.
  std::string tiny;
  for (size_t n = 0; tiny.size() < (100u << 20); ++n) tiny += "a ";
  WriteBytes(path, tiny);
  EXPECT_EQ(Start(store, path, TReadMode::rmText, 2), "Too many words: the limit is 15000000");
  EXPECT_EQ(store.WordCount(), 0);
  EXPECT_EQ(store.GroupCount(), 0);
  EXPECT_EQ(RemoveDuplicates(path), 0);  // one line, kept
  EXPECT_EQ(ReadBytes(path), tiny + "\r\n");
}

TEST(HostileInputTest, ByteZeroInEveryWord) {
  TempDir dir;
  const std::string path = dir / "nul.txt";
  WriteBytes(path, "a\0x b\0y\nA\0z \0q\n\0\0 b\0\n"s);
  TPhraseStore store;
  EXPECT_EQ(Start(store, path, TReadMode::rmText, 2), "");
  // Words compare as far as their first byte 0: "", "", a, A, b, b.
  ASSERT_EQ(store.GroupCount(), 3);
  EXPECT_EQ(store.GroupRunLength(1), 2);  // the two that begin with byte 0
  EXPECT_EQ(NoCaseCompare(store.GroupName(2), "a"), 0);
  EXPECT_EQ(NoCaseCompare(store.GroupName(3), "b"), 0);
  // Their files keep the bytes before the 0 and stay in the folder.
  for (int g = 1; g <= store.GroupCount(); ++g) {
    const std::string file = WriteGroupFile(store, g, TReadMode::rmText, dir.path());
    EXPECT_EQ(std::filesystem::path(file).parent_path(), dir.path());
  }
}

TEST(HostileInputTest, RandomBytesInBothModes) {
  TempDir dir;
  const std::string path = dir / "random.bin";
  std::mt19937 rng(7);
  std::string bytes(1u << 20, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() % 48 == 0 ? ' ' : rng());
  WriteBytes(path, bytes);
  TPhraseStore store;
  for (const TReadMode mode : {TReadMode::rmText, TReadMode::rmCsv}) {
    for (const int count : {0, 2}) {
      SCOPED_TRACE(count);
      EXPECT_EQ(Start(store, path, mode, count), "");
    }
  }
  EXPECT_GE(RemoveDuplicates(path), 0);
  StripFirstColumn(path);
}

TEST(HostileInputTest, FolderNamedAsThePhraseFile) {
  TempDir dir;
  const std::string path = dir / "phrases.txt";
  WriteBytes(path, "a a\n");
  TPhraseStore store;
  ASSERT_EQ(Start(store, path, TReadMode::rmText, 2), "");
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(Start(store, path, TReadMode::rmText, 2), "File access denied");
  EXPECT_EQ(store.GroupCount(), 1);  // the open failed: nothing changed
  EXPECT_THROW(RemoveDuplicates(path), FileError);
  EXPECT_THROW(StripFirstColumn(path), FileError);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(HostileInputTest, PathOfThreeHundredBytes) {
  TempDir dir;
  std::string folder = dir.path();
  while (folder.size() < 200) folder += "/" + std::string(40, 'd');
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + std::string(299 - folder.size(), 'p');
  ASSERT_EQ(path.size(), 300u);
  WriteBytes(path, "b\nA\na\nb\n");
  TPhraseStore store;
  EXPECT_EQ(Start(store, path, TReadMode::rmText, 2), "");
  EXPECT_EQ(RemoveDuplicates(path), 2);
  EXPECT_EQ(ReadBytes(path), "a\r\nb\r\n");
}

TEST(HostileInputTest, GroupNameOfThreeHundredBytes) {
  TempDir dir;
  const std::string path = dir / "phrases.txt";
  const std::string long_name(300, 'n');
  WriteBytes(path, "apple " + long_name + "\napple " + long_name + "\nzebra\nzebra\n");
  TPhraseStore store;
  ASSERT_EQ(Start(store, path, TReadMode::rmText, 2), "");
  ASSERT_EQ(store.GroupCount(), 3);
  const std::string out = dir / "out";
  std::filesystem::create_directory(out);
  // Written in list order, the export stops at the name the file system
  // refuses; the files before it stay.
  std::string message;
  try {
    for (int g = 1; g <= store.GroupCount(); ++g) WriteGroupFile(store, g, TReadMode::rmText, out);
  } catch (const Error& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Invalid filename");
  EXPECT_EQ(ReadBytes(out + "/apple.txt"), "apple " + long_name + "\r\napple " + long_name + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(out + "/zebra.txt"));
}

}  // namespace
}  // namespace tv
