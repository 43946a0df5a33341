/*
 * Turns a set of grouping settings into controls and the controls back into settings. The
 * constructor builds the controls and fills them from the settings given; nothing is handed back
 * until the caller asks for the settings, so a cancelled dialog has changed nothing outside
 * itself. The ratios and the primary rule refer to entries of the metrics list, and choosing one
 * checks the metrics it needs. The user's case rule is kept apart from its box, because word stems
 * impose their own. Lists are refilled with signals blocked, so that loading settings does not
 * pass for a user's choice.
 */
#include "ui/OptionsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "engine/tokens.h"
#include "ui/bytes.h"

namespace tv {
namespace {

// The token rules in the order of the Words box's items.
constexpr TTokenRule kTokenRules[] = {TTokenRule::kSpaces, TTokenRule::kWords, TTokenRule::kDictionary};

// A control with its explanation below it, in the form.
void AddRow(QFormLayout* form, const QString& label, QWidget* control, const QString& explanation) {
  // The note has no parent yet. It gets one, as the form's other parts do, when the constructor
  // adds the form to the dialog's own layout.
  auto* column = new QVBoxLayout;
  column->setSpacing(1);
  column->addWidget(control);
  auto* note = new QLabel(explanation);
  note->setStyleSheet(QStringLiteral("color: #555"));
  column->addWidget(note);
  form->addRow(label, column);
}

// The text fields a text list's metric may be: fields 2 and up (1 is the phrase).
constexpr int kMetricFields = 9;

// The rules of the primary groups other than a metric's: the rule's text, its caption.
constexpr const char* kPrimaryRules[][2] = {
    {"largest", "Largest group"}, {"rarest", "Rarest group"}, {"peel", "Peel (most lines left)"}};

// Lets a header cell "Clicks" match the preset word "clicks".
bool SameWord(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

}  // namespace

// Each entry is a ratio's name, the column divided and the column it is divided by. ListColumns()
// looks for the two words among the header cells.
const TOptionsDialog::RatioPreset TOptionsDialog::kRatioPresets[4] = {
    {"CTR", "clicks", "impressions"},
    {"CPC", "cost", "clicks"},
    {"Conversion rate", "conversions", "clicks"},
    {"Cost per conversion", "cost", "conversions"},
};

// An empty header means the columns have no names, and the metrics are then offered by field
// number. Show() comes last, as it fills all the controls and relies on the connections made
// before it.
TOptionsDialog::TOptionsDialog(QWidget* parent, const TGroupingSettings& settings, std::vector<std::string> header)
    : QDialog(parent), header_(std::move(header)) {
  setObjectName(QStringLiteral("OptionsDialog"));
  setWindowTitle(QStringLiteral("Grouping options"));
  auto* form = new QFormLayout;

  Tokens = new QComboBox(this);
  // The items must stay in the order of kTokenRules, since Show() and Settings() convert between
  // the two by index.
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
  // The languages follow "None", so index 0 means no stemming. The language is saved by its text,
  // not its index, and survives a change in the list's order.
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
  // The index is cast to and from the LineEnds value, so the items must follow the order of its
  // enumerators.
  LineEnds->addItems({QStringLiteral("CR LF"), QStringLiteral("LF"), QStringLiteral("As the file read")});
  AddRow(form, QStringLiteral("Line ends:"), LineEnds,
         QStringLiteral("Of the files written; LF suits grep -x, comm and other Linux tools."));

  Metrics = new QListWidget(this);
  Metrics->setObjectName(QStringLiteral("Metrics"));
  Metrics->setFixedHeight(84);
  AddRow(form, QStringLiteral("Metrics:"), Metrics,
         header_.empty() ? QStringLiteral("Csv files: fields summed per group in the group table.")
                         : QStringLiteral("Columns of the imported file summed per group in the group table."));
  Ratios = new QListWidget(this);
  Ratios->setObjectName(QStringLiteral("Ratios"));
  Ratios->setFixedHeight(68);
  AddRatio = new QPushButton(QStringLiteral("Add"), this);
  AddRatio->setObjectName(QStringLiteral("AddRatio"));
  auto* ratio_row = new QWidget(this);
  auto* ratio_layout = new QHBoxLayout(ratio_row);
  ratio_layout->setContentsMargins(0, 0, 0, 0);
  ratio_layout->addWidget(Ratios, 1);
  ratio_layout->addWidget(AddRatio, 0, Qt::AlignTop);
  AddRow(form, QStringLiteral("Ratios:"), ratio_row,
         QStringLiteral("NAME=A/B: one metric's group sum over another's (double-click to edit)."));
  Primary = new QComboBox(this);
  Primary->setObjectName(QStringLiteral("Primary"));
  AddRow(form, QStringLiteral("Primary group:"), Primary,
         QStringLiteral("The one group each phrase belongs to; ties go to the first group."));
  // A checked ratio or metric rule needs its metrics: they are checked with it.
  connect(Ratios, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    RatioRequest ratio;
    std::string error;
    // The signal also comes when an item is unchecked or its text edited. Only a checked ratio
    // that can be parsed goes on; unchecking one leaves its metrics checked.
    if (item->checkState() != Qt::Checked || !ParseRatioRequest(TextBytes(item->text()), &ratio, &error)) return;
    for (int i = 0; i < Metrics->count(); ++i) {
      // Compared by the name used inside ratios, not by the caption: "cpc=field3/field4" checks
      // the items "Field 3" and "Field 4".
      const QString name = MetricName(Metrics->item(i)->data(Qt::UserRole).toString());
      if (name == ShowBytes(ratio.a) || name == ShowBytes(ratio.b)) Metrics->item(i)->setCheckState(Qt::Checked);
    }
  });
  // A new ratio of the first two columns, to be edited.
  connect(AddRatio, &QPushButton::clicked, this, [this] {
    const auto name = [this](int i) {
      // A list with fewer than two metrics still yields a complete text to edit, such as
      // "ratio=Keyword/B" for the single column Keyword.
      return i < Metrics->count() ? MetricName(Metrics->item(i)->data(Qt::UserRole).toString()) : QStringLiteral("B");
    };
    QListWidgetItem* item;
    {
      const QSignalBlocker block(Ratios);  // its metrics are checked once it is edited
      // With numbered fields the new entry reads "ratio=field2/field3". It starts checked, so
      // Settings() includes it.
      item = AppendRatio(QStringLiteral("ratio=%1/%2").arg(name(0), name(1)), true);
    }
    Ratios->setCurrentItem(item);
    Ratios->editItem(item);
  });
  connect(Primary, &QComboBox::currentIndexChanged, this, [this](int index) {
    const QString rule = Primary->itemData(index).toString();
    for (int i = 0; i < Metrics->count(); ++i) {
      // The rule "field3" checks the item "Field 3". Moving on to another rule later does not
      // uncheck it.
      if (MetricName(Metrics->item(i)->data(Qt::UserRole).toString()) == rule) {
        Metrics->item(i)->setCheckState(Qt::Checked);
      }
    }
  });

