#pragma once

#include <QString>

// The working records shared by the editor, the history list and printing. All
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

struct TTours
{
    QString id;
    QString Destination;
    QString StartDate;
    QString Bus;
    QString AdultPrice;
    QString ChildPrice;
    QString Remark;
};

struct TGuest
{
    QString id;
    QString Years;
    QString Name;
    QString Phone;
    QString IDCard;
    QString Remark;
};

struct TBaseData
{
    QString Id;
    QString Name;
};

extern TReceiptMain CurrentReceipt;
extern TTours CurrentTour;
extern TGuest CurrentGuest;
