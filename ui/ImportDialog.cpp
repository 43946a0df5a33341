/*
 * Shows the first records of a keyword table as the importer would read them and lets the user
 * correct how they are read. A change in a control marks that setting as the user's own, unmarks
 * the settings that depend on it, and reads the file again with the marked settings only. What the
 * reader found then goes back into the controls and on to the table model. Because filling the
 * controls can fire the same signals as a user's change, a shared flag mutes them meanwhile. A
 * failed reading leaves the last good preview in place and blocks the import button.
 */
#include "ui/ImportDialog.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "import/xlsx.h"
#include "ui/bytes.h"

namespace tv {
namespace {

// The position here is also the item's index in the Delimiter box: Settings() indexes this array
// with it and ShowPreview() searches the array for it. A semicolon, for example, is item 1 in both
// directions.
constexpr struct {
  char c;
  const char* name;
} kDelimiters[] = {{',', "Comma (,)"}, {';', "Semicolon (;)"}, {'\t', "Tab"}, {'|', "Vertical bar (|)"}};

// The converter names offered; any other may be typed.
const char* const kEncodings[] = {"UTF-8",        "UTF-16LE",   "UTF-16BE",    "UTF-32LE",
                                  "UTF-32BE",     "windows-1252", "windows-1251", "windows-1250",
                                  "ISO-8859-1",   "ISO-8859-2", "ISO-8859-15", "KOI8-R",
                                  "Shift_JIS",    "GB18030",    "Big5",        "EUC-KR"};

// A cell as one line of the table.
QString CellText(const std::string& cell) {
  // The pair is replaced before the single characters, so a Windows line end becomes one space:
  // "a\r\nb" reads "a b". In the other order it would leave two.
  QString text = ShowBytes(cell);
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(u'\n', u' ');
  text.replace(u'\r', u' ');
  return text;
}

// The names of a workbook's sheets, in its order; none when they cannot be
// read (the preview then says why).
QStringList SheetNames(const std::string& path) {
  QStringList names;
  try {
    for (const std::string& name : XlsxSheetNames(path)) names << ShowBytes(name);
  } catch (const std::exception&) {
  }
  return names;
}

}  // namespace

// The header and phrase positions change inside the same reset as the rows, so a view does not
// draw new records with the old marks.
void ImportPreviewModel::Set(const ImportPreview& preview) {
  beginResetModel();
  rows_.clear();
  columns_ = static_cast<int>(preview.report.header.size());
  for (const std::vector<std::string>& record : preview.rows) {
    QStringList row;
    for (const std::string& cell : record) row << CellText(cell);
    // The table is as wide as the widest record or the header, whichever is wider: a header of 3
    // cells over a record of 5 gives 5 columns.
    columns_ = std::max(columns_, static_cast<int>(row.size()));
    rows_.push_back(std::move(row));
  }
  header_row_ = preview.report.header_row;
  phrase_column_ = preview.report.phrase_column;
  endResetModel();
}

int ImportPreviewModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ImportPreviewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant ImportPreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columns_) return {};
  // The report counts records and columns from 1 and the model from 0, so row 0 is record 1. The
  // tests below compare the 1-based numbers.
  const int record = index.row() + 1;
  const bool phrase = index.column() + 1 == phrase_column_;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      // value() gives an empty string past the end of a short record, so rows of unequal length
      // need no padding.
      return rows_[static_cast<size_t>(index.row())].value(index.column());
    case Qt::BackgroundRole:
      // The header is tested before the phrase column, so where the two cross the cell takes the
      // header's colour.
      if (record == header_row_) return QBrush(QColor(0xff, 0xe8, 0xa0));
      if (phrase) return QBrush(QColor(0xdd, 0xea, 0xff));
      return {};
    case Qt::ForegroundRole:
      // With the header in record 3, records 1 and 2 are greyed. With no header header_row_ is 0,
      // no record number is below it, and nothing is greyed.
      if (record < header_row_) return QBrush(QColor(0x80, 0x80, 0x80));  // above the header
      return {};
    case Qt::FontRole:
      if (record == header_row_) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    default:
      return {};
  }
}

QVariant ImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || section < 0) return {};
  // The row numbers are record numbers, the same ones the Header row box takes, so the user can
  // read the value to enter off the table.
  if (orientation == Qt::Vertical) return section < rowCount() ? QVariant(section + 1) : QVariant();
  if (section >= columns_) return {};
  return section + 1 == phrase_column_ ? QStringLiteral("%1 (phrase)").arg(section + 1)
                                       : QString::number(section + 1);
}

