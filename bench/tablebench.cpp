// Times the group table on one file, in the windows as a user meets them
// (offscreen): Start as the main window runs it with "Csv files" and the
// metric fields asked for, the sums the table reads, opening the table
// (shown and painted), and sorting it by a metric each way (painted).
//
//   tv-table-bench FILE [--min N] [--metric FIELD]...   (default: 10; fields 2 and 3)
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "ui/app.h"
#include "ui/windows.h"

namespace {

long PeakMiB() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024;
}

// Lets the windows handle what is pending (the table paints).
void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStandardPaths::setTestModeEnabled(true);  // the options of the benchmark, not the user's
  QApplication::setOrganizationName(QStringLiteral("tarvolin-bench"));
  tv::SetUpApplication(argv[0]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: tv-table-bench FILE [--min N] [--metric FIELD]...\n");
    return 2;
  }
  QString min = QStringLiteral("10");
  QStringList metrics;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--min")) min = QString::fromLocal8Bit(argv[i + 1]);
    if (!std::strcmp(argv[i], "--metric")) metrics << QString::fromLocal8Bit(argv[i + 1]);
  }
  if (metrics.isEmpty()) metrics = {QStringLiteral("2"), QStringLiteral("3")};
  {
    tv::TGroupingSettings settings;
    settings.metrics = metrics;
    settings.Save();
  }

  tv::TWindows w;
  w.Form1.show();
  w.Form1.EditPh->setText(QString::fromLocal8Bit(argv[1]));
  w.Form1.EditNo->setText(min);
  w.Form1.RadioButtonCsv->setChecked(true);
  QElapsedTimer timer;
  timer.start();
  // Start, then the sums (GroupsReady makes them while metrics are asked
  // for); then the sums alone, made again.
  w.Form1.Button3->click();
  const qint64 start = timer.elapsed();
  if (!w.Sums.ready) {
    std::fprintf(stderr, "tv-table-bench: Start or the sums failed\n");
    return 1;
  }
  timer.restart();
  w.ComputeSums();
  std::printf("groups %d  Start with the sums %.3f s (the sums alone %.3f s)  peak %ld MiB\n", w.store.GroupCount(),
              start / 1000.0, timer.elapsed() / 1000.0, PeakMiB());

  timer.restart();
  emit w.Form1.TableRequested();
  Settle();
  std::printf("open the table %.3f s\n", timer.elapsed() / 1000.0);
  const int column = w.Table.Model()->columnCount() - 1;  // the last metric
  for (const Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
    timer.restart();
    w.Table.Table->sortByColumn(column, order);
    Settle();
    std::printf("sort by %s, %s %.3f s\n",
                qPrintable(w.Table.Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()),
                order == Qt::DescendingOrder ? "largest first" : "smallest first", timer.elapsed() / 1000.0);
  }
  timer.restart();
  w.Table.Filter->setText(QStringLiteral("phrases >= 20"));
  Settle();
  std::printf("filter 'phrases >= 20' (%d rows) %.3f s  peak %ld MiB\n", w.Table.Model()->rowCount(),
              timer.elapsed() / 1000.0, PeakMiB());
  return 0;
}
