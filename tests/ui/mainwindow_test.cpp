// The main window: the file named on the command line, the Browse buttons, the list-file tools with their
// closing messages, the folder chooser's cancel, Clear All, closing.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include "platform/messages.h"
#include "ui/app.h"
#include "ui/commandline.h"
#include "ui/controls.h"
#include "uitest.h"

namespace tv::test {

class MainWindowTest : public QObject, private WindowFixture {
  Q_OBJECT

 private:
  QString Path(const QString& name) const { return dir_->filePath(name); }
  // Adds `path` to the strip list through its Browse button.
  void AddToStripList(const QString& path) {
    answers_->Then(Choose(path));
    QTest::mouseClick(w_->Form1.Button9, Qt::LeftButton);
  }
  QStringList StripList() const {
    QStringList rows;
    for (int r = 0; r < w_->Form1.ListBoxStrip->count(); ++r) {
      rows << w_->Form1.ListBoxStrip->item(r)->text();
    }
    return rows;
  }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }


 private slots:
  void initTestCase() { SetUpApplication(qPrintable(QCoreApplication::arguments().at(0))); }

  void init() {
    SetUp();
    QVERIFY(QDir().mkdir(Path("out")));
  }

  void cleanup() { TearDown(); }

  // Each Browse button puts the chosen path in its field (the strip list's
  // adds it, also again); a cancel changes nothing; the one open dialog
  // offers the last confirmed name next time.
  void browse_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target");
    QTest::newRow("phrase file") << "Button1" << "EditPh";
    QTest::newRow("main list") << "Button5" << "EditMain";
    QTest::newRow("add list") << "Button6" << "EditAdd";
    QTest::newRow("strip list") << "Button9" << "ListBoxStrip";
  }
  void browse() {
    QFETCH(QString, button);
    QFETCH(QString, target);
    auto* browse = w_->Form1.findChild<QPushButton*>(button);
    QVERIFY(browse != nullptr);
    const auto text = [&] {
      if (auto* edit = w_->Form1.findChild<QLineEdit*>(target)) return edit->text();
      return StripList().join(u'|');
    };
    const QString file = Path("a.txt");
    WriteFile(file, "x\n");
    answers_->Then(Choose(file));
    Click(browse);
    QCOMPARE(text(), file);
    answers_->Then(Cancel());
    Click(browse);
    QCOMPARE(text(), file);
    answers_->Then([&](QFileDialog* dialog) {
      const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      const QString offered = name->text();
      const QString note = Choose(Path("b.txt"))(dialog);
      return offered == "a.txt" ? note : "offered " + offered;
    });
    Click(browse);
    QCOMPARE(text(), target == "ListBoxStrip" ? file + "|" + Path("b.txt") : Path("b.txt"));
    QCOMPARE(answers_->TakeLog(), QStringList());
  }

  // "Save as" copies the phrase file; its default extension comes from the
  // filter of the last confirmed use, read before the dialog opens.
  void saveAs() {
    WriteFile(Path("phrases.txt"), "b\nA");
    w_->Form1.EditPh->setText(Path("phrases.txt"));
    const auto use_filter = [](int index, const QString& name) {
      return [=](QFileDialog* dialog) {
        dialog->selectNameFilter(dialog->nameFilters().at(index));
        return Choose(name)(dialog);
      };
    };
    answers_->Then(Choose(Path("out/one")));
    Click(w_->Form1.Button2);
    answers_->Then(use_filter(1, Path("out/two")));
    Click(w_->Form1.Button2);
    answers_->Then([&](QFileDialog* dialog) {
      const QString filter = dialog->selectedNameFilter();
      const QString note = Choose(Path("out/three"))(dialog);
      return filter == "Csv files (*.csv)" ? note : "filter " + filter;
    });
    Click(w_->Form1.Button2);
    answers_->Then(Cancel());
    Click(w_->Form1.Button2);
    QCOMPARE(answers_->TakeLog(), QStringList({"File saved", "File saved", "File saved"}));
    QCOMPARE(QDir(Path("out")).entryList(QDir::Files),
             QStringList({"one.txt", "three.csv", "two.txt"}));
    QCOMPARE(ReadFile(Path("out/three.csv")), QByteArray("b\r\nA\r\n"));
  }

  void deleteDuplicates() {
    WriteFile(Path("phrases.txt"), "b\nA\na\nb\n");
    w_->Form1.EditPh->setText(Path("phrases.txt"));
    Click(w_->Form1.Button4);
    QCOMPARE(answers_->TakeLog(), QStringList({"2 duplicates removed"}));
    QCOMPARE(ReadFile(Path("phrases.txt")), QByteArray("a\r\nb\r\n"));
  }

  void addToList_data() {
    QTest::addColumn<bool>("main_exists");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QByteArray>("main");
    QTest::newRow("added") << true << QStringList{"File added"} << QByteArray("x\r\ny\r\nz\r\n");
    QTest::newRow("no main list") << false << QStringList{"error: File not found."}
                                  << QByteArray("<missing>");
  }
  void addToList() {
    QFETCH(bool, main_exists);
    QFETCH(QStringList, log);
    QFETCH(QByteArray, main);
    if (main_exists) WriteFile(Path("main.txt"), "x\r\n");
    WriteFile(Path("add.txt"), "y\nz");
    w_->Form1.EditMain->setText(Path("main.txt"));
    w_->Form1.EditAdd->setText(Path("add.txt"));
    Click(w_->Form1.Button7);
    QCOMPARE(answers_->TakeLog(), log);
    QCOMPARE(ReadFile(Path("main.txt")), main);
  }

  void saveMainListToFolder() {
    WriteFile(Path("main.txt"), "x\ny");
    w_->Form1.EditMain->setText(Path("main.txt"));
    w_->Form1.EditSaveMain->setText(QStringLiteral("renamed.txt"));
    answers_->Then(ChooseFolder(Path("out")));
    Click(w_->Form1.Button8);
    QCOMPARE(answers_->TakeLog(), QStringList({"File saved"}));
    QCOMPARE(ReadFile(Path("out/renamed.txt")), QByteArray("x\r\ny\r\n"));
    QCOMPARE(w_->Form1.EditMain->text(), Path("out/renamed.txt"));
  }

  void stripFiles() {
    WriteFile(Path("one.csv"), "red shoes,12,0.5\n,x\nred shoes\n");
    WriteFile(Path("two.csv"), "a,b\r\n");
    AddToStripList(Path("one.csv"));
    AddToStripList(Path("two.csv"));
    Click(w_->Form1.Button10);
    QCOMPARE(answers_->TakeLog(), QStringList({"File(s) stripped"}));
    QCOMPARE(ReadFile(Path("one.csv")), QByteArray("red shoes\r\n\r\nred shoes\r\n"));
    QCOMPARE(ReadFile(Path("two.csv")), QByteArray("a\r\n"));
  }

  void saveStripListToFolder() {
    WriteFile(Path("one.txt"), "1");
    WriteFile(Path("two.txt"), "2\n");
    AddToStripList(Path("one.txt"));
    AddToStripList(Path("two.txt"));
    answers_->Then(ChooseFolder(Path("out")));
    Click(w_->Form1.Button11);
    QCOMPARE(answers_->TakeLog(), QStringList({"File(s) saved"}));
    QCOMPARE(ReadFile(Path("out/one.txt")), QByteArray("1\r\n"));
    QCOMPARE(ReadFile(Path("out/two.txt")), QByteArray("2\r\n"));
  }

  // "Save as.." copies each selected file to one name: one message per copy,
  // the last selected file remains.
  void saveSelectedAsOneName_data() {
    QTest::addColumn<QString>("select");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("two selected") << "click 0; ctrl 2" << QStringList{"File saved", "File saved"}
                                  << QByteArray("3\r\n");
    QTest::newRow("one selected") << "click 1" << QStringList{"File saved"} << QByteArray("2\r\n");
    QTest::newRow("none selected") << "" << QStringList() << QByteArray("<missing>");
  }
  void saveSelectedAsOneName() {
    QFETCH(QString, select);
    QFETCH(QStringList, log);
    QFETCH(QByteArray, target);
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
      WriteFile(Path(name), QByteArray::number(StripList().size() + 1));
      AddToStripList(Path(name));
    }
    Play(w_->Form1.ListBoxStrip, select);
    w_->Form1.EditSaveStrip->setText(QStringLiteral("single.txt"));
    answers_->Then(ChooseFolder(Path("out")));
    Click(w_->Form1.Button12);
    QCOMPARE(answers_->TakeLog(), log);
    QCOMPARE(ReadFile(Path("out/single.txt")), target);
  }

  // Cancelling the folder chooser ends the operation: nothing is written,
  // no message, the fields stay.
  void cancelFolderChooser_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("Save to folder (main list)") << "Button8";
    QTest::newRow("Save to folder (strip list)") << "Button11";
    QTest::newRow("Save as..") << "Button12";
  }
  void cancelFolderChooser() {
    QFETCH(QString, button);
    WriteFile(Path("main.txt"), "x\n");
    AddToStripList(Path("main.txt"));
    Play(w_->Form1.ListBoxStrip, QStringLiteral("click 0"));
    w_->Form1.EditMain->setText(Path("main.txt"));
    w_->Form1.EditSaveMain->setText(QStringLiteral("renamed.txt"));
    w_->Form1.EditSaveStrip->setText(QStringLiteral("single.txt"));
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(Path("out"));
    answers_->Then(Cancel());
    Click(w_->Form1.findChild<QPushButton*>(button));
    QDir::setCurrent(cwd);
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(QDir(Path("out")).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList({"main.txt"}));
    QCOMPARE(w_->Form1.EditMain->text(), Path("main.txt"));
  }

  // Clear All empties the fields and the strip list; the read mode, the
  // dialogs' memory, the store and the groups window stay.
  void clearAll() {
    auto& f1 = w_->Form1;
    WriteFile(Path("phrases.txt"), "a b,1\na c,2\n");
    answers_->Then(Choose(Path("phrases.txt")));
    Click(f1.Button1);
    f1.EditNo->setText(QStringLiteral("2"));
    QTest::mouseClick(f1.RadioButtonCsv, Qt::LeftButton, {}, QPoint(5, 8));
    Click(f1.Button3);
    for (QLineEdit* edit : {f1.EditMain, f1.EditAdd, f1.EditSaveMain, f1.EditSaveStrip}) {
      edit->setText(QStringLiteral("x"));
    }
    AddToStripList(Path("phrases.txt"));
    Click(f1.Button13);
    for (QLineEdit* edit :
         {f1.EditPh, f1.EditNo, f1.EditMain, f1.EditAdd, f1.EditSaveMain, f1.EditSaveStrip}) {
      QCOMPARE(edit->text(), QString());
    }
    QCOMPARE(f1.ListBoxStrip->count(), 0);
    QVERIFY(f1.RadioButtonCsv->isChecked());
    QCOMPARE(f1.OpenDialog1->FileName(), Path("phrases.txt"));
    QVERIFY(w_->Form2.isVisible());
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList({"a"}));
    QCOMPARE(w_->store.GroupCount(), 1);
    QCOMPARE(answers_->TakeLog(), QStringList());
  }

  void tabOrder() {
    auto& f1 = w_->Form1;
    QApplication::setActiveWindow(&f1);
    f1.EditPh->setFocus();
    QStringList order;
    for (int i = 0; i < 22; ++i) {
      order << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, QStringList({"EditPh", "Button1", "Button3", "Button4", "EditNo",
                                 "RadioButtontxt", "Button2", "EditMain", "Button5", "EditAdd",
                                 "Button6", "Button7", "EditSaveMain", "Button8", "ListBoxStrip",
                                 "Button9", "Button10", "Button11", "EditSaveStrip", "Button12",
                                 "Button13", "EditPh"}));
  }

  // `tarvolin FILE` puts FILE into the phrase-file field: the first argument
  // that is not an option ("--" ends the options); nothing else changes.
  void fileOnCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("field");
    QTest::newRow("none") << QStringList{"tarvolin"} << "";
    QTest::newRow("a file") << QStringList{"tarvolin", "/data/kw.txt"} << "/data/kw.txt";
    QTest::newRow("relative") << QStringList{"tarvolin", "kw list.csv"} << "kw list.csv";
    QTest::newRow("options skipped")
        << QStringList{"tarvolin", "-x", "--reverse", "a.txt", "b.txt"} << "a.txt";
    QTest::newRow("after --") << QStringList{"tarvolin", "--", "-a.txt", "b.txt"} << "-a.txt";
    QTest::newRow("only options") << QStringList{"tarvolin", "-x", "--"} << "";
  }
  void fileOnCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, field);
    OpenFileArgument(w_->Form1, arguments);
    QCOMPARE(w_->Form1.EditPh->text(), field);
    QCOMPARE(w_->Form1.EditNo->text(), QString());
    QCOMPARE(w_->store.GroupCount(), 0);
    QVERIFY(!w_->Form2.isVisible());
  }

  // --help and --version are answered from the arguments alone: main()
  // does so before the application object, so without a display.
  void commandLineAnswers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("begins");
    QTest::newRow("--version") << QStringList{"tarvolin", "--version"} << "tarvolin " TARVOLIN_VERSION "\n";
    QTest::newRow("--help") << QStringList{"tarvolin", "--help", "a.txt"} << "usage: tarvolin [FILE]\n";
    QTest::newRow("-h after a file") << QStringList{"tarvolin", "a.txt", "-h"} << "usage: tarvolin [FILE]\n";
    QTest::newRow("a file") << QStringList{"tarvolin", "a.txt"} << "";
    QTest::newRow("after --") << QStringList{"tarvolin", "--", "--help"} << "";
  }
  void commandLineAnswers() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, begins);
    const QString answer = CommandLineAnswer(arguments);
    QVERIFY2(begins.isEmpty() ? answer.isEmpty() : answer.startsWith(begins), qPrintable(answer));
  }

  // Every option --help names has an entry in the manual page tarvolin(1).
  void helpOptionsAreInThePage() {
    QFile page(QStringLiteral(TV_SOURCE_DIR "/data/man/tarvolin.1"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QStringList entries;  // the page's lines of font macros, as text
    for (QString line : QString::fromUtf8(page.readAll()).split(u'\n')) {
      if (line.startsWith(QStringLiteral(".B"))) entries << line.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    }
    int options = 0;
    for (const QString& line : CommandLineAnswer({"tarvolin", "--help"}).split(u'\n')) {
      if (!line.startsWith(QStringLiteral("  -"))) continue;
      for (const QString& name : line.simplified().section(u' ', 0, 0).split(u',')) {
        ++options;
        const QRegularExpression entry(" " + QRegularExpression::escape(name) + "( |\"|$)");
        QVERIFY2(!entries.filter(entry).isEmpty(), qPrintable(name + " has no entry in tarvolin.1"));
      }
    }
    QCOMPARE(options, 4);  // -h, --help, --version, --
  }

  // The desktop entry names the window: its file is the id the application
  // gives, its StartupWMClass the installed program's title (the X11
  // class); it offers to open CSV files, and is no handler of every text
  // file.
  void desktopEntryMatchesTheWindow() {
    QFile entry(QStringLiteral(TV_SOURCE_DIR "/data/") + QString::fromLatin1(kDesktopId) + ".desktop");
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
    QVERIFY(lines.contains("StartupWMClass=" + QString::fromStdString(AppTitle("/usr/bin/tarvolin"))));
    QVERIFY(lines.contains(QStringLiteral("MimeType=text/csv;text/tab-separated-values;")));
  }

  // A file name's bytes (here UTF-8 with non-ASCII letters and a space), as
  // main() decodes them, reach the file: Start groups it.
  void fileOnCommandLineStarts() {
    const QByteArray path =
        QFile::encodeName(dir_->path()) + "/S\xc3\xbc\xc3\x9f" "e w\xc3\xb6rter.txt";
    WriteFile(QFile::decodeName(path), "a b\na c\n");
    OpenFileArgument(w_->Form1, {QStringLiteral("tarvolin"), QFile::decodeName(path)});
    QCOMPARE(ReadRawPath(PathBytes(w_->Form1.EditPh->text())), QByteArray("a b\na c\n"));
    w_->Form1.EditNo->setText(QStringLiteral("2"));
    Click(w_->Form1.Button3);
    QVERIFY(w_->Form2.isVisible());
    QCOMPARE(Rows(w_->Form2.ListBox1), QStringList({"a"}));
    QCOMPARE(answers_->TakeLog(), QStringList());
  }

  // Closing the main window ends the message loop, also while the groups
  // window is open.
  void closingEndsTheProgram() {
    w_->Form2.show();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    QTimer::singleShot(0, &w_->Form1, [this] { w_->Form1.close(); });
    QCOMPARE(QApplication::exec(), 0);
    guard.stop();
  }
};

}  // namespace tv::test

QTEST_MAIN(tv::test::MainWindowTest)
#include "mainwindow_test.moc"
