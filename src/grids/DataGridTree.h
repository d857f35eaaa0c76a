#pragma once

#include <QTreeView>

class DataGridModel;

// The rows of a grid. Records are painted cell by cell by the delegate; group
// rows and the detail rows below a record span the whole width and are painted
// here, the detail rows in the detail view's own columns.
class DataGridTree : public QTreeView
{
    Q_OBJECT

public:
    explicit DataGridTree(QWidget* parent = nullptr);
    void setGridModel(DataGridModel* model);

    // Left edge of a row's content, after the indentation of its level.
    int contentLeft(const QModelIndex& index) const;
    // Where the last mouse press hit the rows, for telling the cells of a
    // full-width detail row apart.
    QPoint lastPressPos() const { return m_lastPress; }
    // Lays out the rows now rather than at the next paint, so that scrolling
    // right after a reset lands where asked.
    void layoutNow() { executeDelayedItemsLayout(); }

signals:
    void enterPressed(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    int depth(const QModelIndex& index) const;
    void drawGroupRow(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const;
    void drawDetailRow(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const;

    DataGridModel* m_model = nullptr;
    QPoint m_lastPress;
};
