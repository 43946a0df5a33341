/*
 * Holds the word scan of each SIMD level to a plain loop over bytes. A phrase goes through
 * CheckEveryLevel to CheckLevel, which places it inside a larger buffer and compares the bounds
 * from ForEachWord and the total from CountWords with PlainWords. One test picks phrases around
 * the edges of 64-byte blocks, the other makes random ones.
 */
#include "engine/spaces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/lines.h"
#include "platform/simd.h"
#include "simdlevels.h"

namespace tv {
namespace {

using Words = std::vector<std::pair<size_t, size_t>>;

// The word rule byte by byte: maximal runs of bytes other than 32.
Words PlainWords(const std::string& s) {
  Words out;
  for (size_t k = 0; k < s.size();) {
    if (s[k] == ' ') {
      ++k;
      continue;
    }
    const size_t start = k;
    while (k < s.size() && s[k] != ' ') ++k;
    // Bounds are half open: " ab c" gives (1, 3) and (4, 5).
    out.emplace_back(start, k);
  }
  return out;
}

template <Simd kLevel>
void CheckLevel(const std::string& phrase, const std::string& what) {
  SCOPED_TRACE(std::string(SimdName(kLevel)) + ": " + what);
  // The phrase lies in a buffer as a loaded one does: other bytes before
  // it, the next line and then kTextPad zero bytes after it.
  const std::string buffer = "x y\n" + phrase + "\nzz z" + std::string(kTextPad, '\0');
  // Skips "x y" and its LF. The LF after the phrase is no space, so a scan running past
  // phrase.size() would lengthen the last word or find one more.
  const char* const p = buffer.data() + 4;
  Words words;
  ForEachWord<kLevel>(p, phrase.size(), [&](size_t start, size_t end) { words.emplace_back(start, end); });
  const Words expected = PlainWords(phrase);
  EXPECT_EQ(words, expected);
  EXPECT_EQ(CountWords<kLevel>(p, phrase.size()), expected.size());
}

void CheckEveryLevel(const std::string& phrase, const std::string& what) {
  test::AtEveryLevel([&]<Simd kLevel>() { CheckLevel<kLevel>(phrase, what); });
}

TEST(WordScan, BlockEdgesAtEveryLevel) {
  const struct {
    const char* name;
    std::string phrase;
  } rows[] = {
      {"empty", ""},
      {"spaces only", std::string(130, ' ')},
      {"one byte", "a"},
      {"word filling a block", std::string(64, 'a')},
      {"word one past a block", std::string(65, 'a')},
      {"word over two blocks", std::string(128, 'b')},
      {"word ending at a block's last byte", std::string(3, ' ') + std::string(61, 'c') + " d"},
      {"word starting at a block's first byte", std::string(63, ' ') + " e f"},
      {"space at a block's last byte", std::string(63, 'g') + " h"},
      {"word across the edge", std::string(60, ' ') + "across edge" + std::string(60, ' ')},
      {"bytes above 127 and controls", "\xC3\xA9t\xC3\xA9\t\x01 \x7F\xFF  x"},
  };
  // Three spaces and 61 c end a word exactly at offset 64, while "across" covers offsets 60 to 65
  // and so lies in two blocks.
  for (const auto& row : rows) CheckEveryLevel(row.phrase, row.name);
}

TEST(WordScan, RandomPhrasesAtEveryLevel) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const size_t n = random() % 200;
    const int spaces = static_cast<int>(random() % 4);  // how often a byte is a space
    std::string phrase(n, 'a');
    // With spaces at 0, 1, 2 or 3, about none, a quarter, half or three quarters of the bytes are
    // spaces; the random byte adds a rare one.
    for (char& c : phrase) c = static_cast<int>(random() % 8) < spaces * 2 ? ' ' : static_cast<char>(random() % 256);
    CheckEveryLevel(phrase, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace tv
