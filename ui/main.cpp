// Start-up: the application, the windows (the main one shown), and the
// message loop until the main window closes.
#include <QApplication>

#include "platform/interrupt.h"
#include "ui/app.h"
#include "ui/windows.h"

int main(int argc, char** argv) {
  tv::UndoOnInterrupt();
  QApplication app(argc, argv);
  tv::SetUpApplication(argc > 0 ? argv[0] : "tarvolin");

  tv::TWindows windows;  // over the one phrase store of the process
  windows.Form1.show();
  return app.exec();
}
