/*
 * Reads the program's arguments in two separate passes, one for a file name and one for a help or
 * version request; neither pass changes the arguments.
 */
#include "ui/commandline.h"

#include <QLineEdit>

#include "ui/Unit1.h"

namespace tv {

// Skips the program's name at index 0. A lone "-" counts as an option too, while "-- -a.txt"
// yields "-a.txt".
QString FileArgument(const QStringList& arguments) {
  bool options = true;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    // Only the first "--" ends the options; a second one is returned as the file name.
    if (options && arg == u"--") {
      options = false;
    } else if (!options || !arg.startsWith(u'-')) {
      return arg;
    }
  }
  return {};
}

QString CommandLineAnswer(const QStringList& arguments) {
  // Stops at "--", so a file named --help can still be opened after it.
  for (qsizetype i = 1; i < arguments.size() && arguments[i] != u"--"; ++i) {
    if (arguments[i] == u"--version") return QStringLiteral("tarvolin " TARVOLIN_VERSION "\n");
    if (arguments[i] == u"-h" || arguments[i] == u"--help") {
      return QStringLiteral(
          "usage: tarvolin [FILE]\n"
          "\n"
          "Groups keyword lists by the words they share, and works on list files, in\n"
          "windows. FILE goes into the phrase-file field; nothing is read until Start.\n"
          "\n"
          "Options:\n"
          "  -h,--help                   print this help and exit\n"
          "  --version                   print the version and exit\n"
          "  --                          the next argument is FILE, even when it begins with -\n"
          "\n"
          "Qt's own options (such as -platform NAME) are taken too. The same grouping\n"
          "and tools from a shell: tarvolin-cli.\n");
    }
  }
  return {};
}

void OpenFileArgument(TForm1& form, const QStringList& arguments) {
  const QString path = FileArgument(arguments);
  // Without a file argument the field keeps its text.
  if (!path.isEmpty()) form.EditPh->setText(path);
}

}  // namespace tv
