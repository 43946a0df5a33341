// Start-up: the application, the windows (the main one shown, its
// phrase-file field filled from the command line, `tarvolin [FILE]`), and the
// message loop until the main window closes.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QStringList>

#include "platform/interrupt.h"
#include "ui/app.h"
#include "ui/commandline.h"
#include "ui/windows.h"

int main(int argc, char** argv) {
  tv::UndoOnInterrupt();
  QApplication app(argc, argv);
  tv::SetUpApplication(argc > 0 ? argv[0] : "tarvolin");
  QApplication::setOrganizationName(QStringLiteral("Tarvolin"));  // where the options are kept
  // The installed desktop entry and icon (data/), for the window manager.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tarvolin.Tarvolin"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("io.github.tarvolin.Tarvolin")));

  tv::TWindows windows;  // over the one phrase store of the process

  // The arguments QApplication left (its own options removed), with the
  // bytes of each decoded as the windows decode file names, so that the
  // field gives them back.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
  tv::OpenFileArgument(windows.Form1, arguments);

  windows.Form1.show();
  return app.exec();
}
