// The grouping options in the windows: the dialog round trip (set, Start,
// the groups that come out, "Described behaviour" back to the described
// output), what persists, and each export against tarvolin-cli's output for
// the same list and options.
#include <QAction>
#include <QBarSet>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>

#include <cstdlib>

#include "ui/OptionsDialog.h"
#include "uitest.h"

namespace tv::test {

// Sets options through the dialog or the stored settings and checks what follows in the windows,
// the settings and the files written. A typical slot queues a handler with ThenOther, triggers
// ActionOptions so that the handler works the dialog, then calls StartOn and reads the group list.
// The stored settings are shared state that outlives the windows, so each slot begins from
// SetUpFresh, and one slot restarts the fixture itself to see what a next run would load. Exports
// are compared byte for byte with what the command-line program writes.
class OptionsTest : public QObject, private WindowFixture {
  Q_OBJECT

 private:
  // Each call overwrites the same file for its format and presses Start again with a minimum of 2,
  // so a slot can run one list under several options.
  void StartOn(const QByteArray& bytes, bool csv) {
    const QString path = dir_->filePath(csv ? QStringLiteral("list.csv") : QStringLiteral("list.txt"));
    WriteFile(path, bytes);
    w_->Form1.EditPh->setText(path);
    w_->Form1.EditNo->setText(QStringLiteral("2"));
    // The click lands near the left edge, on the button's indicator, halfway down its height of
    // 17. The format has to be chosen before Start reads the file.
    QTest::mouseClick(csv ? w_->Form1.RadioButtonCsv : w_->Form1.RadioButtontxt, Qt::LeftButton, {},
                      QPoint(5, 8));
    QTest::mouseClick(w_->Form1.Button3, Qt::LeftButton);
  }

 private slots:
  void initTestCase() { SetUpApplicationWithTestSettings(); }
  void init() { SetUpFresh(); }
  void cleanup() { TearDown(); }

  // The line ends chosen in the dialog: kept for the next run, and in force
  // for the next file written (here by "Delete duplicates").
  void lineEnds_data() {
    // The choice is the index in the dialog's list and has to equal the value of the LineEnds
    // constant, as the slot compares the two by number.
    QTest::addColumn<int>("choice");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("written");
    // The written side is also sorted and has the second "b" removed, because the file goes
    // through "Delete duplicates".
    QTest::newRow("CR LF") << 0 << QByteArray("b\nA\nb\n") << QByteArray("A\r\nb\r\n");
    QTest::newRow("LF") << 1 << QByteArray("b\r\nA\r\nb\r\n") << QByteArray("A\nb\n");
    QTest::newRow("as read, LF") << 2 << QByteArray("b\nA\r\nb\n") << QByteArray("A\nb\n");
    // The first line end decides and not the most frequent one: one CR LF followed by two LF is
    // still written as CR LF.
    QTest::newRow("as read, CR LF") << 2 << QByteArray("b\r\nA\nb\n") << QByteArray("A\r\nb\r\n");
    // With no line end to copy, CR LF is used, and the last line gets an end though it was read
    // without one.
    QTest::newRow("as read, one line") << 2 << QByteArray("b") << QByteArray("b\r\n");
  }
  void lineEnds() {
    QFETCH(int, choice);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, written);
    QCOMPARE(TGroupingSettings::Load().line_ends, LineEnds::kCrLf);  // a fresh install
    answers_->ThenOther(SetOptions([choice](TOptionsDialog* d) { d->LineEnds->setCurrentIndex(choice); }));
    w_->Form1.ActionOptions->trigger();
    QCOMPARE(static_cast<int>(TGroupingSettings::Load().line_ends), choice);
    QVERIFY(w_->Form1.Grouping().IsDefault());  // no part of the grouping
    const QString path = dir_->filePath(QStringLiteral("list.txt"));
    WriteFile(path, read);
    w_->Form1.EditPh->setText(path);
    QTest::mouseClick(w_->Form1.Button4, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog().size(), 1);  // "N duplicates removed"
    // The result replaces the input, so the path that was read is read again.
    QCOMPARE(ReadFile(path), written);
  }

