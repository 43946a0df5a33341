// The groups window: Start, the lists, Insert, Save Groups, the folder
// chooser; driven through the real widgets and dialogs.
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "ui/listmodels.h"
#include "uitest.h"

namespace tv::test {
namespace {

// Groups at a count of 3: blue, hat, red.
const QByteArray kPhrases =
    "red shoes\nblue shoes\nred hat\nred coat\nblue hat\nblue coat\ngreen hat\n";
// The same seven phrases with a second field. In CSV mode an element shows its whole row ("red
// shoes,1"), in text mode the phrase alone.
const QByteArray kCsvPhrases =
    "red shoes,1\nblue shoes,2\nred hat,3\nred coat,4\nblue hat,5\nblue coat,6\ngreen hat,7\n";

// The elements of each group, in the order the sort leaves equal words.
const QStringList kBlue = {"blue coat", "blue hat", "blue shoes"};
// The file has red, blue and green hat in that order, so this is neither file order nor
// alphabetical order. Adding or moving a line in kPhrases can reorder a group.
const QStringList kHat = {"green hat", "red hat", "blue hat"};
const QStringList kRed = {"red shoes", "red hat", "red coat"};
const QStringList kRedCsv = {"red shoes,1", "red hat,3", "red coat,4"};

// `rows` is taken by value, so the shared constants stay as they are. The new row goes at the end,
// where an inserted phrase is listed.
QStringList Plus(QStringList rows, const QString& row) {
  rows << row;
  return rows;
}

}  // namespace

// QtTest takes the rows for a slot from the slot of the same name with _data added. QObject has to
// stay the first base, because moc requires it. Form1 holds the file, the count and the read mode;
// Form2 holds the groups (ListBox1), their elements (ListBox2), Insert (Button1) and Save Groups
// (Button2).
class GroupsWindowTest : public QObject, private WindowFixture {
  Q_OBJECT

 private:
  // Writes `bytes` as the phrase file, sets the fields and presses Start.
  void Start(const QByteArray& bytes, const QString& count, bool csv = false) {
    // The file has to be in place before Button3 is pressed. setText replaces what a field held,
    // so a test can call Start twice. The outcome is not checked here; callers look at the log and
    // at Form2.
    WriteFile(phrases_, bytes);
    auto& f = w_->Form1;
    f.EditPh->setText(phrases_);
    f.EditNo->setText(count);
    // The click goes near the left edge, where the indicator is: a radio button reacts only over
    // its indicator and label, and the centre of a wide one can lie outside both.
    QTest::mouseClick(csv ? f.RadioButtonCsv : f.RadioButtontxt, Qt::LeftButton, {}, QPoint(5, 8));
    QTest::mouseClick(f.Button3, Qt::LeftButton);
  }

  QString phrases_;

 private slots:
  void initTestCase() { SetUpApplication(qPrintable(QCoreApplication::arguments().at(0))); }

  // QtTest calls this before each test function and each data row. Some tests require mkdir of
  // "out" to succeed, so no such folder may be left from the row before.
  void init() {
    SetUp();
    phrases_ = dir_->filePath(QStringLiteral("phrases.txt"));
  }

  void cleanup() { TearDown(); }

