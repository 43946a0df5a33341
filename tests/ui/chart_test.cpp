// The group chart: opened from the main window's menu after a Start, its
// bars match the groups, a click on a bar selects that group, and the
// exported pictures open.
#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QComboBox>
#include <QFontMetrics>
#include <QSet>
#include <QValueAxis>
#include <QChart>
#include <QChartView>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSvgRenderer>

#include "uitest.h"

namespace tv::test {

class ChartTest : public QObject, private WindowFixture {
  Q_OBJECT

 private:
  // Starts on a list whose word "w<k>" appears k times, for k = 1..60.
  void StartOnSixtySizes() {
    QByteArray bytes;
    for (int k = 1; k <= 60; ++k) {
      for (int i = 0; i < k; ++i) bytes += "w" + QByteArray::number(k) + " x\n";
    }
    const QString path = dir_->filePath(QStringLiteral("phrases.txt"));
    WriteFile(path, bytes);
    w_->Form1.EditPh->setText(path);
    w_->Form1.EditNo->setText(QStringLiteral("1"));
    QTest::mouseClick(w_->Form1.Button3, Qt::LeftButton);
  }

  void OpenChart() {
    QApplication::setActiveWindow(&w_->Form1);
    QTest::keyClick(&w_->Form1, Qt::Key_G, Qt::ControlModifier);
  }

 private slots:
  void initTestCase() { SetUpApplication(qPrintable(QCoreApplication::arguments().at(0))); }
  void init() { SetUp(); }
  void cleanup() { TearDown(); }

  void menuOpensTheChartAfterAStart() {
    QVERIFY(!w_->Form1.ActionChart->isEnabled());
    // The menu bar sits above the client area, which keeps its described size.
    QCOMPARE(w_->Form1.EditPh->parentWidget()->geometry().top(), w_->Form1.MenuBar->height());
    QCOMPARE(w_->Form1.EditPh->parentWidget()->size(), QSize(566, 554));
    QCOMPARE(w_->Form1.EditPh->geometry(), QRect(112, 16, 281, 21));
    StartOnSixtySizes();
    QVERIFY(w_->Form1.ActionChart->isEnabled());
    OpenChart();
    QVERIFY(w_->Chart.isVisible());
    QCOMPARE(w_->Chart.Summary->text(), QStringLiteral("61 groups"));
  }

  void barsMatchTheBiggestGroups() {
    StartOnSixtySizes();
    OpenChart();
    const TPhraseStore& store = w_->store;
    const std::vector<int>& groups = w_->Chart.BarGroups();
    QCOMPARE(groups.size(), size_t{50});
    QCOMPARE(store.GroupName(groups.front()), std::string_view("x"));  // 1830 occurrences
    QCOMPARE(store.GroupName(groups.back()), std::string_view("w12"));
    QBarSet* bars = w_->Chart.Bars();
    QCOMPARE(bars->count(), 50);
    for (int i = 0; i < 50; ++i) {  // bars are drawn from the bottom up
      QCOMPARE(bars->at(49 - i), double(store.GroupRunLength(groups[static_cast<size_t>(i)])));
    }
  }

  // Every bar has a row of its own height, the count axis ticks at round
  // numbers past the longest bar, and "Bars" shows fewer of them.
  void rowsRoundTicksAndBarCount() {
    StartOnSixtySizes();
    OpenChart();
    QChart* chart = w_->Chart.TopView->chart();
    auto* counts = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).first());
    QCOMPARE(counts->tickInterval(), 500.0);  // the longest bar: 1830
    QCOMPARE(counts->max(), 2500.0);
    QCOMPARE(w_->Chart.TopView->height(), 110 + 50 * TGroupChart::kRowHeight);
    QApplication::setActiveWindow(&w_->Chart);
    w_->Chart.BarCount->setFocus();
    QTest::keyClick(w_->Chart.BarCount, Qt::Key_Home);
    QCOMPARE(w_->Chart.Bars()->count(), 10);
    QCOMPARE(w_->Chart.BarGroups().size(), size_t{10});
    QCOMPARE(w_->Chart.TopView->height(), 110 + 10 * TGroupChart::kRowHeight);
  }

  // Names wider than the set width are cut in the middle, each still told
  // apart from the others on the axis.
  void longNamesCutInTheMiddle() {
    const QByteArray head(60, 'a'), tail(60, 'z');
    QByteArray bytes;
    for (int k = 1; k <= 3; ++k) {
      for (int i = 0; i < 10 * k; ++i) bytes += head + QByteArray::number(k) + tail + " x" + QByteArray::number(k) + "_" + QByteArray::number(i) + "\n";
    }
    const QString path = dir_->filePath(QStringLiteral("phrases.txt"));
    WriteFile(path, bytes);
    w_->Form1.EditPh->setText(path);
    w_->Form1.EditNo->setText(QStringLiteral("2"));
    QTest::mouseClick(w_->Form1.Button3, Qt::LeftButton);
    OpenChart();
    auto* names = qobject_cast<QBarCategoryAxis*>(w_->Chart.TopView->chart()->axes(Qt::Vertical).first());
    const QStringList shown = names->categories();
    QCOMPARE(shown.size(), 3);
    const QFontMetrics metrics(w_->Chart.TopView->chart()->font());
    for (const QString& name : shown) {
      QVERIFY2(name.startsWith(u'a') && name.contains(QChar(0x2026)), qPrintable(name));
      QVERIFY(metrics.horizontalAdvance(name) <= TGroupChart::kNameWidth);
    }
    QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), 3);
  }

  void clickingABarSelectsItsGroup() {
    StartOnSixtySizes();
    OpenChart();
    QChartView* view = w_->Chart.TopView;
    QChart* chart = view->chart();
    auto* series = qobject_cast<QHorizontalBarSeries*>(chart->series().first());
    // The third bar from the top: its middle, as the chart places it.
    const int index = 49 - 2;
    const QPointF at = chart->mapToPosition(QPointF(w_->Chart.Bars()->at(index) / 2, index), series);
    const QPoint pos = view->mapFromScene(chart->mapToScene(at));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pos);
    const int g = w_->Chart.BarGroups()[2];
    QCOMPARE(w_->Form2.GetSelected(), g);
    QCOMPARE(Rows(w_->Form2.ListBox2).size(), w_->store.GroupRunLength(g));
  }

  void exportsOpen() {
    StartOnSixtySizes();
    OpenChart();
    const QString png = dir_->filePath(QStringLiteral("chart.png"));
    const QString svg = dir_->filePath(QStringLiteral("chart.svg"));
    answers_->Then(Choose(png)).Then(Choose(svg));
    QTest::mouseClick(w_->Chart.SavePng, Qt::LeftButton);
    QTest::mouseClick(w_->Chart.SaveSvg, Qt::LeftButton);
    QCOMPARE(answers_->TakeLog(), QStringList());
    const QImage image(png);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), w_->Chart.TopView->parentWidget()->size());
    QVERIFY(QSvgRenderer(svg).isValid());
  }
};

}  // namespace tv::test

QTEST_MAIN(tv::test::ChartTest)
#include "chart_test.moc"
