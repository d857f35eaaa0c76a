#pragma once

#include <QHeaderView>

// Column headers: a click sorts (Shift keeps the other sort columns), the right
// button asks for the column menu, and a header dragged up or down out of the
// header row is carried (the header keeps the mouse) until it is dropped, for
// instance on the group panel.
class DataGridHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit DataGridHeader(QWidget* parent = nullptr);

    static QString columnMimeType();

signals:
    void sortClicked(int column, bool keepOthers);
    void menuRequested(int column, const QPoint& globalPos);
    // A header carried out of the row was let go here.
    void columnDropped(int column, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int m_pressed = -1;
    QPoint m_pressPos;
    Qt::KeyboardModifiers m_modifiers;
    bool m_dragging = false;
    int m_carried = -1; // the column being carried out of the row
};
