/*
 * Turns one ChartFigures into a chart and reports what the user does with it. setFigures() keeps a
 * copy and calls rebuild(), which discards the old series, axes and value labels and makes new
 * ones, leaving m_series null when there is nothing to chart. The hovering, clicking, label and
 * position code then works from m_figures, m_series and m_horizontal, so these three must describe
 * the same chart. In the horizontal form bar i sits at category n - 1 - i, and each conversion
 * between bars and chart positions has to mirror the index the same way. Choices and clicks leave
 * as signals; no figures are worked out here.
 */
#include "stats/StatChartPanel.h"

#include "grids/DisplayFormat.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace {

const QColor kTakingsColour(0x3b, 0x75, 0xaf);
const QColor kMixedColour(0xef, 0x8a, 0x3c);
const QColor kCountColour(0xd6, 0x4b, 0x3a);

// For positions in the chart only; the amounts written beside bars and in tooltips are formatted
// from the whole fen.
double yuan(qint64 fen)
{
    return double(fen) / 100.0;
}

QString shareText(double share)
{
    return QString::number(share * 100.0, 'f', 1) + QStringLiteral("%");
}

// A step of 1, 2, 2.5 or 5 times a power of ten giving about `ticks` steps up to `max`.
double niceStep(double max, int ticks)
{
    // The logarithm below needs a positive value. With a step of 1, moneyAxis() then draws a
    // single step from 0 to 1.
    if (max <= 0)
        return 1;
    const double raw = max / ticks;
    // For max 1234 and 5 ticks, raw is 246.8 and the magnitude 100; 100 and 200 are too small, so
    // the step is 250 and moneyAxis() ends at 1250.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * magnitude >= raw)
            return m * magnitude;
    // raw is less than ten magnitudes, so this is reached only if rounding defeats the last
    // comparison above.
    return 10 * magnitude;
}

// An axis of money with its ticks written as the grid writes amounts.
QCategoryAxis* moneyAxis(double max, int ticks, const QFont& font)
{
    auto* axis = new QCategoryAxis;
    const double step = niceStep(max, ticks);
    // The tiny subtraction keeps a maximum that lies on a tick from gaining an extra step when the
    // division comes out a hair too large. At least one step is kept so that the range is not
    // empty for a maximum of 0.
    const int steps = std::max(1, int(std::ceil(max / step - 1e-9)));
    axis->setStartValue(0);
    for (int k = 0; k <= steps; ++k)
        axis->append(FormatNumber(k * step, step < 1 ? QStringLiteral("¥,0.##")
                                                     : QStringLiteral("¥,0")),
                     k * step);
    axis->setRange(0, steps * step);
    // A category's label normally stands in the middle of its span; here each category ends at its
    // tick, and the label belongs on that end value.
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setLabelsFont(font);
    return axis;
}

// Category names must differ; the labels left out for room are blanks of
// different lengths.
QStringList thinned(const QStringList& labels, int most)
{
    if (labels.size() <= most)
        return labels;
    // Division rounded up, so that no more than `most` names remain: 31 labels with room for 12
    // give every = 42 / 12 = 3, which shows numbers 0, 3, ... 30, eleven in all.
    const int every = int((labels.size() + most - 1) / most);
    QStringList shown;
    // Number 0 is shown whatever the interval, so each blank holds at least one zero-width space.
    // The list must keep its length: the axis drops repeated names, and the columns after a
    // dropped one would stand under the wrong period.
    for (int i = 0; i < labels.size(); ++i)
        shown << (i % every == 0 ? labels.at(i) : QString(i, QChar(0x200b)));
    return shown;
}

} // namespace

