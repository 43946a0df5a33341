// The numbers of the tables: sums of millionths written as plain decimals,
// and ratios of two sums rounded half to even.
#include "engine/tables.h"
#include "engine/filter.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/negatives.h"
#include "reference.h"
#include "testutil.h"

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
      {"the most in 64 bits", static_cast<int128_t>(UINT64_MAX), 0, "18446744073709.551615"},
      {"just past 64 bits", static_cast<int128_t>(UINT64_MAX) + 1, 0, "18446744073709.551616"},
      {"the least of all", std::numeric_limits<int128_t>::min(), 0, "-170141183460469231731687303715884.105728"},
      {"negative with a fraction", -1300 * k - 10, 0, "-1300.00001"},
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
  std::vector<int> smallest_first = {4, 3, 2, 1};
  SortGroups(f, 1, true, &smallest_first);  // ties keep the order they had
  EXPECT_EQ(smallest_first, (std::vector<int>{3, 4, 1, 2}));
  EXPECT_FALSE(ParseFilter("ctr >= 0 and", f, &filter, &error));
}

// Random lists with two metrics (numbers, fractions, empty and text cells)
// and words that differ in case and by a plural: every group's figures, and
// the lines every negative blocks, as the plain reference gives them, under
// the default options, Unicode words and case, and stems.
TEST(TablesTest, RandomListsMatchTheReference) {
  const char* words[] = {"shoe", "shoes", "Shoe", "red", "RED", "re", "d", "car", "card", "café", "CAFÉ"};
  const char* cells[] = {"", "n/a", "0", "1", "-2", "1.25", "1,300", "0.000001", "7"};
  GroupingOptions unicode;
  unicode.tokens = TTokenRule::kWords;
  unicode.letter_case = TCaseRule::kUnicode;
  GroupingOptions stems = unicode;
  stems.stems = "english";
  std::mt19937 random(11);
  for (int round = 0; round < 36; ++round) {
    SCOPED_TRACE(round);
    const GroupingOptions& options = round % 3 == 0 ? GroupingOptions{} : round % 3 == 1 ? unicode : stems;
    std::string list;
    const int lines = 5 + static_cast<int>(random() % 60);
    for (int k = 0; k < lines; ++k) {
      const int n = 1 + static_cast<int>(random() % 4);
      for (int w = 0; w < n; ++w) list += std::string(w > 0 ? " " : "") + words[random() % std::size(words)];
      for (int m = 0; m < 2; ++m) {
        const std::string cell = cells[random() % std::size(cells)];
        list += "," + (cell.find(',') != std::string::npos ? "\"" + cell + "\"" : cell);
      }
      list += "\n";
    }
    test::TempDir dir;
    test::WriteBytes(dir / "list.csv", list);
    TPhraseStore store;
    const int min = 1 + static_cast<int>(random() % 3);
    Start(store, dir / "list.csv", TReadMode::rmCsv, std::to_string(min), nullptr, {}, options);
    MetricColumns columns;
    columns.metrics = ReadMetrics(store, {{"a", "2"}, {"b", "3"}});
    columns.ratios = {{"a/b", 0, 1}};
    const GroupFigures figures = CountFigures(store, nullptr, &columns);
    const std::vector<reference::GroupSums> sums = reference::Sums(store, columns.metrics);
    ASSERT_EQ(figures.names, (std::vector<std::string>{"occurrences", "phrases", "a", "b", "a/b"}));
    for (int g = 1; g <= store.GroupCount(); ++g) {
      const size_t i = static_cast<size_t>(g - 1);
      const reference::GroupSums& s = sums[i];
      EXPECT_EQ(figures.values[0][i], s.occurrences * 1000000) << g;
      EXPECT_EQ(figures.values[1][i], s.phrases * 1000000) << g;
      EXPECT_EQ(figures.values[2][i], s.metric[0]) << g;
      EXPECT_EQ(figures.values[3][i], s.metric[1]) << g;
      int128_t ratio = 0;
      EXPECT_EQ(figures.has[4][i] != 0, RatioMicros(s.metric[0], s.metric[1], &ratio)) << g;
      if (figures.has[4][i]) {
        EXPECT_EQ(figures.values[4][i], ratio) << g;
      }
    }
    std::vector<int> all(static_cast<size_t>(store.GroupCount()));
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i + 1);
    const std::vector<std::string> forms = NegativeForms(store, all, options);
    std::vector<std::string> phrases;
    for (int k = 1; k <= store.LoadedCount(); ++k) phrases.emplace_back(store.Phrase(k));
    for (const NegativeMatch match : {NegativeMatch::kPhrase, NegativeMatch::kExact}) {
      const std::vector<std::vector<int>> blocked = BlockedLines(store, forms, match, options);
      ASSERT_EQ(blocked.size(), forms.size());
      for (size_t n = 0; n < forms.size(); ++n) {
        EXPECT_EQ(blocked[n], reference::Blocked(phrases, forms[n], match == NegativeMatch::kExact, options))
            << forms[n];
      }
    }
  }
}