// The controls and their connections come first, then the first reading of the file, and last what
// depends on whether it is a workbook.
TImportDialog::TImportDialog(QWidget* parent, const std::string& path) : QDialog(parent), path_(path) {
  setObjectName(QStringLiteral("ImportDialog"));
  setWindowTitle(QStringLiteral("Import keyword table"));

  const QString shown = ShowBytes(path);
  FileName = new QLabel(QStringLiteral("File: ") + QFileInfo(shown).fileName(), this);
  FileName->setToolTip(shown);

  Encoding = new QComboBox(this);
  Encoding->setObjectName(QStringLiteral("Encoding"));
  Encoding->setEditable(true);
  // Without this a typed name confirmed with Enter would be added to the list as a new item.
  Encoding->setInsertPolicy(QComboBox::NoInsert);
  for (const char* name : kEncodings) Encoding->addItem(QString::fromLatin1(name));
  Delimiter = new QComboBox(this);
  Delimiter->setObjectName(QStringLiteral("Delimiter"));
  for (const auto& d : kDelimiters) Delimiter->addItem(QString::fromLatin1(d.name));
  Delimiter->setPlaceholderText(QStringLiteral("None (one column)"));
  HeaderRow = new QSpinBox(this);
  HeaderRow->setObjectName(QStringLiteral("HeaderRow"));
  HeaderRow->setRange(0, 9999);
  HeaderRow->setSpecialValueText(QStringLiteral("None"));
  HeaderRow->setKeyboardTracking(false);  // read when the number is confirmed
  Sheet = new QComboBox(this);
  Sheet->setObjectName(QStringLiteral("Sheet"));
  Sheet->setEditable(true);
  Sheet->setInsertPolicy(QComboBox::NoInsert);
  Phrase = new QComboBox(this);
  Phrase->setObjectName(QStringLiteral("Phrase"));
  Volume = new QComboBox(this);
  Volume->setObjectName(QStringLiteral("Volume"));
  for (QComboBox* box : {Encoding, Delimiter, Sheet, Phrase, Volume}) box->setMinimumWidth(170);
  HeaderRow->setMinimumWidth(170);

  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setColumnMinimumWidth(2, 90);
  // The label goes into the given column and its control into the next one. The label is returned
  // because the sheet's must be hidden along with its box.
  const auto add = [&](int row, int column, const QString& caption, QWidget* control) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(control);
    grid->addWidget(label, row, column);
    grid->addWidget(control, row, column + 1);
    return label;
  };
  add(0, 0, QStringLiteral("&Encoding:"), Encoding);
  add(0, 2, QStringLiteral("&Delimiter:"), Delimiter);
  add(1, 0, QStringLiteral("&Header row:"), HeaderRow);
  QLabel* sheet_label = add(1, 2, QStringLiteral("&Sheet:"), Sheet);
  add(2, 0, QStringLiteral("&Phrase column:"), Phrase);
  add(2, 2, QStringLiteral("&Volume column:"), Volume);

  model_ = new ImportPreviewModel(this);
  Table = new QTableView(this);
  Table->setObjectName(QStringLiteral("Table"));
  Table->setModel(model_);
  Table->setSelectionMode(QAbstractItemView::NoSelection);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setWordWrap(false);
  Table->verticalHeader()->setDefaultSectionSize(18);
  Table->horizontalHeader()->setDefaultSectionSize(120);
  Table->horizontalHeader()->setStretchLastSection(true);
  Table->setMinimumSize(640, 300);

  Counts = new QLabel(this);
  Counts->setObjectName(QStringLiteral("Counts"));
  Problem = new QLabel(this);
  Problem->setObjectName(QStringLiteral("Problem"));
  Problem->setWordWrap(true);
  Problem->setStyleSheet(QStringLiteral("color: #b00000"));
  Problem->hide();

  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Import"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FileName);
  layout->addLayout(grid);
  layout->addWidget(Table, 1);
  layout->addWidget(Counts);
  layout->addWidget(Problem);
  layout->addWidget(Buttons);

  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A change the user makes reads the preview again. What depends on the
  // changed control (the header and columns after a new encoding, say) is
  // found again, unless the user set it after that change.
  const auto changed = [this](bool* set, const std::vector<bool*>& found_again) {
    // ShowPreview() sets HeaderRow, which emits valueChanged. Without this test that would mark
    // the header row as the user's choice and start a second reading from within the first.
    if (showing_) return;
    *set = true;
    // The dependent marks are cleared before Refresh(), which reads them through Settings(). If
    // the user chose phrase column 3 and then another delimiter, the phrase column is found anew,
    // since column 3 may now hold something else.
    for (bool* f : found_again) *f = false;
    Refresh();
  };
  // An editable list is read when a name is picked, or typed and confirmed
  // (Enter, or the focus leaving it after an edit).
  const auto on_choice = [this, changed](QComboBox* box, bool* set, const std::vector<bool*>& found_again) {
    const auto read = [box, set, found_again, changed] {
      // Cleared first, so that an editingFinished arriving later for the same text finds no edit
      // and the file is not read twice.
      box->lineEdit()->setModified(false);
      changed(set, found_again);
    };
    // activated comes only from the user, unlike currentIndexChanged, which also follows a change
    // made by the program.
    connect(box, &QComboBox::activated, this, read);
    connect(box->lineEdit(), &QLineEdit::editingFinished, this, [box, read] {
      if (box->lineEdit()->isModified()) read();
    });
  };
  // A new encoding, delimiter or header row gives up only the chosen phrase column; a new sheet
  // gives up the chosen header row as well. The Volume box is not connected, as it does not enter
  // Settings() and cannot change the preview.
  on_choice(Encoding, &encoding_set_, {&phrase_set_});
  on_choice(Sheet, &sheet_set_, {&header_set_, &phrase_set_});
  connect(Delimiter, &QComboBox::activated, this, [=, this] { changed(&delimiter_set_, {&phrase_set_}); });
  connect(HeaderRow, &QSpinBox::valueChanged, this, [=, this] { changed(&header_set_, {&phrase_set_}); });
  connect(Phrase, &QComboBox::activated, this, [=, this] { changed(&phrase_set_, {}); });

  const QString suffix = QFileInfo(shown).suffix().toLower();
  // The suffix is looked at first so that a workbook whose first reading fails still gets its
  // Sheet box. The report's encoding then adds workbooks that carry another suffix.
  workbook_ = suffix == u"xlsx";
  Refresh();
  workbook_ = workbook_ || preview_.report.encoding == "xlsx";
  sheet_label->setVisible(workbook_);
  Sheet->setVisible(workbook_);
  Encoding->setEnabled(!workbook_);
  Delimiter->setEnabled(!workbook_);
  if (workbook_) {
    showing_ = true;
    // sheet_set_ stays false while the list is filled, so Settings() names no sheet until the user
    // picks or types one.
    Sheet->addItems(SheetNames(path_));
    Sheet->setCurrentIndex(0);
    showing_ = false;
  }
  resize(760, 560);
}

