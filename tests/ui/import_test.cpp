// Importing keyword tables in the windows: the import dialog on a UTF-16
// export with title lines, its found settings and preview, the choices that
// change the groups, a choice the file refuses, Start on a file that must be
// imported, and the hint after a Start on a plain export.
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>

#include "ui/ImportDialog.h"
#include "uitest.h"

namespace tv::test {

// What the import dialog showed when it opened.
struct Shown {
  QString encoding, delimiter, phrase, volume, counts, problem;
  int header_row = -1;
  QStringList first_column;   // the preview's first cells, record by record
  QString phrase_heading;     // the heading of the marked column
  bool ok_enabled = false;
};

// A keyword tool's export: two title lines, a header, four keywords, a
// totals row.
const QString kExport = QStringLiteral(
    "Keyword research report\n"
    "Exported 2024-05-01\n"
    "Keyword\tCategory\tVolume\n"
    "red running shoes\tshoes red\t1,200\n"
    "blue running shoes\tshoes blue\t800\n"
    "red rain coat\tcoats red\t300\n"
    "green tea\tdrinks green\t50\n"
    "Total: 4\t\t2,350\n");

QByteArray Utf16Le(const QString& text, bool bom) {
  QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
  bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  return bytes;
}

class ImportTest : public QObject, private WindowFixture {
  Q_OBJECT

 private:
  QString WriteExport(const QString& name, bool bom) {
    const QString path = dir_->filePath(name);
    WriteFile(path, Utf16Le(kExport, bom));
    return path;
  }

  // Answers the import dialog: records what it shows into *shown, runs
  // act(dialog) as the user, then presses `button`.
  static std::function<QString(QWidget*)> Answer(Shown* shown, std::function<void(TImportDialog*)> act,
                                                 QDialogButtonBox::StandardButton button) {
    return [=](QWidget* modal) -> QString {
      auto* d = qobject_cast<TImportDialog*>(modal);
      if (d == nullptr) return "not the import dialog: " + modal->windowTitle();
      const auto record = [d](Shown* s) {
        s->encoding = d->Encoding->currentText();
        s->delimiter = d->Delimiter->currentText();
        s->header_row = d->HeaderRow->value();
        s->phrase = d->Phrase->currentText();
        s->volume = d->Volume->currentText();
        s->counts = d->Counts->text();
        s->problem = d->Problem->isVisible() ? d->Problem->text() : QString();
        s->first_column = Rows(d->Table);
        const QAbstractItemModel* m = d->Table->model();
        for (int c = 0; c < m->columnCount(); ++c) {
          const QString heading = m->headerData(c, Qt::Horizontal).toString();
          if (heading.contains(QStringLiteral("phrase"))) s->phrase_heading = heading;
        }
        s->ok_enabled = d->Buttons->button(QDialogButtonBox::Ok)->isEnabled();
      };
      if (shown != nullptr) record(shown);
      if (act) act(d);
      if (shown != nullptr && act) record(shown + 1);  // and what it shows after the user's changes
      QTest::mouseClick(d->Buttons->button(button), Qt::LeftButton);
      return {};
    };
  }

  void ChooseFromFileMenu(QAction* action) {
    QMenuBar* bar = w_->Form1.MenuBar;
    QAction* file = bar->actions().first();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
    QMenu* menu = file->menu();
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }

  void Start(const QString& path) {
    w_->Form1.EditPh->setText(path);
    QTest::mouseClick(w_->Form1.Button3, Qt::LeftButton);
  }

 private slots:
  void initTestCase() { SetUpApplicationWithTestSettings(); }
  void init() {
    SetUpFresh();
    w_->Form1.EditNo->setText(QStringLiteral("2"));
  }
  void cleanup() { TearDown(); }

