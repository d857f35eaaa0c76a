#pragma once

#include <QStyledItemDelegate>

class DataGridView;
class DataGridModel;

// Paints the cells of records: the text elided on one line, the find text marked,
// light grid lines, and whatever the view's cell-drawing hook asks for.
class DataGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DataGridDelegate(DataGridModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Paints one cell of `view` (the grid's view or its detail view) into `rect`.
    static void paintCell(QPainter* painter, const QStyleOptionViewItem& option,
                          const DataGridView* view, int record, int column, const QString& text,
                          const QString& findText);
    static QColor findHighlight();
    static QColor gridLineColor();

private:
    DataGridModel* m_model;
};
