// Start-up: the application, the windows (the main one shown, its
// phrase-file field filled from the command line, `tarvolin [FILE]`), and the
// message loop until the main window closes.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QStringList>

#include <cstdio>

#include "platform/interrupt.h"
#include "ui/app.h"
#include "ui/commandline.h"
#include "ui/windows.h"

int main(int argc, char** argv) {
  tv::UndoOnInterrupt();
  // --help and --version are answered before the window system is needed:
  // they work without a display.
  QStringList given;
  for (int i = 0; i < argc; ++i) given << QFile::decodeName(argv[i]);
  if (const QString answer = tv::CommandLineAnswer(given); !answer.isEmpty()) {
    const QByteArray bytes = answer.toLocal8Bit();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == static_cast<size_t>(bytes.size());
    return written && std::fflush(stdout) == 0 ? 0 : 1;
  }
  QApplication app(argc, argv);
  tv::SetUpApplication(argc > 0 ? argv[0] : "tarvolin");
  QApplication::setOrganizationName(QStringLiteral("Tarvolin"));  // where the options are kept
  // The installed desktop entry and icon (data/), for the window manager.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(tv::kDesktopId));
  QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(tv::kDesktopId)));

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
