// Start-up: the application, the main window (its phrase-file field filled
// from the command line, `tarvolin [FILE]`), the groups window (hidden)
// joined to the main window's Start and read mode, and the message loop until
// the main window closes.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QStringList>

#include "engine/store.h"
#include "platform/interrupt.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/app.h"
#include "ui/commandline.h"

int main(int argc, char** argv) {
  tv::UndoOnInterrupt();
  QApplication app(argc, argv);
  tv::SetUpApplication(argc > 0 ? argv[0] : "tarvolin");
  // The installed desktop entry and icon (data/), for the window manager.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tarvolin.Tarvolin"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("io.github.tarvolin.Tarvolin")));

  tv::TPhraseStore store;  // the one phrase store of the process
  tv::TForm1 Form1(store);
  tv::TForm2 Form2(store, [&Form1] { return Form1.ReadMode(); });
  QObject::connect(&Form1, &tv::TForm1::GroupsReady, &Form2, &tv::TForm2::ShowGroups);
  QObject::connect(&Form1, &tv::TForm1::GroupsLost, &Form2, &tv::TForm2::EmptyLists);

  // The arguments QApplication left (its own options removed), with the
  // bytes of each decoded as the windows decode file names, so that the
  // field gives them back.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
  tv::OpenFileArgument(Form1, arguments);

  Form1.show();
  return app.exec();
}
