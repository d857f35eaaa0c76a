#pragma once

#include <QDate>
#include <QString>
#include <QVariantList>

// What the statistics window selects: its nine criteria as they were when
// "统计" was pressed, and the chart bars clicked since. The SQL for the grid, the
// guest lines and the chart is built from this alone.
struct StatCriteria
{
    // Each criterion counts only while it is on; its value is kept either way.
    bool receiptDateOn = false;
    QDate receiptBegin; // whole days, both included
    QDate receiptEnd;
    bool receiptNOOn = false;
    QString receiptNO;
    bool destinationOn = false;
    QString destination;
    bool startDateOn = false;
    QDate startDate; // the whole day
    bool grouptypeOn = false;
    QString grouptype;
    bool paytypeOn = false;
    QString paytype; // the pay types joined by "、", as stored
    bool creatorOn = false;
    QString creator;
    bool remarkOn = false;
    QString remark;
    bool statusOn = false;
    QString status; // "有效" or "作废"; empty: every status

    // The bars clicked on the chart, as one condition with its values.
    QString narrowSql;
    QVariantList narrowParams;

    // Adds a clicked bar's condition to the narrowing.
    void narrow(const QString& condition, const QVariantList& params);
    void clearNarrowing();

    // Void receipts count in the chart only when they are what was asked for.
    bool includesVoid() const;

    // The where clause over tb_ReceiptMain: "1 = 1", then one condition per
    // criterion that is on, in the window's order, then the narrowing. The
    // values are appended to `params`.
    QString where(QVariantList& params) const;
    // As where(), without void receipts unless they were asked for.
    QString chartWhere(QVariantList& params) const;
    // The selected receipts, in the table's order.
    QString receiptsSql(QVariantList& params) const;
    // The guest lines of the selected receipts, by receipt and line.
    QString linesSql(QVariantList& params) const;
};