StatChartPanel::StatChartPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlChart"));
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("cbbChartKind"));
    // The enum value travels as item data, and kind() reads it back from there, so the order of
    // the entries carries no meaning. The period box works the same way.
    for (const ChartKind k :
         {ChartKind::Takings, ChartKind::Route, ChartKind::Paytype, ChartKind::Creator})
        m_kind->addItem(ChartKindCaption(k), int(k));
    m_bucket = new QComboBox(this);
    m_bucket->setObjectName(QStringLiteral("cbbChartBucket"));
    for (const ChartBucket b : {ChartBucket::Day, ChartBucket::Week, ChartBucket::Month})
        m_bucket->addItem(ChartBucketCaption(b), int(b));
    m_png = new QPushButton(QStringLiteral("导出图片"), this);
    m_png->setObjectName(QStringLiteral("btnChartPicture"));
    m_png->setAutoDefault(false);
    m_narrowing = new QLabel(this);
    m_narrowing->setObjectName(QStringLiteral("lblChartNarrowing"));
    m_narrowing->setStyleSheet(QStringLiteral("color: #b03a2e;"));
    m_showAll = new QPushButton(QStringLiteral("显示全部"), this);
    m_showAll->setObjectName(QStringLiteral("btnChartShowAll"));
    m_showAll->setAutoDefault(false);
    m_narrowing->hide();
    m_showAll->hide();

    m_chart = new QChart;
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->setBackgroundRoundness(0);
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("chvStat"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumSize(280, 240);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("lblChartNote"));
    m_note->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(m_kind, 1);
    top->addWidget(m_bucket);
    top->addWidget(m_png);
    auto* narrowing = new QHBoxLayout;
    narrowing->addWidget(m_narrowing, 1);
    narrowing->addWidget(m_showAll);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addLayout(narrowing);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_note);

    // activated comes only from the user's choice, not from setCurrentIndex(), so setKind() and
    // setBucket() do not send these signals back to the window.
    connect(m_kind, &QComboBox::activated, this, [this] {
        m_bucket->setEnabled(kind() == ChartKind::Takings);
        emit kindChosen(kind());
    });
    connect(m_bucket, &QComboBox::activated, this, [this] { emit bucketChosen(bucket()); });
    connect(m_png, &QPushButton::clicked, this, &StatChartPanel::exportPictureClicked);
    connect(m_showAll, &QPushButton::clicked, this, &StatChartPanel::showAllClicked);
    // The value labels are plain items on the chart, which does not move them itself, so they are
    // placed again whenever the plot area changes.
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { placeValueLabels(); });
    // As a child of the chart the box shares the coordinates that mapToPosition() returns. Its z
    // value of 20 puts it over the value labels at 10.
    m_hoverBox = new QGraphicsRectItem(m_chart);
    m_hoverBox->setBrush(QColor(0xff, 0xfd, 0xe8));
    m_hoverBox->setPen(QPen(QColor(0x99, 0x99, 0x99)));
    m_hoverBox->setZValue(20);
    m_hoverBox->hide();
    // Being a child of the box, the text moves, shows and hides with it.
    m_hoverText = new QGraphicsSimpleTextItem(m_hoverBox);
    QFont hoverFont = font();
    hoverFont.setPixelSize(12);
    m_hoverText->setFont(hoverFont);
    // Has to stay last: rebuild() uses m_chart, m_note, m_view and m_hoverBox, which hold no
    // usable pointer until created above.
    rebuild();
}

ChartKind StatChartPanel::kind() const
{
    return ChartKind(m_kind->currentData().toInt());
}

void StatChartPanel::setKind(ChartKind kind)
{
    // findData() gives -1 for an unknown value, which would empty the box; the first entry is
    // chosen instead.
    m_kind->setCurrentIndex(std::max(0, m_kind->findData(int(kind))));
    // Done here too, since a change made by code does not reach the activated handler.
    m_bucket->setEnabled(this->kind() == ChartKind::Takings);
    // Before any figures, the empty chart is named after the kind chosen.
    if (m_figures.bars.isEmpty() && m_figures.kind != this->kind()) {
        // Only an empty chart is renamed. Bars on show keep the kind they were added up for until
        // setFigures() brings others.
        m_figures.kind = this->kind();
        rebuild();
    }
}

ChartBucket StatChartPanel::bucket() const
{
    return ChartBucket(m_bucket->currentData().toInt());
}

void StatChartPanel::setBucket(ChartBucket bucket)
{
    m_bucket->setCurrentIndex(std::max(0, m_bucket->findData(int(bucket))));
}

void StatChartPanel::setFigures(const ChartFigures& figures, bool voidIncluded)
{
    m_figures = figures;
    m_voidIncluded = voidIncluded;
    // The bucket in the figures may be coarser than the one asked for, so the box is set to what
    // is drawn. Other kinds have no periods and leave the user's choice alone.
    if (figures.kind == ChartKind::Takings)
        setBucket(figures.bucket);
    rebuild();
}

