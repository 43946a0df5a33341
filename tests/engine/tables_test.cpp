// The numbers of the tables: sums of millionths written as plain decimals,
// and ratios of two sums rounded half to even.
#include "engine/tables.h"
#include "engine/filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv {
namespace {

TEST(TablesTest, FixedTextAndRatios) {
  struct Row {
    const char* name;
    int128_t a, b;      // millionths; b == 0: a alone is written
    const char* text;   // "" for an empty ratio
  };
  constexpr int128_t k = 1000000;
  const std::vector<Row> rows = {
      {"whole", 1300 * k, 0, "1300"},
      {"fraction without trailing zeros", 27200000, 0, "27.2"},
      {"small fraction", 45000, 0, "0.045"},
      {"negative millionth", -1, 0, "-0.000001"},
      {"zero", 0, 0, "0"},
      {"past 64 bits", static_cast<int128_t>(INT64_MAX) * 1000, 0, "9223372036854775.807"},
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
      int128_t out = 0;
      EXPECT_FALSE(RatioMicros(row.a, row.b, &out));
    } else if (row.b == 0) {
      EXPECT_EQ(FixedText(row.a), row.text);
    } else {
      int128_t out = 0;
      ASSERT_TRUE(RatioMicros(row.a, row.b, &out));
      EXPECT_EQ(FixedText(out), row.text);
    }
  }
}

// An empty figure (a ratio over a zero sum) fails every condition and
// sorts last; ties keep group order.
TEST(TablesTest, EmptyFiguresFailFiltersAndSortLast) {
  GroupFigures f;
  f.names = {"phrases", "ctr"};
  f.values = {{2000000, 3000000, 2000000, 1000000}, {500000, 0, 0, 500000}};
  f.has = {{1, 1, 1, 1}, {1, 0, 1, 1}};
  std::vector<FigureCondition> filter;
  std::string error;
  ASSERT_TRUE(ParseFilter("ctr >= 0", f, &filter, &error)) << error;
  EXPECT_EQ(SelectGroups(f, filter, -1), (std::vector<int>{1, 3, 4}));
  ASSERT_TRUE(ParseFilter("CTR != 0.5 and phrases <= 3", f, &filter, &error)) << error;
  EXPECT_EQ(SelectGroups(f, filter, -1), (std::vector<int>{3}));
  EXPECT_EQ(SelectGroups(f, {}, 1), (std::vector<int>{1, 4, 3, 2}));
  EXPECT_EQ(SelectGroups(f, {}, 0), (std::vector<int>{2, 1, 3, 4}));
  EXPECT_FALSE(ParseFilter("ctr >= 0 and", f, &filter, &error));
}

}  // namespace
}  // namespace tv
