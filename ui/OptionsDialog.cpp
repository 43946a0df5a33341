#include "ui/OptionsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "engine/tokens.h"

namespace tv {
namespace {

// The token rules in the order of the Words box's items.
constexpr TTokenRule kTokenRules[] = {TTokenRule::kSpaces, TTokenRule::kWords, TTokenRule::kDictionary};

// A control with its explanation below it, in the form.
void AddRow(QFormLayout* form, const QString& label, QWidget* control, const QString& explanation) {
  auto* column = new QVBoxLayout;
  column->setSpacing(1);
  column->addWidget(control);
  auto* note = new QLabel(explanation);
  note->setStyleSheet(QStringLiteral("color: #555"));
  column->addWidget(note);
  form->addRow(label, column);
}

}  // namespace

TOptionsDialog::TOptionsDialog(QWidget* parent, const TGroupingSettings& settings) : QDialog(parent) {
  setObjectName(QStringLiteral("OptionsDialog"));
  setWindowTitle(QStringLiteral("Grouping options"));
  auto* form = new QFormLayout;

  Tokens = new QComboBox(this);
  Tokens->addItems({QStringLiteral("at spaces"), QStringLiteral("at punctuation"), QStringLiteral("by dictionary")});
  AddRow(form, QStringLiteral("Words:"), Tokens,
         QStringLiteral("At punctuation, \"(Python\" and \"Python\" are one word;\n"
                        "by dictionary, Chinese, Japanese and Thai phrases split into words too."));
  Case = new QComboBox(this);
  Case->addItems({QStringLiteral("a to z only"), QStringLiteral("Every alphabet (Unicode)")});
  AddRow(form, QStringLiteral("Case:"), Case,
         QStringLiteral("Which letters count as the same in upper and lower case;\n"
                        "Unicode also matches \"é\" typed as one letter or as \"e\" and an accent."));
  StopWords = new QLineEdit(this);
  StopWords->setObjectName(QStringLiteral("StopWords"));
  StopWordsBrowse = new QPushButton(QStringLiteral("Browse"), this);
  auto* stop_row = new QWidget(this);
  auto* stop_layout = new QHBoxLayout(stop_row);
  stop_layout->setContentsMargins(0, 0, 0, 0);
  stop_layout->addWidget(StopWords, 1);
  stop_layout->addWidget(StopWordsBrowse);
  AddRow(form, QStringLiteral("Stop words:"), stop_row,
         QStringLiteral("A list file, one word a line: those words make no groups."));
  MinLength = new QSpinBox(this);
  MinLength->setRange(0, kMaxMinLength);
  AddRow(form, QStringLiteral("Minimum length:"), MinLength,
         QStringLiteral("Shorter words (in characters) make no groups; 0 keeps all."));
  Stems = new QComboBox(this);
  Stems->addItem(QStringLiteral("None"));
  for (const std::string& language : StemLanguages()) Stems->addItem(QString::fromStdString(language));
  AddRow(form, QStringLiteral("Word stems:"), Stems,
         QStringLiteral("Groups \"shoe\" with \"shoes\" (Snowball stemmer); implies Unicode case."));
  Ngram = new QSpinBox(this);
  Ngram->setRange(kMinNgram, kMaxNgram);
  AddRow(form, QStringLiteral("Words per group:"), Ngram,
         QStringLiteral("2 or 3: groups of consecutive words, such as \"red shoes\"."));
  VolumeField = new QSpinBox(this);
  // The lowest value stands for none: the fields are 2 and up (1 is the phrase).
  VolumeField->setRange(kMinVolumeField - 1, kMaxVolumeField);
  VolumeField->setSpecialValueText(QStringLiteral("None"));
  AddRow(form, QStringLiteral("Volume field:"), VolumeField,
         QStringLiteral("Csv files: the field whose numbers the tables sum per group."));
  LineEnds = new QComboBox(this);
  LineEnds->setObjectName(QStringLiteral("LineEnds"));
  LineEnds->addItems({QStringLiteral("CR LF"), QStringLiteral("LF"), QStringLiteral("As the file read")});
  AddRow(form, QStringLiteral("Line ends:"), LineEnds,
         QStringLiteral("Of the files written; LF suits grep -x, comm and other Linux tools."));

  Described = new QPushButton(QStringLiteral("Described behaviour"), this);
  Described->setObjectName(QStringLiteral("Described"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->addButton(Described, QDialogButtonBox::ResetRole);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(Case, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (Case->isEnabled()) chosen_case_ = index;
  });
  connect(Stems, &QComboBox::currentIndexChanged, this, &TOptionsDialog::ShowCaseOfStems);
  connect(Described, &QPushButton::clicked, this, [this] { Show(TGroupingSettings()); });
  connect(StopWordsBrowse, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this, QStringLiteral("Stop words"));
    dialog.setObjectName(QStringLiteral("StopWordsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      StopWords->setText(dialog.selectedFiles().first());
    }
  });
  Show(settings);
}

void TOptionsDialog::Show(const TGroupingSettings& s) {
  Tokens->setCurrentIndex(
      static_cast<int>(std::find(std::begin(kTokenRules), std::end(kTokenRules), s.options.tokens) - kTokenRules));
  chosen_case_ = s.options.letter_case == TCaseRule::kUnicode ? 1 : 0;
  Case->setEnabled(true);
  Case->setCurrentIndex(chosen_case_);
  StopWords->setText(s.stop_words_file);
  MinLength->setValue(s.options.min_length);
  const int stems = Stems->findText(QString::fromStdString(s.options.stems));
  Stems->setCurrentIndex(s.options.stems.empty() || stems < 0 ? 0 : stems);
  Ngram->setValue(s.options.ngram);
  VolumeField->setValue(s.options.volume_field == 0 ? VolumeField->minimum() : s.options.volume_field);
  LineEnds->setCurrentIndex(static_cast<int>(s.line_ends));
  ShowCaseOfStems();
}

void TOptionsDialog::ShowCaseOfStems() {
  const bool stems = Stems->currentIndex() != 0;
  Case->setEnabled(!stems);
  Case->setCurrentIndex(stems ? 1 : chosen_case_);
}

TGroupingSettings TOptionsDialog::Settings() const {
  TGroupingSettings s;
  s.options.tokens = kTokenRules[Tokens->currentIndex()];
  s.options.letter_case = chosen_case_ == 1 ? TCaseRule::kUnicode : TCaseRule::kAscii;
  s.stop_words_file = StopWords->text();
  s.options.min_length = MinLength->value();
  s.options.stems = Stems->currentIndex() == 0 ? std::string() : Stems->currentText().toStdString();
  s.options.ngram = Ngram->value();
  s.options.volume_field = VolumeField->value() == VolumeField->minimum() ? 0 : VolumeField->value();
  s.line_ends = static_cast<tv::LineEnds>(LineEnds->currentIndex());
  return s;
}

}  // namespace tv