  // The dialog opens on what it found, previews the records with the header
  // row and phrase column marked, and OK groups by the columns chosen, with
  // the volume column's numbers in the groups' tooltips.
  void importGroupsByTheChosenColumns_data() {
    QTest::addColumn<QList<int>>("phrase_keys");  // pressed on the phrase column list
    QTest::addColumn<QList<int>>("volume_keys");
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("tooltip");   // of the first group
    QTest::addColumn<QStringList>("elements");  // the first group's
    QTest::newRow("as found") << QList<int>() << QList<int>() << false
                              << QStringList({"red", "running", "shoes"})
                              << "2 occurrences in 2 lines"
                              << QStringList({"red rain coat", "red running shoes"});
    QTest::newRow("category, volume") << QList<int>({Qt::Key_Down}) << QList<int>({Qt::Key_End}) << false
                                      << QStringList({"red", "shoes"})
                                      << "2 occurrences in 2 lines, volume 1500"
                                      << QStringList({"coats red", "shoes red"});
    QTest::newRow("csv read mode") << QList<int>({Qt::Key_Down}) << QList<int>({Qt::Key_End}) << true
                                   << QStringList({"red", "shoes"})
                                   << "2 occurrences in 2 lines, volume 1500"
                                   << QStringList({"red rain coat,coats red,300",
                                                   "red running shoes,shoes red,\"1,200\""});
  }
  void importGroupsByTheChosenColumns() {
    QFETCH(QList<int>, phrase_keys);
    QFETCH(QList<int>, volume_keys);
    QFETCH(bool, csv);
    QFETCH(QStringList, groups);
    QFETCH(QString, tooltip);
    QFETCH(QStringList, elements);
    if (csv) QTest::mouseClick(w_->Form1.RadioButtonCsv, Qt::LeftButton, {}, QPoint(5, 8));
    const QString path = WriteExport(QStringLiteral("report.tsv"), false);

    Shown shown[2];
    answers_->Then(Choose(path));
    answers_->ThenOther(Answer(shown, [&](TImportDialog* d) {
      for (int key : phrase_keys) QTest::keyClick(d->Phrase, static_cast<Qt::Key>(key));
      for (int key : volume_keys) QTest::keyClick(d->Volume, static_cast<Qt::Key>(key));
    }, QDialogButtonBox::Ok));
    ChooseFromFileMenu(w_->Form1.ActionImport);
    QCOMPARE(answers_->TakeLog(), QStringList());

    QCOMPARE(shown[0].encoding, QStringLiteral("UTF-16LE"));
    QCOMPARE(shown[0].delimiter, QStringLiteral("Tab"));
    QCOMPARE(shown[0].header_row, 3);
    QCOMPARE(shown[0].phrase, QStringLiteral("Keyword"));
    QCOMPARE(shown[0].volume, QStringLiteral("(none)"));
    QCOMPARE(shown[0].first_column,
             QStringList({"Keyword research report", "Exported 2024-05-01", "Keyword", "red running shoes",
                          "blue running shoes", "red rain coat", "green tea", "Total: 4"}));
    QCOMPARE(shown[0].phrase_heading, QStringLiteral("1 (phrase)"));
    QCOMPARE(shown[0].counts, QStringLiteral("All 8 records: 4 kept; skipped: 2 above the header, "
                                             "0 with no phrase, 1 total, 0 footer lines"));
    QCOMPARE(shown[0].problem, QString());
    if (!phrase_keys.isEmpty()) {
      QCOMPARE(shown[1].phrase, QStringLiteral("Category"));
      QCOMPARE(shown[1].phrase_heading, QStringLiteral("2 (phrase)"));
      QCOMPARE(shown[1].header_row, 3);
    }

    QCOMPARE(w_->Form1.EditPh->text(), path);
    QCOMPARE(Rows(w_->Form2.ListBox1), groups);
    QCOMPARE(w_->Form2.ListBox1->model()->index(0, 0).data(Qt::ToolTipRole).toString(), tooltip);
    ClickRow(w_->Form2.ListBox1, 0);
    QCOMPARE(Rows(w_->Form2.ListBox2), elements);

    // Start again reads the file as it was imported, without asking.
    w_->Form1.EditNo->setText(QStringLiteral("3"));
    QTest::mouseClick(w_->Form1.Button3, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList());
    QCOMPARE(w_->store.Imported()->header_row, 3);
  }

  // A choice the file refuses shows its error in the dialog, keeps the last
  // preview and disables OK; Cancel then changes nothing.
  void refusedChoiceShowsItsError_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");  // what the error text holds
    QTest::newRow("unknown encoding") << "Encoding" << "no-such-encoding" << "no-such-encoding";
    QTest::newRow("header row past the end") << "HeaderRow" << "40" << "40";
  }
  void refusedChoiceShowsItsError() {
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    const QString plain = dir_->filePath(QStringLiteral("plain.txt"));
    WriteFile(plain, "red shoes\nred hat\n");
    Start(plain);
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList({"red"}));

    const QString path = WriteExport(QStringLiteral("report.tsv"), true);
    Shown shown[2];
    answers_->Then(Choose(path));
    answers_->ThenOther(Answer(shown, [&](TImportDialog* d) {
      auto* field = d->findChild<QWidget*>(control);
      QLineEdit* edit = field->findChild<QLineEdit*>();
      edit->setFocus();
      edit->selectAll();
      QTest::keyClicks(edit, typed);
      QTest::keyClick(edit, Qt::Key_Return);
    }, QDialogButtonBox::Cancel));
    ChooseFromFileMenu(w_->Form1.ActionImport);
    QCOMPARE(answers_->TakeLog(), QStringList());

