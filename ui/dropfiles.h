// Files dropped on the main window's fields and strip list, as Browse would
// choose them.
#pragma once

class QLineEdit;
class QListWidget;

namespace tv {

// A file dropped on `edit` becomes its text (the first one, when several).
void AcceptFileDrops(QLineEdit* edit);

// Files dropped on `list` are added to it, in order, as Browse adds one.
void AcceptFileDrops(QListWidget* list);

}  // namespace tv
