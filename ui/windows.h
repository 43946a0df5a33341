// The program's windows over its one phrase store, joined as they work
// together: Start in the main window fills (or, as it begins, empties) the
// groups window, the group chart and the group table; the main window's
// menu opens the chart and the table; a bar clicked in the chart selects
// its group in the groups window; rows selected in the table select their
// groups in the groups window, and the reverse.
#pragma once

#include "engine/store.h"
#include "ui/GroupChart.h"
#include "ui/GroupTable.h"
#include "ui/groupsums.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace tv {

struct TWindows {
  // Builds the windows, all hidden, and joins them.
  TWindows();
  TWindows(const TWindows&) = delete;
  TWindows& operator=(const TWindows&) = delete;

  TPhraseStore store;
  TForm1 Form1{store};
  TForm2 Form2{store, [this] { return Form1.ReadMode(); }};
  TGroupChart Chart{store};
  TGroupSums Sums;  // the figures the table, its exports and the element tooltips read
  TGroupTable Table{store, Sums, [this] { return Form1.ReadMode(); }};

  // Makes the sums of the store's groups with the options in force (through
  // the progress dialog) and shows them; a failure or Cancel is shown as
  // RunHandler shows it, and leaves the table empty.
  void ComputeSums();
};

}  // namespace tv
