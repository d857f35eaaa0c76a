#pragma once

#include <QObject>
#include <QStringList>

// Says that data other windows show has changed. The window that writes tours,
// pay types, remarks, the numbering or receipts emits here; the main window
// connects, once, the windows that show them. So no window needs to know who
// shows its rows, and none reaches into another.
class DataNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // Receipts are about to be written: a list still being read in the
    // background lets go of the database first.
    void receiptsWriting();
    // The write announced by receiptsWriting failed or was refused.
    void receiptsWriteFailed();
    // These receipts were saved, changed, printed or deleted, here or at
    // another desk of the network edition.
    void receiptsChanged(const QStringList& numbers);
    // Any receipt may have changed (another desk deleted them all, or its
    // news may have been missed): lists read everything again.
    void allReceiptsChanged();
    void toursChanged();
    void paytypesChanged();
    void remarksChanged();
    // The numbering settings: the next number is another one now.
    void numberingChanged();
};

// The program's one notifier.
DataNotifier& DataChanges();