// A field is written only when its control carries the user's mark. The rest keep the defaults of
// ImportSettings, although the controls already show the values found.
ImportSettings TImportDialog::Settings() const {
  ImportSettings s;
  if (encoding_set_) s.encoding = Encoding->currentText().trimmed().toStdString();
  // The index is -1 while the placeholder for no delimiter is shown, and must not reach the array.
  if (delimiter_set_ && Delimiter->currentIndex() >= 0) s.delimiter = kDelimiters[Delimiter->currentIndex()].c;
  if (header_set_) s.header_row = HeaderRow->value();
  // The list counts from 0 and the setting is a column number counted from 1: the third item gives
  // "3".
  if (phrase_set_ && Phrase->currentIndex() >= 0) s.phrase_column = std::to_string(Phrase->currentIndex() + 1);
  if (sheet_set_) s.sheet = TextBytes(Sheet->currentText().trimmed());
  return s;
}

std::string TImportDialog::VolumeColumn() const {
  // Item 0 is "(none)", so an index above 0 is already the 1-based column number. An empty list
  // has index -1 and gives "" as well.
  return Volume->currentIndex() > 0 ? std::to_string(Volume->currentIndex()) : std::string();
}

void TImportDialog::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && qobject_cast<QLineEdit*>(focusWidget()) != nullptr) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TImportDialog::Refresh() {
  QString problem;
  try {
    // The assignment takes place only after PreviewImport() returns, so an exception leaves
    // preview_ as it was. The out-of-memory case is caught first, because std::bad_alloc is itself
    // a std::exception.
    preview_ = PreviewImport(path_, Settings(), kPreviewRows);
  } catch (const std::bad_alloc&) {
    problem = QStringLiteral("Out of memory");
  } catch (const std::exception& e) {
    problem = ShowBytes(e.what());
  }
  Problem->setText(problem);
  Problem->setVisible(!problem.isEmpty());
  // The controls keep the refused choice while the error shows, so Settings() would return it. The
  // button stays off until a reading succeeds.
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
  if (problem.isEmpty()) ShowPreview();
}

