#pragma once

#include <QVariant>
#include <QWidget>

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
    void CleanContent();
    void BeginEdit();
    void EndEdit();
    // Loads the receipt named by CurrentReceipt.ReceiptNO for editing.
    void ShowReceipt();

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
    bool GetReceiptValues();
    QVariantList ReceiptColumnValues() const;
    bool InsertReceiptMain();
    bool UpdateReceiptMain();
    bool InsertReceiptDetail();
    bool RegisterGuest(const QString& years, const QString& name, const QString& phone,
                       const QString& idCard, const QString& remark);
    bool ChooseFreeNumber();
    QString FieldCaption(QWidget* field) const;

    QMenu* pmAdd;
    bool m_shown = false;
    bool m_editing = false;
    bool m_saving = false;
    // The typed values of the receipt being saved, checked by GetReceiptValues.
    struct Numbers
    {
        qlonglong adultCount = 0, childCount = 0;
        double adultPrice = 0, childPrice = 0, total = 0, realTotal = 0;
    } m_numbers;
};

// Shortest decimal text of an amount: 1200, 1234.5.
QString AmountText(double value);