  void typicalRun() {
    auto& f1 = w_->Form1;
    auto& f2 = w_->Form2;
    WriteFile(phrases_, kPhrases);
    // The answer is queued before the click, because the dialog opens during the click and has to
    // be answered before the test goes on.
    answers_->Then(Choose(phrases_));
    QTest::mouseClick(f1.Button1, Qt::LeftButton);
    QCOMPARE(f1.EditPh->text(), phrases_);
    QTest::keyClicks(f1.EditNo, QStringLiteral("3"));
    QVERIFY(!f2.isVisible());
    QTest::mouseClick(f1.Button3, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(), QStringList());

    QVERIFY(f2.isVisible());
    QCOMPARE(f2.LabelNumb->text(), QStringLiteral("3"));
    QCOMPARE(Rows(f2.ListBox1), QStringList({"blue", "hat", "red"}));
    QCOMPARE(Rows(f2.ListBox2), kBlue);
    // Nothing is selected after Start, yet the elements of the first group, blue, are already
    // listed.
    QCOMPARE(SelectedRows(f2.ListBox1), QList<int>());

    Play(f2.ListBox1, QStringLiteral("click 0; shift 2"));
    QCOMPARE(SelectedRows(f2.ListBox1), QList<int>({0, 1, 2}));
    QCOMPARE(Rows(f2.ListBox2), kBlue);

    const QString out = dir_->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));
    answers_->Then(ChooseFolder(out));
    QTest::mouseClick(f2.Button2, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(), QStringList({"File(s) saved"}));
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({"blue.txt", "hat.txt", "red.txt"}));
    QCOMPARE(ReadFile(out + "/blue.txt"), QByteArray("blue coat\r\nblue hat\r\nblue shoes\r\n"));
    QCOMPARE(ReadFile(out + "/hat.txt"), QByteArray("green hat\r\nred hat\r\nblue hat\r\n"));
    QCOMPARE(ReadFile(out + "/red.txt"), QByteArray("red shoes\r\nred hat\r\nred coat\r\n"));
  }

  // A failed Start never shows the window. Before the store changed (the
  // file cannot be opened) everything stays; after it changed the window is
  // emptied, so that no stale group can be listed or saved, and already
  // while the error box is up.
  void startFailure_data() {
    QTest::addColumn<bool>("missing_file");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("emptied");
    QTest::newRow("file cannot be opened") << true << "3" << "error: File not found." << false;
    QTest::newRow("empty count") << false << "" << "error: '' is not a valid integer value." << true;
    QTest::newRow("count with a space after it")
        << false << "3 " << "error: '3 ' is not a valid integer value." << true;
  }
  void startFailure() {
    QFETCH(bool, missing_file);
    QFETCH(QString, count);
    QFETCH(QString, error);
    QFETCH(bool, emptied);
    auto& f1 = w_->Form1;
    auto& f2 = w_->Form2;
    Start(kPhrases, QStringLiteral("3"));
    // Red is picked because its elements differ from the blue ones that Start lists by itself, so
    // an unchanged list can be told from a fresh one.
    Play(f2.ListBox1, QStringLiteral("click 2"));
    f2.close();

    if (missing_file) f1.EditPh->setText(dir_->filePath(QStringLiteral("missing.txt")));
    f1.EditNo->setText(count);
    QString count_at_box;
    QStringList groups_at_box;
    // The callback copies what the window holds while the error box is up. The comparisons below
    // require the same content at the end, so any emptying has to come before the box.
    answers_->WhileBoxShows([&] {
      count_at_box = f2.LabelNumb->text();
      groups_at_box = Rows(f2.ListBox1);
    });
    QTest::mouseClick(f1.Button3, Qt::LeftButton);
    // The callback refers to local variables of this function, so it is removed before they go out
    // of scope.
    answers_->WhileBoxShows({});
    QCOMPARE(answers_->TakeLog(), QStringList({error}));
    QCOMPARE(count_at_box, f2.LabelNumb->text());
    QCOMPARE(groups_at_box, Rows(f2.ListBox1));
    QVERIFY(!f2.isVisible());
    if (emptied) {
      QCOMPARE(f2.LabelNumb->text(), QStringLiteral("0"));
      QCOMPARE(Rows(f2.ListBox1), QStringList());
      QCOMPARE(Rows(f2.ListBox2), QStringList());
    } else {
      QCOMPARE(f2.LabelNumb->text(), QStringLiteral("3"));
      QCOMPARE(Rows(f2.ListBox1), QStringList({"blue", "hat", "red"}));
      QCOMPARE(Rows(f2.ListBox2), kRed);
      // Listing another group shows that the store still has its phrases, not just that the
      // widgets kept their old rows.
      Play(f2.ListBox1, QStringLiteral("click 1"));
      QCOMPARE(Rows(f2.ListBox2), kHat);
    }
  }

  void startAgainAfterClosing() {
    auto& f2 = w_->Form2;
    Start(kPhrases, QStringLiteral("3"));
    f2.close();
    QVERIFY(!f2.isVisible());
    Start(kPhrases, QStringLiteral("2"));
    QVERIFY(f2.isVisible());
    // At count 2, coat and shoes, each on two lines, join blue, hat and red; green, on one line,
    // stays out.
    QCOMPARE(f2.LabelNumb->text(), QStringLiteral("5"));
    QCOMPARE(Rows(f2.ListBox1), QStringList({"blue", "coat", "hat", "red", "shoes"}));

    // No word is on three lines, so no group forms. That is not an error: nothing is logged, the
    // count is 0 and the lists of the run before are gone.
    Start("one\ntwo\n", QStringLiteral("3"));
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(f2.LabelNumb->text(), QStringLiteral("0"));
    QCOMPARE(Rows(f2.ListBox1), QStringList());
    QCOMPARE(Rows(f2.ListBox2), QStringList());
  }

  // The count shows whole, however many digits it has.
  void countShowsWhole_data() {
    QTest::addColumn<QByteArray>("phrases");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("shown");
    QByteArray many;  // 12345 distinct words, each on two lines
    for (int i = 0; i < 12345; ++i) many += "w" + QByteArray::number(i) + "\n";
    many += many;
    QTest::newRow("one digit") << kPhrases << "3" << "3";
    QTest::newRow("five digits") << many << "2" << "12345";
  }
  void countShowsWhole() {
    QFETCH(QByteArray, phrases);
    QFETCH(QString, count);
    QFETCH(QString, shown);
    auto& f2 = w_->Form2;
    Start(phrases, count);
    QCOMPARE(answers_->TakeLog(), QStringList());
    QVERIFY(f2.isVisible());
    QCOMPARE(f2.LabelNumb->text(), shown);
    // text() gives the full string even when the label is too narrow to paint it, so the width is
    // compared with what the text needs.
    QVERIFY2(f2.LabelNumb->width() >= f2.LabelNumb->sizeHint().width(),
             qPrintable(QStringLiteral("%1 pixels wide for a text of %2")
                            .arg(f2.LabelNumb->width())
                            .arg(f2.LabelNumb->sizeHint().width())));
  }

  // Selection changes by mouse and keyboard list the topmost selected
  // group; a change that leaves nothing selected lists nothing new.
  void selecting_data() {
    // The rows are 0 blue, 1 hat and 2 red. Each script begins with nothing selected and the
    // elements of blue listed.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("elements");
    QTest::newRow("click selects one alone") << "click 0; click 2" << QList<int>{2} << kRed;
    QTest::newRow("ctrl+click adds; the topmost is listed")
        << "click 2; ctrl 0" << QList<int>{0, 2} << kBlue;
    QTest::newRow("ctrl+click on the only selected keeps the elements")
        << "click 1; ctrl 1" << QList<int>{} << kHat;
    QTest::newRow("shift+click selects a range") << "click 2; shift 1" << QList<int>{1, 2} << kHat;
    QTest::newRow("arrow key") << "click 0; key Down" << QList<int>{1} << kHat;
    QTest::newRow("type-ahead") << "type r" << QList<int>{2} << kRed;
    QTest::newRow("type-ahead prefix, any case") << "click 2; type HA" << QList<int>{1} << kHat;
    QTest::newRow("type-ahead without a match changes nothing")
        << "click 1; type z" << QList<int>{1} << kHat;
    QTest::newRow("keys apart start a new prefix")
        << "type h; wait 600; type r" << QList<int>{2} << kRed;
    // Without the pause the prefix becomes "hr", which matches no group, so hat stays selected.
    QTest::newRow("keys close together extend the prefix")
        << "type h; type r" << QList<int>{1} << kHat;
  }
  void selecting() {
    QFETCH(QString, script);
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, elements);
    Start(kPhrases, QStringLiteral("3"));
    Play(w_->Form2.ListBox1, script);
    QCOMPARE(SelectedRows(w_->Form2.ListBox1), selected);
    QCOMPARE(Rows(w_->Form2.ListBox2), elements);
    QCOMPARE(answers_->TakeLog(), QStringList());
  }

  void insert_data() {
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("phrase");
    // This is the list right after Insert, and `red_later` the list once red is clicked. They
    // differ when the phrase fits red but red was not selected.
    QTest::addColumn<QStringList>("after_insert");
    QTest::addColumn<QStringList>("red_later");
    // With nothing selected, Insert leaves the element list empty, though Start had filled it with
    // blue. The phrase still joins red, because "bored" contains "red".
    QTest::newRow("no group selected") << "" << "bored stiff" << QStringList()
                                       << Plus(kRed, "bored stiff");
    QTest::newRow("selected group's name inside the phrase")
        << "click 2" << "bored stiff" << Plus(kRed, "bored stiff") << Plus(kRed, "bored stiff");
    // "Red" does not contain "red", so the phrase is not listed under red, yet the store still
    // grows by one.
    QTest::newRow("the test is case-sensitive") << "click 2" << "Red shoes" << kRed << kRed;
    QTest::newRow("another group selected")
        << "click 0" << "red or blue" << Plus(kBlue, "red or blue") << Plus(kRed, "red or blue");
  }
  void insert() {
    QFETCH(QString, select);
    QFETCH(QString, phrase);
    QFETCH(QStringList, after_insert);
    QFETCH(QStringList, red_later);
    auto& f2 = w_->Form2;
    Start(kPhrases, QStringLiteral("3"));
    Play(f2.ListBox1, select);
    const int phrases = w_->store.PhraseCount();
    QTest::keyClicks(f2.EditInsert, phrase);
    QTest::mouseClick(f2.Button1, Qt::LeftButton);
    QCOMPARE(w_->store.PhraseCount(), phrases + 1);
    QCOMPARE(Rows(f2.ListBox2), after_insert);
    QCOMPARE(f2.EditInsert->text(), QString());
    // This asks the window, not the application, so it holds even when the window is not active.
    QCOMPARE(f2.focusWidget(), f2.EditInsert);
    Play(f2.ListBox1, QStringLiteral("click 2"));
    QCOMPARE(Rows(f2.ListBox2), red_later);
    QCOMPARE(answers_->TakeLog(), QStringList());
  }

  // The read mode is read when a listing is made: a listing keeps its mode
  // until the group is clicked again.
  void switchingTheReadMode() {
    auto& f1 = w_->Form1;
    auto& f2 = w_->Form2;
    Start(kCsvPhrases, QStringLiteral("3"), true);
    // The phrase is added before the first click, so that the listing includes it. It is not split
    // at its comma and looks the same in both modes.
    InsertPhrase(w_->store, "bored,x");
    Play(f2.ListBox1, QStringLiteral("click 2"));
    QCOMPARE(Rows(f2.ListBox2), Plus(kRedCsv, "bored,x"));
    QTest::mouseClick(f1.RadioButtontxt, Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(f1.RadioButtontxt->isChecked());
    QCOMPARE(Rows(f2.ListBox2), Plus(kRedCsv, "bored,x"));
    // Red is already selected, so the selection does not change, yet the click lists the group
    // again in the new mode.
    Play(f2.ListBox1, QStringLiteral("click 2"));
    QCOMPARE(Rows(f2.ListBox2), Plus(kRed, "bored,x"));
    QTest::mouseClick(f1.RadioButtonCsv, Qt::LeftButton, {}, QPoint(5, 8));
    Play(f2.ListBox1, QStringLiteral("click 2"));
    QCOMPARE(Rows(f2.ListBox2), Plus(kRedCsv, "bored,x"));
  }

  // Save Groups writes the selected groups, with the extension of the read
  // mode at that moment; cancelling the folder chooser writes nothing and
  // shows nothing.
  void saveGroups_data() {
    QTest::addColumn<QByteArray>("phrases");
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QString>("select");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("log");
    const QStringList saved = {"File(s) saved"};
    // At count 2 the rows are blue, coat, hat, red and shoes, so row 3 is red.
    QTest::newRow("csv") << kCsvPhrases << true << "click 3" << false << QStringList{"red.csv"}
                         << saved;
    // Saving with nothing selected writes no file and still shows the message.
    QTest::newRow("none selected") << kPhrases << false << "" << false << QStringList() << saved;
    QTest::newRow("cancelled") << kPhrases << false << "click 0; shift 2" << true << QStringList()
                               << QStringList();
    // The groups are ..\c and a/b. Slash and backslash become underscores; kept as they are, they
    // could lead to a place outside the chosen folder.
    QTest::newRow("names stay in the folder")
        << QByteArray("a/b x\n..\\c y\na/b z\n..\\c w\n") << false << "click 0; shift 1" << false
        << QStringList{".._c.txt", "a_b.txt"} << saved;
  }
  void saveGroups() {
    QFETCH(QByteArray, phrases);
    QFETCH(bool, csv);
    QFETCH(QString, select);
    QFETCH(bool, cancel);
    QFETCH(QStringList, files);
    QFETCH(QStringList, log);
    Start(phrases, QStringLiteral("2"), csv);
    Play(w_->Form2.ListBox1, select);
    const QString out = dir_->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));
    answers_->Then(cancel ? Cancel() : ChooseFolder(out));
    QTest::mouseClick(w_->Form2.Button2, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(), log);
    // Hidden is needed because .._c.txt begins with a dot and would otherwise be left out. The
    // check after it shows that nothing was written one level up.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), files);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"phrases.txt"});
  }

  // Rows show UTF-8 bytes as UTF-8 and other bytes as Latin-1; file names
  // keep the group's own bytes.
  void bytesShownAndKept() {
    // A lone E9 byte is not valid UTF-8 and shows as Latin-1; C3 AF is valid UTF-8. A hex escape
    // swallows every hex digit after it, so the next character in such a literal must not be a
    // digit or a letter from a to f.
    Start("caf\xe9 x\ncaf\xe9 y\nna\xc3\xafve a\nna\xc3\xafve b\n", QStringLiteral("2"));
    QCOMPARE(Rows(w_->Form2.ListBox1),
             QStringList({QStringLiteral("caf\u00e9"), QStringLiteral("na\u00efve")}));
    Play(w_->Form2.ListBox1, QStringLiteral("click 0; shift 1"));
    const QString out = dir_->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));
    answers_->Then(ChooseFolder(out));
    QTest::mouseClick(w_->Form2.Button2, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(), QStringList({"File(s) saved"}));
    // Qt encodes a QString path when it opens a file, so on a UTF-8 system it cannot name a file
    // with a lone E9 byte. The path is put together from raw bytes instead.
    const std::string folder = PathBytes(out);
    QCOMPARE(ReadRawPath(folder + "/caf\xe9.txt"),
             QByteArray("caf\xe9 x\r\ncaf\xe9 y\r\n"));
    QCOMPARE(ReadFile(out + QStringLiteral("/na\u00efve.txt")),
             QByteArray("na\xc3\xafve b\r\nna\xc3\xafve a\r\n"));
  }

  void saveGroupsFailure() {
    Start(kPhrases, QStringLiteral("3"));
    Play(w_->Form2.ListBox1, QStringLiteral("click 0; shift 2"));
    const QString out = dir_->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));
    // A folder of that name blocks the file. Blue comes before hat, so writing the files one by
    // one would leave blue.txt behind.
    QVERIFY(QDir().mkdir(out + "/hat.txt"));  // the second file cannot be created
    answers_->Then(ChooseFolder(out));
    QTest::mouseClick(w_->Form2.Button2, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(), QStringList({"error: File access denied."}));
    // Every name is checked before the first file is written.
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList());
  }

  void layout() {
    auto& f2 = w_->Form2;
    QCOMPARE(f2.windowTitle(), QStringLiteral("Tarvolin"));
    QCOMPARE(f2.ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(f2.ListBox2->selectionMode(), QAbstractItemView::SingleSelection);
    Start(kPhrases, QStringLiteral("3"));
    QCOMPARE(f2.ListBox1->visualRect(f2.ListBox1->model()->index(1, 0)).height(), 13);
    // Tab order: ListBox1, ListBox2, EditInsert, Insert, Save Groups.
    QApplication::setActiveWindow(&f2);
    // QApplication::focusWidget() follows this call only in the active window, which is why the
    // window is activated first.
    f2.ListBox1->setFocus();
    QStringList order;
    for (int i = 0; i < 5; ++i) {
      order << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, QStringList({"ListBox1", "ListBox2", "EditInsert", "Button1", "Button2"}));
  }
};

}  // namespace tv::test

QTEST_MAIN(tv::test::GroupsWindowTest)
#include "groupswindow_test.moc"
