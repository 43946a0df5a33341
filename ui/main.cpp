// Start-up: the application, the main window, the groups window (hidden)
// joined to the main window's Start and read mode, and the message loop until
// the main window closes.
#include <QApplication>

#include "engine/store.h"
#include "platform/interrupt.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/app.h"

int main(int argc, char** argv) {
  tv::UndoOnInterrupt();
  QApplication app(argc, argv);
  tv::SetUpApplication(argc > 0 ? argv[0] : "tarvolin");

  tv::TPhraseStore store;  // the one phrase store of the process
  tv::TForm1 Form1(store);
  tv::TForm2 Form2(store, [&Form1] { return Form1.ReadMode(); });
  QObject::connect(&Form1, &tv::TForm1::GroupsReady, &Form2, &tv::TForm2::ShowGroups);
  QObject::connect(&Form1, &tv::TForm1::GroupsLost, &Form2, &tv::TForm2::EmptyLists);

  Form1.show();
  return app.exec();
}
