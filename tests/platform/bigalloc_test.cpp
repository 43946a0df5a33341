// The big blocks: where they start, what they keep when they grow, and the
// moves that give pages back as they go.
#include "platform/bigalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>

namespace tv {
namespace {

TEST(BigAllocTest, BlocksAreWholeAndMappedOnesStartOnAHugePage) {
  const struct {
    const char* name;
    size_t bytes;
  } kCases[] = {
      {"empty", 0},
      {"small, from malloc", 1000},
      {"one byte below a mapped block", kBigBlock - 1},
      {"the smallest mapped block", kBigBlock},
      {"a mapped block ending inside a huge page", 3 * kHugePage + 5},
      {"a big block", 65 * kHugePage + 4097},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    char* const p = static_cast<char*>(BigAllocate(c.bytes));
    ASSERT_NE(p, nullptr);
    // Alignment is checked from kBigBlock up only; smaller sizes make no such promise here.
    if (c.bytes >= kBigBlock) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePage, 0u);
    // With zero bytes there is no last byte: c.bytes - 1 would wrap around to a huge index.
    if (c.bytes > 0) {
      p[0] = 'a';
      p[c.bytes - 1] = 'z';
      EXPECT_EQ(p[0] + p[c.bytes - 1], 'a' + 'z');
    }
    BigFree(p, c.bytes);
  }
}

TEST(BigAllocTest, ResizeKeepsTheBytesAndZeroesTheRest) {
  // The sizes go up, down and up again. After the drop to 100, growing to three huge pages must
  // show zeros from byte 100 on, where letters stood before.
  const size_t kSizes[] = {10, kBigBlock + 3, 5 * kHugePage + 1, 100, 3 * kHugePage};
  BigBytes block;
  std::string want;
  for (const size_t n : kSizes) {
    SCOPED_TRACE(n);
    block.Resize(n);
    ASSERT_EQ(block.size(), n);
    const size_t kept = std::min(n, want.size());
    EXPECT_EQ(std::string(block.get(), kept), want.substr(0, kept));
    for (size_t i = kept; i < n; ++i) ASSERT_EQ(block.get()[i], 0) << i;
    want.resize(n);
    // The pattern holds only letters, so a stale byte cannot pass for a zeroed one.
    for (size_t i = 0; i < n; ++i) want[i] = block.get()[i] = static_cast<char>('a' + (i * 7 + n) % 26);
  }
}

TEST(BigAllocTest, MovesKeepTheElements) {
  const size_t n = 3 * kHugePage / sizeof(uint32_t) + 11;
  BigVector<uint32_t> v(2 * n);
  std::iota(v.begin() + static_cast<ptrdiff_t>(n), v.end(), 7u);
  // The ranges overlap: the source starts at n and the destination ends at n + 5, so the first
  // five source elements are overwritten during the move and must be read before that.
  MoveDown(v.data() + 5, v.data() + n, n);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(v[5 + i], 7 + i) << i;
  ShrinkTo(v, n + 5);
  std::vector<uint32_t> all;
  AppendReleasing(&all, v);
  ASSERT_EQ(all.size(), n + 5);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(all[5 + i], 7 + i) << i;
  EXPECT_TRUE(v.empty());
}

}  // namespace
}  // namespace tv
