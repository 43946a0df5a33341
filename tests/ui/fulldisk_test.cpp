// Every operation that writes, driven through the windows onto a disk that
// fills: it ends in the error box with "Disk full" and no success message,
// every source and every file rewritten in place keeps its bytes, no
// temporary file stays, and every file can be opened for writing again.
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <map>

#include "platform/errors.h"
#include "platform/textwriter.h"
#include "tmpfs.h"
#include "uitest.h"

namespace tv::test {

class FullDiskTest : public QObject, private WindowFixture {
  Q_OBJECT

 private:
  struct Operation {
    const char* name;
    std::function<void()> prepare;  // writes the files, fills the fields and the disk
    std::function<void()> click;    // the click that fails
  };

  QString Outside(const QString& name) const { return dir_->filePath(name); }
  QString Small(const QString& name) const { return small_ + "/" + name; }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // Fills the small disk up to its last byte.
  void Fill() {
    QFile filler(Small("filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }

  // `lines` distinct lines of about 20 bytes, each with a comma.
  static QByteArray Lines(int lines) {
    QByteArray bytes;
    for (int i = 0; i < lines; ++i) bytes += "line " + QByteArray::number(100000 + i) + " abc,1\n";
    return bytes;
  }

  void AddToStripList(const QString& path, bool select) {
    answers_->Then(Choose(path));
    Click(w_->Form1.Button9);
    if (select) w_->Form1.ListBoxStrip->item(w_->Form1.ListBoxStrip->count() - 1)->setSelected(true);
  }

  std::vector<Operation> Operations() {
    TForm1& f1 = w_->Form1;
    TForm2& f2 = w_->Form2;
    return {
        {"Save Groups",
         [&] {
           WriteFile(Outside("phrases.txt"), Lines(400) + Lines(400));
           f1.EditPh->setText(Outside("phrases.txt"));
           f1.EditNo->setText("2");
           Click(f1.Button3);
           Play(f2.ListBox1, "click 0; shift 2");
           Fill();
         },
         [&] {
           answers_->Then(ChooseFolder(small_));
           Click(f2.Button2);
         }},
        {"Save as",
         [&] {
           WriteFile(Outside("phrases.txt"), Lines(400));
           f1.EditPh->setText(Outside("phrases.txt"));
           Fill();
         },
         [&] {
           answers_->Then(Choose(Small("copy.txt")));
           Click(f1.Button2);
         }},
        {"Add to list",
         [&] {
           WriteFile(Small("main.txt"), "first\r\n");
           WriteFile(Outside("add.txt"), Lines(400));
           f1.EditMain->setText(Small("main.txt"));
           f1.EditAdd->setText(Outside("add.txt"));
           Fill();
         },
         [&] { Click(f1.Button7); }},
        {"Save to folder (main list)",
         [&] {
           WriteFile(Outside("main.txt"), Lines(400));
           f1.EditMain->setText(Outside("main.txt"));
           f1.EditSaveMain->setText("copy.txt");
           Fill();
         },
         [&] {
           answers_->Then(ChooseFolder(small_));
           Click(f1.Button8);
           QCOMPARE(f1.EditMain->text(), Outside("main.txt"));
         }},
        {"Save to folder (strip list)",
         [&] {
           WriteFile(Outside("a.csv"), Lines(400));
           AddToStripList(Outside("a.csv"), false);
           Fill();
         },
         [&] {
           answers_->Then(ChooseFolder(small_));
           Click(f1.Button11);
         }},
        {"Save as..",
         [&] {
           WriteFile(Outside("a.csv"), Lines(400));
           AddToStripList(Outside("a.csv"), true);
           f1.EditSaveStrip->setText("single.txt");
           Fill();
         },
         [&] {
           answers_->Then(ChooseFolder(small_));
           Click(f1.Button12);
         }},
        {"Delete duplicates",
         [&] {
           // 40 KB on a 64 KiB disk: the sorted copy cannot be written beside it.
           WriteFile(Small("list.txt"), Lines(2000));
           f1.EditPh->setText(Small("list.txt"));
         },
         [&] { Click(f1.Button4); }},
        {"Strip file(s)",
         [&] {
           WriteFile(Small("list.csv"), Lines(2000));
           AddToStripList(Small("list.csv"), false);
         },
         [&] { Click(f1.Button10); }},
    };
  }

  // The bytes of every file in both folders.
  std::map<QString, QByteArray> Files() const {
    std::map<QString, QByteArray> files;
    for (const QString& folder : {dir_->path(), small_}) {
      for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        files[folder + "/" + name] = ReadFile(folder + "/" + name);
      }
    }
    return files;
  }

  QString small_;
  std::unique_ptr<SmallTmpfs> tmpfs_;

 private slots:
  void initTestCase() { SetUpApplication(qPrintable(QCoreApplication::arguments().at(0))); }

  void init() {
    SetUp();
    small_ = dir_->filePath("small");
    QVERIFY(QDir().mkdir(small_));
    tmpfs_ = std::make_unique<SmallTmpfs>(small_.toStdString(), 64 * 1024);
    if (!tmpfs_->mounted()) QSKIP(tmpfs_->why().c_str());
  }

  void cleanup() {
    tmpfs_.reset();  // unmounted before its folder goes
    TearDown();
  }

  void fullDisk_data() {
    QTest::addColumn<int>("operation");
    const char* const kNames[] = {"Save Groups",  "Save as",           "Add to list",
                                  "Save to folder (main list)",        "Save to folder (strip list)",
                                  "Save as..",    "Delete duplicates", "Strip file(s)"};
    for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) QTest::newRow(kNames[i]) << i;
  }
  void fullDisk() {
    QFETCH(int, operation);
    const Operation op = Operations().at(static_cast<size_t>(operation));
    QCOMPARE(QString(op.name), QString(QTest::currentDataTag()));
    op.prepare();
    QCOMPARE(answers_->TakeLog(), QStringList());
    const std::map<QString, QByteArray> before = Files();
    op.click();
    QCOMPARE(answers_->TakeLog(), QStringList({"error: Disk full."}));

    const std::map<QString, QByteArray> after = Files();
    for (const auto& [path, bytes] : after) {
      const auto old = before.find(path);
      if (old != before.end()) {
        // Sources, the main list and the files rewritten in place.
        QVERIFY2(bytes == old->second, qPrintable("changed: " + path));
      } else {
        // A new target may hold what fitted; nothing else may appear.
        QVERIFY2(!QFileInfo(path).fileName().startsWith('.'), qPrintable("left behind: " + path));
      }
    }
    // Nothing is left open: every file opens for appending again at once.
    for (const auto& [path, bytes] : after) {
      try {
        TextWriter again(path.toStdString(), TextWriter::Mode::kAppend);
        again.Close();
      } catch (const Error& e) {
        QFAIL(qPrintable(path + " cannot be opened again: " + e.what()));
      }
    }
  }
};

}  // namespace tv::test

QTEST_MAIN(tv::test::FullDiskTest)
#include "fulldisk_test.moc"
