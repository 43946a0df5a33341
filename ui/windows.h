// The program's windows over its one phrase store, joined as they work
// together: Start in the main window fills (or, as it begins, empties) the
// groups window and the group chart; the main window's menu opens the chart;
// a bar clicked in the chart selects its group in the groups window.
#pragma once

#include "engine/store.h"
#include "ui/GroupChart.h"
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
};

}  // namespace tv
