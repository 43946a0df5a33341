/*
 * Draws two charts of a phrase store's groups, one of bars for the biggest groups and one of
 * points for how many groups have each size, and saves both as one picture. Draw starts with Clear
 * and reads the store afresh, so bars_ is null whenever no chart is up. The biggest group comes
 * first in bar_groups_, but the bars and names_ run the other way, and a click has to turn its
 * index round. Saving renders pictures_, the widget that holds both charts, so parts scrolled out
 * of sight are in the picture too.
 */
#include "ui/GroupChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QScrollArea>
#include <QSet>
#include <QToolTip>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLogValueAxis>
#include <QPainter>
#include <QPushButton>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/replacement.h"
#include "ui/app.h"
#include "ui/bytes.h"
#include "ui/controls.h"

namespace tv {
namespace {

// The view owns the new chart and frees it. The legend is hidden because a chart here has a single
// series, explained by its title.
QChartView* MakeView(QWidget* parent, const char* name) {
  auto* view = new QChartView(new QChart, parent);
  view->setObjectName(QString::fromLatin1(name));
  view->setRenderHint(QPainter::Antialiasing);
  view->chart()->legend()->hide();
  return view;
}

// The chart's room around its bars: title, count axis and margins.
constexpr int kTopChartFrame = 110;
constexpr int kSizesChartHeight = 300;

// A round step for an axis from 0 to `top` with about five ticks: 1, 2 or 5
// times a power of ten.
double RoundStep(double top) {
  // For a top of 120 the rough step is 24 and the power 10; 10 and 20 are too small, so the step
  // is 50. `top` must be above 0 for the logarithm.
  const double rough = top / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= rough) return m * power;
  }
  // Reached when the rough step is above 5 powers: a top of 400 gives 80, and the step is 100.
  return 10 * power;
}

}  // namespace

TGroupChart::TGroupChart(const TPhraseStore& store) : store_(store) {
  setObjectName(QStringLiteral("GroupChart"));
  setWindowTitle(QStringLiteral("Group chart"));
  resize(760, 820);

  // Made without a parent; scroll_ takes ownership in setWidget below.
  pictures_ = new QWidget;
  TopView = MakeView(pictures_, "TopView");
  SizesView = MakeView(pictures_, "SizesView");
  SizesView->setFixedHeight(kSizesChartHeight);
  auto* charts = new QVBoxLayout(pictures_);
  charts->setContentsMargins(0, 0, 0, 0);
  charts->setSpacing(0);
  charts->addWidget(TopView);
  charts->addWidget(SizesView);
  charts->addStretch(1);  // a short chart stays at the top
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("ChartScroll"));
  // The charts follow the window's width, so only vertical scrolling is needed.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidget(pictures_);

  Summary = new QLabel(this);
  Summary->setObjectName(QStringLiteral("Summary"));
  BarCount = new QComboBox(this);
  BarCount->setObjectName(QStringLiteral("BarCount"));
  for (const int n : kBarChoices) BarCount->addItem(QString::number(n), n);
  // kBars has to be among kBarChoices: otherwise findData gives -1 and Draw would read a bar count
  // of 0.
  BarCount->setCurrentIndex(BarCount->findData(kBars));
  auto* bar_label = new QLabel(QStringLiteral("&Bars:"), this);
  bar_label->setBuddy(BarCount);
  SavePng = new QPushButton(QStringLiteral("Save as PNG..."), this);
  SavePng->setObjectName(QStringLiteral("SavePng"));
  SaveSvg = new QPushButton(QStringLiteral("Save as SVG..."), this);
  SaveSvg->setObjectName(QStringLiteral("SaveSvg"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Summary, 1);
  buttons->addWidget(bar_label);
  buttons->addWidget(BarCount);
  buttons->addSpacing(12);
  buttons->addWidget(SavePng);
  buttons->addWidget(SaveSvg);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll_, 1);
  layout->addLayout(buttons);

  // Connected after the first choice is set, so building the window draws nothing. While no bars
  // are up, a new choice waits for the next Draw.
  connect(BarCount, &QComboBox::currentIndexChanged, this, [this] {
    if (bars_ != nullptr) Draw();
  });
  connect(SavePng, &QPushButton::clicked, this, [this] { RunHandler([this] { AskAndSave(false); }); });
  connect(SaveSvg, &QPushButton::clicked, this, [this] { RunHandler([this] { AskAndSave(true); }); });
  Clear();
}

