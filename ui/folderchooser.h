// The folder chooser both windows use to pick the folder they write into.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace tv {

// The folder chooser: Qt's own directory dialog titled `title`, centred on
// the primary screen's work area. Flag 1: only folders are shown. Returns
// the chosen folder's path, or "" when the user cancels.
std::string BrowseDialog(const QString& title, uint32_t flags);

}  // namespace tv
