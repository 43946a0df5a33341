#include "ui/commandline.h"

#include <QLineEdit>

#include "ui/Unit1.h"

namespace tv {

QString FileArgument(const QStringList& arguments) {
  bool options = true;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (options && arg == u"--") {
      options = false;
    } else if (!options || !arg.startsWith(u'-')) {
      return arg;
    }
  }
  return {};
}

void OpenFileArgument(TForm1& form, const QStringList& arguments) {
  const QString path = FileArgument(arguments);
  if (!path.isEmpty()) form.EditPh->setText(path);
}

}  // namespace tv
