#include "engine/workbook.h"

#include <unicode/utf8.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "engine/primary.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/replacement.h"

namespace tv {
namespace {

constexpr int32_t kCellChars = 32767;  // the characters a spreadsheet cell holds
constexpr double kMaxWidth = 60;       // the widest column made, in characters

// The cell text for `bytes`: UTF-8 as it is; a malformed byte, NUL, a
// control other than tab, LF or CR, U+FFFE and U+FFFF (none of which a
// workbook's XML may hold) become U+FFFD. Returns the characters.
int32_t CellText(std::string_view bytes, std::string* out) {
  out->clear();
  int32_t chars = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t n = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < n; ++chars) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) {
      *out += "\xEF\xBF\xBD";
    } else {
      out->append(bytes.data() + start, static_cast<size_t>(i - start));
    }
  }
  return chars;
}

// The rows of one table as the sheets of a workbook: a sheet "NAME", then
// "NAME (2)", ... when it is full, each with the header row first.
class SheetRows final : public TableRows {
 public:
  SheetRows(lxw_workbook* book, std::string name, lxw_format* bold, int sheet_rows,
            const std::function<void()>& check)
      : book_(book), name_(std::move(name)), bold_(bold), sheet_rows_(sheet_rows), check_(check) {}

  void Header(const std::vector<std::string>& names) override {
    header_ = names;
    Start();
  }
  void Text(std::string_view text) override {
    const lxw_row_t row = Row();  // first: a new sheet's header passes through cell_
    const int32_t chars = CellText(text, &cell_);
    if (chars > kCellChars) {
      throw Error("A cell of sheet " + QuoteName(sheet_name_, true) + ", row " + std::to_string(row_ + 1) +
                  ", is longer than a spreadsheet cell holds (32,767 characters)");
    }
    Check(worksheet_write_string(sheet_, row, static_cast<lxw_col_t>(col_), cell_.c_str(), nullptr));
    Fit(chars);
  }
  void Whole(uint128_t value) override { Number(DecimalText(value)); }
  void Fixed(int128_t micros) override { Number(FixedText(micros)); }
  void Empty() override {
    Row();
    ++col_;
  }
  void EndRow() override {
    ++row_;
    col_ = 0;
    if (check_ && ++unchecked_ == kCheckRows) {
      unchecked_ = 0;
      check_();
    }
  }

  // Sets the last sheet's widths and filter. Throws Error.
  void Finish() {
    if (sheet_ == nullptr) return;
    for (size_t c = 0; c < width_.size(); ++c) {
      const lxw_col_t col = static_cast<lxw_col_t>(c);
      Check(worksheet_set_column(sheet_, col, col, std::min(width_[c] + 1, kMaxWidth), nullptr));
    }
    if (!header_.empty()) {
      Check(worksheet_autofilter(sheet_, 0, 0, static_cast<lxw_row_t>(row_ - 1),
                                 static_cast<lxw_col_t>(header_.size() - 1)));
    }
  }

 private:
  // The row the next cell goes to, on a new sheet when the sheet is full.
  lxw_row_t Row() {
    if (row_ == sheet_rows_) {
      Finish();
      Start();
    }
    return static_cast<lxw_row_t>(row_);
  }
  void Start() {
    ++sheets_;
    sheet_name_ = sheets_ == 1 ? name_ : name_ + " (" + std::to_string(sheets_) + ")";
    sheet_ = workbook_add_worksheet(book_, sheet_name_.c_str());
    if (sheet_ == nullptr) throw Error("The workbook cannot take sheet " + QuoteName(sheet_name_, true));
    width_.assign(header_.size(), 0);
    row_ = 0;
    for (size_t c = 0; c < header_.size(); ++c) {
      const int32_t chars = CellText(header_[c], &cell_);
      Check(worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(c), cell_.c_str(), bold_));
      width_[c] = chars + 2;  // room for the filter's button
    }
    worksheet_freeze_panes(sheet_, 1, 0);
    row_ = 1;
    col_ = 0;
  }
  void Number(const std::string& text) {
    const lxw_row_t row = Row();
    Check(worksheet_write_number(sheet_, row, static_cast<lxw_col_t>(col_), std::strtod(text.c_str(), nullptr),
                                 nullptr));
    Fit(static_cast<int32_t>(text.size()));
  }
  // Widens the column of the cell just written to `chars`; the next cell
  // goes to the next column.
  void Fit(int32_t chars) {
    double& width = width_[static_cast<size_t>(col_++)];
    width = std::max(width, static_cast<double>(chars));
  }
  void Check(lxw_error error) const {
    if (error != LXW_NO_ERROR) {
      throw Error("The workbook cannot be written: " + std::string(lxw_strerror(error)) + " (sheet " +
                  QuoteName(sheet_name_, true) + ", row " + std::to_string(row_ + 1) + ")");
    }
  }

  lxw_workbook* book_;
  std::string name_, sheet_name_;
  lxw_format* bold_;
  int sheet_rows_;
  std::vector<std::string> header_;
  lxw_worksheet* sheet_ = nullptr;
  int sheets_ = 0;
  int64_t row_ = 0;  // 0-based, of the current sheet
  int col_ = 0;      // the next cell's column, 0-based
  std::vector<double> width_;
  std::string cell_;
  const std::function<void()>& check_;
  int unchecked_ = 0;  // rows since the last check
};

// Frees a workbook that failed, writing nothing.
struct BookFree {
  void operator()(lxw_workbook* book) const { lxw_workbook_free(book); }
};

}  // namespace

void WriteWorkbook(const TPhraseStore& store, TReadMode mode, const LineVolumes* volumes,
                   const MetricColumns* columns, const std::vector<int>* groups, const GroupFigures* figures,
                   WorkbookSheets sheets, const std::string& path, int sheet_rows, const std::function<void()>& check) {
  if (sheet_rows < 2 || sheet_rows > kSheetRows) throw std::logic_error("a sheet holds 2 to kSheetRows rows");
  NewFile file(path);
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;
  const std::string name = file.OpenName();
  std::unique_ptr<lxw_workbook, BookFree> book(workbook_new_opt(name.c_str(), &options));
  if (book == nullptr) throw Error("The workbook cannot be written", path);
  lxw_format* bold = workbook_add_format(book.get());
  format_set_bold(bold);
  const auto sheet = [&](const char* sheet_name, const auto& emit) {
    SheetRows rows(book.get(), sheet_name, bold, sheet_rows, check);
    emit(rows);
    rows.Finish();
  };
  GroupFigures counted;
  if (sheets.summary && figures == nullptr) {
    counted = CountFigures(store, volumes, columns);
    figures = &counted;
  }
  if (sheets.summary) sheet("Summary", [&](SheetRows& r) { EmitGroupSummary(store, *figures, groups, r); });
  if (sheets.table) sheet("Table", [&](SheetRows& r) { EmitGroupTable(store, mode, volumes, groups, columns, r); });
  if (sheets.primary) {
    if (columns == nullptr || columns->primary.empty()) throw std::logic_error("a Primary sheet needs primary groups");
    sheet("Primary", [&](SheetRows& r) { EmitPrimaryTable(store, mode, columns->primary, r); });
  }
  if (sheets.unassigned) sheet("Unassigned", [&](SheetRows& r) { EmitUnassigned(store, mode, r); });
  const lxw_error closed = workbook_close(book.release());
  if (closed != LXW_NO_ERROR) {
    throw Error("The workbook cannot be written: " + std::string(lxw_strerror(closed)), path);
  }
  file.Commit();
}

}  // namespace tv
