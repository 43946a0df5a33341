// The same list saved through the groups window (every group selected, a
// phrase inserted) and through tarvolin-cli group --out gives the same files,
// byte for byte, in both read modes.
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include "uitest.h"

namespace tv::test {

// Each row runs the window first and the command line second over one phrase file, then compares
// the two output folders.
class SameFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { SetUpApplication(qPrintable(QCoreApplication::arguments().at(0))); }

  void windowAndCommandLine_data() {
    // The flag picks the radio button in the window and the --csv switch on the command line, so
    // both sides write the same format.
    QTest::addColumn<bool>("csv");
    QTest::newRow("Text files") << false;
    QTest::newRow("Csv files") << true;
  }
  void windowAndCommandLine() {
    QFETCH(bool, csv);
    QTemporaryDir dir;
    const QString phrases = dir.filePath("phrases.csv");
    // The list mixes CR LF and LF breaks, an empty line, an empty first column, odd spacing and
    // case variants. The byte E9 standing alone is not valid UTF-8, so a detour through decoded
    // text would show in the files.
    WriteFile(phrases,
              "Red shoes/boots,12,0.5\r\nred hat,3\nBLUE hat,4\nblue  coat ,5\n\n"
              "a/b c,6\na/b red,7\nhat\r\n,x\nRED \xe9t\xe9,8\n\xe9t\xe9 x,9\n");
    const QString inserted = QStringLiteral("red hat a/b");
    const QString by_window = dir.filePath("window");
    const QString by_cli = dir.filePath("cli");
    QVERIFY(QDir().mkdir(by_window));
    QVERIFY(QDir().mkdir(by_cli));

    {
      // The block ends the windows and the dialog answerer before the command line runs.
      Windows w;
      DialogAnswers answers;
      w.Form1.EditPh->setText(phrases);
      w.Form1.EditNo->setText("2");
      // A radio button takes clicks only on its indicator and label, so the click is aimed near
      // the left edge.
      QTest::mouseClick(csv ? w.Form1.RadioButtonCsv : w.Form1.RadioButtontxt, Qt::LeftButton, {},
                        QPoint(5, 8));
      QTest::mouseClick(w.Form1.Button3, Qt::LeftButton);
      const int groups = w.Form2.ListBox1->model()->rowCount();
      QVERIFY(groups >= 3);
      QTest::keyClicks(w.Form2.EditInsert, inserted);
      QTest::mouseClick(w.Form2.Button1, Qt::LeftButton);
      // With 5 groups the script is "click 0; shift 4", which selects rows 0 to 4.
      Play(w.Form2.ListBox1, QStringLiteral("click 0; shift %1").arg(groups - 1));
      // Queued before the click: the folder dialog opens inside it and is answered from a timer.
      answers.Then(ChooseFolder(by_window));
      QTest::mouseClick(w.Form2.Button2, Qt::LeftButton);
      QCOMPARE(answers.TakeLog(), QStringList({"File(s) saved"}));
    }

    QStringList args = {"group", phrases, "--min", "2", "--out", by_cli, "--insert", inserted};
    if (csv) args << "--csv";
    QProcess cli;
    cli.start(TARVOLIN_CLI, args);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(cli.readAllStandardOutput(), QByteArray("File(s) saved\n"));

    const QStringList names = QDir(by_window).entryList(QDir::Files);
    // entryList sorts by name, so equal lists mean that neither folder has a missing or extra
    // file.
    QCOMPARE(QDir(by_cli).entryList(QDir::Files), names);
    QVERIFY(names.size() >= 3);
    for (const QString& name : names) {
      QCOMPARE(ReadFile(by_cli + "/" + name), ReadFile(by_window + "/" + name));
    }
  }
};

}  // namespace tv::test

QTEST_MAIN(tv::test::SameFilesTest)
#include "samefiles_test.moc"
