#pragma once

#include "stats/StatChartData.h"

#include <QWidget>

class QAbstractBarSeries;
class QBarCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLabel;
class QPushButton;

// The chart beside the statistics grid: takings and receipt counts by period
// as columns with a line for the count, or takings by route, pay type or clerk
// as sorted bars with their values and shares. It only draws the figures it is
// given; the window works them out from its selection.
class StatChartPanel : public QWidget
{
    Q_OBJECT

public:
    explicit StatChartPanel(QWidget* parent = nullptr);

    ChartKind kind() const;
    void setKind(ChartKind kind);
    ChartBucket bucket() const;
    void setBucket(ChartBucket bucket);

    // Draws the figures; `voidIncluded` tells whether void receipts are in them.
    void setFigures(const ChartFigures& figures, bool voidIncluded);
    const ChartFigures& figures() const { return m_figures; }

    // The narrowing in force, shown above the chart with a button to undo it;
    // empty text: none.
    void setNarrowing(const QString& text);

    QChartView* chartView() const { return m_view; }
    QChart* chart() const { return m_chart; }
    // Centre of a bar in the chart view's viewport.
    QPoint barPosition(int bar) const;
    // What hovering a bar shows.
    QString barToolTip(int bar) const;
    // The values shown for the bar under the mouse; empty while none is.
    QString hoverText() const;
    // The one-line summary under the chart.
    QString noteText() const;

    // The chart as a picture of the given size (device-independent pixels).
    QImage picture(const QSize& size, qreal scale = 1.0) const;

signals:
    // The user chose another kind or period.
    void kindChosen(ChartKind kind);
    void bucketChosen(ChartBucket bucket);
    void barClicked(int bar);
    void showAllClicked();
    void exportPictureClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void updatePeriodLabels();
    void placeValueLabels();
    void barHovered(bool status, int index);

    QComboBox* m_kind;
    QComboBox* m_bucket;
    QPushButton* m_png;
    QLabel* m_narrowing;
    QPushButton* m_showAll;
    QChartView* m_view;
    QChart* m_chart;
    QLabel* m_note;
    QAbstractBarSeries* m_series = nullptr;
    QBarCategoryAxis* m_periodAxis = nullptr;
    QStringList m_periodLabels;
    int m_shownLabels = -1;
    QList<QGraphicsSimpleTextItem*> m_valueLabels;
    QGraphicsRectItem* m_hoverBox;
    QGraphicsSimpleTextItem* m_hoverText;
    ChartFigures m_figures;
    bool m_voidIncluded = false;
    bool m_horizontal = false;
};
