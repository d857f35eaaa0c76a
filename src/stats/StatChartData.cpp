/*
 * Turns receipts into the figures of a chart, and a bar of the chart back into a condition that
 * selects its receipts. ChartGroupSelect writes the statement, QueryChartGroups runs it and merges
 * its rows into groups, and BuildChartFigures makes bars of them: periods for takings by date,
 * named for the other kinds. ChartBarCondition and ChartFiguresSheet then work from the finished
 * ChartFigures alone. Amounts stay whole fen, a hundredth of a yuan, through all sums and become
 * fractions only for the sheet, the money text and the shares.
 */
#include "stats/StatChartData.h"

#include "storage/ServerEdition.h"

#include "grids/DisplayFormat.h"
#include "storage/DbHelper.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// Separates the pay types within one receipt's Paytype. named splits at it and ChartBarCondition
// searches with it, so both must use the same one.
const QString kPaytypeDelimiter = QStringLiteral("、");
// Only the label of a bar without a name; its key stays the empty string, which ChartBarCondition
// needs to find the receipts again.
const QString kEmptyLabel = QStringLiteral("（空）");

// The grouped column of each kind; never taken from input.
QString groupExpression(ChartKind kind)
{
    switch (kind) {
    case ChartKind::Takings:
        return QStringLiteral("substr(ReceiptDate, 1, 10)");
    case ChartKind::Route:
        return QStringLiteral("coalesce(Destination, '')");
    case ChartKind::Paytype:
        return QStringLiteral("coalesce(Paytype, '')");
    case ChartKind::Creator:
        return QStringLiteral("coalesce(Creator, '')");
    }
    return {};
}

// The column a kind's values are walked along, each leading its own index.
QString keyColumn(ChartKind kind)
{
    switch (kind) {
    case ChartKind::Takings:
        return QStringLiteral("ReceiptDate");
    case ChartKind::Route:
        return QStringLiteral("Destination");
    case ChartKind::Paytype:
        return QStringLiteral("Paytype");
    case ChartKind::Creator:
        return QStringLiteral("Creator");
    }
    return {};
}

// The same form as the day keys from the database, which periods parses back.
QString dayText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Day becomes Week, and both Week and Month become Month. A loop calling this must therefore stop
// at Month by itself.
ChartBucket coarser(ChartBucket bucket)
{
    return bucket == ChartBucket::Day ? ChartBucket::Week : ChartBucket::Month;
}

// Counts the periods touched by begin to end, both included. Weeks count from the Monday on or
// before begin: from a Wednesday to the next Monday is 7 days from that Monday, so 7 / 7 + 1 = 2.
// November to February of the next year gives 12 + 2 - 11 + 1 = 4 months.
int periodCount(ChartBucket bucket, const QDate& begin, const QDate& end)
{
    switch (bucket) {
    case ChartBucket::Day:
        return int(begin.daysTo(end)) + 1;
    case ChartBucket::Week:
        return int(ChartBucketStart(bucket, begin).daysTo(end) / 7) + 1;
    case ChartBucket::Month:
        return (end.year() - begin.year()) * 12 + end.month() - begin.month() + 1;
    }
    return 0;
}

QString periodLabel(ChartBucket bucket, const QDate& start, bool severalYears)
{
    switch (bucket) {
    case ChartBucket::Day:
    case ChartBucket::Week:
        // Without the year, the same month and day of two years would carry one label. A week is
        // named after its Monday.
        return start.toString(severalYears ? QStringLiteral("yyyy-MM-dd")
                                           : QStringLiteral("MM-dd"));
    case ChartBucket::Month:
        return start.toString(QStringLiteral("yyyy-MM"));
    }
    return {};
}

