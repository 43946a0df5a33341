// The import dialog: how a keyword table is read (encoding, delimiter,
// header row, phrase and volume columns, the sheet of a workbook), with a
// live preview of its first records and the counts of records the import
// skips among them. Each change of a control reads the preview again; a
// choice the file refuses shows its error in the dialog and keeps the last
// preview. What the user leaves alone is found from the file.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QStringList>

#include <string>
#include <vector>

#include "import/records.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;
class QTableView;

namespace tv {

// The records of a preview as a table: one row per record, the header row
// highlighted, the records above it greyed, the phrase column marked.
class ImportPreviewModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Shows `preview`'s records under its report.
  void Set(const ImportPreview& preview);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<QStringList> rows_;
  int columns_ = 0;
  int header_row_ = 0;     // 1-based record, 0: none
  int phrase_column_ = 0;  // 1-based
};

class TImportDialog : public QDialog {
  Q_OBJECT

 public:
  // The records the preview reads.
  static constexpr size_t kPreviewRows = 100;

  // Opens on the file at `path` (its bytes), everything found from it.
  TImportDialog(QWidget* parent, const std::string& path);

  QLabel* FileName;
  QComboBox* Encoding;   // editable: any name the converter knows
  QComboBox* Delimiter;  // comma, semicolon, tab, '|'
  QSpinBox* HeaderRow;   // 0: no header
  QComboBox* Sheet;      // workbooks only; editable: a name or a number
  QComboBox* Phrase;     // the columns, by their header text or "Column N"
  QComboBox* Volume;     // "(none)", then the columns
  QTableView* Table;
  QLabel* Counts;        // the records skipped among those shown
  QLabel* Problem;       // the error of the last choice; hidden when none
  QDialogButtonBox* Buttons;

  // The settings to import with: the user's choices, the rest left to be
  // found as the preview found them.
  ImportSettings Settings() const;
  // The volume column chosen: its 1-based number, "" for none.
  std::string VolumeColumn() const;
  // The preview shown (the last one read without error).
  const ImportPreview& Preview() const { return preview_; }

 protected:
  // Enter in a typed field (encoding, sheet, header row) confirms the field
  // and reads the preview; it does not import.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Reads the preview with Settings() and shows it, or shows the error.
  void Refresh();
  // Shows what the preview found in the controls and the table.
  void ShowPreview();
  // Fills the phrase and volume lists with the preview's columns.
  void FillColumns();

  std::string path_;
  ImportPreview preview_;
  ImportPreviewModel* model_;
  bool workbook_ = false;
  bool showing_ = false;  // the controls are being set, not changed by the user
  // The controls the user has set; the others show what was found.
  bool encoding_set_ = false;
  bool delimiter_set_ = false;
  bool header_set_ = false;
  bool sheet_set_ = false;
  bool phrase_set_ = false;
};

}  // namespace tv