void TImportDialog::ShowPreview() {
  const ImportReport& report = preview_.report;
  showing_ = true;
  if (report.encoding == "xlsx") {
    // A workbook has neither: its cells are read as they are stored.
    Encoding->setEditText(QStringLiteral("(workbook)"));
    Delimiter->setPlaceholderText(QStringLiteral("(workbook)"));
  } else if (!encoding_set_) {
    const QString found = QString::fromStdString(report.encoding);
    // A found encoding missing from the offered names is put at the top, so that the second search
    // has an item to select.
    if (Encoding->findText(found) < 0) Encoding->insertItem(0, found);
    Encoding->setCurrentIndex(Encoding->findText(found));
  }
  if (!delimiter_set_) {
    const auto* d = std::find_if(std::begin(kDelimiters), std::end(kDelimiters),
                                 [&](const auto& x) { return x.c == report.delimiter; });
    // A delimiter outside the list selects nothing, and the box then shows its placeholder text.
    Delimiter->setCurrentIndex(d == std::end(kDelimiters) ? -1 : static_cast<int>(d - std::begin(kDelimiters)));
  }
  HeaderRow->setValue(report.header_row);
  FillColumns();
  // The flag may drop here because the steps below touch only the table and a label, which are not
  // connected to a new reading.
  showing_ = false;
  model_->Set(preview_);
  Table->resizeColumnsToContents();
  for (int c = 0; c < model_->columnCount(); ++c) {
    // Fitting to contents could let one long cell push the other columns out of sight, so the
    // width is capped.
    if (Table->columnWidth(c) > 260) Table->setColumnWidth(c, 260);
  }

  const auto count = [](size_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
  };
  QStringList skipped = {QStringLiteral("%1 above the header").arg(report.skipped_preamble),
                         QStringLiteral("%1 with no phrase").arg(report.skipped_empty),
                         count(report.skipped_total, "total", "totals"),
                         count(report.skipped_footer, "footer line", "footer lines")};
  // An example of the result: "First 100 records: 96 kept; skipped: 2 above the header, 0 with no
  // phrase, 1 total, 0 footer lines".
  QString text = QStringLiteral("%1 %2: %3 kept; skipped: %4")
                     .arg(preview_.whole ? QStringLiteral("All") : QStringLiteral("First"),
                          count(preview_.rows.size(), "record", "records"),
                          QString::number(report.records), skipped.join(QStringLiteral(", ")));
  if (report.replaced != 0) {
    text += QStringLiteral("; ") + count(report.replaced, "malformed character", "malformed characters") +
            QStringLiteral(" replaced");
  }
  Counts->setText(text);
}

void TImportDialog::FillColumns() {
  const ImportReport& report = preview_.report;
  int columns = static_cast<int>(report.header.size());
  for (const auto& row : preview_.rows) columns = std::max(columns, static_cast<int>(row.size()));
  // The phrase column is counted in so that its index below exists: phrase column 4 over records
  // of 3 cells still gives four names, the last being "Column 4".
  columns = std::max(columns, report.phrase_column);
  QStringList names;
  for (int c = 0; c < columns; ++c) {
    const size_t i = static_cast<size_t>(c);
    const QString cell = i < report.header.size() ? CellText(report.header[i]).trimmed() : QString();
    names << (cell.isEmpty() ? QStringLiteral("Column %1").arg(c + 1) : cell);
  }
  Phrase->clear();
  Phrase->addItems(names);
  // A phrase column of 0 becomes index -1, which selects nothing.
  Phrase->setCurrentIndex(report.phrase_column - 1);
  // The volume column stays by its number while the file has it.
  const int volume = Volume->currentIndex();
  // The index had to be taken before this call, because clear() resets it to -1.
  Volume->clear();
  Volume->addItem(QStringLiteral("(none)"));
  Volume->addItems(names);
  // Column 5 stays chosen while there are at least 5 columns and falls back to "(none)" when a new
  // delimiter leaves 4. The first filling, where the index was -1, starts at "(none)" too.
  Volume->setCurrentIndex(volume > 0 && volume <= columns ? volume : 0);
}

}  // namespace tv