// A list big enough to be counted on several cores: the groups' lists and
// counts, the volumes and the metric's sums as the reference gives them,
// each way the counts may come: from the runs, from the lists' lines, from
// sums made as the lists were summed, and from lists a peel spent (the
// volumes then from the runs).
TEST(TablesTest, CountsOnSeveralCoresMatchTheReference) {
  std::mt19937 random(5);
  std::string list;
  for (int k = 0; k < 30000; ++k) {
    for (int w = 0; w < 3; ++w) list += "w" + std::to_string(random() % 700) + (w < 2 ? " " : ",");
    list += std::to_string(random() % 100);
    // A second metric past 2^31 units: held in millionths.
    list += k % 1000 == 0 ? ",3000000000.5\n" : "," + std::to_string(random() % 7) + "\n";
  }
  test::TempDir dir;
  test::WriteBytes(dir / "list.csv", list);
  TPhraseStore store;
  Start(store, dir / "list.csv", TReadMode::rmCsv, "3");
  ASSERT_GE(store.WordCount(), 1 << 16);
  const LineVolumes volumes = ReadVolumes(store, 2);
  const std::vector<std::set<int>> lines = reference::LinesOfGroups(store);
  enum class Way { kRuns, kLines, kSums, kSpent };
  const struct {
    const char* name;
    Way way;
  } kRows[] = {{"from the runs", Way::kRuns},
               {"from the lists' lines", Way::kLines},
               {"from the sums", Way::kSums},
               {"from spent lists", Way::kSpent}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    MetricColumns columns;
    columns.metrics = ReadMetrics(store, {{"m", "2"}, {"big", "3"}});
    ASSERT_FALSE(columns.metrics[1].wide.empty());
    const std::vector<reference::GroupSums> sums = reference::Sums(store, columns.metrics);
    if (row.way != Way::kRuns) {
      columns.lists = ListGroupLines(store);
      for (int g = 1; g <= store.GroupCount(); ++g) {
        const std::set<int>& expected = lines[static_cast<size_t>(g - 1)];
        ASSERT_EQ(columns.lists.Count(g), expected.size()) << g;
        std::vector<int> got;  // ascending, each once
        columns.lists.ForEach(g, [&](uint32_t k) { got.push_back(static_cast<int>(k)); });
        ASSERT_EQ(got, std::vector<int>(expected.begin(), expected.end())) << g;
      }
    }
    if (row.way == Way::kSums || row.way == Way::kSpent) {
      // In any order, in two parts.
      std::vector<int> order(static_cast<size_t>(store.GroupCount()));
      std::iota(order.rbegin(), order.rend(), 1);
      columns.sums.assign(2, std::vector<int128_t>(order.size()));
      const std::span<const int> all(order);
      SumListedGroups(columns.lists, columns.metrics, all.first(100), &columns.sums);
      SumListedGroups(columns.lists, columns.metrics, all.subspan(100), &columns.sums);
      if (row.way == Way::kSpent) columns.lists.Spend();
    }
    const GroupCounts counts = CountGroups(store, &volumes, &columns);
    for (int g = 1; g <= store.GroupCount(); ++g) {
      const size_t i = static_cast<size_t>(g - 1);
      uint128_t volume = 0;
      for (const int k : lines[i]) volume += volumes.of_line[static_cast<size_t>(k)];
      ASSERT_EQ(counts.lines[i], sums[i].phrases) << g;
      ASSERT_EQ(counts.volume[i], volume) << g;
      ASSERT_EQ(counts.metric[0][i], sums[i].metric[0]) << g;
      ASSERT_EQ(counts.metric[1][i], sums[i].metric[1]) << g;
    }
  }
}

