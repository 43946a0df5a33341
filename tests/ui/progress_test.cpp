// Long work in the windows: the progress dialog appears, shows the stage, and
// Cancel stops the work where stopping is safe, leaving what a failure
// leaves and showing no message.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>

#include "uitest.h"

namespace tv::test {

class ProgressTest : public QObject, private WindowFixture {
  Q_OBJECT

 private:
  // Writes `lines` lines made by line(i) as the phrase file.
  QString WriteList(int lines, const std::function<QByteArray(int)>& line) {
    const QString path = dir_->filePath(QStringLiteral("phrases.txt"));
    QByteArray bytes;
    for (int i = 0; i < lines; ++i) bytes += line(i) + '\n';
    WriteFile(path, bytes);
    return path;
  }

  void PressStart(const QString& path, const QString& count) {
    w_->Form1.EditPh->setText(path);
    w_->Form1.EditNo->setText(count);
    QTest::mouseClick(w_->Form1.Button3, Qt::LeftButton);
  }

  // Cancels the progress dialog as soon as it shows, with a mouse click
  // that comes through the window system as a user's does; records the
  // stage it showed, and what it says after the click.
  void CancelWhenShown() {
    answers_->WhenProgressShows([this](QWidget* modal) {
      auto* dialog = qobject_cast<QProgressDialog*>(modal);
      if (dialog == nullptr) return;
      shown_ << dialog->labelText();
      auto* button = dialog->findChild<QPushButton*>();
      QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {},
                        button->mapTo(dialog, button->rect().center()));
      shown_ << (dialog->isVisible() ? dialog->labelText() : QStringLiteral("<hidden>"));
    });
  }

  QStringList shown_;

 private slots:
  void initTestCase() { SetUpApplication(qPrintable(QCoreApplication::arguments().at(0))); }
  void init() {
    SetUp();
    shown_.clear();
  }
  void cleanup() { TearDown(); }

  // Cancel during Start on a big list: the groups window is emptied as after
  // a failed Start, and no box appears. The click comes when the dialog
  // shows, half a second in, and Start stops at its next stage: words by
  // dictionary make the split a second or more, so the click comes before
  // the last stage. On a loaded machine Start may still end before the
  // click reaches it (it then fails with too many groups): Start is then
  // pressed again.
  void cancelStart() {
    answers_->ThenOther(SetOptions([](TOptionsDialog* d) { QTest::keyClick(d->Tokens, Qt::Key_End); }));
    w_->Form1.ActionOptions->trigger();
    QCOMPARE(w_->Form1.Grouping().options.tokens, TTokenRule::kDictionary);
    PressStart(WriteList(4, [](int) { return QByteArray("a a"); }), QStringLiteral("2"));
    QCOMPARE(w_->Form2.LabelNumb->text(), QStringLiteral("1"));
    CancelWhenShown();
    const QString list = WriteList(2500000, [](int i) {
      return "w" + QByteArray::number(i % 90001) + " x" + QByteArray::number(i % 70001) + " common words here";
    });
    const QStringList too_late = {
        QStringLiteral("error: Too many groups: the limit is 100000; raise the number of "
                       "repeated words.")};
    QStringList log;
    for (int tries = 0; tries < 3; ++tries) {
      shown_.clear();
      PressStart(list, QStringLiteral("2"));
      log = answers_->TakeLog();
      if (log != too_late) break;
    }
    QCOMPARE(log, QStringList());
    QCOMPARE(shown_.size(), 2);
    QCOMPARE(shown_[1], QStringLiteral("Cancelling..."));
    QVERIFY2(QStringList({"Reading", "Splitting", "Sorting", "Grouping"}).contains(shown_[0]),
             qPrintable(shown_[0]));
    QCOMPARE(w_->Form2.ListBox1->model()->rowCount(), 0);
    QCOMPARE(w_->Form2.LabelNumb->text(), QStringLiteral("0"));
  }

  // Cancel during Save Groups: the files written so far stay, no more are
  // written, and "File(s) saved" is not shown.
  void cancelSaveGroups() {
    constexpr int kGroups = 40000;
    PressStart(WriteList(2 * kGroups, [](int i) { return "g" + QByteArray::number(i / 2); }),
               QStringLiteral("2"));
    QCOMPARE(w_->Form2.LabelNumb->text(), QString::number(kGroups));
    auto* list = w_->Form2.ListBox1;
    QApplication::setActiveWindow(&w_->Form2);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list->selectionModel()->selectedRows().size(), kGroups);

    const QString out = dir_->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));
    answers_->Then(ChooseFolder(out));
    CancelWhenShown();
    QTest::mouseClick(w_->Form2.Button2, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(), QStringList());
    QCOMPARE(shown_.size(), 2);
    QCOMPARE(shown_[1], QStringLiteral("Cancelling..."));
    QVERIFY2(shown_[0].startsWith(QStringLiteral("Writing file ")), qPrintable(shown_[0]));
    QVERIFY2(shown_[0].endsWith(QStringLiteral(" of 40000")), qPrintable(shown_[0]));
    const qsizetype written = QDir(out).entryList(QDir::Files).size();
    QVERIFY2(written > 0 && written < kGroups, qPrintable(QString::number(written)));
  }
};

}  // namespace tv::test

QTEST_MAIN(tv::test::ProgressTest)
#include "progress_test.moc"
