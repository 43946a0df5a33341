// One primary group per line, against a plain reference of each rule: ties
// to the first group, a line with a word twice counted once, the peel
// stopping at the minimum, inserted phrases left out.
#include "engine/primary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/columns.h"
#include "reference.h"
#include "testutil.h"

namespace tv {
namespace {

using test::TempDir;
using test::WriteBytes;

TEST(PrimaryTest, RulesAsWritten) {
  struct Row {
    const char* name;
    std::string list;
    PrimaryRule rule;
    int min;
    std::vector<int32_t> expected;  // of each line; groups in name order
  };
  // Groups of "a b\na c\nb c\nb d\n" at 2: a (2 lines), b (3), c (2).
  const std::string abc = "a b\na c\nb c\nb d\n";
  // Groups a (lines 1, 6, 7), b (1 to 5) and c (2, 3, 8, 9).
  const std::string bac = "a b\nb c\nb c\nb\nb\na\na\nc\nc\n";
  const std::vector<Row> rows = {
      {"largest", abc, PrimaryRule::kLargest, 2, {2, 1, 2, 2}},
      {"largest tie to the first group", "a b\na b\nc\n", PrimaryRule::kLargest, 2, {1, 1, 0}},
      {"rarest", abc, PrimaryRule::kRarest, 2, {1, 1, 3, 2}},
      {"a word twice counts its line once", "x x y\nx z\ny z\ny w\n", PrimaryRule::kLargest, 2, {2, 1, 2, 2}},
      {"peel stops below the minimum", abc, PrimaryRule::kPeel, 2, {2, 0, 2, 2}},
      {"peel: a tie to the first, then the next best", "a b\na c\nb c\nb d\nc e\n", PrimaryRule::kPeel, 2,
       {2, 3, 2, 2, 3}},
      {"peel stops at once when no group reaches it", "a b\na c\n", PrimaryRule::kPeel, 3, {0, 0}},
      {"peel: many ties, each to the first group left", "a b\nc d\ne f\n", PrimaryRule::kPeel, 1, {1, 3, 5}},
      // b (5 lines) first; then a (3 before) and c (4 before) both have 2.
      {"peel: groups equal after peeling go to the first", bac, PrimaryRule::kPeel, 2, {2, 2, 2, 2, 2, 1, 1, 3, 3}},
      {"peel stops at the minimum once peeled", bac, PrimaryRule::kPeel, 3, {2, 2, 2, 2, 2, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteBytes(dir / "list.txt", row.list);
    TPhraseStore store;
    Start(store, dir / "list.txt", TReadMode::rmText, std::to_string(row.min));
    InsertPhrase(store, "a b c d");  // takes no part
    const BigVector<int32_t> primary = PrimaryGroups(store, row.rule, nullptr, row.min);
    EXPECT_EQ(std::vector<int32_t>(primary.begin(), primary.end()), row.expected);
    EXPECT_EQ(primary, reference::PrimaryGroups(store, row.rule, {}, row.min));
  }
}

TEST(PrimaryTest, RandomListsMatchTheReference) {
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::string list;
    const int lines = 20 + static_cast<int>(random() % 200);
    for (int k = 0; k < lines; ++k) {
      const int words = 1 + static_cast<int>(random() % 4);
      for (int w = 0; w < words; ++w) list += "w" + std::to_string(random() % 25) + (w + 1 < words ? " " : "\n");
    }
    TempDir dir;
    WriteBytes(dir / "list.txt", list);
    TPhraseStore store;
    const int min = 1 + static_cast<int>(random() % 4);
    Start(store, dir / "list.txt", TReadMode::rmText, std::to_string(min));
    std::vector<int128_t> score;
    for (int g = 1; g <= store.GroupCount(); ++g) score.push_back(static_cast<int128_t>(random() % 5) - 2);
    for (const PrimaryRule rule : {PrimaryRule::kLargest, PrimaryRule::kRarest, PrimaryRule::kScore, PrimaryRule::kPeel}) {
      EXPECT_EQ(tv::PrimaryGroups(store, rule, &score, min), reference::PrimaryGroups(store, rule, score, min));
    }
    // Beside a thread that still reads the lists (the flag never set): the
    // same groups, the lists' bytes never written and left unspent.
    GroupLineLists lists = ListGroupLines(store);
    const BigVector<uint8_t> before = lists.bytes;
    const std::atomic<bool> still_read{false};
    EXPECT_EQ(tv::PrimaryGroups(store, PrimaryRule::kPeel, nullptr, min, &lists, &still_read),
              reference::PrimaryGroups(store, PrimaryRule::kPeel, score, min));
    EXPECT_TRUE(lists.HasLines());
    EXPECT_TRUE(lists.bytes == before);
  }
}

// A list big enough that the metrics are read on several cores while the
// primary groups are found beside them: ReadColumns gives each rule's
// groups as the reference does, the metrics as ReadMetrics alone and the
// groups' sums as the reference,
// with many groups of about one size and a minimum the peel stops at.
TEST(PrimaryTest, ColumnsOfABigListMatchTheReference) {
  std::mt19937 random(11);
  std::string list;
  for (int k = 0; k < 70000; ++k) {
    const int words = 1 + static_cast<int>(random() % 3);
    for (int w = 0; w < words; ++w) list += "w" + std::to_string(random() % 40) + (w + 1 < words ? " " : ",");
    list += std::to_string(random() % 50) + "\n";
  }
  TempDir dir;
  WriteBytes(dir / "list.csv", list);
  TPhraseStore store;
  Start(store, dir / "list.csv", TReadMode::rmCsv, "1");
  const std::vector<LineMetric> metrics = ReadMetrics(store, {{"m", "2"}});
  const std::vector<reference::GroupSums> sums = reference::Sums(store, metrics);
  std::vector<int128_t> score;
  for (const reference::GroupSums& group : sums) score.push_back(group.metric[0]);
  const struct {
    const char* name;
    const char* primary;
    PrimaryRule rule;
    int min;
  } kRows[] = {
      {"largest", "largest", PrimaryRule::kLargest, 1},
      {"rarest", "rarest", PrimaryRule::kRarest, 1},
      {"a metric's", "m", PrimaryRule::kScore, 1},
      {"peel to the last line", "peel", PrimaryRule::kPeel, 1},
      {"peel stopping at the minimum", "peel", PrimaryRule::kPeel, 3000},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    ColumnRequests requests;
    requests.metrics = {{"m", "2"}};
    requests.primary = row.primary;
    const MetricColumns columns = ReadColumns(store, requests, row.min);
    EXPECT_EQ(columns.primary, reference::PrimaryGroups(store, row.rule, score, row.min));
    ASSERT_EQ(columns.metrics.size(), 1u);
    EXPECT_TRUE(std::equal(columns.metrics[0].units.begin(), columns.metrics[0].units.end(), metrics[0].units.begin(),
                           metrics[0].units.end()));
    // The group sums, summed beside the peel or by the counts.
    const GroupCounts counts = CountGroups(store, nullptr, &columns);
    for (int g = 1; g <= store.GroupCount(); ++g) {
      const size_t i = static_cast<size_t>(g - 1);
      ASSERT_EQ(counts.lines[i], sums[i].phrases) << g;
      ASSERT_EQ(counts.metric[0][i], sums[i].metric[0]) << g;
    }
  }
}

// The metrics read ahead, while Start splits and sorts the words: the same
// columns as read after it; a request the file cannot answer fails when the
// columns are read; a reading never taken stops with its owner.
TEST(PrimaryTest, MetricsReadAheadWhileStartGoesOn) {
  std::mt19937 random(13);
  std::string list;
  for (int k = 0; k < 70000; ++k) {
    list += "w" + std::to_string(random() % 30) + " w" + std::to_string(random() % 30) + ",";
    // Whole numbers, then cents: pieces read in units of their own.
    list += k < 50000 ? std::to_string(random() % 90) : std::to_string(random() % 90) + ".25";
    list += "\n";
  }
  TempDir dir;
  WriteBytes(dir / "list.csv", list);
  ColumnRequests requests;
  requests.metrics = {{"m", "2"}};
  requests.primary = "peel";
  TPhraseStore plain;
  Start(plain, dir / "list.csv", TReadMode::rmCsv, "1");
  const MetricColumns want = ReadColumns(plain, requests, 1);
  ASSERT_EQ(want.metrics[0].unit, 10000);
  {
    TPhraseStore store;
    MetricsAhead ahead;
    int calls = 0;
    Start(store, dir / "list.csv", TReadMode::rmCsv, "1", nullptr, {}, {}, nullptr, [&] {
      ++calls;
      ASSERT_EQ(store.LoadedCount(), 70000);
      ahead.Begin(store, requests.metrics);
    });
    EXPECT_EQ(calls, 1);
    const MetricColumns got = ReadColumns(store, requests, 1, {}, &ahead);
    EXPECT_FALSE(ahead.Begun());  // taken: columns read again read the lines again
    EXPECT_EQ(got.primary, want.primary);
    EXPECT_EQ(got.metrics[0].unit, want.metrics[0].unit);
    EXPECT_TRUE(std::equal(got.metrics[0].units.begin(), got.metrics[0].units.end(), want.metrics[0].units.begin(),
                           want.metrics[0].units.end()));
    EXPECT_EQ(CountGroups(store, nullptr, &got).metric, CountGroups(plain, nullptr, &want).metric);
  }
  {
    TPhraseStore store;
    MetricsAhead ahead;
    Start(store, dir / "list.csv", TReadMode::rmCsv, "1", nullptr, {}, {}, nullptr,
          [&] { ahead.Begin(store, {{"m", "x"}}); });
    EXPECT_EQ(test::ErrorOf([&] { ReadColumns(store, requests, 1, {}, &ahead); }),
              "A metric's field must be a number of 2 or more, not 'x'");
    EXPECT_FALSE(ahead.Begun());
  }
  {
    TPhraseStore store;
    MetricsAhead ahead;  // begun and never taken
    Start(store, dir / "list.csv", TReadMode::rmCsv, "1", nullptr, {}, {}, nullptr,
          [&] { ahead.Begin(store, requests.metrics); });
  }
}

}  // namespace
}  // namespace tv