// The sums over the lists go a block of lines at a time: groups with lines
// in some blocks and none in others between, and cells without a value;
// one to four metrics in units (each number its own loop), more than
// four, and one in millionths among them.
TEST(TablesTest, ListedSumsOverBlocksWithoutLines) {
  constexpr int kBlock = static_cast<int>(kSumBlockLines);
  constexpr int kLines = 2 * kBlock + kBlock / 2;
  std::string list;
  for (int k = 0; k < kLines; ++k) {
    if (k == 3 || k == 2 * kBlock + 100) {
      list += "far x";  // in the first and third blocks only
    } else if (k == kBlock + 5 || k == kLines - 1000) {
      list += "gap x";  // in the second and the last
    } else {
      list += "x";
    }
    list += k % 7 == 0 ? ",n/a" : "," + std::to_string(k % 10);                 // no value, which adds nothing
    list += "," + std::to_string(k * 37 % 200000);
    list += "," + std::to_string(k % 100 / 10) + "." + std::to_string(k % 10);  // tenths
    list += k % 3 == 0 ? "," : ",123456.5";
    list += k == kBlock ? ",3000000000.5\n" : ",1\n";                          // held in millionths
  }
  test::TempDir dir;
  test::WriteBytes(dir / "list.csv", list);
  TPhraseStore store;
  Start(store, dir / "list.csv", TReadMode::rmCsv, "2");
  ASSERT_EQ(store.GroupCount(), 3);
  const GroupLineLists lists = ListGroupLines(store);
  const struct {
    const char* name;
    std::vector<std::string> fields;
  } kRows[] = {
      {"one", {"2"}},
      {"two", {"3", "2"}},
      {"four", {"5", "2", "3", "4"}},
      {"five", {"2", "3", "4", "5", "3"}},
      {"one in millionths among them", {"4", "6", "3"}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    std::vector<MetricRequest> requests;
    for (const std::string& field : row.fields) requests.push_back({"m" + field, field});
    const std::vector<LineMetric> metrics = ReadMetrics(store, requests);
    const std::vector<reference::GroupSums> want = reference::Sums(store, metrics);
    std::vector<std::vector<int128_t>> sums(metrics.size(), std::vector<int128_t>(3, 99));  // set, not added to
    const std::vector<int> groups = {3, 1, 2};
    SumListedGroups(lists, metrics, groups, &sums);
    for (size_t m = 0; m < metrics.size(); ++m) {
      for (int g = 1; g <= 3; ++g) {
        EXPECT_EQ(sums[m][static_cast<size_t>(g - 1)], want[static_cast<size_t>(g - 1)].metric[m]) << m << " " << g;
      }
    }
  }
}

// The groups' lines are packed in as many bits as each group's widest gap
// needs: none (every line), a gap past 16 bits, one line far in, a line
// every few.
TEST(TablesTest, ListsOfEveryGapWidth) {
  constexpr int kLines = 70000;
  std::string list;
  for (int k = 0; k < kLines; ++k) {
    list += "every";
    if (k == 0 || k + 1 == kLines) list += " ends";
    if (k + 1 == kLines) list += " last";
    if (k % 3 == 1) list += " third";
    if (k % 1000 == 999 || k == 500) list += " sparse";
    list += "\n";
  }
  test::TempDir dir;
  test::WriteBytes(dir / "list.txt", list);
  TPhraseStore store;
  Start(store, dir / "list.txt", TReadMode::rmText, "1");
  const std::vector<std::set<int>> lines = reference::LinesOfGroups(store);
  const GroupLineLists lists = ListGroupLines(store);
  ASSERT_EQ(store.GroupCount(), 5);
  for (int g = 1; g <= store.GroupCount(); ++g) {
    SCOPED_TRACE(std::string(store.GroupName(g)));
    const std::set<int>& expected = lines[static_cast<size_t>(g - 1)];
    ASSERT_EQ(lists.Count(g), expected.size());
    std::vector<int> got;
    lists.ForEach(g, [&](uint32_t k) { got.push_back(static_cast<int>(k)); });
    EXPECT_EQ(got, std::vector<int>(expected.begin(), expected.end()));
  }
}

// A metric is held in 4 bytes a line where its values allow it, in units
// the ranges of lines read on several cores agree on, else in 8: either way
// every line gives back the value ReadCellNumber reads from its cell.
TEST(TablesTest, MetricsGiveBackEveryValueAsRead) {
  constexpr int kLines = 70000;  // more than one range of lines
  const struct {
    const char* name;
    std::string (*cell)(int k);
    bool compact;  // in 4 bytes a line
  } kRows[] = {
      {"WholeNumbers", [](int k) { return std::to_string(k % 1000); }, true},
      {"CentsInTheLastLineOnly", [](int k) { return k + 1 < kLines ? std::to_string(k % 1000) : "0.01"; }, true},
      {"CentsInTheFirstLineOnly", [](int k) { return k == 0 ? "0.01" : std::to_string(k % 1000); }, true},
      {"NegativeNoneAndText",
       [](int k) { return k % 4 == 0 ? "-" + std::to_string(k) : k % 4 == 1 ? "" : k % 4 == 2 ? "n/a" : "x"; },
       true},
      {"PlacesRounded", [](int k) { return std::to_string(k % 7) + ".0000005"; }, true},
      {"PastThirtyOneBitsOfUnits", [](int k) { return std::string(k == kLines / 2 ? "3000000000" : "1"); }, false},
      {"MillionthsMakeWholeNumbersTooBig", [](int k) { return std::string(k + 1 < kLines ? "5000" : "0.000001"); }, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    std::string list;
    for (int k = 0; k < kLines; ++k) list += "p," + row.cell(k) + "\n";
    test::TempDir dir;
    test::WriteBytes(dir / "list.csv", list);
    TPhraseStore store;
    Start(store, dir / "list.csv", TReadMode::rmCsv, "1");
    const std::vector<LineMetric> metrics = ReadMetrics(store, {{"m", "2"}});
    ASSERT_EQ(metrics[0].wide.empty(), row.compact);
    for (int k = 0; k < kLines; ++k) {
      int64_t expected = kNoValue;
      if (ReadCellNumber(row.cell(k), NumberStyle{}, &expected) != CellNumberKind::kNumber) expected = kNoValue;
      ASSERT_EQ(metrics[0].Value(static_cast<size_t>(k)), expected) << k;
    }
  }
}

// A metric's cell is found anywhere in a line: fields of any length, in
// lines longer than a cache line, missing fields, empty ones, a comma last;
// each value as ReadCellNumber reads the cell that a split at every comma
// gives.
TEST(TablesTest, MetricCellsAnywhereInALongLine) {
  std::mt19937 random(13);
  const std::vector<std::string> cells = {"", "7", "12.5", "n/a", "-3", "1,300", std::string(70, '9'), "0.000001"};
  std::string list;
  std::vector<std::vector<std::string>> fields;  // of each line, as split at every comma
  for (int k = 0; k < 5000; ++k) {
    // Some lines start with their first comma (an empty phrase).
    const bool empty_phrase = k % 13 == 0;
    std::string line = empty_phrase ? "" : "p" + std::string(random() % 140, 'x');
    const int count = static_cast<int>(random() % 12) + (empty_phrase ? 1 : 0);
    if (count == 0 && k % 2 == 0) line = "q" + std::to_string(k);  // no comma, digits after the first byte
    for (int f = 0; f < count; ++f) {
      line += "," + (random() % 4 == 0 ? std::string(random() % 100, 'y') : cells[random() % cells.size()]);
    }
    if (k % 17 == 0) line += ",";
    list += line + "\n";
    std::vector<std::string> split(1);
    for (const char c : line) {
      if (c == ',') {
        split.emplace_back();
      } else {
        split.back() += c;
      }
    }
    fields.push_back(split);
  }
  test::TempDir dir;
  test::WriteBytes(dir / "list.csv", list);
  TPhraseStore store;
  Start(store, dir / "list.csv", TReadMode::rmCsv, "1");
  const std::vector<int> columns = {9, 2, 3, 12, 5};
  std::vector<MetricRequest> requests;
  for (const int column : columns) requests.push_back({"", std::to_string(column)});
  const std::vector<LineMetric> metrics = ReadMetrics(store, requests);
  for (size_t m = 0; m < columns.size(); ++m) {
    SCOPED_TRACE("field " + std::to_string(columns[m]));
    for (size_t k = 0; k < fields.size(); ++k) {
      int64_t expected = kNoValue;
      const size_t field = static_cast<size_t>(columns[m]) - 1;
      if (field >= fields[k].size() ||
          ReadCellNumber(fields[k][field], NumberStyle{}, &expected) != CellNumberKind::kNumber) {
        expected = kNoValue;
      }
      ASSERT_EQ(metrics[m].Value(k), expected) << "line " << k + 1;
    }
  }
}

// The table file is made in pieces on several cores, a big group's rows cut
// across pieces: its rows are those of the one emitter, in order, for every
// group or a chosen few, with volumes, metrics and inserted phrases.
TEST(TablesTest, TableFileInPiecesHoldsTheEmittersRows) {
  std::mt19937 random(9);
  std::string list;
  for (int k = 0; k < 90000; ++k) {
    list += (k % 9 == 0 ? "rare" : "common") + std::string(" w") + std::to_string(random() % 3000) + "," +
            std::to_string(random() % 50) + "," + (k % 7 == 0 ? "n/a" : std::to_string(random() % 9)) + "\n";
  }
  test::TempDir dir;
  test::WriteBytes(dir / "list.csv", list);
  TPhraseStore store;
  Start(store, dir / "list.csv", TReadMode::rmCsv, "20");
  InsertPhrase(store, "common, inserted");
  InsertPhrase(store, "not in a group");
  const LineVolumes volumes = ReadVolumes(store, 2);
  MetricColumns columns;
  columns.metrics = ReadMetrics(store, {{"m", "3"}});
  ASSERT_GT(store.GroupRunLength(1), 2 << 15);  // "common" spans pieces
  std::vector<int> few;
  for (int g = store.GroupCount(); g >= 1; g -= 5) few.push_back(g);
  const std::vector<const std::vector<int>*> choices = {nullptr, &few};
  for (const std::vector<int>* groups : choices) {
    SCOPED_TRACE(groups == nullptr ? "every group" : "a few");
    CsvRows::Buffer expected;
    CsvRows rows(&expected);
    EmitGroupTable(store, TReadMode::rmCsv, &volumes, groups, &columns, rows);
    WriteGroupTable(store, TReadMode::rmCsv, &volumes, dir / "table.csv", groups, &columns);
    const std::string file = test::ReadBytes(dir / "table.csv");
    size_t begin = 0, at = 0;
    for (const size_t end : expected.end) {
      const size_t eol = file.find('\n', at);
      ASSERT_NE(eol, std::string::npos);
      const size_t cr = eol > at && file[eol - 1] == '\r' ? 1 : 0;
      ASSERT_EQ(file.substr(at, eol - cr - at), expected.bytes.substr(begin, end - begin));
      at = eol + 1;
      begin = end;
    }
    EXPECT_EQ(at, file.size());
  }
}

}  // namespace
}  // namespace tv
