// The numbers of the tables: sums of millionths written as plain decimals,
// and ratios of two sums rounded half to even.
#include "engine/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv {
namespace {

TEST(TablesTest, FixedTextAndRatios) {
  struct Row {
    const char* name;
    __int128 a, b;      // millionths; b == 0: a alone is written
    const char* text;   // "" for an empty ratio
  };
  constexpr __int128 k = 1000000;
  const std::vector<Row> rows = {
      {"whole", 1300 * k, 0, "1300"},
      {"fraction without trailing zeros", 27200000, 0, "27.2"},
      {"small fraction", 45000, 0, "0.045"},
      {"negative millionth", -1, 0, "-0.000001"},
      {"zero", 0, 0, "0"},
      {"past 64 bits", static_cast<__int128>(INT64_MAX) * 1000, 0, "9223372036854775.807"},
      {"a third", 1 * k, 3 * k, "0.333333"},
      {"two thirds round up", 2 * k, 3 * k, "0.666667"},
      {"half rounds to even 0", 1, 2 * k, "0"},
      {"half rounds to even 2", 3, 2 * k, "0.000002"},
      {"negative ratio", -1 * k, 3 * k, "-0.333333"},
      {"divisor zero: empty", 5 * k, -0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.b == 0 && std::string(row.text).empty()) {
      __int128 out = 0;
      EXPECT_FALSE(RatioMicros(row.a, row.b, &out));
    } else if (row.b == 0) {
      EXPECT_EQ(FixedText(row.a), row.text);
    } else {
      __int128 out = 0;
      ASSERT_TRUE(RatioMicros(row.a, row.b, &out));
      EXPECT_EQ(FixedText(out), row.text);
    }
  }
}

}  // namespace
}  // namespace tv
