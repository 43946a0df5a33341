// The windowed program's command line: `tarvolin [FILE]`, as a file manager's
// "Open with" starts it, or `tarvolin --help` / `--version`. The file goes
// into the phrase-file field.
#pragma once

#include <QStringList>

namespace tv {

class TForm1;

// Returns the file named on the command line `arguments` (the program's name
// first): the first later argument that is not an option, "" when none. An
// argument that begins with "-" is an option and is skipped, except after
// "--", which ends the options.
QString FileArgument(const QStringList& arguments);

// Returns what `tarvolin --help` or `tarvolin --version` prints: the text for
// the first of -h, --help and --version among `arguments` (the program's
// name first) before "--"; "" when none is given. Needs no application
// object, so that main() answers before the window system is asked for a
// display.
QString CommandLineAnswer(const QStringList& arguments);

// Puts FileArgument(arguments), when there is one, into the phrase-file field
// of `form`, as Browse would; nothing is read until Start.
void OpenFileArgument(TForm1& form, const QStringList& arguments);

}  // namespace tv