  Described = new QPushButton(QStringLiteral("Described behaviour"), this);
  Described->setObjectName(QStringLiteral("Described"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // A button with the reset role triggers neither accepted nor rejected, so the dialog stays open
  // after the click.
  buttons->addButton(Described, QDialogButtonBox::ResetRole);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(Case, &QComboBox::currentIndexChanged, this, [this](int index) {
    // ShowCaseOfStems() disables the box before it forces Unicode on it, so the forced value is
    // not recorded here as the user's choice.
    if (Case->isEnabled()) chosen_case_ = index;
  });
  connect(Stems, &QComboBox::currentIndexChanged, this, &TOptionsDialog::ShowCaseOfStems);
  // Loads the default settings into the controls. The header is kept, so the file's columns are
  // still listed, now without the earlier checks.
  connect(Described, &QPushButton::clicked, this, [this] { Show(TGroupingSettings()); });
  connect(StopWordsBrowse, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this, QStringLiteral("Stop words"));
    dialog.setObjectName(QStringLiteral("StopWordsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      // Reached only when a file was picked; cancelling leaves the path already in the field.
      StopWords->setText(dialog.selectedFiles().first());
    }
  });
  Show(settings);
}

void TOptionsDialog::Show(const TGroupingSettings& s) {
  Tokens->setCurrentIndex(
      static_cast<int>(std::find(std::begin(kTokenRules), std::end(kTokenRules), s.options.tokens) - kTokenRules));
  // Set before the box, which is enabled for the moment, so that the box's signal stores the same
  // value again.
  chosen_case_ = s.options.letter_case == TCaseRule::kUnicode ? 1 : 0;
  Case->setEnabled(true);
  Case->setCurrentIndex(chosen_case_);
  StopWords->setText(s.stop_words_file);
  MinLength->setValue(s.options.min_length);
  const int stems = Stems->findText(QString::fromStdString(s.options.stems));
  // An unknown language, for instance from settings saved with other stemmers, falls back to
  // "None".
  Stems->setCurrentIndex(s.options.stems.empty() || stems < 0 ? 0 : stems);
  Ngram->setValue(s.options.ngram);
  // The settings write no volume field as 0, which is outside the box's range, so it is shown as
  // the minimum, where the box displays "None".
  VolumeField->setValue(s.options.volume_field == 0 ? VolumeField->minimum() : s.options.volume_field);
  LineEnds->setCurrentIndex(static_cast<int>(s.line_ends));
  ListColumns(s);
  // Called directly because the Stems signal comes only when its index changes. If the same
  // language was selected before, the Case box would otherwise stay enabled by the lines above.
  ShowCaseOfStems();
}

void TOptionsDialog::ShowCaseOfStems() {
  const bool stems = Stems->currentIndex() != 0;
  // The box must be disabled before its index changes, or chosen_case_ would be overwritten. With
  // "a to z only" chosen, picking a language shows Unicode greyed, and going back to "None"
  // restores "a to z only".
  Case->setEnabled(!stems);
  Case->setCurrentIndex(stems ? 1 : chosen_case_);
}

// The item joins the list, which then owns it, before its check is set, so itemChanged fires for
// it. Both callers block the signals of Ratios; one that did not would also check the ratio's
// metrics.
QListWidgetItem* TOptionsDialog::AppendRatio(const QString& text, bool checked) {
  auto* item = new QListWidgetItem(text, Ratios);
  item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

// Gives the name a metric has in ratios and primary rules: field "3" becomes "field3", while a
// column "Clicks" keeps its text.
QString TOptionsDialog::MetricName(const QString& column) {
  bool number = false;
  column.toInt(&number);
  return number ? QStringLiteral("field") + column : column;
}

void TOptionsDialog::ListColumns(const TGroupingSettings& s) {
  // Adding the first item to Primary selects it, and the final selection changes it again.
  // Blocked, neither can check a metric, so the checks come from the settings alone.
  const QSignalBlocker block_ratios(Ratios), block_primary(Primary);
  Metrics->clear();
  Ratios->clear();
  Primary->clear();
  const auto add_metric = [&](const QString& caption, const QString& column) {
    auto* item = new QListWidgetItem(caption, Metrics);
    // The caption may differ from the column, as "Field 3" does from "3", so the rest of the class
    // reads this value instead.
    item->setData(Qt::UserRole, column);
    item->setCheckState(s.metrics.contains(column) ? Qt::Checked : Qt::Unchecked);
  };
  QStringList columns;
  if (header_.empty()) {
    // Offers fields 2 to 10.
    for (int f = 2; f < 2 + kMetricFields; ++f) add_metric(QStringLiteral("Field %1").arg(f), QString::number(f));
  } else {
    for (const std::string& cell : header_) {
      // An empty header cell gives no name to refer to its column by, so it is not offered.
      if (!cell.empty()) add_metric(ShowBytes(cell), ShowBytes(cell));
    }
  }
  // Metrics saved for another file stay, checked.
  for (const QString& m : s.metrics) {
    bool listed = false;
    // If the saved metric "Cost" is not in this header, it is added below the file's own columns
    // and keeps its check, so accepting the dialog does not drop it.
    for (int i = 0; i < Metrics->count() && !listed; ++i) listed = Metrics->item(i)->data(Qt::UserRole) == m;
    if (!listed) add_metric(m, m);
  }
  for (const QString& r : s.ratios) AppendRatio(r, true);
  // A preset is offered when the file's header has both of its columns.
  const auto header_column = [&](const char* word) {
    for (const std::string& cell : header_) {
      // Returns the cell as the file spells it, because metric names are compared exactly once a
      // ratio is checked. With two matching cells the first one counts.
      if (SameWord(ShowBytes(cell), word)) return ShowBytes(cell);
    }
    return QString();
  };
  for (const RatioPreset& p : kRatioPresets) {
    const QString a = header_column(p.a), b = header_column(p.b);
    if (a.isEmpty() || b.isEmpty()) continue;
    const QString text = QStringLiteral("%1=%2/%3").arg(QLatin1String(p.name), a, b);
    bool saved = false;
    // Only the name before "=" is compared. A saved "CTR=a/b" therefore keeps the preset CTR from
    // being offered, even though its columns differ.
    for (const QString& r : s.ratios) saved = saved || r.section(u'=', 0, 0) == QLatin1String(p.name);
    if (!saved) AppendRatio(text, false);
  }
  Primary->addItem(QStringLiteral("None"), QString());
  for (const auto& rule : kPrimaryRules) Primary->addItem(QLatin1String(rule[1]), QLatin1String(rule[0]));
  // Runs after the metrics list is complete, so metrics kept from another file get a rule as well.
  // An unchecked metric is offered too, and gets its check when its rule is picked.
  for (int i = 0; i < Metrics->count(); ++i) {
    const QString name = MetricName(Metrics->item(i)->data(Qt::UserRole).toString());
    Primary->addItem(QStringLiteral("Highest %1").arg(name), name);
  }
  const int primary = Primary->findData(s.primary);
  // A saved rule that matches nothing listed is appended and selected, so Settings() returns it
  // unchanged.
  if (primary < 0) Primary->addItem(QStringLiteral("Highest %1").arg(s.primary), s.primary);
  Primary->setCurrentIndex(primary < 0 ? Primary->count() - 1 : primary);
}

// Starts from default settings, so a field with no control here comes back with its default and
// not with the value given to the constructor.
TGroupingSettings TOptionsDialog::Settings() const {
  TGroupingSettings s;
  s.options.tokens = kTokenRules[Tokens->currentIndex()];
  // Taken from the user's own choice and not from the box, which shows Unicode while stems are on.
  // The choice thus outlasts a later return to "None".
  s.options.letter_case = chosen_case_ == 1 ? TCaseRule::kUnicode : TCaseRule::kAscii;
  s.stop_words_file = StopWords->text();
  s.options.min_length = MinLength->value();
  s.options.stems = Stems->currentIndex() == 0 ? std::string() : Stems->currentText().toStdString();
  s.options.ngram = Ngram->value();
  // The reverse of Show(): the minimum, displayed as "None", goes back to 0.
  s.options.volume_field = VolumeField->value() == VolumeField->minimum() ? 0 : VolumeField->value();
  for (int i = 0; i < Metrics->count(); ++i) {
    // Stores the column, such as "3", and not the caption "Field 3"; ListColumns() looks for the
    // same text when it checks the saved metrics.
    if (Metrics->item(i)->checkState() == Qt::Checked) s.metrics << Metrics->item(i)->data(Qt::UserRole).toString();
  }
  for (int i = 0; i < Ratios->count(); ++i) {
    // The text is stored as the user left it. Unchecked ratios are dropped, though a preset is
    // offered again the next time its columns are present.
    if (Ratios->item(i)->checkState() == Qt::Checked) s.ratios << Ratios->item(i)->text();
  }
  s.primary = Primary->currentData().toString();
  // The type needs its namespace here, because inside the class LineEnds names the combo box.
  s.line_ends = static_cast<tv::LineEnds>(LineEnds->currentIndex());
  return s;
}

}  // namespace tv
