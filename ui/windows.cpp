#include "ui/windows.h"

namespace tv {

TWindows::TWindows() {
  QObject::connect(&Form1, &TForm1::GroupsLost, &Form2, &TForm2::EmptyLists);
  QObject::connect(&Form1, &TForm1::GroupsLost, &Chart, &TGroupChart::Clear);
  QObject::connect(&Form1, &TForm1::GroupsReady, &Form2, &TForm2::ShowGroups);
  QObject::connect(&Form1, &TForm1::GroupsReady, &Chart, [this] {
    if (Chart.isVisible()) Chart.Draw();
  });
  QObject::connect(&Form1, &TForm1::ChartRequested, &Chart, &TGroupChart::ShowChart);
  QObject::connect(&Chart, &TGroupChart::GroupChosen, &Form2, &TForm2::SelectGroup);
}

}  // namespace tv
