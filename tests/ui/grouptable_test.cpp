// The group table: sorting by each kind of column, the filter (a good one,
// a bad one), the totals, copying rows, the selection shared with the
// groups window, the metric columns of the options dialog, the primary
// group in the element tooltips, and every export of the shown rows against
// tarvolin-cli's output for the same options, filter and sort.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>

#include <unistd.h>

#include <cstdlib>

#include "ui/GroupTable.h"
#include "ui/ImportDialog.h"
#include "ui/OptionsDialog.h"
#include "uitest.h"

namespace tv::test {

// A keyword tool's export: five groups at count 2 (blue, hat, red, shoes,
// sock); sock's impressions sum to 0, so its CTR is empty.
constexpr char kExport[] =
    "Keyword,Clicks,Impressions,Cost\n"
    "red shoes,10,100,5\n"
    "blue shoes,4,80,2\n"
    "red hat,6,0,3\n"
    "blue hat,0,50,0\n"
    "green hat,1,10,1\n"
    "red coat,3,30,\n"
    "cheap sock,2,0,1\n"
    "warm sock,1,0,0\n";

// The flags of the command line for the options the tests set.
constexpr char kColumnFlags[] =
    "--import --metric Clicks --metric Impressions --metric Cost --ratio CTR=Clicks/Impressions "
    "--ratio CPC=Cost/Clicks --primary largest";

// Most tests follow one path: ImportWithColumns loads kExport and sets the columns, the table is
// sorted or filtered, and exports are compared with what RunCli writes. ImportWithColumns and
// kColumnFlags describe the same options, so a change to one needs the same change in the other.
class GroupTableTest : public QObject, private WindowFixture {
  Q_OBJECT

 private:
  TGroupTable& Table() { return w_->Table; }

  QStringList ShownNames() {
    QStringList names;
    for (int r = 0; r < Table().Model()->rowCount(); ++r) names << Table().Model()->Text(r, 0);
    return names;
  }