  void dialogRoundTrip() {
    QVERIFY(w_->Form1.Grouping().IsDefault());
    QVERIFY(!w_->Form1.ActionInForce->isVisible());
    QCOMPARE(w_->Form2.windowTitle(), QStringLiteral("Tarvolin"));
    const QByteArray list = "(Python tips\nPython tricks\nshoe store\n";
    StartOn(list, false);
    // By default "(Python" and "Python" are different words, each found once, and nothing reaches
    // the minimum of 2.
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList());

    // Index 1 is the rule kWords, as the saved settings confirm below. It splits at the bracket,
    // so "Python" is then counted twice and becomes the only group.
    answers_->ThenOther(SetOptions([](TOptionsDialog* d) { d->Tokens->setCurrentIndex(1); }));
    w_->Form1.ActionOptions->trigger();
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(w_->Form1.ActionInForce->text(), QStringLiteral("In force: words at punctuation"));
    QCOMPARE(w_->Form2.windowTitle(), QStringLiteral("Tarvolin - words at punctuation"));
    QCOMPARE(w_->Form2.LabelOptions->text(), QStringLiteral("Options: words at punctuation"));
    // isHidden() looks at the label's own flag, so the check holds whether or not the groups
    // window is showing.
    QVERIFY(!w_->Form2.LabelOptions->isHidden());
    QCOMPARE(TGroupingSettings::Load().options.tokens, TTokenRule::kWords);  // kept for the next run
    StartOn(list, false);
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList({"Python"}));

    answers_->ThenOther(SetOptions([](TOptionsDialog* d) { QTest::mouseClick(d->Described, Qt::LeftButton); }));
    w_->Form1.ActionOptions->trigger();
    QVERIFY(w_->Form1.Grouping().IsDefault());
    QCOMPARE(w_->Form2.windowTitle(), QStringLiteral("Tarvolin"));
    QVERIFY(w_->Form2.LabelOptions->isHidden());
    // The same list gives no groups again, which shows that the reset reached the grouping and not
    // just the captions.
    StartOn(list, false);
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList());
  }

  // Words by dictionary and the Unicode case, chosen with the keyboard:
  // Chinese phrases group by their words, composed and decomposed accents
  // together; the choice is kept and shown again.
  void dictionaryWordsAndUnicodeCase() {
    // End picks the last entry of each box, so both tests rely on the dictionary rule and the
    // Unicode case being listed last.
    answers_->ThenOther(SetOptions([](TOptionsDialog* d) {
      QTest::keyClick(d->Tokens, Qt::Key_End);
      QTest::keyClick(d->Case, Qt::Key_End);
    }));
    w_->Form1.ActionOptions->trigger();
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(w_->Form1.ActionInForce->text(), QStringLiteral("In force: words by dictionary, Unicode case"));
    StartOn("东京酒店 便宜\n东京的酒店\nCafe\xCC\x81\ncaf\xC3\xA9\n", false);
    // "东京" and "酒店" are each in both Chinese lines, while "便宜" and "的" occur once. The two
    // spellings of the accented word count as one, shown as first met: capital and decomposed.
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList({"Cafe\u0301", "东京", "酒店"}));
    QCOMPARE(TGroupingSettings::Load().options.tokens, TTokenRule::kDictionary);

    // The handler's return value ends up in the log, which is how the texts shown in the dialog
    // reach the comparison below. Escape leaves the options as they were.
    answers_->ThenOther([](QWidget* modal) -> QString {
      auto* dialog = qobject_cast<TOptionsDialog*>(modal);
      const QString shown = dialog->Tokens->currentText() + ", " + dialog->Case->currentText();
      QTest::keyClick(dialog, Qt::Key_Escape);
      return shown;
    });
    w_->Form1.ActionOptions->trigger();
    QCOMPARE(answers_->TakeLog(), QStringList({"by dictionary, Every alphabet (Unicode)"}));
  }

  // Stems imply Unicode case: the dialog shows it while a language is
  // chosen, with Case disabled; "None" brings back the case chosen before,
  // which is also what the settings keep.
  void stemsShowUnicodeCase() {
    // The dialog is built directly and shown without exec(), so its state can be read between key
    // presses and no answer has to be queued.
    TOptionsDialog dialog(&w_->Form1, TGroupingSettings());
    dialog.show();
    QCOMPARE(dialog.Case->currentText(), QStringLiteral("a to z only"));
    QTest::keyClick(dialog.Stems, Qt::Key_Down);
    QVERIFY(dialog.Stems->currentIndex() != 0);
    QCOMPARE(dialog.Case->currentText(), QStringLiteral("Every alphabet (Unicode)"));
    QVERIFY(!dialog.Case->isEnabled());
    // What is shown and what is kept differ here: Case displays Unicode, but Settings() still
    // returns the user's own choice.
    QCOMPARE(dialog.Settings().options.letter_case, TCaseRule::kAscii);
    QTest::keyClick(dialog.Stems, Qt::Key_Home);
    QCOMPARE(dialog.Case->currentText(), QStringLiteral("a to z only"));
    QVERIFY(dialog.Case->isEnabled());
    TGroupingSettings stems;
    // The first language is taken from the box itself, so the test does not depend on which
    // languages are offered.
    stems.options.stems = dialog.Stems->itemText(1).toStdString();
    // Loading settings has to lock Case as well, not only a key press in the Stems box.
    dialog.Show(stems);
    QCOMPARE(dialog.Case->currentText(), QStringLiteral("Every alphabet (Unicode)"));
    QVERIFY(!dialog.Case->isEnabled());
  }

  // Saved values the options check refuses are back at their defaults, and
  // the user is told once.
  void badSavedValuesFallBack() {
    // The windows made by init have already loaded their settings, so they are closed first and
    // opened again once the bad values are stored.
    TearDown();
    {
      // The block ends the life of this object before SetUp, and its destructor writes out pending
      // changes.
      QSettings settings;
      // 7 is outside 1 to 3 and the volume field 1 is below 2, so both are refused. The token rule
      // is valid and has to survive beside them.
      settings.setValue(QStringLiteral("grouping/ngram"), 7);
      settings.setValue(QStringLiteral("grouping/volumeField"), 1);
      settings.setValue(QStringLiteral("grouping/tokens"), QStringLiteral("words"));
    }
    SetUp();
    QStringList log;  // the box shows once the event loop runs
    // QTRY_VERIFY evaluates the expression again until it is true. The comma operator collects new
    // log entries each time before testing, so none is lost between tries.
    QTRY_VERIFY((log += answers_->TakeLog(), !log.isEmpty()));
    QCOMPARE(log,
                 QStringList({"The saved grouping options held values that cannot be used; they are back at "
                              "their defaults:\nN-grams of 7 tokens: use 1, 2 or 3\nThe volume field is a "
                              "field number from 2 to 1000000 (field 1 is the phrase)"}));
    QCOMPARE(w_->Form1.Grouping().options.ngram, 1);
    QCOMPARE(w_->Form1.Grouping().options.volume_field, 0);
    QCOMPARE(w_->Form1.Grouping().options.tokens, TTokenRule::kWords);  // a good value stays
    TearDown();
    SetUp();
    // The box needs a running event loop to appear. Without this wait the log would be empty even
    // if the message came a second time.
    QTest::qWait(50);
    QCOMPARE(answers_->TakeLog(), QStringList());  // said once
  }

  // No export, picture or group file replaces the file the groups came
  // from; groups of one file name get distinct files.
  void outputsNeverReplaceTheirInput() {
    // With a minimum of 2 the groups are "a/b", "a_b" and "list". The last gives the file name
    // list.txt, the name of the phrase file itself.
    const QByteArray list = "list a\nlist b\na/b c\na/b d\na_b e\na_b f\n";
    StartOn(list, false);
    const QString phrases = dir_->filePath(QStringLiteral("list.txt"));
    const QString quoted = QStringLiteral("'") + phrases + QStringLiteral("'");
    const struct {
      QAction* action;
      const char* what;
    } kExports[] = {
        {w_->Form1.ActionExportTable, "The table"},
        {w_->Form1.ActionExportSummary, "The summary"},
        {w_->Form1.ActionSaveUnassigned, "The list of phrases in no group"},
        {w_->Form2.ActionExportAll, "The table"},
    };
    for (const auto& e : kExports) {
      // The answer agrees to replace the phrase file, so it is the program's own check, not the
      // dialog's question, that has to refuse.
      answers_->Then(ChooseReplacing(phrases));
      e.action->trigger();
      QCOMPARE(answers_->TakeLog(),
               QStringList({QStringLiteral("error: %1 and the phrase file name the same file %2")
                                .arg(QLatin1String(e.what), quoted)}));
      QCOMPARE(ReadFile(phrases), list);
    }
    // A click on row 0 and a shift-click on row 2 select all three groups, so the one that
    // collides is among those to save.
    Play(w_->Form2.ListBox1, QStringLiteral("click 0; shift 2"));
    answers_->Then(ChooseFolder(dir_->path()));
    QTest::mouseClick(w_->Form2.Button2, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(),
             QStringList({QStringLiteral("error: A group file and the phrase file name the same file ") +
                          QStringLiteral("'") + dir_->path() + QStringLiteral("/list.txt'")}));
    // Refusing has to come before anything is written over the list, so its bytes are compared
    // again.
    QCOMPARE(ReadFile(phrases), list);

    const QString out = dir_->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));
    answers_->Then(ChooseFolder(out));
    QTest::mouseClick(w_->Form2.Button2, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(), QStringList({"File(s) saved"}));
    // A slash cannot be part of a file name, so "a/b" also becomes "a_b", and one of the two gets
    // " (2)". In an empty folder list.txt is allowed.
    QCOMPARE(QDir(out).entryList(QDir::Files),
             QStringList({"a_b (2).txt", "a_b.txt", "list.txt"}));
  }

  void exportsMatchTheCommandLine() {
    answers_->ThenOther(SetOptions([](TOptionsDialog* d) {
      d->Tokens->setCurrentIndex(1);
      d->VolumeField->setValue(2);
    }));
    w_->Form1.ActionOptions->trigger();
    const QByteArray list = "red shoes,10\n\"red\" hat,x\nblue shoes,5\nlone,1\n";
    StartOn(list, true);
    // "red" has 10 from its first line and nothing from "x"; "shoes" has 10 + 5 = 15. The other
    // words occur once and are left out.
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList({"red", "shoes"}));
    QCOMPARE(w_->Form2.ListBox1->model()->index(1, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("2 occurrences in 2 lines, volume 15"));
    // The chart ranks by volume: shoes (15) above red (10, "x" counts 0).
    w_->Chart.Draw();
    // Group numbers start at 1 in list order, so "red" is 1 and "shoes" is 2. The bar set runs the
    // other way round, which puts the 15 at index 1.
    QCOMPARE(w_->Chart.BarGroups(), std::vector<int>({2, 1}));
    QCOMPARE(w_->Chart.Bars()->at(1), 15.0);
    const struct {
      QAction* action;
      const char* flag;
      const char* name;
    } kExports[] = {
        {w_->Form1.ActionExportTable, "--table", "table.csv"},
        {w_->Form1.ActionExportSummary, "--summary", "summary.csv"},
        {w_->Form1.ActionSaveUnassigned, "--unassigned", "unassigned.txt"},
    };
    for (const auto& e : kExports) {
      // The window and the command line write to separate names, so neither result can hide the
      // other.
      const QString mine = dir_->filePath(QStringLiteral("window-") + e.name);
      const QString theirs = dir_->filePath(QStringLiteral("cli-") + e.name);
      answers_->Then(Choose(mine));
      e.action->trigger();
      QCOMPARE(answers_->TakeLog(), QStringList({"File saved"}));
      // Each option repeats a setting made above: 2 in EditNo, the CSV button, token index 1 and
      // volume field 2. A change on one side needs the same change here.
      const QString command = QStringLiteral("'%1' group '%2' --min 2 --csv --tokens words --volume 2 %3 '%4'")
                                  .arg(TARVOLIN_CLI, dir_->filePath(QStringLiteral("list.csv")),
                                       e.flag, theirs);
      // system() returns after the command has ended, so its file is complete before it is read. A
      // status of 0 means that it succeeded.
      QCOMPARE(std::system(qPrintable(command)), 0);
      QCOMPARE(ReadFile(mine), ReadFile(theirs));
    }
  }
};

}  // namespace tv::test

QTEST_MAIN(tv::test::OptionsTest)
#include "options_test.moc"
