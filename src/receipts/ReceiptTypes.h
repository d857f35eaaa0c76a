#pragma once

#include <QString>

// The receipt record shared by the editor, the history list and printing. All
// fields are texts; numbers and dates are converted where they are computed or
// stored.

struct TReceiptMain
{
    QString BeginDate; // filter bounds of the history list's last query
    QString EndDate;
    QString id;
    QString Status;
    QString VoidDate;
    QString ReceiptNO;
    QString ReceiptDate;
    QString Grouptype;
    QString MainName;
    QString MainPhone;
    QString MainIDCard;
    QString HeadCount;
    QString AdultCount;
    QString ChildCount;
    QString Total;
    QString RealTotal;
    QString RealTotalBig;
    QString Paytype;
    QString Remark;
    QString Creator;
    QString PrintTimes;
    QString LastPrint;
    QString LastEditor;
    QString LastEditTime;
};

extern TReceiptMain CurrentReceipt;
