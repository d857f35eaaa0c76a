#pragma once

#include <QWidget>

class DataGrid;
class DataGridView;
class GridLoader;
class QComboBox;
class QDateEdit;
class QMenu;
class QPushButton;
class QDate;
class QLabel;
class QTimer;

// The dates a quick-select item stands for on a given day: 1 today, 2 this month,
// 3 last month. False for 0 (all dates) and unknown items.
bool QuickSelectRange(int index, const QDate& today, QDate* begin, QDate* end);

// The history list's view as the window designs it: the 25 receipt columns, row
// and header heights, the key field, amount formats, the footer sum of the amount
// due and the red status of void receipts.
void DesignListView(DataGridView* tvList);

// "历史记录": the saved receipts, filtered by issue date and status, newest
// first; voided, restored, deleted, exported, printed and opened for editing.
class TfrmList : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmList(QWidget* parent = nullptr);

    // Re-runs the list query with the current filters.
    void BindReceiptMain();
    // Reads one receipt again after it was saved, voided, restored or printed:
    // its row changes in place, a new one joins the list where the order puts it,
    // and one that no longer passes the filters leaves. Nothing else is re-read.
    void RefreshReceipt(const QString& number);
    // Before a write: a background read still running holds the database's read
    // lock, which the write would wait for; it stops, and the next
    // RefreshReceipt reads the whole list again.
    void StopLoadingForWrite();
    // After a write that failed or was refused: a read stopped for it goes on.
    void WriteFailed();
    // Restores (true) or voids (false) the selected receipt.
    void SetStatus(bool IsEffective);
    void DeleteReceiptBySelect();
    void DeleteAllReceipt();
    // Deletes the guest lines of the selected receipt only; false on a failure.
    bool DeleteReceiptDetailByNO();
    // Previews or prints the selected receipt.
    void PrintReport(bool isPreview);

    // The receipt of the row the grid shows as current; empty when there is none.
    // Every action of the window acts on it.
    QString SelectedReceiptNO() const;

    void PopupClick(int tag);
    void tvListCellClick();
    void tvListCellDblClick();

    DataGrid* grid() const { return cxGridList; }
    DataGridView* view() const { return tvList; }
    // Reads the list; a long one in the background, in pages.
    GridLoader* loader() const { return m_loader; }

    QDateEdit* dtpBeginDate;
    QDateEdit* dtpEndDate;
    QComboBox* cbbQuickSelect;
    QComboBox* cbbStatus;
    QPushButton* btnPreview;
    QPushButton* btnPrint;
    QPushButton* btnExport;
    // "正在读取…" while a long list is still arriving.
    QLabel* lblLoading;

signals:
    void currentReceiptChanged(const QString& receiptNo);
    // A double click or Enter on a receipt, by a user who may change it: the
    // editor loads it.
    void editRequested(const QString& receiptNo);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void syncCurrentReceipt();
    // Runs a date change that is still waiting for the debounce.
    void flushDateChange();
    bool confirmOn(const QString& number, const QString& question);
    void FormShow();
    void QuickSelect();
    void cbbQuickSelectChange();
    void cbbStatusChange();
    void showLoading(int loaded, int expected);

    DataGrid* cxGridList;
    DataGridView* tvList;
    QMenu* pmList;
    QTimer* m_dateTimer;
    GridLoader* m_loader;
    bool m_partial = false; // a background read was stopped part-way
    bool m_shown = false;
};