void StatChartPanel::setNarrowing(const QString& text)
{
    m_narrowing->setText(text);
    m_narrowing->setVisible(!text.isEmpty());
    m_showAll->setVisible(!text.isEmpty());
}

QString StatChartPanel::noteText() const
{
    QString note = QStringLiteral("合计 %1，%2 张单据")
                       .arg(ChartMoneyText(m_figures.takingsFen))
                       .arg(m_figures.receipts);
    note += m_voidIncluded ? QStringLiteral("（含作废单据）") : QStringLiteral("（不含作废单据）");
    if (m_figures.kind == ChartKind::Paytype)
        note += QStringLiteral("；多种方式收款的单据计入每种方式（橙色），占比合计可超过100%");
    return note;
}

// Builds the whole chart anew from m_figures; apart from the period names, nothing in it is
// updated in place.
void StatChartPanel::rebuild()
{
    // The labels belong to the chart item, not to a series, so removing the series would leave
    // them behind. Emptying the list first also gives placeValueLabels() nothing to do if the plot
    // area changes during the teardown.
    qDeleteAll(m_valueLabels);
    m_valueLabels.clear();
    m_hoverBox->hide();
    // This deletes the series and with them their signal connections, so connecting again below
    // does not make a click count twice.
    m_chart->removeAllSeries();
    m_periodAxis = nullptr;
    m_periodLabels.clear();
    // axes() returns a list of its own, so axes can be removed while walking it. removeAxis()
    // hands the axis back to the caller, who must delete it.
    for (QAbstractAxis* axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    m_series = nullptr;

    QFont font = this->font();
    font.setPixelSize(12);
    QFont titleFont = font;
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    m_chart->setTitleFont(titleFont);
    m_chart->legend()->setFont(font);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_note->setText(noteText());

    const ChartFigures& f = m_figures;
    QString title = ChartKindCaption(f.kind);
    if (f.kind == ChartKind::Takings)
        title += QStringLiteral("（%1）").arg(ChartBucketCaption(f.bucket));
    // Both tests are needed: a range without receipts still has a bar for each of its periods, all
    // at zero. Returning here leaves m_series null, which barPosition() and placeValueLabels()
    // check for.
    if (f.bars.isEmpty() || f.receipts == 0) {
        // The title is rich text: a line break, not a newline.
        m_chart->setTitle(title + QStringLiteral("<br>没有可统计的单据"));
        m_chart->legend()->hide();
        return;
    }
    m_chart->setTitle(title);
    m_chart->legend()->show();

    double maxTakings = 0;
    qint64 maxCount = 0;
    for (const ChartBar& bar : f.bars) {
        maxTakings = std::max(maxTakings, yuan(bar.takingsFen));
        maxCount = std::max(maxCount, bar.receipts);
    }

    if (f.kind == ChartKind::Takings) {
        m_horizontal = false;
        // The chart outlives each rebuild, so the wider right margin of the other form has to be
        // undone.
        m_chart->setMargins(QMargins(4, 4, 4, 4));
        auto* takings = new QBarSet(QStringLiteral("实收金额"));
        takings->setColor(kTakingsColour);
        takings->setBorderColor(kTakingsColour);
        auto* count = new QLineSeries;
        count->setName(QStringLiteral("单数"));
        QPen pen(kCountColour);
        pen.setWidthF(2);
        count->setPen(pen);
        count->setPointsVisible(f.bars.size() <= 62);
        QStringList labels;
        // Column, line point and category share the index i. On a category axis the value i is the
        // middle of category i, so the line passes over the centres of the columns.
        for (int i = 0; i < f.bars.size(); ++i) {
            *takings << yuan(f.bars.at(i).takingsFen);
            count->append(i, double(f.bars.at(i).receipts));
            labels << f.bars.at(i).label;
        }
        auto* series = new QBarSeries;
        series->append(takings);
        series->setBarWidth(0.7);
        m_chart->addSeries(series);
        m_chart->addSeries(count);
        auto* x = new QBarCategoryAxis;
        x->setLabelsFont(font);
        // Left out names are blanks already; the others are short and shown whole.
        x->setTruncateLabels(false);
        m_periodAxis = x;
        m_periodLabels = labels;
        // Marks the new axis as having no names yet. The label font, m_periodAxis and
        // m_periodLabels must be set before the call, which measures the names in that font.
        m_shownLabels = -1;
        updatePeriodLabels();
        m_chart->addAxis(x, Qt::AlignBottom);
        QAbstractAxis* y = moneyAxis(maxTakings, 5, font);
        m_chart->addAxis(y, Qt::AlignLeft);
        auto* right = new QValueAxis;
        right->setLabelFormat(QStringLiteral("%d"));
        // At least 1, so that the axis has a range even when the largest count is 0.
        right->setRange(0, double(std::max<qint64>(maxCount, 1)));
        right->applyNiceNumbers();
        // Counts are whole and "%d" shows no fractions, so a short axis gets the ticks 0 to 5, one
        // receipt apart.
        if (right->max() < 5) {
            right->setRange(0, 5);
            right->setTickCount(6);
        }
        right->setLabelsFont(font);
        right->setLabelsColor(kCountColour);
        // Only the money axis draws grid lines; a second set at other heights would be hard to
        // read.
        right->setGridLineVisible(false);
        m_chart->addAxis(right, Qt::AlignRight);
        // A series can be attached only to an axis already in its chart, hence after addSeries()
        // and addAxis(). Columns and line share x, but the columns are measured on the left axis
        // and the line on the right.
        series->attachAxis(x);
        series->attachAxis(y);
        count->attachAxis(x);
        count->attachAxis(right);
        m_series = series;
    } else {
        m_horizontal = true;
        // Room for the last money label at the right end.
        m_chart->setMargins(QMargins(4, 4, 28, 4));
        const bool paytype = f.kind == ChartKind::Paytype;
        auto* own = new QBarSet(paytype ? QStringLiteral("单一方式") : QStringLiteral("实收金额"));
        own->setColor(kTakingsColour);
        own->setBorderColor(kTakingsColour);
        QBarSet* mixed = nullptr;
        if (paytype) {
            mixed = new QBarSet(QStringLiteral("混合收款"));
            mixed->setColor(kMixedColour);
            mixed->setBorderColor(kMixedColour);
        }
        QStringList labels;
        // The axis lists from the bottom up: the largest goes last, to the top.
        for (qsizetype i = f.bars.size() - 1; i >= 0; --i) {
            // For pay types the two sets are stacked to the full takings: 50000 fen with 12000 of
            // them mixed give 380 and 120 yuan, ending at 500. placeValueLabels() relies on this
            // when it takes takingsFen as the bar's end.
            const ChartBar& bar = f.bars.at(i);
            *own << yuan(bar.takingsFen - (paytype ? bar.mixedFen : 0));
            if (mixed)
                *mixed << yuan(bar.mixedFen);
            labels << bar.label;
        }
        // The cast gives both branches of the conditional a common type.
        QAbstractBarSeries* series = paytype
                                         ? static_cast<QAbstractBarSeries*>(
                                               new QHorizontalStackedBarSeries)
                                         : new QHorizontalBarSeries;
        series->append(own);
        if (mixed)
            series->append(mixed);
        series->setBarWidth(0.7);
        m_chart->addSeries(series);
        auto* y = new QBarCategoryAxis;
        y->setCategories(labels);
        y->setLabelsFont(font);
        m_chart->addAxis(y, Qt::AlignLeft);
        // Room on the right of the longest bar for its value and share.
        QAbstractAxis* x = moneyAxis(maxTakings * 1.7, 3, font);
        // With 1000 yuan as the largest takings, moneyAxis() gets 1700 and 3 ticks, picks a step
        // of 1000 and ends at 2000, so the longest bar fills half the width.
        m_chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(y);
        series->attachAxis(x);
        if (!paytype)
            m_chart->legend()->hide();
        m_series = series;
        QFont valueFont = font;
        valueFont.setPixelSize(11);
        // Unlike the bar set, the labels are kept in the order of m_figures.bars; the mirroring is
        // done when they are placed.
        for (int i = 0; i < f.bars.size(); ++i) {
            auto* label = new QGraphicsSimpleTextItem(
                QStringLiteral("%1 · %2").arg(ChartMoneyText(f.bars.at(i).takingsFen),
                                              shareText(f.share(i))),
                m_chart);
            label->setFont(valueFont);
            label->setZValue(10);
            m_valueLabels << label;
        }
    }
    connect(m_series, &QAbstractBarSeries::hovered, this,
            [this](bool status, int index, QBarSet*) { barHovered(status, index); });
    // Emitting directly could lead through setFigures() to rebuild(), which deletes the very
    // series whose signal is being handled.
    connect(m_series, &QAbstractBarSeries::clicked, this, [this](int index, QBarSet*) {
        // Undoes the bottom-up order: of 5 horizontal bars, index 4 at the top is bar 0.
        const int bar = m_horizontal ? int(m_figures.bars.size()) - 1 - index : index;
        // Told once the click is over: what it sets off redraws the chart, bars and all.
        if (bar >= 0 && bar < m_figures.bars.size())
            QMetaObject::invokeMethod(
                this, [this, bar] { emit barClicked(bar); }, Qt::QueuedConnection);
    });
    // The new labels still need a place when the plot area stays as it was and no plotAreaChanged
    // follows.
    placeValueLabels();
}

// As many period names as fit side by side under the columns; the others are
// left blank (the tooltip names every period).
void StatChartPanel::updatePeriodLabels()
{
    // There is no period axis for the other kinds or an empty chart. The check also protects the
    // division by the number of names below.
    if (!m_periodAxis || m_periodLabels.isEmpty())
        return;
    const QFontMetrics metrics(m_periodAxis->labelsFont());
    int widest = 1;
    for (const QString& label : std::as_const(m_periodLabels))
        widest = std::max(widest, metrics.horizontalAdvance(label));
    // The money axis on the left and the count axis on the right take their part.
    const int room = std::max(120, m_view->width() - 130);
    // Names that do not fit side by side stand upright, as many as fit so.
    const bool upright = widest + 8 > room / int(m_periodLabels.size());
    // A view 730 wide leaves 600. For 31 names of 40 pixels, 48 exceeds 600 / 31 = 19, so they
    // stand upright; at a font height of 16 up to 30 fit, and thinned() then shows every second
    // one, 16 in all.
    const int most = upright ? std::max(2, room / (metrics.height() + 4))
                             : int(m_periodLabels.size());
    // `most` is at least 1, so the -1 set by rebuild() does not match and a new axis gets its
    // names.
    if (most == m_shownLabels)
        return;
    m_shownLabels = most;
    m_periodAxis->setLabelsAngle(upright ? -90 : 0);
    m_periodAxis->setCategories(thinned(m_periodLabels, most));
}

void StatChartPanel::resizeEvent(QResizeEvent* event)
{
    // Only the period names are refitted here; value labels follow the plotAreaChanged signal.
    QWidget::resizeEvent(event);
    updatePeriodLabels();
}

void StatChartPanel::placeValueLabels()
{
    // Columns carry no value labels, and without a series there is nothing to map positions
    // against.
    if (!m_series || !m_horizontal)
        return;
    const int n = int(m_figures.bars.size());
    // Both limits count, because setFigures() replaces m_figures before rebuild() has renewed the
    // labels.
    for (int i = 0; i < m_valueLabels.size() && i < n; ++i) {
        const QPointF end =
            m_chart->mapToPosition(QPointF(yuan(m_figures.bars.at(i).takingsFen), n - 1 - i),
                                   m_series);
        QGraphicsSimpleTextItem* label = m_valueLabels.at(i);
        // Four pixels past the end of the bar, and up by half the text height to centre it on the
        // bar.
        label->setPos(end + QPointF(4, -label->boundingRect().height() / 2));
    }
}

QPoint StatChartPanel::barPosition(int bar) const
{
    // A null point stands for "no such bar" or an empty chart.
    if (!m_series || bar < 0 || bar >= m_figures.bars.size())
        return {};
    const int n = int(m_figures.bars.size());
    // Halfway along the bar; negative takings count as zero, which gives the foot of the bar.
    const double half = std::max(yuan(m_figures.bars.at(bar).takingsFen) / 2, 0.0);
    const QPointF value = m_horizontal ? QPointF(half, n - 1 - bar) : QPointF(bar, half);
    // The position goes from values to chart coordinates, then to the scene, then to viewport
    // pixels. Of 4 horizontal bars, bar 0 is looked up at category 3.
    const QPointF inChart = m_chart->mapToPosition(value, m_series);
    return m_view->mapFromScene(m_chart->mapToScene(inChart));
}

QString StatChartPanel::barToolTip(int bar) const
{
    if (bar < 0 || bar >= m_figures.bars.size())
        return {};
    const ChartBar& b = m_figures.bars.at(bar);
    QString head = b.label;
    // Weeks and months show their first and last day; a period of a single day shows just that
    // date.
    if (m_figures.kind == ChartKind::Takings && b.from != b.to)
        head = QStringLiteral("%1 至 %2").arg(b.from.toString(QStringLiteral("yyyy-MM-dd")),
                                             b.to.toString(QStringLiteral("yyyy-MM-dd")));
    else if (m_figures.kind == ChartKind::Takings)
        head = b.from.toString(QStringLiteral("yyyy-MM-dd"));
    QString text = QStringLiteral("%1\n实收金额：%2\n单数：%3")
                       .arg(head, ChartMoneyText(b.takingsFen))
                       .arg(b.receipts);
    if (m_figures.kind != ChartKind::Takings)
        text += QStringLiteral("\n占比：%1").arg(shareText(m_figures.share(bar)));
    if (b.mixedReceipts > 0)
        text += QStringLiteral("\n其中混合收款：%1，%2 张")
                    .arg(ChartMoneyText(b.mixedFen))
                    .arg(b.mixedReceipts);
    return text;
}

// The values of the bar under the mouse, in a box drawn on the chart itself
// beside the bar and kept inside the chart.
void StatChartPanel::barHovered(bool status, int index)
{
    const int n = int(m_figures.bars.size());
    const int bar = m_horizontal ? n - 1 - index : index;
    // Leaving a bar arrives as a false status. The index is checked as well, since it is used to
    // read m_figures.
    if (!status || bar < 0 || bar >= n) {
        m_hoverBox->hide();
        return;
    }
    // The text goes in first because the box takes its size from it. The offsets 6 and 4 are half
    // of the added 12 and 8, which leaves equal margins on opposite sides.
    m_hoverText->setText(barToolTip(bar));
    const QRectF text = m_hoverText->boundingRect();
    m_hoverText->setPos(6, 4);
    m_hoverBox->setRect(0, 0, text.width() + 12, text.height() + 8);
    const double takings = yuan(m_figures.bars.at(bar).takingsFen);
    const QPointF end = m_chart->mapToPosition(
        m_horizontal ? QPointF(takings, n - 1 - bar) : QPointF(bar, takings), m_series);
    const QRectF area = m_chart->plotArea();
    const QSizeF size = m_hoverBox->rect().size();
    QPointF at = m_horizontal ? end + QPointF(8, 6) : end + QPointF(10, 10);
    // std::clamp needs a lower limit no greater than the upper. With a plot from 50 to 250 and a
    // box 220 wide the upper limit would be 30, so it is raised to 50 and the box starts at the
    // left edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    m_hoverBox->setPos(at);
    m_hoverBox->show();
}

QString StatChartPanel::hoverText() const
{
    // The text item keeps its last text after the box is hidden, so visibility decides.
    return m_hoverBox->isVisible() ? m_hoverText->text() : QString();
}

QImage StatChartPanel::picture(const QSize& size, qreal scale) const
{
    // An invalid size asks for the picture at the size the chart has on screen.
    const QSize target = size.isValid() ? size : m_view->viewport()->size();
    // The image holds size times scale pixels, while the device pixel ratio lets the painter go on
    // working in unscaled units: 800 x 600 at scale 2 gives 1600 x 1200 pixels with the same
    // layout, drawn finer.
    QImage image(target * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, and keeping the aspect ratio can leave strips that the
    // view does not cover.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Scales the view as it stands, including a hover box on show, instead of laying the chart out
    // for the new size.
    m_view->render(&painter, QRectF(QPointF(0, 0), QSizeF(target)),
                   m_view->viewport()->rect(), Qt::KeepAspectRatio);
    return image;
}