// Makes one bar for each period of the range, including periods without receipts, so the time axis
// has no gaps. The totals take in every group, even one whose key is no date or lies outside the
// bars, so they can exceed the sum of the bars.
ChartFigures periods(const QList<ChartGroup>& groups, ChartBucket bucket, QDate begin, QDate end)
{
    ChartFigures figures;
    figures.kind = ChartKind::Takings;
    // Points into groups, which must stay unchanged until the last loop has read it.
    QList<std::pair<QDate, const ChartGroup*>> days;
    days.reserve(groups.size());
    for (const ChartGroup& g : groups) {
        figures.takingsFen += g.takingsFen;
        figures.receipts += g.receipts;
        const QDate day = QDate::fromString(g.key, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            days.append({day, &g});
    }
    // Without a usable range the first and last day found set it. If there is no such day either,
    // the result holds the totals and no bars.
    if (!begin.isValid() || !end.isValid() || end < begin) {
        if (days.isEmpty()) {
            figures.bucket = bucket;
            return figures;
        }
        const auto [first, last] = std::minmax_element(
            days.begin(), days.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        begin = first->first;
        end = last->first;
    }
    // The bucket asked for is a wish: it grows coarser until the periods fit kChartMaxPeriods.
    // Months are accepted however many there are, and figures.bucket records what was really used.
    while (bucket != ChartBucket::Month && periodCount(bucket, begin, end) > kChartMaxPeriods)
        bucket = coarser(bucket);
    figures.bucket = bucket;

    const bool severalYears = begin.year() != end.year();
    QHash<QDate, int> index;
    // Starts at the beginning of the period holding begin, so the first and last bar can reach
    // beyond the range. With weeks and begin on a Wednesday, the first bar runs from the Monday
    // before.
    for (QDate start = ChartBucketStart(bucket, begin); start <= end;
         start = ChartBucketEnd(bucket, start).addDays(1)) {
        ChartBar bar;
        bar.from = start;
        bar.to = ChartBucketEnd(bucket, start);
        bar.label = periodLabel(bucket, start, severalYears);
        bar.keys = {dayText(bar.from), dayText(bar.to)};
        index.insert(start, int(figures.bars.size()));
        figures.bars.append(bar);
    }
    for (const auto& [day, group] : days) {
        // Looks up by the same period start the bars were indexed under. A day before begin but in
        // the same week therefore still counts in the first bar.
        const auto at = index.constFind(ChartBucketStart(bucket, day));
        if (at == index.constEnd())
            continue; // outside the range asked for
        ChartBar& bar = figures.bars[*at];
        bar.takingsFen += group->takingsFen;
        bar.receipts += group->receipts;
    }
    return figures;
}

// Makes one bar for each name, largest takings first, and folds the smallest into one bar when
// there are too many.
ChartFigures named(ChartKind kind, const QList<ChartGroup>& groups)
{
    ChartFigures figures;
    figures.kind = kind;
    QHash<QString, int> index;
    QList<ChartBar> bars;
    // Finds or creates the bar of a key. The reference points into bars and may dangle after the
    // next call, since append can move the list, so finish with one bar before asking for another.
    const auto barFor = [&](const QString& key) -> ChartBar& {
        auto at = index.constFind(key);
        if (at == index.constEnd()) {
            ChartBar bar;
            bar.label = key.isEmpty() ? kEmptyLabel : key;
            bar.keys = {key};
            at = index.insert(key, int(bars.size()));
            bars.append(bar);
        }
        return bars[*at];
    };
    for (const ChartGroup& g : groups) {
        figures.takingsFen += g.takingsFen;
        figures.receipts += g.receipts;
        QStringList parts{g.key};
        if (kind == ChartKind::Paytype && !g.key.isEmpty()) {
            // "A、B、A" gives A and B once each, so a repeated type does not count twice. A text of
            // nothing but delimiters joins the bar of the empty key.
            parts = g.key.split(kPaytypeDelimiter, Qt::SkipEmptyParts);
            parts.removeDuplicates();
            if (parts.isEmpty())
                parts = QStringList{QString()};
        }
        // A receipt paid in several ways counts fully in each of them.
        const bool mixed = parts.size() > 1;
        for (const QString& part : std::as_const(parts)) {
            // For a group "A、B" of 10000 fen, bars A and B each gain 10000 in takings and in
            // mixedFen, while the total gained 10000 once. The shares of pay types can thus add up
            // to more than 1.
            ChartBar& bar = barFor(part);
            bar.takingsFen += g.takingsFen;
            bar.receipts += g.receipts;
            if (mixed) {
                bar.mixedFen += g.takingsFen;
                bar.mixedReceipts += g.receipts;
            }
        }
    }
    // Receipts and then the label break ties, so equal takings do not leave the order to the sort.
    std::sort(bars.begin(), bars.end(), [](const ChartBar& a, const ChartBar& b) {
        if (a.takingsFen != b.takingsFen)
            return a.takingsFen > b.takingsFen;
        if (a.receipts != b.receipts)
            return a.receipts > b.receipts;
        return a.label < b.label;
    });
    // The bar of the rest takes a place itself, so one bar fewer than the limit is kept. Were the
    // limit 10, 13 bars would leave 9, and the other 4 would be merged and counted in the label.
    // The merged bar collects their keys, so that ChartBarCondition can still select all their
    // receipts. Cutting the list has to wait until the loop has read its tail.
    if (bars.size() > kChartMaxBars) {
        ChartBar rest;
        rest.others = true;
        for (qsizetype i = kChartMaxBars - 1; i < bars.size(); ++i) {
            const ChartBar& bar = bars.at(i);
            rest.keys += bar.keys;
            rest.takingsFen += bar.takingsFen;
            rest.receipts += bar.receipts;
            rest.mixedFen += bar.mixedFen;
            rest.mixedReceipts += bar.mixedReceipts;
        }
        rest.label = QStringLiteral("其他（%1项）").arg(bars.size() - (kChartMaxBars - 1));
        bars.resize(kChartMaxBars - 1);
        bars.append(rest);
    }
    figures.bars = bars;
    return figures;
}

} // namespace

// The bar's part of all takings, from 0 to 1 for ordinary amounts. A total of zero or an index
// outside the bars gives 0 instead of a division by zero or a bad access.
double ChartFigures::share(int bar) const
{
    if (takingsFen == 0 || bar < 0 || bar >= bars.size())
        return 0;
    return double(bars.at(bar).takingsFen) / double(takingsFen);
}

ChartBucket AutoChartBucket(const QDate& begin, const QDate& end)
{
    if (!begin.isValid() || !end.isValid())
        return ChartBucket::Month;
    // Both ends count: the 1st to the 31st is 31 days and still shown by day, 32 to 183 days go by
    // week, and 184 or more by month.
    const qint64 days = begin.daysTo(end) + 1;
    if (days <= 31)
        return ChartBucket::Day;
    if (days <= 183)
        return ChartBucket::Week;
    return ChartBucket::Month;
}

QDate ChartBucketStart(ChartBucket bucket, const QDate& date)
{
    switch (bucket) {
    case ChartBucket::Day:
        return date;
    case ChartBucket::Week:
        // dayOfWeek runs from 1 for Monday to 7 for Sunday: a Wednesday goes back 1 - 3 = -2 days,
        // a Sunday 6.
        return date.addDays(1 - date.dayOfWeek());
    case ChartBucket::Month:
        return QDate(date.year(), date.month(), 1);
    }
    return date;
}

// The last day of the period holding date, which need not be its first day. The day after it
// starts the next period, which is how periods steps along.
QDate ChartBucketEnd(ChartBucket bucket, const QDate& date)
{
    switch (bucket) {
    case ChartBucket::Day:
        return date;
    case ChartBucket::Week:
        return ChartBucketStart(bucket, date).addDays(6);
    case ChartBucket::Month:
        return QDate(date.year(), date.month(), date.daysInMonth());
    }
    return date;
}

// Writes a statement giving one row per key, with the key and a text such as "12550 3" for 12550
// fen from 3 receipts. A recursive list steps from key to key, and a subquery sums each. The list
// steps over values that `where` leaves out as well; their sum is null, which makes the whole text
// null, and QueryChartGroups drops such rows.
ChartSelect ChartGroupSelect(ChartKind kind, const QString& where, const QVariantList& params)
{
    // Whole fen, so that the sums are exact however many receipts there are.
    const QString figures = QStringLiteral(
        "sum(cast(round(coalesce(RealTotal, 0) * 100) as bigint)) || ' ' || count(*)");
    const SqlDialect& dialect = CurrentDialect();
    const QString chr = dialect.charFunction();
    const QString code = dialect.codeFunction();
    const QString same = dialect.nullSafeEquals();
    ChartSelect select;
    if (kind == ChartKind::Takings) {
        // A day is every receipt date starting with it: the range from the day up to
        // the day with its last character one higher. Shorter dates stand alone.
        const QString after =
            QStringLiteral(
                "(case when length(ChartKeys.ChartKey) < 10 then ChartKeys.ChartKey || %1(1)\r\n"
                "else substr(ChartKeys.ChartKey, 1, 9) || "
                "%1(%2(substr(ChartKeys.ChartKey, 10, 1)) + 1) end)")
                .arg(chr, code);
        // From the first day selected to the last; the days' bounds come first, so
        // that each day is read from its own range.
        select.sql =
            QStringLiteral(
                "with recursive ChartKeys(ChartKey) as (\r\n"
                "select substr(min(ReceiptDate), 1, 10) from tb_ReceiptMain where %2\r\n"
                "union all\r\n"
                "select (select substr(min(ReceiptDate), 1, 10) from tb_ReceiptMain\r\n"
                "where ReceiptDate >= %3)\r\n"
                "from ChartKeys where ChartKey <\r\n"
                "(select substr(max(ReceiptDate), 1, 10) from tb_ReceiptMain where %2))\r\n"
                "select ChartKey, (select %1 from tb_ReceiptMain\r\n"
                "where ReceiptDate >= ChartKeys.ChartKey and ReceiptDate < %3 and (%2))\r\n"
                "from ChartKeys\r\n"
                "union all\r\n"
                "select null, (select %1 from tb_ReceiptMain where ReceiptDate is null and (%2))")
                .arg(figures, where, after);
        // `where` stands four times in the statement, and each copy needs its own set of bound
        // values in the same order. Adding or removing a copy means changing this count.
        for (int i = 0; i < 4; ++i)
            select.params += params;
        return select;
    }
    // Every value of the column from the smallest up, null last.
    const QString column = keyColumn(kind);
    // Each step takes the smallest value above the last; after the largest, min finds nothing and
    // yields null, which ends the list. That null stays as the last key, and the null-safe
    // comparison lets it match the receipts without a value. All places are filled by one arg()
    // call, so a "%1" within `where` is not taken for a place to fill.
    select.sql = QStringLiteral("with recursive ChartKeys(ChartKey) as (\r\n"
                                "select min(%2) from tb_ReceiptMain\r\n"
                                "union all\r\n"
                                "select (select min(%2) from tb_ReceiptMain\r\n"
                                "where %2 > ChartKeys.ChartKey)\r\n"
                                "from ChartKeys where ChartKey is not null)\r\n"
                                "select ChartKey, (select %1 from tb_ReceiptMain\r\n"
                                "where %2 %4 ChartKeys.ChartKey and (%3))\r\n"
                                "from ChartKeys")
                     .arg(figures, column, where, same);
    select.params = params;
    return select;
}

bool QueryChartGroups(ChartKind kind, const QString& where, const QVariantList& params,
                      QList<ChartGroup>* groups)
{
    // Cleared before the query, so a failed one leaves an empty list and not the groups of an
    // earlier call.
    groups->clear();
    const ChartSelect select = ChartGroupSelect(kind, where, params);
    DbQuery query;
    if (!GetQuery(query, select.sql, select.params))
        return false;
    // Null and empty values are one group, as the grid shows them.
    QHash<QString, int> index;
    for (int r = 0; r < query.rowCount(); ++r) {
        const QStringList figures = query.text(r, 1).split(QLatin1Char(' '));
        if (figures.size() != 2)
            continue; // none selected
        const QString key = query.text(r, 0);
        auto at = index.constFind(key);
        if (at == index.constEnd()) {
            at = index.insert(key, int(groups->size()));
            groups->append({key, 0, 0});
        }
        ChartGroup& group = (*groups)[*at];
        // Adds rather than assigns, because a null row and an empty row share one key.
        group.takingsFen += figures.at(0).toLongLong();
        group.receipts += figures.at(1).toLongLong();
    }
    return true;
}

// The bucket and the range matter for takings only; the other kinds ignore them.
ChartFigures BuildChartFigures(ChartKind kind, const QList<ChartGroup>& groups,
                               ChartBucket bucket, QDate begin, QDate end)
{
    if (kind == ChartKind::Takings)
        return periods(groups, bucket, begin, end);
    return named(kind, groups);
}

// Appends the values for its question marks to params in the order they appear in the text, so the
// caller must place the condition after those whose values are already there. An index outside the
// bars gives a condition that selects nothing and adds no value.
QString ChartBarCondition(const ChartFigures& figures, int bar, QVariantList& params)
{
    if (bar < 0 || bar >= figures.bars.size())
        return QStringLiteral("0 = 1");
    const ChartBar& b = figures.bars.at(bar);
    if (figures.kind == ChartKind::Takings) {
        params << dayText(b.from) + QStringLiteral(" 00:00:00")
               << dayText(b.to) + QStringLiteral(" 23:59:59");
        return QStringLiteral("ReceiptDate >= ? and ReceiptDate <= ?");
    }
    QStringList alternatives;
    for (const QString& key : b.keys) {
        if (figures.kind == ChartKind::Paytype && !key.isEmpty()) {
            // One of the pay types the receipt was paid with.
            alternatives << QStringLiteral("%2('%1' || coalesce(Paytype, '') || '%1', ?) > 0")
                                .arg(kPaytypeDelimiter, CurrentDialect().positionFunction());
            params << kPaytypeDelimiter + key + kPaytypeDelimiter;
        } else {
            // The coalesce in the expression lets the empty key select receipts with null as well
            // as those with an empty text.
            alternatives << groupExpression(figures.kind) + QStringLiteral(" = ?");
            params << key;
        }
    }
    // The brackets keep the alternatives together when the caller joins this to other conditions
    // with "and".
    return QStringLiteral("(") + alternatives.join(QStringLiteral(" or ")) + QStringLiteral(")");
}

SheetFigures ChartFiguresSheet(const ChartFigures& figures, const QByteArray& png)
{
    const auto yuan = [](qint64 fen) { return double(fen) / 100.0; };
    const QString day = QStringLiteral("yyyy-MM-dd");
    const bool paytype = figures.kind == ChartKind::Paytype;
    SheetFigures sheet;
    sheet.name = QStringLiteral("图表");
    sheet.table.captions << (figures.kind == ChartKind::Takings ? QStringLiteral("期间")
                             : figures.kind == ChartKind::Route ? QStringLiteral("旅游线路")
                             : paytype                          ? QStringLiteral("收款方式")
                                                                : QStringLiteral("开单人"))
                         << QStringLiteral("实收金额") << QStringLiteral("单数")
                         << QStringLiteral("占比");
    // Column indexes count from 0 in the order of the captions, so 1 is the amount, 3 the share
    // and, for pay types, 4 the mixed amount. The cells of each row must keep that order.
    sheet.moneyColumns = {1};
    sheet.percentColumns = {3};
    if (paytype) {
        sheet.table.captions << QStringLiteral("其中混合收款") << QStringLiteral("混合收款单数");
        sheet.moneyColumns << 4;
    }
    for (int i = 0; i < figures.bars.size(); ++i) {
        const ChartBar& b = figures.bars.at(i);
        QString label = b.label;
        // Writes full dates in place of the short label of the chart; a week or month becomes
        // "first day 至 last day".
        if (figures.kind == ChartKind::Takings)
            label = b.from == b.to
                        ? b.from.toString(day)
                        : QStringLiteral("%1 至 %2").arg(b.from.toString(day), b.to.toString(day));
        QVector<QVariant> row{label, yuan(b.takingsFen), b.receipts,
                              std::round(figures.share(i) * 10000.0) / 10000.0};
        if (paytype)
            row << yuan(b.mixedFen) << b.mixedReceipts;
        sheet.table.rows << row;
    }
    // Taken from the totals, not summed from the rows above, where a receipt paid in several ways
    // appears more than once.
    sheet.table.rows << QVector<QVariant>{QStringLiteral("合计"), yuan(figures.takingsFen),
                                          figures.receipts, figures.takingsFen ? 1.0 : 0.0};
    sheet.png = png;
    return sheet;
}

QString ChartMoneyText(qint64 fen)
{
    return FormatNumber(double(fen) / 100.0, QStringLiteral("¥,0.00"));
}

QString ChartKindCaption(ChartKind kind)
{
    switch (kind) {
    case ChartKind::Takings:
        return QStringLiteral("实收金额与单数");
    case ChartKind::Route:
        return QStringLiteral("按旅游线路");
    case ChartKind::Paytype:
        return QStringLiteral("按收款方式");
    case ChartKind::Creator:
        return QStringLiteral("按开单人");
    }
    // Reached only by a value outside the enum, since each kind returns above.
    return {};
}

QString ChartBucketCaption(ChartBucket bucket)
{
    switch (bucket) {
    case ChartBucket::Day:
        return QStringLiteral("按日");
    case ChartBucket::Week:
        return QStringLiteral("按周");
    case ChartBucket::Month:
        return QStringLiteral("按月");
    }
    return {};
}
