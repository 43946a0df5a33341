#include "ui/windows.h"

#include "engine/tables.h"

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
  const auto show_options = [this] { Form2.SetGrouping(Form1.Grouping().Summary()); };
  QObject::connect(&Form1, &TForm1::OptionsChanged, &Form2, show_options);
  const auto volumes = [this] { return Form1.Volumes(); };
  Form2.SetVolumes(volumes);
  Chart.SetVolumes(volumes);
  const auto inputs = [this] { return Form1.StartInputs(); };
  Form2.SetInputs(inputs);
  Chart.SetInputs(inputs);
  show_options();
}

}  // namespace tv