    QVERIFY2(shown[1].problem.contains(error), qPrintable(shown[1].problem));
    QCOMPARE(shown[1].first_column, shown[0].first_column);
    QVERIFY(shown[0].ok_enabled);
    QVERIFY(!shown[1].ok_enabled);
    QCOMPARE(w_->Form1.EditPh->text(), plain);
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList({"red"}));
    QCOMPARE(w_->store.Imported(), nullptr);
  }

  // Start on a UTF-16 file opens the import dialog with what it found,
  // instead of reading the file as text; Cancel leaves the groups as they
  // were, OK imports.
  void startOnUtf16OpensTheDialog() {
    const QString path = WriteExport(QStringLiteral("report.csv"), true);
    Shown shown[1];
    answers_->ThenOther(Answer(shown, {}, QDialogButtonBox::Cancel));
    Start(path);
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(shown[0].encoding, QStringLiteral("UTF-16LE"));
    QCOMPARE(shown[0].header_row, 3);
    QCOMPARE(w_->store.GroupCount(), 0);
    QVERIFY(!w_->Form1.ActionChart->isEnabled());

    answers_->ThenOther(Answer(nullptr, {}, QDialogButtonBox::Ok));
    QTest::mouseClick(w_->Form1.Button3, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList({"red", "running", "shoes"}));
    QVERIFY(w_->Form1.ActionChart->isEnabled());
  }

  // A workbook: the dialog offers its sheets and reads the one chosen;
  // encoding and delimiter are the workbook's own.
  void workbookSheetIsChosen() {
    const QString path = dir_->filePath(QStringLiteral("sheets.xlsx"));
    QVERIFY(QFile::copy(QStringLiteral(TARVOLIN_WORKBOOK), path));
    Shown shown[2];
    QStringList sheets;
    bool encoding_enabled = true;
    answers_->ThenOther(Answer(shown, [&](TImportDialog* d) {
      for (int i = 0; i < d->Sheet->count(); ++i) sheets << d->Sheet->itemText(i);
      encoding_enabled = d->Encoding->isEnabled() || d->Delimiter->isEnabled() || !d->Sheet->isVisible();
      QTest::keyClick(d->Sheet, Qt::Key_Down);
    }, QDialogButtonBox::Ok));
    Start(path);
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets.at(1), QStringLiteral("Ключи"));
    QVERIFY(!encoding_enabled);
    QCOMPARE(shown[0].first_column, QStringList({"first"}));
    QCOMPARE(shown[1].first_column.value(0), QStringLiteral("Keyword"));
    QCOMPARE(shown[1].header_row, 1);
    QCOMPARE(shown[1].phrase, QStringLiteral("Keyword"));
    QCOMPARE(w_->store.Imported()->encoding, std::string("xlsx"));
    QCOMPARE(w_->store.LoadedCount(), 2);
  }

  // A plain file whose first line names a phrase column is read as before,
  // and the status bar points to the import; the next Start of another
  // file takes the hint away.
  void exportHint_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<bool>("hint");
    QTest::newRow("csv, Keyword") << QByteArray("Keyword,Volume\nred shoes,10\nred hat,5\n")
                                  << QStringList({"red"}) << true;
    QTest::newRow("semicolons, quoted") << QByteArray("\"Search volume\";\"Search terms\"\n10;red shoes\n")
                                        << QStringList() << true;
    QTest::newRow("a phrase list") << QByteArray("keyword tool\nkeyword list\n")
                                   << QStringList({"keyword"}) << false;
  }
  void exportHint() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, groups);
    QFETCH(bool, hint);
    const QString path = dir_->filePath(QStringLiteral("export.csv"));
    WriteFile(path, bytes);
    Start(path);
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(Rows(w_->Form2.ListBox1), groups);
    QCOMPARE(w_->store.Imported(), nullptr);
    QCOMPARE(w_->Form1.StatusBar->currentMessage(),
             hint ? QStringLiteral("Looks like an exported keyword table: "
                                   "File > Import keyword table... reads its columns.")
                  : QString());
    const QString other = dir_->filePath(QStringLiteral("other.txt"));
    WriteFile(other, "a b\n");
    Start(other);
    QCOMPARE(w_->Form1.StatusBar->currentMessage(), QString());
  }
};

}  // namespace tv::test

QTEST_MAIN(tv::test::ImportTest)
#include "import_test.moc"
