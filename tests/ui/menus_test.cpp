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
#include <QLineEdit>
#include <QUrl>

#include <utility>

#include "uitest.h"

namespace tv::test {

// Sends synthetic mouse, key, drag and context-menu events to the application's windows and checks
// the texts, selections and message boxes that result. Each slot works on the windows held by the
// fixture in w_, writes its input under dir_, queues the reply to a file dialog in answers_, and
// only then triggers the action that asks for it. Afterwards it reads the log from answers_, where
// an empty list means that no box appeared. Drop and ChooseFromMenu stand in for the user's hand
// in several of the slots.
class MenusTest : public QObject, private WindowFixture {
  Q_OBJECT

 private:
  // Drops `files` on `target` as a file manager would.
  static void Drop(QWidget* target, const QStringList& files) {
    // Both events only point to this object, so it has to outlive the two sendEvent calls. They
    // are synchronous, which makes a local enough.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    // The enter event goes first because a widget says there whether it takes the data at all.
    // sendEvent would deliver a drop even to a widget that had refused, so the acceptance is
    // checked before going on.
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
      // The ampersand only marks the mnemonic, so a caption such as "&File" matches the title
      // "File". text() returns a copy, and the action keeps its mark.
      if (a->text().remove(u'&') == title) menu_action = a;
    }
    QVERIFY(menu_action != nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu_action).center());
    QMenu* menu = menu_action->menu();
    // The menu has to be on screen before its actions have a usable geometry, so the second click
    // waits for it. The action has to be in this menu, as its place is asked from it.
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }

 private slots:
  // QTEST_MAIN has created the application before any slot runs, so the program path can be read
  // from its arguments here.
  void initTestCase() { SetUpApplication(qPrintable(QCoreApplication::arguments().at(0))); }
  // Qt Test calls this before each test function and before each data row, and cleanup after each,
  // so the 16 shortcut rows each get their own SetUp and TearDown.
  void init() { SetUp(); }
  void cleanup() { TearDown(); }

  // Nothing added moved or resized a described control (a label sizes
  // itself to its caption: its place is checked).
  void describedControlsKeepTheirGeometry() {
    // A rectangle of size 0 by 0 marks a control whose place alone is checked; the others have to
    // match in all four numbers.
    const struct {
      const char* form;
      const char* name;
      QRect rect;
    } kControls[] = {
      {"Form1", "Label1", QRect(8, 24, 0, 0)},
      {"Form1", "EditPh", QRect(112, 16, 281, 21)},
      {"Form1", "Button1", QRect(408, 16, 65, 25)},
      {"Form1", "Label2", QRect(0, 56, 0, 0)},
      {"Form1", "EditNo", QRect(112, 48, 57, 21)},
      {"Form1", "Label3", QRect(48, 80, 0, 0)},
      {"Form1", "RadioButtontxt", QRect(120, 80, 65, 17)},
      {"Form1", "RadioButtonCsv", QRect(200, 80, 65, 17)},
      {"Form1", "Button2", QRect(408, 64, 65, 33)},
      {"Form1", "Button3", QRect(128, 120, 97, 41)},
      {"Form1", "Button4", QRect(248, 120, 97, 41)},
      {"Form1", "Label7", QRect(208, 168, 0, 0)},
      {"Form1", "Label4", QRect(16, 192, 0, 0)},
      {"Form1", "EditMain", QRect(112, 192, 281, 21)},
      {"Form1", "Button5", QRect(416, 192, 73, 25)},
      {"Form1", "Button7", QRect(496, 208, 65, 25)},
      {"Form1", "Label5", QRect(24, 232, 0, 0)},
      {"Form1", "EditAdd", QRect(112, 232, 281, 21)},
      {"Form1", "Button6", QRect(416, 232, 73, 25)},
      {"Form1", "Label6", QRect(16, 272, 0, 0)},
      {"Form1", "EditSaveMain", QRect(112, 272, 281, 21)},
      {"Form1", "Button8", QRect(416, 272, 73, 25)},
      {"Form1", "Label8", QRect(216, 304, 0, 0)},
      {"Form1", "Label9", QRect(48, 336, 0, 0)},
      {"Form1", "Button9", QRect(416, 336, 73, 25)},
      {"Form1", "Button10", QRect(416, 384, 73, 25)},
      {"Form1", "Button11", QRect(416, 432, 73, 25)},
      {"Form1", "Label10", QRect(8, 480, 0, 0)},
      {"Form1", "EditSaveStrip", QRect(112, 480, 281, 21)},
      {"Form1", "Button12", QRect(416, 472, 73, 25)},
      {"Form1", "Button13", QRect(208, 512, 97, 33)},
      {"Form1", "ListBoxStrip", QRect(112, 336, 281, 129)},
      {"Form2", "Label1", QRect(16, 8, 0, 0)},
      {"Form2", "Label2", QRect(200, 8, 0, 0)},
      {"Form2", "Label4", QRect(16, 256, 0, 0)},
      {"Form2", "LabelNumb", QRect(88, 256, 0, 0)},
      {"Form2", "Label3", QRect(200, 288, 0, 0)},
      {"Form2", "EditInsert", QRect(240, 280, 209, 21)},
      {"Form2", "Button1", QRect(456, 280, 49, 33)},
      {"Form2", "Button2", QRect(16, 280, 81, 33)},
      {"Form2", "Label5", QRect(16, 320, 0, 0)},
      {"Form2", "Label6", QRect(48, 320, 0, 0)},
      {"Form2", "ListBox1", QRect(16, 24, 161, 225)},
      {"Form2", "ListBox2", QRect(200, 24, 305, 225)},
    };
    for (const auto& c : kControls) {
      // The QByteArray makes this a comparison of text; two plain char pointers would be compared
      // by address. The cast gives both branches one type.
      QWidget* form = QByteArray(c.form) == "Form1" ? static_cast<QWidget*>(&w_->Form1) : &w_->Form2;
      // The lookup goes by object name, so renaming a control's object fails here even if its
      // geometry is unchanged.
      auto* control = form->findChild<QWidget*>(QString::fromLatin1(c.name));
      QVERIFY2(control != nullptr, c.name);
      const QRect got = control->geometry();
      // An empty rectangle borrows the size found. If Label1 came out 70 by 13, the wanted
      // rectangle would be (8, 24, 70, 13), and only a changed corner could fail.
      const QRect want = c.rect.isEmpty() ? QRect(c.rect.topLeft(), got.size()) : c.rect;
      QVERIFY2(got == want, qPrintable(QStringLiteral("%1.%2").arg(c.form, c.name)));
    }
    QCOMPARE(w_->Form2.size(), QSize(510, 339));
  }

  void fileOpenFillsThePhraseField() {
    const QString path = dir_->filePath(QStringLiteral("phrases.txt"));
    WriteFile(path, "a\n");
    // The answer is queued before the menu is used, since the dialog needs it as soon as it opens.
    answers_->Then(Choose(path));
    ChooseFromMenu(QStringLiteral("File"), w_->Form1.ActionOpen);
    QTRY_COMPARE(w_->Form1.EditPh->text(), path);
    QCOMPARE(answers_->TakeLog(), QStringList());
  }

  // A path typed key by key shows the name field's completion list; Enter
  // takes the file and closes the dialog, and no list stays behind to
  // swallow the next click or keys. Twice: the second use of the dialog too.
  void fileOpenLeavesNoCompletionList() {
    const QString path = dir_->filePath(QStringLiteral("phrases.txt"));
    WriteFile(path, "a\n");
    for (int use = 0; use < 2; ++use) {
      // Set only once a list has been seen, so the check after the shortcut also fails if the
      // dialog never opened and this handler never ran.
      bool listed = false;
      // QVERIFY returns without a value and cannot be used in a lambda that returns a QString.
      // Failures are therefore returned as text, and an empty string means success.
      answers_->Then([&](QFileDialog* dialog) -> QString {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QApplication::setActiveWindow(dialog);
        name->setFocus();
        name->clear();
        // The folder is listed in the background: keys typed after that
        // bring up the list.
        QTest::keyClicks(name, path.left(path.size() - 4));
        QTest::qWait(500);
        // The path is typed in three parts: up to "phrases", then "." to bring up the list, then
        // "txt" into the list itself.
        QTest::keyClicks(name, path.mid(path.size() - 4, 1));
        for (int wait = 0; wait < 100 && QApplication::activePopupWidget() == nullptr; ++wait) {
          QTest::qWait(10);
        }
        // The dialog is closed on this way out too; left open, it would keep the test waiting.
        if (QApplication::activePopupWidget() == nullptr) {
          dialog->reject();
          return QStringLiteral("no completion list");
        }
        listed = true;
        // An open popup takes the keyboard, so the last letters and Enter go to it, as they would
        // for a user, and the completer hands them on to the name field.
        QTest::keyClicks(QApplication::activePopupWidget(), path.right(3));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
        // Enter may have closed only the list. A second Enter, now on the name field, then accepts
        // the dialog.
        if (QApplication::activePopupWidget() != nullptr) QTest::keyClick(name, Qt::Key_Return);
        if (!dialog->isVisible()) return {};
        dialog->reject();
        return QStringLiteral("the dialog did not take the typed path");
      });
      w_->Form1.EditPh->clear();
      QApplication::setActiveWindow(&w_->Form1);
      QTest::keyClick(&w_->Form1, Qt::Key_O, Qt::ControlModifier);
      QVERIFY(listed);
      QCOMPARE(w_->Form1.EditPh->text(), path);
      QCOMPARE(QApplication::activePopupWidget(), nullptr);
      // The completion list is an item view in a window of its own. Hidden ones may remain between
      // uses, so only a visible one fails.
      for (QWidget* top : QApplication::topLevelWidgets()) {
        QVERIFY2(!top->isVisible() || qobject_cast<QAbstractItemView*>(top) == nullptr,
                 qPrintable(top->objectName()));
      }
      QCOMPARE(answers_->TakeLog(), QStringList());
    }
  }

  // Ctrl+O, Ctrl+G, Ctrl+T and Ctrl+Q belong to the application: each works
  // with the focus in each of its windows.
  void applicationShortcutsFromEveryWindow_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("key");
    for (const char* window : {"main", "groups", "chart", "table"}) {
      // The first pair spells out the type and the braced ones after it take the same type. With
      // four windows this gives 16 rows, named like "chart Ctrl+G".
      for (const auto& [name, key] : {std::pair{"O", Qt::Key_O}, {"G", Qt::Key_G}, {"T", Qt::Key_T}, {"Q", Qt::Key_Q}}) {
        QTest::addRow("%s Ctrl+%s", window, name) << QString::fromLatin1(window) << int(key);
      }
    }
  }
  void applicationShortcutsFromEveryWindow() {
    QFETCH(QString, window);
    QFETCH(int, key);
    const QString path = dir_->filePath(QStringLiteral("phrases.txt"));
    WriteFile(path, "red shoes\nblue shoes\nred hat\n");
    w_->Form1.EditPh->setText(path);
    w_->Form1.EditNo->setText(QStringLiteral("2"));
    // "red" and "shoes" each occur twice, so Start with 2 has groups to show. The chart and table
    // are opened next, because a window has to be showing before it can take the focus.
    QTest::mouseClick(w_->Form1.Button3, Qt::LeftButton);
    w_->Chart.ShowChart();
    w_->Form1.ActionTable->trigger();
    QWidget* focus = window == u"main"     ? static_cast<QWidget*>(w_->Form1.EditPh)
                     : window == u"groups" ? static_cast<QWidget*>(w_->Form2.ListBox1)
                     : window == u"chart"  ? static_cast<QWidget*>(w_->Chart.SavePng)
                                           : static_cast<QWidget*>(w_->Table.Filter);
    // The window is activated before the focus is set, since focusWidget() reports a widget of the
    // active window only.
    QApplication::setActiveWindow(focus->window());
    focus->setFocus();
    QCOMPARE(QApplication::focusWidget(), focus);

    // Ctrl+Q asks the main window to close; here it is kept open.
    struct CloseCounter : QObject {
      int closes = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        // Only the close event is counted and swallowed; the rest pass on to the form, which goes
        // on working normally.
        if (event->type() != QEvent::Close) return false;
        ++closes;
        return true;
      }
    } closes;
    w_->Form1.installEventFilter(&closes);
    QAction* action = key == Qt::Key_O   ? w_->Form1.ActionOpen
                      : key == Qt::Key_G ? w_->Form1.ActionChart
                      : key == Qt::Key_T ? w_->Form1.ActionTable
                                         : w_->Form1.ActionQuit;
    int triggered = 0;
    connect(action, &QAction::triggered, this, [&] { ++triggered; });
    // Of the four shortcuts only Ctrl+O opens a file dialog. An answer queued for the others would
    // be left unused.
    if (key == Qt::Key_O) answers_->Then(Cancel());
    QTest::keyClick(focus, static_cast<Qt::Key>(key), Qt::ControlModifier);
    // Exactly one: a shortcut that two actions claim in the same context is ambiguous, and Qt then
    // triggers neither, which would leave 0.
    QCOMPARE(triggered, 1);
    QCOMPARE(closes.closes, key == Qt::Key_Q ? 1 : 0);
    QCOMPARE(answers_->TakeLog(), QStringList());
    w_->Form1.removeEventFilter(&closes);
  }

  void helpShowsShortcutsAndVersion() {
    ChooseFromMenu(QStringLiteral("Help"), w_->Form1.ActionShortcuts);
    QStringList log = answers_->TakeLog();
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0].contains(QStringLiteral("Ctrl+G")));
    ChooseFromMenu(QStringLiteral("Help"), w_->Form1.ActionAbout);
    log = answers_->TakeLog();
    QCOMPARE(log.size(), 1);
    // TARVOLIN_VERSION has to be a string literal, as it is joined to the name at compile time.
    // Text after the version is free to change.
    QVERIFY(log[0].startsWith(QStringLiteral("Tarvolin " TARVOLIN_VERSION)));
  }

  void droppedFilesFillTheFields() {
    const QString a = dir_->filePath(QStringLiteral("a.txt"));
    const QString b = dir_->filePath(QStringLiteral("b.csv"));
    auto& f = w_->Form1;
    // Neither file has been written to disk, so a field has to take the path as dropped, without
    // requiring that it exists.
    for (QLineEdit* field : {f.EditPh, f.EditMain, f.EditAdd}) {
      Drop(field, {a, b});
      QCOMPARE(field->text(), a);  // the first of several
    }
    // An item view receives its drops on the viewport, so the events are sent there. Unlike the
    // fields, the list keeps every file, in the order dropped.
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
    // The order matters: the copy takes the selection that the first round made.
    for (QAction* action : {w_->Form2.ActionSelectAll, w_->Form2.ActionCopyNames}) {
      const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
      // The timer is set before the event is sent, because a menu run by exec() holds sendEvent
      // until it closes. The click then comes from the menu's own event loop.
      QTimer::singleShot(0, [action] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without a menu nothing is clicked, and the selection or clipboard check below fails
        // instead.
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

// Defines main for this class. The moc output is included below because a class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_MAIN(tv::test::MenusTest)
#include "menus_test.moc"
