// The grouping options dialog: every option with a one-line explanation,
// and "Described behaviour", which sets all of them back to the defaults.
// The grouping options take effect at the next Start; the metric columns
// (metrics, ratios, primary rule) at the next group table; the line ends at
// the next file written.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "ui/groupingsettings.h"

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tv {

class TOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // `header`: the columns of the imported file the groups came from (the
  // metrics are chosen from them; empty cells are left out), empty for a
  // text list (metrics by field number).
  TOptionsDialog(QWidget* parent, const TGroupingSettings& settings, std::vector<std::string> header = {});

  QComboBox* Tokens;
  QComboBox* Case;
  QLineEdit* StopWords;
  QPushButton* StopWordsBrowse;
  QSpinBox* MinLength;
  QComboBox* Stems;
  QSpinBox* Ngram;
  QSpinBox* VolumeField;
  QListWidget* Metrics;  // checkable columns; a metric's item holds its column text (Qt::UserRole)
  QListWidget* Ratios;   // checkable "NAME=A/B", editable; presets where their columns exist
  QPushButton* AddRatio; // a new ratio of the first two columns, to be edited
  QComboBox* Primary;    // "None", the rules, then "Highest NAME" of each metric
  QComboBox* LineEnds;  // of the files written, in LineEnds' order
  QPushButton* Described;

  // The ratio presets: name, then the columns divided (as headers name them).
  struct RatioPreset {
    const char* name;
    const char* a;
    const char* b;
  };
  static const RatioPreset kRatioPresets[4];

  // The settings the controls show.
  TGroupingSettings Settings() const;
  // Shows `settings` in the controls.
  void Show(const TGroupingSettings& settings);

 private:
  // Stems imply Unicode case: while a language is chosen, Case shows it,
  // disabled; the case chosen before comes back with "None".
  void ShowCaseOfStems();

  int chosen_case_ = 0;  // Case's index as the user set it
  // The metric name of a column: the header text, or "fieldN".
  static QString MetricName(const QString& column);
  // A ratio's item at the end of Ratios, editable.
  QListWidgetItem* AppendRatio(const QString& text, bool checked);
  // Lists the columns, the presets and the primary rules, with `s`'s checked.
  void ListColumns(const TGroupingSettings& s);

  std::vector<std::string> header_;
};

}  // namespace tv
