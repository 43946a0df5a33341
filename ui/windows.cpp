/*
 * Wires the windows' signals together, so that none of them needs to know the others. Form1
 * announces that groups are lost or ready or that options changed, and the chart, Form2 and the
 * table follow. Sums is shared: ComputeSums fills it, then refreshes the table and Form2 from it.
 */
#include "ui/windows.h"

#include "engine/tables.h"
#include "ui/app.h"

namespace tv {

TWindows::TWindows() {
  QObject::connect(&Form1, &TForm1::GroupsLost, &Form2, &TForm2::EmptyLists);
  QObject::connect(&Form1, &TForm1::GroupsLost, &Chart, &TGroupChart::Clear);
  // Slots run in the order connected, so Form2 has its new groups before the later GroupsReady
  // slot calls ComputeSums, which gives it the primary sums.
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
  // No signal has fired yet, so the first summary is set by hand.
  show_options();

  Table.SetInputs(inputs);
  const auto forget_sums = [this] {
    Table.Clear();  // it reads the sums: first
    Form2.ShowPrimary(nullptr);
    Sums.Clear();
  };
  QObject::connect(&Form1, &TForm1::GroupsLost, &Table, forget_sums);
  QObject::connect(&Form1, &TForm1::GroupsReady, &Table, [this] {
    // Chosen columns need sums even while the table is hidden, as ShowPrimary passes them to
    // Form2.
    if (Table.isVisible() || !Form1.Grouping().Columns().empty()) ComputeSums();
  });
  QObject::connect(&Form1, &TForm1::OptionsChanged, &Table, [this, forget_sums] {
    if (!Sums.ready) return;  // no groups, or not summed yet: the table sums them when it opens
    forget_sums();
    if (Table.isVisible() || !Form1.Grouping().Columns().empty()) ComputeSums();
  });
  QObject::connect(&Form1, &TForm1::TableRequested, &Table, [this] {
    if (!Sums.ready) ComputeSums();
    Table.ShowTable();
  });
  QObject::connect(&Table, &TGroupTable::GroupsSelected, &Form2, &TForm2::SelectGroups);
  QObject::connect(&Form2, &TForm2::GroupsSelected, &Table, &TGroupTable::ShowSelected);
}

void TWindows::ComputeSums() {
  RunHandler([this] {
    // Read once, so that each Volumes call during Compute gets the same mode.
    const TReadMode mode = Form1.ReadMode();
    Sums.Compute(store, [this, mode] { return Form1.Volumes(mode); }, Form1.Grouping().Columns(), Form1.StartMin(),
                 Form1.StartOptions());
    Table.Fill();
    Form2.ShowPrimary(Sums.Primary());
  });
}

}  // namespace tv
