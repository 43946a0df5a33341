// The grouping options dialog: every option with a one-line explanation,
// and "Described behaviour", which sets all of them back to the defaults.
// The options take effect at the next Start; the line ends at the next file
// written.
#pragma once

#include <QDialog>

#include "ui/groupingsettings.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tv {

class TOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  TOptionsDialog(QWidget* parent, const TGroupingSettings& settings);

  QComboBox* Tokens;
  QComboBox* Case;
  QLineEdit* StopWords;
  QPushButton* StopWordsBrowse;
  QSpinBox* MinLength;
  QComboBox* Stems;
  QSpinBox* Ngram;
  QSpinBox* VolumeField;
  QComboBox* LineEnds;  // of the files written, in LineEnds' order
  QPushButton* Described;

  // The settings the controls show.
  TGroupingSettings Settings() const;
  // Shows `settings` in the controls.
  void Show(const TGroupingSettings& settings);

 private:
  // Stems imply Unicode case: while a language is chosen, Case shows it,
  // disabled; the case chosen before comes back with "None".
  void ShowCaseOfStems();

  int chosen_case_ = 0;  // Case's index as the user set it
};

}  // namespace tv
