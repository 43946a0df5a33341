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
  const auto show_options = [this] {
    Form2.SetGrouping(Form1.Grouping().Summary(), Form1.Grouping().options.volume_field);
  };
  QObject::connect(&Form1, &TForm1::OptionsChanged, &Form2, show_options);
  Chart.SetVolumes([this] {
    const int field = Form1.Grouping().options.volume_field;
    return field > 0 && Form1.ReadMode() == TReadMode::rmCsv ? ReadVolumes(store, field)
                                                             : LineVolumes();
  });
  const auto inputs = [this] { return Form1.StartInputs(); };
  Form2.SetInputs(inputs);
  Chart.SetInputs(inputs);
  show_options();
}

}  // namespace tv