// Back to the empty state. Removing the series deletes them together with the bar set, so bars_
// would dangle if it were not reset here.
void TGroupChart::Clear() {
  TopView->chart()->removeAllSeries();
  SizesView->chart()->removeAllSeries();
  for (QChart* chart : {TopView->chart(), SizesView->chart()}) {
    // removeAxis hands the axis back to the caller, hence the delete. axes() returns a copy of the
    // list, so removing inside the loop is fine.
    for (QAbstractAxis* axis : chart->axes()) {
      chart->removeAxis(axis);
      delete axis;
    }
  }
  bars_ = nullptr;
  bar_groups_.clear();
  names_.clear();
  Summary->setText(QStringLiteral("No groups"));
}

void TGroupChart::Draw() {
  Clear();
  const int groups = store_.GroupCount();
  if (groups == 0) return;
  Summary->setText(groups == 1 ? QStringLiteral("1 group") : QStringLiteral("%1 groups").arg(groups));

  // Each group's measure: its occurrences, or the volume of its distinct
  // lines when a volume field is in force.
  const LineVolumes volumes = volumes_ ? volumes_() : LineVolumes();
  // Without a volumes_ callback the default LineVolumes decides, as it would for a list with no
  // volume field.
  const bool by_volume = volumes.in_force;
  // Groups are numbered from 1; slot 0 is unused so that a group number indexes directly.
  std::vector<double> measure(static_cast<size_t>(groups) + 1);
  GroupLineCounter counter(store_, by_volume ? &volumes : nullptr);
  for (int g = 1; g <= groups; ++g) {
    measure[static_cast<size_t>(g)] = by_volume ? static_cast<double>(counter.Count(g).volume)
                                                : store_.GroupRunLength(g);
  }

  // The biggest groups; among equal measures the earlier group first.
  std::vector<int> order(static_cast<size_t>(groups));
  for (int g = 1; g <= groups; ++g) order[static_cast<size_t>(g - 1)] = g;
  // With 3 groups and a choice of 20, 3 bars are shown.
  const size_t shown = std::min<size_t>(order.size(), static_cast<size_t>(BarCount->currentData().toInt()));
  // Only the first `shown` places are put in order. partial_sort is not stable, so equal measures
  // need the comparison by group number to give the same chart each time.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                    [&measure](int a, int b) {
                      const double ma = measure[static_cast<size_t>(a)];
                      const double mb = measure[static_cast<size_t>(b)];
                      return ma != mb ? ma > mb : a < b;
                    });
  bar_groups_.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown));

  // Horizontal bars are drawn from the bottom up: the biggest goes last.
  // The axis needs distinct names: two cut to the same text are told apart
  // by zero-width spaces.
  bars_ = new QBarSet(by_volume ? QStringLiteral("Volume") : QStringLiteral("Occurrences"));
  const QFontMetrics metrics(TopView->chart()->font());
  QStringList shown_names;
  QSet<QString> taken;
  // If bar_groups_ is {7, 2, 5}, bar 0 is group 5 and bar 2 is group 7. names_ is filled in step
  // with the bars and keeps the uncut names for the tooltip.
  for (auto it = bar_groups_.rbegin(); it != bar_groups_.rend(); ++it) {
    *bars_ << measure[static_cast<size_t>(*it)];
    names_ << ShowBytes(store_.GroupName(*it));
    QString name = metrics.elidedText(names_.back(), Qt::ElideMiddle, kNameWidth);
    while (taken.contains(name)) name += QChar(0x200B);
    taken.insert(name);
    shown_names << name;
  }
  // The height grows with the number of bars, so a row keeps its room and a long chart scrolls.
  TopView->setFixedHeight(kTopChartFrame + kRowHeight * static_cast<int>(shown));
  auto* series = new QHorizontalBarSeries;
  series->setBarWidth(0.7);
  series->append(bars_);
  bars_->setLabelColor(Qt::black);
  series->setLabelsVisible(true);
  series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
  // The default of 6 significant digits would show 1234567 in exponent form.
  series->setLabelsPrecision(12);
  QChart* top = TopView->chart();
  top->setTitle(QStringLiteral("The %1 biggest groups by %2")
                    .arg(shown)
                    .arg(by_volume ? QStringLiteral("volume") : QStringLiteral("occurrences")));
  top->addSeries(series);
  auto* names_axis = new QBarCategoryAxis;
  names_axis->append(shown_names);
  // A series can be attached only to an axis already added to its chart, and the series itself
  // must be there first.
  top->addAxis(names_axis, Qt::AlignLeft);
  series->attachAxis(names_axis);
  // Round ticks from 0, with room past the longest bar for its number.
  auto* count_axis = new QValueAxis;
  // The floor of 1 keeps RoundStep away from the logarithm of 0 when every measure is 0.
  const double longest = std::max(1.0, measure[static_cast<size_t>(bar_groups_.front())]);
  const double step = RoundStep(longest * 1.2);
  // The end is rounded up to a whole step: a longest bar of 100 gives 120, a step of 50 and an
  // axis to 150.
  count_axis->setRange(0, std::ceil(longest * 1.2 / step) * step);
  count_axis->setTickType(QValueAxis::TicksDynamic);
  count_axis->setTickAnchor(0);
  count_axis->setTickInterval(step);
  // A longest bar of 1 gives a step of 0.5, which a whole-number format could not label.
  count_axis->setLabelFormat(step < 1 ? QStringLiteral("%g") : QStringLiteral("%d"));
  top->addAxis(count_axis, Qt::AlignBottom);
  series->attachAxis(count_axis);
  connect(bars_, &QBarSet::clicked, this, [this](int index) {
    // Bar indexes count from the bottom: of 3 bars, index 2 is the top one and gives place 0, the
    // biggest group.
    const int from_top = static_cast<int>(bar_groups_.size()) - 1 - index;
    if (from_top >= 0) emit GroupChosen(bar_groups_[static_cast<size_t>(from_top)]);
  });
  connect(bars_, &QBarSet::hovered, this, [this](bool on, int index) {
    // names_ has the order of the bars, so the index is used unturned.
    if (!on || index < 0 || index >= names_.size()) {
      QToolTip::hideText();
      return;
    }
    QToolTip::showText(QCursor::pos(), QStringLiteral("%1: %2").arg(names_[index]).arg(bars_->at(index), 0, 'g', 12),
                       TopView);
  });

  // How many groups have each size.
  std::map<int, int> sizes;
  // Sizes are occurrences even when the bars show volume. Groups of 2, 2 and 5 give the points (2,
  // 2) and (5, 1).
  for (int g = 1; g <= groups; ++g) ++sizes[store_.GroupRunLength(g)];
  auto* points = new QScatterSeries;
  points->setMarkerSize(7);
  int most = 1;
  for (const auto& [size, count] : sizes) {
    points->append(size, count);
    most = std::max(most, count);
  }
  QChart* dist = SizesView->chart();
  dist->setTitle(QStringLiteral("Groups of each size"));
  dist->addSeries(points);
  auto* size_axis = new QLogValueAxis;
  size_axis->setTitleText(QStringLiteral("occurrences"));
  size_axis->setLabelFormat(QStringLiteral("%d"));
  // A logarithmic axis cannot start at 0, so the smallest size counts as at least 1. The factors
  // keep points off the edges and leave a range when there is one size: 2 to 100 gives 1.6 to 125.
  size_axis->setRange(std::max(1, sizes.begin()->first) * 0.8, sizes.rbegin()->first * 1.25);
  size_axis->setMinorTickCount(8);
  auto* count_log = new QLogValueAxis;
  count_log->setTitleText(QStringLiteral("groups"));
  count_log->setLabelFormat(QStringLiteral("%d"));
  // Counts start at 1, so 0.8 leaves room below the lowest point.
  count_log->setRange(0.8, most * 1.25);
  count_log->setMinorTickCount(8);
  dist->addAxis(size_axis, Qt::AlignBottom);
  dist->addAxis(count_log, Qt::AlignLeft);
  points->attachAxis(size_axis);
  points->attachAxis(count_log);
}