  // Imports the export (the import dialog's own reading), sets the metric
  // columns in the options dialog as a user would, and opens the table.
  void ImportWithColumns() {
    const QString path = dir_->filePath(QStringLiteral("export.csv"));
    WriteFile(path, kExport);
    // The import groups at once, so the count is set before it. It has to equal the --min 2 in
    // RunCli.
    w_->Form1.EditNo->setText(QStringLiteral("2"));
    answers_->Then(Choose(path));
    // Answers are used in the order they are queued: the file chooser, then the import dialog. The
    // lambda returns an empty text on success and a reason otherwise; QVERIFY does not fit here,
    // because it expands to a plain return without a value.
    answers_->ThenOther([](QWidget* modal) -> QString {
      auto* d = qobject_cast<TImportDialog*>(modal);
      if (d == nullptr) return "not the import dialog: " + modal->windowTitle();
      QTest::mouseClick(d->Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
      return {};
    });
    w_->Form1.ActionImport->trigger();
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList({"blue", "hat", "red", "shoes", "sock"}));
    answers_->ThenOther([](QWidget* modal) -> QString {
      auto* d = qobject_cast<TOptionsDialog*>(modal);
      if (d == nullptr) return "not the options dialog: " + modal->windowTitle();
      QStringList ratios;
      for (int i = 0; i < d->Ratios->count(); ++i) ratios << d->Ratios->item(i)->text();
      // The ratios are checked by position below, so the presets must be exactly these two, in
      // this order.
      if (ratios != QStringList({"CTR=Clicks/Impressions", "CPC=Cost/Clicks"})) return "presets: " + ratios.join(u' ');
      // Checking a ratio checks its metrics; Cost is checked by hand.
      d->Ratios->item(0)->setCheckState(Qt::Checked);
      // This brings in Cost. The lambda touches no box in Metrics, yet three metrics are expected
      // below: Clicks and Impressions come with CTR, Cost with CPC.
      d->Ratios->item(1)->setCheckState(Qt::Checked);
      d->Primary->setCurrentIndex(d->Primary->findText(QStringLiteral("Largest group")));
      QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
      return {};
    });
    w_->Form1.ActionOptions->trigger();
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(w_->Form1.Grouping().metrics, QStringList({"Clicks", "Impressions", "Cost"}));
    // Ctrl+T is a shortcut, and Qt acts on a window's shortcuts only while that window is active.
    QApplication::setActiveWindow(&w_->Form1);
    QTest::keyClick(&w_->Form1, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(Table().isVisible());
  }

  // The middle of the section is clicked because a press near its edge can start a resize instead
  // of a sort. A header gets its mouse events through the viewport, so the point is in viewport
  // coordinates.
  void ClickHeader(int column) {
    QHeaderView* header = Table().Table->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }

  // Captions match exactly, case included. Columns come and go with the options, so tests look
  // them up instead of using fixed numbers. The result is -1 when there is no such column.
  int Column(const QString& caption) {
    for (int c = 0; c < Table().Model()->columnCount(); ++c) {
      if (Table().Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == caption) return c;
    }
    return -1;
  }

  // The field passes through partial texts on the way, such as "clicks >", which cannot be read as
  // a filter; the checks that follow concern the finished text. An empty `text` just clears the
  // field.
  void TypeFilter(const QString& text) {
    Table().Filter->clear();
    QTest::keyClicks(Table().Filter, text);
  }

  // Runs tarvolin-cli on the export with the tests' columns and `flags`.
  void RunCli(const QString& flags) {
    // Paths stand in single quotes for the shell; `flags` goes in as it is and brings its own
    // quotes. This form of arg() replaces all markers in one pass, so a percent sign in an
    // inserted text is not taken for a marker.
    const QString command = QStringLiteral("'%1' group '%2' --min 2 %3 %4")
                                .arg(TARVOLIN_CLI, dir_->filePath(QStringLiteral("export.csv")),
                                     QLatin1String(kColumnFlags), flags);
    QCOMPARE(std::system(qPrintable(command)), 0);
  }

 private slots:
  void initTestCase() { SetUpApplicationWithTestSettings(); }
  void init() { SetUpFresh(); }
  void cleanup() { TearDown(); }

  void sortsByEachKindOfColumn_data() {
    QTest::addColumn<QString>("caption");
    // The number of presses on the header, not the Clicks metric.
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("order");
    // The rows start in group order, so the first click on this column turns them round, while on
    // a number column it puts the largest first.
    QTest::newRow("group: reversed") << "group" << 1 << QStringList({"sock", "shoes", "red", "hat", "blue"});
    QTest::newRow("a count: largest first, ties in group order")
        << "phrases" << 1 << QStringList({"hat", "red", "blue", "shoes", "sock"});
    // A phrase counts for the largest of its groups, the first on a tie. Hat gets its three
    // phrases, red is left with red shoes and red coat, sock has both of its own, and blue wins
    // blue shoes from shoes, which ends with 0.
    QTest::newRow("primary phrases") << "Primary phrases" << 1 << QStringList({"hat", "red", "sock", "blue", "shoes"});
    // The sums are sock 3, blue 4, hat 7, shoes 14 and red 19.
    QTest::newRow("a metric, twice: smallest first")
        << "Clicks" << 2 << QStringList({"sock", "blue", "hat", "shoes", "red"});
    // Red has 19/130, hat 7/60, shoes 14/180 and blue 4/130; sock would divide by 0 and has no
    // value.
    QTest::newRow("a ratio: the empty one last") << "CTR" << 1 << QStringList({"red", "hat", "shoes", "blue", "sock"});
    QTest::newRow("a ratio, twice: the empty one still last")
        << "CTR" << 2 << QStringList({"blue", "shoes", "hat", "red", "sock"});
  }
  void sortsByEachKindOfColumn() {
    QFETCH(QString, caption);
    QFETCH(int, clicks);
    QFETCH(QStringList, order);
    ImportWithColumns();
    const int column = Column(caption);
    QVERIFY(column >= 0);
    for (int i = 0; i < clicks; ++i) ClickHeader(column);
    QCOMPARE(ShownNames(), order);
  }

  void filtersAndTotals() {
    ImportWithColumns();
    // RowOf takes a group's number, counted from 1 in name order, and gives its present row. Group
    // 5 is sock, which has no impressions.
    QCOMPARE(Table().Model()->Text(Table().Model()->RowOf(5), Column("CTR")), QString());
    // Group 3 is red: clicks 10 + 6 + 3 = 19, impressions 100 + 0 + 30 = 130, and 19/130 =
    // 0.146154.
    QCOMPARE(Table().Model()->Text(Table().Model()->RowOf(3), Column("CTR")), QStringLiteral("0.146154"));
    // Column names ignore case. Red has 19 clicks and 8/19 = 0.42, shoes 14 and 7/14 = 0.5. Hat
    // has 7 clicks but 4/7 = 0.57, and blue and sock have fewer than 5 clicks.
    TypeFilter(QStringLiteral("clicks >= 5 and CPC < 0.55"));
    QCOMPARE(Table().FilterError->text(), QString());
    QCOMPARE(ShownNames(), QStringList({"red", "shoes"}));
    QCOMPARE(Table().FilterError->text(), QString());
    // Totals of the shown rows; a ratio's total divides its metrics' totals.
    const QAbstractItemModel* totals = Table().Totals->model();
    QCOMPARE(totals->index(0, 0).data().toString(), QStringLiteral("Total of 2 of 5 groups"));
    QCOMPARE(totals->index(0, Column("Clicks")).data().toString(), QStringLiteral("33"));
    // This is 15/33, from cost 8 + 7 and clicks 19 + 14. The average of the two ratios would be
    // 0.46.
    QCOMPARE(totals->index(0, Column("CPC")).data().toString(), QStringLiteral("0.454545"));

    // A bad expression says why under the field; the rows of the last good one stay.
    const struct {
      const char* more;
      const char* error;
    } kBad[] = {{" and nope > 1", "Cannot read the filter: no column named 'nope'"},
                {" and clicks >", "Cannot read the filter: needs a number after the operator in 'clicks >'"}};
    for (const auto& bad : kBad) {
      Table().Filter->setText(QStringLiteral("clicks >= 5 and CPC < 0.55"));
      QTest::keyClicks(Table().Filter, QString::fromLatin1(bad.more));
      QCOMPARE(Table().FilterError->text(), QString::fromLatin1(bad.error));
      QCOMPARE(ShownNames(), QStringList({"red", "shoes"}));
    }
    TypeFilter(QString());
    QCOMPARE(ShownNames().size(), 5);
  }

  void copiesSelectedRowsAsTabSeparatedText() {
    ImportWithColumns();
    // The table is not sorted here, so the rows are in group order: row 1 is hat and row 3 is
    // shoes.
    ClickRow(Table().Table, 1);
    ClickRow(Table().Table, 3, Qt::ControlModifier);
    QTest::keyClick(Table().Table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("hat\t3\t3\t3\t7\t60\t4\t0.116667\t0.571429\n"
                            "shoes\t2\t2\t0\t14\t180\t7\t0.077778\t0.5\n"));
  }

  void selectionIsSharedWithTheGroupsWindow() {
    ImportWithColumns();
    ClickHeader(Column("Clicks"));  // red, shoes, hat, blue, sock
    ClickRow(Table().Table, 1);
    // The selection is given as group numbers, not rows: shoes is in row 1 here but is group 4.
    QCOMPARE(w_->Form2.SelectedGroups(), std::vector<int>({4}));
    QCOMPARE(Rows(w_->Form2.ListBox2), QStringList({"red shoes", "blue shoes"}));
    ClickRow(Table().Table, 3, Qt::ShiftModifier);
    // Rows 1 to 3 are shoes, hat and blue; their numbers come back in ascending order, not in row
    // order.
    QCOMPARE(w_->Form2.SelectedGroups(), std::vector<int>({1, 2, 4}));
    // The rows of ListBox1 count from 0, so 2 is red, group 3, and 4 is sock, group 5.
    Play(w_->Form2.ListBox1, QStringLiteral("click 2; ctrl 4"));
    QCOMPARE(Table().SelectedGroups(), std::vector<int>({3, 5}));
    // A group the filter hides is selected in the groups window alone.
    TypeFilter(QStringLiteral("clicks > 3"));
    QCOMPARE(Table().SelectedGroups(), std::vector<int>({3}));
    // The element list names each phrase's primary group (largest, ties first).
    ClickRow(w_->Form2.ListBox1, 2);
    const QStringList elements = Rows(w_->Form2.ListBox2);
    const auto tip = [&](const char* element) {
      return w_->Form2.ListBox2->model()->index(elements.indexOf(element), 0).data(Qt::ToolTipRole).toString();
    };
    // Hat and red both have three phrases, and hat comes first. Coat is in one phrase only and
    // forms no group at count 2, which leaves red for red coat.
    QCOMPARE(tip("red hat"), QStringLiteral("Primary group: hat"));
    QCOMPARE(tip("red coat"), QStringLiteral("Primary group: red"));
  }

  void optionsPersistAndDescribedBehaviourClearsThem() {
    ImportWithColumns();
    QCOMPARE(QSettings().value(QStringLiteral("grouping/ratios")).toStringList(),
             QStringList({"CTR=Clicks/Impressions", "CPC=Cost/Clicks"}));
    QString shown;
    // The dialog is opened a second time, and `shown` records what it displays before anything is
    // changed, with a plus after each checked metric.
    answers_->ThenOther([&](QWidget* modal) -> QString {
      auto* d = qobject_cast<TOptionsDialog*>(modal);
      if (d == nullptr) return "not the options dialog";
      for (int i = 0; i < d->Metrics->count(); ++i) {
        shown += d->Metrics->item(i)->text() + (d->Metrics->item(i)->checkState() == Qt::Checked ? "+ " : " ");
      }
      shown += d->Primary->currentText();
      QTest::mouseClick(d->Described, Qt::LeftButton);
      QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
      return {};
    });
    w_->Form1.ActionOptions->trigger();
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(shown, QStringLiteral("Clicks+ Impressions+ Cost+ Largest group"));
    QVERIFY(w_->Form1.Grouping().IsDefault());
    QCOMPARE(QSettings().value(QStringLiteral("grouping/metrics")).toStringList(), QStringList());
    // The table shows the summary's own columns again.
    QCOMPARE(Table().Model()->columnCount(), 3);
  }

  // A plain CSV list: the metrics by field number, a ratio added and typed.
  void ratiosOfFieldsOfAPlainList() {
    const QString path = dir_->filePath(QStringLiteral("list.csv"));
    WriteFile(path, "red shoes,10,5\nblue shoes,4,1\nred hat,6,3\n");
    answers_->ThenOther([](QWidget* modal) -> QString {
      auto* d = qobject_cast<TOptionsDialog*>(modal);
      if (d == nullptr) return "not the options dialog: " + modal->windowTitle();
      // This test has opened no file yet, so there is no header from which ratios could be
      // offered.
      if (d->Ratios->count() != 0) return QStringLiteral("a preset without a header");
      QApplication::setActiveWindow(d);
      QTest::mouseClick(d->AddRatio, Qt::LeftButton);
      auto* editor = d->Ratios->findChild<QLineEdit*>();
      if (editor == nullptr) return QStringLiteral("no editor for the new ratio");
      // Selects the text the new item starts with, so that typing replaces it.
      QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(editor, QStringLiteral("cpc=field3/field2"));
      QTest::keyClick(editor, Qt::Key_Return);
      QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
      return {};
    });
    w_->Form1.ActionOptions->trigger();
    QCOMPARE(answers_->TakeLog(), QStringList());
    // No metric was checked by hand: both follow from the ratio, and they come in field order
    // although the ratio names field3 first.
    QCOMPARE(w_->Form1.Grouping().metrics, QStringList({"2", "3"}));
    QCOMPARE(w_->Form1.Grouping().ratios, QStringList({"cpc=field3/field2"}));
    w_->Form1.EditPh->setText(path);
    w_->Form1.EditNo->setText(QStringLiteral("2"));
    QTest::mouseClick(w_->Form1.RadioButtonCsv, Qt::LeftButton, {}, QPoint(5, 8));
    QTest::mouseClick(w_->Form1.Button3, Qt::LeftButton);
    w_->Form1.ActionTable->trigger();
    // At count 2 the groups are red and shoes, so group 1 is red: field3 gives 5 + 3 = 8, field2
    // gives 10 + 6 = 16.
    QCOMPARE(Table().Model()->Text(Table().Model()->RowOf(1), Column("cpc")), QStringLiteral("0.5"));
    const QString mine = dir_->filePath(QStringLiteral("window.csv"));
    const QString theirs = dir_->filePath(QStringLiteral("cli.csv"));
    answers_->Then(Choose(mine));
    Table().ActionExportSummary->trigger();
    QCOMPARE(answers_->TakeLog(), QStringList({"File saved"}));
    const QString command = QStringLiteral("'%1' group '%2' --csv --min 2 --metric 2 --metric 3 --ratio cpc=field3/field2 "
                                           "--summary '%3'")
                                .arg(TARVOLIN_CLI, path, theirs);
    QCOMPARE(std::system(qPrintable(command)), 0);
    QCOMPARE(ReadFile(mine), ReadFile(theirs));
  }

  void exportsMatchTheCommandLine() {
    ImportWithColumns();
    TypeFilter(QStringLiteral("clicks >= 4"));
    ClickHeader(Column("CTR"));
    // Sock has 3 clicks and is filtered out, so the row without a CTR takes no part in these
    // exports.
    QCOMPARE(ShownNames(), QStringList({"red", "hat", "shoes", "blue"}));
    // Makes an answer for the negatives dialog, where `match` is the object name of the radio
    // button to press. Only the pointer is captured, so the string has to live until the dialog is
    // answered; literals do.
    const auto answer_negatives = [](const char* match) {
      return [match](QWidget* modal) -> QString {
        if (modal->objectName() != u"NegativesDialog") return "not the negatives dialog: " + modal->windowTitle();
        auto* choice = modal->findChild<QRadioButton*>(QString::fromLatin1(match));
        QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(5, 8));
        QTest::mouseClick(modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return {};
      };
    };
    const struct {
      QAction* action;
      const char* match;  // the negatives dialog's answer, or null
      const char* flags;
      const char* name;
    } kExports[] = {
        {Table().ActionExportTable, nullptr, "--table", "table.csv"},
        {Table().ActionExportSummary, nullptr, "--summary", "summary.csv"},
        {Table().ActionExportNegatives, "ExactMatch", "--match exact --negatives", "negatives.txt"},
    };
    for (const auto& e : kExports) {
      const QString mine = dir_->filePath(QStringLiteral("window-") + e.name);
      const QString theirs = dir_->filePath(QStringLiteral("cli-") + e.name);
      if (e.match != nullptr) answers_->ThenOther(answer_negatives(e.match));
      answers_->Then(Choose(mine));
      e.action->trigger();
      QCOMPARE(answers_->TakeLog(), QStringList({"File saved"}));
      // These flags repeat the window's filter and its single click on CTR. Without a direction,
      // the command has to sort largest first as that click does.
      RunCli(QStringLiteral("--filter 'clicks >= 4' --sort CTR %1 '%2'").arg(QLatin1String(e.flags), theirs));
      QCOMPARE(ReadFile(mine), ReadFile(theirs));
    }

    // The preview lists what the negatives of the selected groups block, and saves it.
    ClickRow(Table().Table, 0);
    answers_->ThenOther(answer_negatives("PhraseMatch"));
    Table().ActionPreviewNegatives->trigger();
    QCOMPARE(answers_->TakeLog(), QStringList());
    QWidget* preview = Table().Preview();
    QVERIFY(preview != nullptr && preview->isVisible());
    QCOMPARE(preview->findChild<QLabel*>(QStringLiteral("PreviewSummary"))->text(),
             QStringLiteral("1 phrase negatives would block 3 phrases."));
    const QString mine = dir_->filePath(QStringLiteral("window-preview.csv"));
    const QString theirs = dir_->filePath(QStringLiteral("cli-preview.csv"));
    answers_->Then(Choose(mine));
    QTest::mouseClick(preview->findChild<QPushButton*>(QStringLiteral("SavePreview")), Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(), QStringList({"File saved"}));
    // The command knows no selection, so a filter takes its place: only red has more than 14
    // clicks, since shoes has exactly 14. Phrase match is chosen in the dialog and needs no flag
    // here.
    RunCli(QStringLiteral("--filter 'clicks > 14' --negatives-preview '%1'").arg(theirs));
    QCOMPARE(ReadFile(mine), ReadFile(theirs));
  }

  void workbookMatchesTheCommandLine() {
    const char* soffice = "/usr/bin/soffice";
    if (::access(soffice, X_OK) != 0) QSKIP("no spreadsheet program (soffice) installed");
    ImportWithColumns();
    // Hat and red remain, and the click on Cost puts red, with 8, before hat, with 4.
    TypeFilter(QStringLiteral("phrases >= 3"));
    ClickHeader(Column("Cost"));
    const QString book = dir_->filePath(QStringLiteral("book.xlsx"));
    answers_->Then(Choose(dir_->filePath(QStringLiteral("book"))));  // the extension is added
    Table().ActionExportWorkbook->trigger();
    QCOMPARE(answers_->TakeLog(), QStringList({"File saved"}));
    RunCli(QStringLiteral("--filter 'phrases >= 3' --sort Cost --summary '%1' --table '%2' --primary-table '%3'")
               .arg(dir_->filePath(QStringLiteral("s.csv")), dir_->filePath(QStringLiteral("t.csv")),
                    dir_->filePath(QStringLiteral("p.csv"))));
    // A real spreadsheet program reads each sheet back as CSV (LF line ends).
    const QString command =
        QStringLiteral("%1 -env:UserInstallation=file://%2/profile --headless --convert-to "
                       "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' "
                       "--outdir '%2/out' '%3' >/dev/null 2>&1")
            .arg(QLatin1String(soffice), dir_->path(), book);
    // The program gets a profile inside the test folder, so it does not depend on the user's own.
    // Its output is thrown away, which leaves the exit status to tell whether the conversion
    // worked.
    QCOMPARE(std::system(qPrintable(command)), 0);
    const struct {
      const char* sheet;
      const char* csv;
    } kSheets[] = {{"Summary", "s.csv"}, {"Table", "t.csv"}, {"Primary", "p.csv"}};
    for (const auto& k : kSheets) {
      // The converted files are named after the book and the sheet, as in book-Summary.csv. The
      // command line writes CR LF, so its text is brought to LF before the comparison.
      QCOMPARE(ReadFile(dir_->filePath(QStringLiteral("out/book-") + k.sheet + ".csv")),
               ReadFile(dir_->filePath(QLatin1String(k.csv))).replace("\r\n", "\n"));
    }
  }
};

}  // namespace tv::test

QTEST_MAIN(tv::test::GroupTableTest)
#include "grouptable_test.moc"
