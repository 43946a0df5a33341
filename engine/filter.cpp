/*
 * Turns a filter's text into conditions on figure columns, then picks and orders the groups that
 * meet them. Conditions hold column indexes, not names, so SelectGroups must get figures with the
 * same column order as ParseFilter had. Figures are indexed from 0 but groups are numbered from 1,
 * and both selecting and sorting convert between the two.
 */
#include "engine/filter.h"

#include <algorithm>
#include <numeric>

#include "import/numbers.h"

namespace tv {
namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Two passes let an exact match win over an earlier one that differs in case: with columns "Vol"
// and "vol", "vol" gives 1 but "VOL" gives 0.
int FigureColumn(const GroupFigures& figures, std::string_view name) {
  for (size_t c = 0; c < figures.names.size(); ++c) {
    if (figures.names[c] == name) return static_cast<int>(c);
  }
  for (size_t c = 0; c < figures.names.size(); ++c) {
    if (SameIgnoringCase(figures.names[c], name)) return static_cast<int>(c);
  }
  return -1;
}

bool ParseFilter(std::string_view text, const GroupFigures& figures, std::vector<FigureCondition>* filter,
                 std::string* error) {
  // Old conditions go even if parsing fails; after a failure the parts read before the bad one
  // remain.
  filter->clear();
  for (;;) {
    // The joining word must be lower case with a space on both sides. With none left, substr takes
    // the rest of the text.
    const size_t and_at = text.find(" and ");
    const std::string_view part = Trimmed(text.substr(0, and_at));
    const size_t op_at = part.find_first_of("<>=!");
    if (part.empty() || op_at == std::string_view::npos) {
      *error = "needs NAME OP NUMBER, not '" + std::string(part) + "'";
      return false;
    }
    FigureCondition condition;
    const std::string_view name = Trimmed(part.substr(0, op_at));
    condition.column = FigureColumn(figures, name);
    if (condition.column < 0) {
      *error = "no column named '" + std::string(name) + "'";
      return false;
    }
    std::string_view rest = part.substr(op_at);
    // Two-character operators come first: were "<" tried before "<=", "<=5" would leave "=5",
    // which is no number. A lone "!" matches none and is refused below.
    static const struct {
      const char* text;
      FigureCondition::Op op;
    } kOps[] = {{"<=", FigureCondition::kLessEqual}, {">=", FigureCondition::kGreaterEqual},
                {"!=", FigureCondition::kNotEqual},  {"<", FigureCondition::kLess},
                {">", FigureCondition::kGreater},    {"=", FigureCondition::kEqual}};
    bool found = false;
    for (const auto& op : kOps) {
      if (rest.substr(0, std::string_view(op.text).size()) == op.text) {
        condition.op = op.op;
        rest.remove_prefix(std::string_view(op.text).size());
        found = true;
        break;
      }
    }
    int64_t value = 0;
    const std::string_view number = Trimmed(rest);
    if (!found || ReadCellNumber(number, NumberStyle{}, &value) != CellNumberKind::kNumber) {
      *error = "needs a number after the operator in '" + std::string(part) + "'";
      return false;
    }
    condition.value = value;
    filter->push_back(condition);
    if (and_at == std::string_view::npos) return true;
    // Skips the 5 characters of " and ". If nothing follows, the next round finds an empty part
    // and fails.
    text.remove_prefix(and_at + 5);
  }
}

std::vector<int> SelectGroups(const GroupFigures& figures, const std::vector<FigureCondition>& filter,
                              int sort_column) {
  // The first column sets the number of groups, so the other columns need at least as many rows.
  const size_t groups = figures.values.empty() ? 0 : figures.values[0].size();
  std::vector<int> kept;
  for (size_t g = 0; g < groups; ++g) {
    bool keep = true;
    for (const FigureCondition& c : filter) {
      const size_t col = static_cast<size_t>(c.column);
      // Tested before the operator, so a group without the figure fails even a "!=" condition.
      if (!figures.has[col][g]) {
        keep = false;
        break;
      }
      const int128_t v = figures.values[col][g];
      switch (c.op) {
        case FigureCondition::kLess: keep = v < c.value; break;
        case FigureCondition::kLessEqual: keep = v <= c.value; break;
        case FigureCondition::kEqual: keep = v == c.value; break;
        case FigureCondition::kNotEqual: keep = v != c.value; break;
        case FigureCondition::kGreaterEqual: keep = v >= c.value; break;
        case FigureCondition::kGreater: keep = v > c.value; break;
      }
      if (!keep) break;
    }
    if (keep) kept.push_back(static_cast<int>(g) + 1);
  }
  // `kept` is in rising group order here, which the stable sort preserves among ties.
  if (sort_column >= 0) SortGroups(figures, sort_column, false, &kept);
  return kept;
}

void SortGroups(const GroupFigures& figures, int column, bool ascending, std::vector<int>* groups) {
  const auto& values = figures.values[static_cast<size_t>(column)];
  const auto& has = figures.has[static_cast<size_t>(column)];
  std::stable_sort(groups->begin(), groups->end(), [&](int x, int y) {
    const size_t a = static_cast<size_t>(x - 1), b = static_cast<size_t>(y - 1);
    // Decided before the direction is looked at, which keeps empty figures last: with 5, empty and
    // 9 for groups 1 to 3, the order is 3, 1, 2, or 1, 3, 2 when ascending.
    if (has[a] != has[b]) return has[a] > has[b];
    // Two empty figures compare as equal, so their stored values never affect the order.
    return has[a] && (ascending ? values[a] < values[b] : values[a] > values[b]);
  });
}

}  // namespace tv