// The chart is redrawn on each call, so it shows the store as it is now; raise and activateWindow
// bring forward a window that is already open.
void TGroupChart::ShowChart() {
  Draw();
  show();
  raise();
  activateWindow();
}

// The picture is made whole in memory before the file is opened.
void TGroupChart::SavePicture(const QString& path, bool svg) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (svg) {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(pictures_->size());
    // A view box equal to the size makes one SVG unit one widget pixel.
    generator.setViewBox(QRect(QPoint(0, 0), pictures_->size()));
    generator.setTitle(QStringLiteral("Group chart"));
    // Declared after the generator, so it ends first; the SVG is finished when painting ends,
    // before `bytes` is read below.
    QPainter painter(&generator);
    pictures_->render(&painter);
  } else {
    pictures_->grab().save(&buffer, "PNG");
  }
  const std::string name = PathBytes(path);
  // Comes before NewFile, so an exception here leaves the file unopened.
  inputs_().AddOutput(name, "The picture");
  NewFile file(name);
  file.WriteBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  file.Commit();
}

// The button pressed decides the format, not the ending of the chosen name. An empty answer writes
// nothing.
void TGroupChart::AskAndSave(bool svg) {
  const QString chosen = AskSaveFile(
      this, "SaveChartDialog", QStringLiteral("Save the chart"),
      svg ? QStringLiteral("SVG images (*.svg)") : QStringLiteral("PNG images (*.png)"),
      svg ? QStringLiteral("svg") : QStringLiteral("png"));
  if (!chosen.isEmpty()) SavePicture(chosen, svg);
}

}  // namespace tv
