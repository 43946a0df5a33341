// What is added around the described controls: the main window's menus,
// file drops on its fields and strip list, and the groups window's context
// menu and tooltips.
#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "uitest.h"

namespace tv::test {

class MenusTest : public QObject, private WindowFixture {
  Q_OBJECT

 private:
  // Drops `files` on `target` as a file manager would.
  static void Drop(QWidget* target, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
  }

  // Opens the menu `title` of the main window's bar and clicks `action`.
  void ChooseFromMenu(const QString& title, QAction* action) {
    QMenuBar* bar = w_->Form1.MenuBar;
    QAction* menu_action = nullptr;
    for (QAction* a : bar->actions()) {
      if (a->text().remove(u'&') == title) menu_action = a;
    }
    QVERIFY(menu_action != nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu_action).center());
    QMenu* menu = menu_action->menu();
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }

 private slots:
  void initTestCase() { SetUpApplication(qPrintable(QCoreApplication::arguments().at(0))); }
  void init() { SetUp(); }
  void cleanup() { TearDown(); }

  void fileOpenFillsThePhraseField() {
    const QString path = dir_->filePath(QStringLiteral("phrases.txt"));
    WriteFile(path, "a\n");
    answers_->Then(Choose(path));
    ChooseFromMenu(QStringLiteral("File"), w_->Form1.ActionOpen);
    QTRY_COMPARE(w_->Form1.EditPh->text(), path);
    QCOMPARE(answers_->TakeLog(), QStringList());
  }

  void helpShowsShortcutsAndVersion() {
    ChooseFromMenu(QStringLiteral("Help"), w_->Form1.ActionShortcuts);
    QStringList log = answers_->TakeLog();
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0].contains(QStringLiteral("Ctrl+G")));
    ChooseFromMenu(QStringLiteral("Help"), w_->Form1.ActionAbout);
    log = answers_->TakeLog();
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0].startsWith(QStringLiteral("Tarvolin " TARVOLIN_VERSION)));
  }

  void droppedFilesFillTheFields() {
    const QString a = dir_->filePath(QStringLiteral("a.txt"));
    const QString b = dir_->filePath(QStringLiteral("b.csv"));
    auto& f = w_->Form1;
    for (QLineEdit* field : {f.EditPh, f.EditMain, f.EditAdd}) {
      Drop(field, {a, b});
      QCOMPARE(field->text(), a);  // the first of several
    }
    Drop(f.ListBoxStrip->viewport(), {a, b});
    QCOMPARE(f.ListBoxStrip->count(), 2);
    QCOMPARE(f.ListBoxStrip->item(1)->text(), b);
  }

  void groupListContextMenuAndTooltips() {
    const QString path = dir_->filePath(QStringLiteral("phrases.txt"));
    WriteFile(path, "red shoes\nred red hat\nblue shoes\n");
    w_->Form1.EditPh->setText(path);
    w_->Form1.EditNo->setText(QStringLiteral("2"));
    QTest::mouseClick(w_->Form1.Button3, Qt::LeftButton);
    auto* list = w_->Form2.ListBox1;
    QCOMPARE(Rows(list), QStringList({"red", "shoes"}));
    QCOMPARE(list->model()->index(0, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("3 occurrences in 2 lines"));

    // Right-click, then "Select all" and "Copy group names" from the menu.
    QGuiApplication::clipboard()->clear();
    for (QAction* action : {w_->Form2.ActionSelectAll, w_->Form2.ActionCopyNames}) {
      const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
      QTimer::singleShot(0, [action] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      });
      QApplication::sendEvent(list->viewport(), &event);
    }
    QCOMPARE(SelectedRows(list), QList<int>({0, 1}));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("red\nshoes\n"));
  }
};

}  // namespace tv::test

QTEST_MAIN(tv::test::MenusTest)
#include "menus_test.moc"
