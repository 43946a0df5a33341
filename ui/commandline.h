// The windowed program's command line: `tarvolin [FILE]`, as a file manager's
// "Open with" starts it. The file goes into the phrase-file field.
#pragma once

#include <QStringList>

namespace tv {

class TForm1;

// Returns the file named on the command line `arguments` (the program's name
// first): the first later argument that is not an option, "" when none. An
// argument that begins with "-" is an option and is skipped, except after
// "--", which ends the options.
QString FileArgument(const QStringList& arguments);

// Puts FileArgument(arguments), when there is one, into the phrase-file field
// of `form`, as Browse would; nothing is read until Start.
void OpenFileArgument(TForm1& form, const QStringList& arguments);

}  // namespace tv
