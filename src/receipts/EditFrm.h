#pragma once

#include "receipts/ReceiptStore.h"

#include <QDateTime>
#include <QMap>
#include <QVariant>
#include <QWidget>

#include <optional>

class CheckComboBox;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimeEdit;
class QTimer;

// "新增单据": the receipt form on the main window's second tab. New mode stores
// new receipts; edit mode, entered from the history list, changes a stored one.
class TfrmEdit : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmEdit(QWidget* parent = nullptr);

    static constexpr int GuestRows = 8;

    void InitTours();
    void ShowTours();
    // The tours were changed in the tours window: the route list is refilled,
    // keeping the chosen route where it still exists, and a new receipt takes
    // that tour's values again. A receipt being edited keeps its own.
    void ToursChanged();
    // The pay types or remarks were changed in their windows: the lists are
    // refilled; what the form shows stays as the clerk chose or typed it.
    void PaytypesChanged();
    void RemarksChanged();
    // The numbering was changed: the number field shows the next number.
    void NumberingChanged();
    // The lead guest picked in the guests window.
    void SetLeadGuest(const QString& name, const QString& phone, const QString& idCard);
    void CleanContent();
    // An empty new receipt, dated now, with the focus on its first field.
    void StartNewReceipt();
    void BeginEdit();
    void EndEdit();
    // Loads a stored receipt for editing.
    void ShowReceipt(const QString& number);
    // The receipt selected in the history list (CurrentReceipt.ReceiptNO).
    void ShowReceipt();
    // The number of the receipt being edited; empty in new mode.
    QString editingReceiptNo() const { return m_editing ? m_editingNo : QString(); }

    // The save buttons: a new receipt, then nothing, a preview or a print.
    enum class SaveKind
    {
        Save,
        Preview,
        Print
    };
    void SaveNew(SaveKind kind);
    // "修改单据": stores the changes of the loaded receipt.
    void SaveChanges();
    bool isEditing() const { return m_editing; }

    // The amount due from prices and counts; also restarts the amount received.
    void CalcTotal();
    // Head counts from the age groups of the guest lines.
    void CountGuests();

    QComboBox* cbbDestination;
    QDateEdit* dtpStartDate_Date;
    QTimeEdit* dtpStartDate_Time;
    QLineEdit* edtBus;
    QLineEdit* edtAdultPrice;
    QLineEdit* edtChildPrice;
    QLineEdit* edtMainName;
    QLineEdit* edtMainPhone;
    QLineEdit* edtMainIDCard;
    QLineEdit* edtAdultCount;
    QLineEdit* edtChildCount;
    QCheckBox* chkGrouptype1;
    QCheckBox* chkGrouptype2;
    QLineEdit* edtReceiptNo;
    QDateEdit* dtpReceiptDate_Date;
    QTimeEdit* dtpReceiptDate_Time;
    QCheckBox* chkCanEditDate;
    CheckComboBox* cbbPaytype;
    QComboBox* cbbRemark;
    QLineEdit* edtTotal;
    QLineEdit* edtRealTotal;
    QTableWidget* sgGuest;
    QPushButton* btnClean;
    QPushButton* btnCancel;
    QPushButton* btnEdit;
    QPushButton* btnSave;
    QPushButton* btnSave_Preview;
    QPushButton* btnSave_Print;
    QTimer* tmrTime;

signals:
    // New or edit mode: the tab's caption and the numbering item follow it.
    void modeChanged(bool editing);
    // BeginEdit brings the form to the front, EndEdit the history list.
    void showEditorRequested();
    void showListRequested();
    // The button in the lead guest's name: the guests window to pick from.
    void guestPickerRequested();
    // A double click on the number field: the numbering window.
    void numberingRequested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void InitGuestGrid();
    void ClearGuestRows(int first, int last);
    void chkCanEditDateClick();
    void tmrTimeTimer();
    void setMode(bool editing);
    void updateClock();
    // The issue date and time: set by code (not by the clerk), or now.
    void SetIssueDate(const QDateTime& when);
    void ResetIssueDate();
    // Shows a stored route, also one that is no longer among the tours.
    void ShowOwnRoute(const QString& route);
    void RemoveOwnRoutes();
    void edtRealTotalEditingFinished();

    QString FieldCaption(QWidget* field) const;
    bool ReadCount(QLineEdit* edit, qint64* count);
    bool ReadAmount(QLineEdit* edit, qint64* fen);
    QString GrouptypeWord() const;
    QList<ReceiptLine> GuestLines() const;
    // The receipt's values as the form shows them, by column.
    QMap<QString, QString> FormValues() const;
    bool CollectDraft(ReceiptDraft* draft);
    bool ChangedColumns(ReceiptColumns* columns, std::optional<QList<ReceiptLine>>* lines);
    // The receipt being edited as it is stored now, the clerk's changes dropped.
    void ReloadReceipt();

    QMenu* pmAdd;
    bool m_shown = false;
    bool m_editing = false;
    bool m_saving = false;
    // The save button whose click ends a double click, to be ignored.
    QPushButton* m_doubleClicked = nullptr;
    // Whether the clerk set the issue date or time by hand.
    bool m_dateTouched = false;
    bool m_settingDate = false;
    // Edit mode: the receipt's number and what the form showed right after
    // loading it.
    QString m_editingNo;
    QMap<QString, QString> m_loaded;
    QList<ReceiptLine> m_loadedLines;
    ReceiptStamp m_stamp;
    bool m_linesLocked = false;
};
