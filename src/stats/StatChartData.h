#pragma once

#include "grids/SheetWriter.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The figures behind the statistics window's chart: takings (RealTotal) and
// receipt counts of the selected receipts, by period, route, pay type or clerk.
// The database adds them up (one select per kind over the window's own where
// clause); what comes back is one row per distinct value, which is then put
// into periods, split into pay types and sorted here.

enum class ChartKind
{
    Takings, // by day, week or month
    Route,
    Paytype,
    Creator,
};

enum class ChartBucket
{
    Day,
    Week, // Monday to Sunday
    Month,
};

// One distinct value of the grouped column (the day "yyyy-MM-dd" for takings)
// with the takings in fen and the number of receipts that carry it.
struct ChartGroup
{
    QString key;
    qint64 takingsFen = 0;
    qint64 receipts = 0;
};

struct ChartBar
{
    QString label;    // as shown on the axis
    QStringList keys; // the grouped values it stands for; several for "其他"
    qint64 takingsFen = 0;
    qint64 receipts = 0;
    // Pay types only: receipts paid with more than one pay type, counted in
    // each of them, and their takings.
    qint64 mixedReceipts = 0;
    qint64 mixedFen = 0;
    QDate from; // periods only: first and last day of the period
    QDate to;
    bool others = false; // the smaller values taken together
};

struct ChartFigures
{
    ChartKind kind = ChartKind::Takings;
    ChartBucket bucket = ChartBucket::Day;
    // Periods in date order, every period of the range present; the other kinds
    // largest first.
    QList<ChartBar> bars;
    // Of the receipts charted, each counted once.
    qint64 takingsFen = 0;
    qint64 receipts = 0;

    // Share of a bar in the takings, 0..1 (pay-type shares may add up to more).
    double share(int bar) const;
};

// Bars shown by name before the rest are taken together as "其他".
inline constexpr int kChartMaxBars = 12;
// More periods than this are drawn a coarser period at a time.
inline constexpr int kChartMaxPeriods = 400;

// The period fitting a date range: days up to a month, weeks up to half a
// year, else months.
ChartBucket AutoChartBucket(const QDate& begin, const QDate& end);
// First day of the period holding `date`.
QDate ChartBucketStart(ChartBucket bucket, const QDate& date);
QDate ChartBucketEnd(ChartBucket bucket, const QDate& date);

// The select adding up a kind over tb_ReceiptMain for `where` (a condition with
// '?' parameters, as the window builds it), and the values to bind to it: the
// select repeats the condition, so `params` come once for each time.
//
// It walks the distinct values (days for takings) along an index led by the
// grouped column and adds up each value's receipts in a range of that index,
// so that the database never sorts the receipts to group them. Each row holds
// a value and "<takings in fen> <receipts>", or null when none is selected.
struct ChartSelect
{
    QString sql;
    QVariantList params;
};
ChartSelect ChartGroupSelect(ChartKind kind, const QString& where, const QVariantList& params);

// Runs ChartGroupSelect; false (after the usual error report) when it fails.
bool QueryChartGroups(ChartKind kind, const QString& where, const QVariantList& params,
                      QList<ChartGroup>* groups);

// The bars from the grouped rows. For periods, `begin` and `end` give the range
// to cover (invalid: the days found); the bucket is made coarser when the range
// would need more than kChartMaxPeriods bars.
ChartFigures BuildChartFigures(ChartKind kind, const QList<ChartGroup>& groups,
                               ChartBucket bucket = ChartBucket::Day, QDate begin = {},
                               QDate end = {});

// The condition (with its values appended to `params`) that selects the
// receipts of one bar.
QString ChartBarCondition(const ChartFigures& figures, int bar, QVariantList& params);

// The figures as the sheet an .xlsx export adds after the receipts: a row per
// bar with its label, takings, receipts and share (for pay types also the mixed
// payments), a total row, and the chart's picture beside them.
SheetFigures ChartFiguresSheet(const ChartFigures& figures, const QByteArray& png);

// "¥1,234.50", as the grid shows money.
QString ChartMoneyText(qint64 fen);

QString ChartKindCaption(ChartKind kind);
QString ChartBucketCaption(ChartBucket bucket);
