#pragma once

#include <QPointer>
#include <QWidget>

class QHeaderView;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class DataGridView;

// The footer row: each column's summary under the column, following the header
// as it scrolls and as columns move or change width.
class FooterBar : public QWidget
{
    Q_OBJECT

public:
    FooterBar(DataGridView* view, QHeaderView* header, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    struct Cell
    {
        int column;
        QRect box;    // where the cell is drawn
        QString text; // the whole text
        QString shown; // what fits, elided when it does not
    };
    // The summary cells as drawn. A text wider than its column takes the room of
    // neighbouring columns without a summary, on the side its alignment points
    // away from; what still does not fit is elided, keeping the leading digits.
    QList<Cell> cells() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointer<DataGridView> m_view;
    QHeaderView* m_header;
};

// The find panel below the rows: typing filters the view at once.
class FindPanel : public QWidget
{
    Q_OBJECT

public:
    explicit FindPanel(DataGridView* view, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }

private:
    void syncFromView();

    QPointer<DataGridView> m_view;
    QLineEdit* m_edit;
    QPushButton* m_find;
    QPushButton* m_clear;
};

// The group panel above the headers: one button per grouping column (a click
// turns its order around, the right button offers ungrouping) and a drop target
// for headers.
class GroupPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GroupPanel(DataGridView* view, QWidget* parent = nullptr);
    static QString hintText();
    // Grouping column at a panel position, for drops between buttons.
    int dropPosition(const QPoint& pos) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();

    QPointer<DataGridView> m_view;
    QHBoxLayout* m_layout;
    QLabel* m_hint;
    QList<QPushButton*> m_buttons;
    QList<int> m_shown;
    QString m_signature;
};

// Lists every column with a check mark for its visibility; hidden columns are
// brought back here.
class ColumnChooser : public QWidget
{
    Q_OBJECT

public:
    explicit ColumnChooser(DataGridView* view, QWidget* parent = nullptr);
    QListWidget* list() const { return m_list; }

private:
    void rebuild();

    QPointer<DataGridView> m_view;
    QListWidget* m_list;
    bool m_updating = false;
};
