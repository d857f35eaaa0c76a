// Speed and memory of the data grid with a year's worth of receipts and more:
// binding the history list's query until the view can paint, against the bare
// SQLCipher stepping of the same rows on the same connection (the floor); each
// keystroke of a search in the find panel; recomputing the footer; sorting and
// grouping; the memory the bound view adds.
//
//   QT_QPA_PLATFORM=offscreen bench_grid [receipts] [runs]     (default 100000, 5;
//                                   or TABIRO_BENCH_RECEIPTS, TABIRO_BENCH_RUNS)
//
// The receipts (names, routes and amounts drawn at random, as a desk writes
// them) are generated once into bench-cache/grid-<receipts>.dll under the
// current folder (run it from the build folder). Each figure: first run, then
// the median of `runs` more, wall and CPU time.

#include "database/DbCreate.h"
#include "grids/DataGrid.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "grids/GridHelper.h"
#include "receipts/ListFrm.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include "BenchCache.h"
#include "BenchTiming.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include <sqlite3.h>

namespace {

using bench::Sample;
using bench::Series;
using bench::timed;

// Shared by the bare stepping, GetQuery and BindcxGrid, so the figures set against each other
// cover the same rows in the same order.
const QString kListSql =
    QStringLiteral("select *\r\nfrom tb_ReceiptMain\r\nwhere 1 = 1\r\norder by id desc");

// Resident memory of this process in kB, or -1 when the status file cannot be opened or has no
// VmRSS line.
long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For "VmRSS:   123456 kB", mid(6) drops the label, trimmed() the padding, and the first
        // word left is 123456.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The amount in Chinese capitals, as the receipts carry it.
QString capitals(qint64 yuan)
{
    // Indexed by the digit's own value, 0 to 9.
    static const QString digits = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    // Indexed by the place counted from the right: 0 is 元, 4 is 万. There are eight entries, so the
    // amount may have at most eight digits; the totals generated here stay below 16000.
    static const QString units = QStringLiteral("元拾佰仟万拾佰仟");
    QString text;
    const QString number = QString::number(yuan);
    for (int i = 0; i < number.size(); ++i) {
        const int d = number.at(i).digitValue();
        const int place = int(number.size()) - 1 - i;
        // A zero is dropped together with its unit, except at places 0 and 4, where the unit is
        // written alone. So 10500 gives 壹万, nothing for the thousands, 伍佰, nothing for the tens,
        // then 元, and with the ending 壹万伍佰元整.
        if (d != 0 || place == 0 || place == 4)
            text += (d ? QString(digits.at(d)) : QString()) + units.at(place);
    }
    return text + QStringLiteral("整");
}

// Inserts the receipts on the shared connection, so gridDatabase must have pointed the data home
// at the new file first.
void generate(int receipts)
{
    static const QStringList surnames = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴",
                                         "周", "徐", "孙", "马", "朱", "胡", "郭", "何", "高",
                                         "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩",
                                         "冯", "邓", "曹", "彭", "曾", "肖", "田", "董", "欧阳"};
    static const QStringList given = {
        "伟",   "芳",   "娜",   "秀英", "敏",   "静",   "丽",   "强",   "磊",   "军",   "洋",
        "勇",   "艳",   "杰",   "娟",   "涛",   "明",   "超",   "秀兰", "霞",   "平",   "刚",
        "桂英", "小红", "建国", "志强", "海燕", "晓东", "文博", "子涵", "雨欣", "浩然", "思远"};
    static const QStringList routes = {
        "北京三日游",         "上海迪士尼二日游", "杭州西湖一日游",   "桂林山水四日游",
        "三亚五日游",         "张家界四日游",     "九寨沟六日游",     "黄山三日游",
        "西安兵马俑二日游",   "丽江大理六日游",   "厦门鼓浪屿三日游", "青岛海滨二日游",
        "成都熊猫基地二日游", "长白山四日游",     "苏州园林一日游",   "重庆武隆三日游",
        "哈尔滨冰雪四日游",   "泰山一日游",       "武夷山三日游",     "敦煌莫高窟五日游"};
    static const QStringList buses = {"火车站南广场", "市政府东门", "体育中心北门", "人民公园",
                                      "机场大巴站",   "万达广场",   "汽车总站",     "大学城地铁站"};
    static const QStringList paytypes = {"现金", "微信",       "支付宝",
                                         "刷卡", "现金、微信", "微信、支付宝"};
    static const QStringList remarks = {
        "", "", "", "不含门票", "含午餐", "含往返车费", "老人优惠", "学生证优惠", "VIP客户"};
    static const QStringList staff = {"超级管理员", "前台小王", "前台小李", "张经理", "陈会计"};

    // The fixed seed makes the draws repeat from one generation to the next. A draw added or
    // removed in the loop shifts every value after it, and files already cached keep the old
    // values.
    QRandomGenerator rng(20180520);
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
    // One transaction around all the inserts, so that the rows are not each committed on their
    // own.
    DbTransaction tx;
    for (int i = 0; i < receipts; ++i) {
        // One receipt every ten minutes plus less than five, so the dates rise strictly with i:
        // receipt 1 falls between 08:10:00 and 08:14:59 on the first day. At 144 a day, 100000
        // receipts span about 694 days.
        const QDateTime issued = start.addSecs(qint64(i) * 600 + rng.bounded(300));
        const int adults = 1 + rng.bounded(4);
        const int children = rng.bounded(3);
        const int adultPrice = 100 * (2 + rng.bounded(30));
        // Half the adult price, with half a yuan added in about half of the rows, so that the
        // amounts are not all whole. With an adult price of 300 and a child price of 150.5, two
        // adults and one child make 750.5; capitals() later gets 750, the fraction cut off.
        const double childPrice = adultPrice / 2.0 + (rng.bounded(2) ? 0.5 : 0);
        const double total = adults * adultPrice + children * childPrice;
        const bool voided = rng.bounded(20) == 0;
        // Two rows in three get a second given name, so names differ in length.
        const QString name = surnames.at(rng.bounded(surnames.size())) +
                             given.at(rng.bounded(given.size())) +
                             (rng.bounded(3) ? given.at(rng.bounded(given.size())) : QString());
        // Always 18 characters: six digits, a year from 1950 to 2009, month and day padded to two
        // digits each, and four more digits. Days stop at 28, which keeps the date valid in every
        // month.
        const QString id = QStringLiteral("%1%2%3%4")
                               .arg(110101 + rng.bounded(500000))
                               .arg(1950 + rng.bounded(60))
                               .arg(QStringLiteral("%1%2")
                                        .arg(1 + rng.bounded(12), 2, 10, QLatin1Char('0'))
                                        .arg(1 + rng.bounded(28), 2, 10, QLatin1Char('0')))
                               .arg(rng.bounded(10000), 4, 10, QLatin1Char('0'));
        const QString when = issued.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The values are bound by position: their order must follow the column list of the insert
        // below, 26 of each. The braces also fix the order of the random draws, from first to
        // last.
        const QVariantList values{
            voided ? QStringLiteral("作废") : QStringLiteral("有效"),
            QStringLiteral("TB%1%2")
                .arg(issued.toString(QStringLiteral("yyyyMMdd")))
                .arg(i, 6, 10, QLatin1Char('0')),
            when,
            routes.at(rng.bounded(routes.size())),
            issued.addDays(1 + rng.bounded(30)).toString(QStringLiteral("yyyy-MM-dd 07:30:00")),
            buses.at(rng.bounded(buses.size())),
            rng.bounded(4) ? QStringLiteral("散客随团") : QStringLiteral("独立成团"),
            name,
            QStringLiteral("1%1%2")
                .arg(3 + rng.bounded(7))
                .arg(rng.bounded(1000000000), 9, 10, QLatin1Char('0')),
            id.left(18),
            adults + children,
            adults,
            children,
            adultPrice,
            childPrice,
            total,
            total - (rng.bounded(10) ? 0 : 50),
            capitals(qint64(total)),
            paytypes.at(rng.bounded(paytypes.size())),
            remarks.at(rng.bounded(remarks.size())),
            staff.at(rng.bounded(staff.size())),
            rng.bounded(4),
            when,
            staff.at(rng.bounded(staff.size())),
            when,
            voided ? QVariant(issued.addDays(1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                   : QVariant(),
        };
        ExecInsert(QStringLiteral(
                       "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, "
                       "StartDate, Bus, Grouptype, MainName, MainPhone, MainIDCard, HeadCount, "
                       "AdultCount, ChildCount, AdultPrice, ChildPrice, Total, RealTotal, "
                       "RealTotalBig, Paytype, Remark, Creator, PrintTimes, LastPrint, LastEditor, "
                       "LastEditTime, VoidDate) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   values);
    }
    // Ending the program here keeps a failed generation from being renamed into the cache.
    if (!tx.commit())
        qFatal("the receipts could not be written");
}

// The receipts cached for `receipts`, generated through the program's own
// connection in a data home of their own when missing.
QString gridDatabase(const QString& cache, int receipts)
{
    // The receipt count is all that identifies a cached file. After a change to generate() or to
    // the tables, the old file has to be deleted by hand, or it goes on being used.
    const QString path = cache + QStringLiteral("/grid-%1.dll").arg(receipts);
    if (QFile::exists(path))
        return path;
    std::fprintf(stderr, "generating %d receipts into %s ...\n", receipts, qPrintable(path));
    // Made inside the cache folder so that the rename at the end stays on one file system. The
    // folder and whatever is left in it are removed when this object goes.
    QTemporaryDir home(cache + QStringLiteral("/home-XXXXXX"));
    qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
    QDir(home.path()).mkdir(QStringLiteral("Data"));
    const QString made = home.path() + QStringLiteral("/Data/Data.dll");
    QString error;
    check(CreateDatabase(made, kDefaultDbKey, &error), qPrintable(error));
    DBPwdEmpty = false;
    generate(receipts);
    // The connection has to be closed before the file is moved, so that nothing still holds it or
    // has pages left to write.
    CloseSharedConnection();
    qunsetenv("TABIRO_HOME");
    // Done last: an interrupted generation leaves no half-filled file under the cached name.
    check(QFile::rename(made, path), "rename");
    return path;
}

// The physical floor: stepping the statement, with or without reading every
// column's value where SQLite keeps it (no copies), the fastest way the API
// allows (the connection's mutex held once, one call per value).
qint64 bareStep(bool readColumns)
{
    QString error;
    sqlite3* db = SharedConnection(&error);
    if (!db)
        qFatal("%s", qPrintable(error));
    const QByteArray sql = kListSql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr);
    const int columns = sqlite3_column_count(stmt);
    qint64 rows = 0;
    // Gathers something from every value read, so that the compiler cannot drop the reads as
    // unused.
    qint64 sink = 0;
    // SQLite's connection mutex is recursive, so the calls inside can take it again cheaply.
    // Holding it also covers the sqlite3_value reads, as sqlite3_column_value returns a value that
    // is not protected by itself.
    sqlite3_mutex_enter(sqlite3_db_mutex(db));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        if (!readColumns)
            continue;
        for (int c = 0; c < columns; ++c) {
            sqlite3_value* v = sqlite3_column_value(stmt, c);
            switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                sink += sqlite3_value_int64(v);
                break;
            case SQLITE_FLOAT:
                sink += qint64(sqlite3_value_double(v));
                break;
            case SQLITE_TEXT:
                sink += *sqlite3_value_text(v) + sqlite3_value_bytes(v);
                break;
            // Nulls and blobs cost only the look at their type.
            default:
                break;
            }
        }
    }
    sqlite3_mutex_leave(sqlite3_db_mutex(db));
    sqlite3_finalize(stmt);
    // Makes the sum count as used; at worst a single space is printed.
    if (sink == 42)
        std::printf(" ");
    return rows;
}

} // namespace

// Prepares the database and an empty grid, then times binding, searching, the footer and sorting
// in turn on the same view, each stage starting from the state the one before left. All printing
// waits until the measuring is done.
int main(int argc, char* argv[])
{
    const auto [receipts, runs] = bench::arguments(argc, argv, 100000);
    QApplication app(argc, argv);

    const QString cache = cacheFolder();
    // The argument is evaluated first, so the temporary home used for generating is gone and
    // TABIRO_HOME unset before this data home is set up.
    const DataHome home(cache, gridDatabase(cache, receipts));

    // Warm the page cache the same way for every measurement.
    const qint64 rowCount = bareStep(true);

    DataGrid grid;
    DataGridView* view = grid.createView(QStringLiteral("tvList"));
    DesignListView(view); // the history list's own design
    const int total = view->columnIndex(QStringLiteral("Total"));
    grid.resize(1280, 800);
    // Shown and painted while still empty, so that the first bind does not also pay for the
    // window's first layout and paint.
    grid.show();
    QApplication::processEvents();
    grid.repaint();

    // Outlives every bind and is reused by each, so the rounds after the first replace rows the
    // view already shows.
    DbQuery qry;
    auto bind = [&] {
        BindcxGrid(view, qry, kListSql);
        QApplication::processEvents(); // the tree lays its rows out
        // repaint() paints at once instead of queuing it, which puts the painting inside the
        // measured time.
        grid.repaint();
    };
    // Rounds, each measuring the floor and the bind, so that both see the same
    // load.
    Series stepOnly{QStringLiteral("bare SQLCipher step, no column read"), {}, {}};
    Series floor{QStringLiteral("floor: bare SQLCipher step, every column read"), {}, {}};
    Series read{QStringLiteral("GetQuery alone (rows into DbRows)"), {}, {}};
    Series bound{QStringLiteral("BindcxGrid until painted (target < 400)"), {}, {}};
    // Read after the page cache is warm and the grid is on screen, so neither is counted as memory
    // of the bind.
    const long rssBefore = rssKb();
    long rssAfter = 0;
    // Round 0 is the first run, followed by `runs` more: 5 runs make 6 rounds.
    for (int round = 0; round <= runs; ++round) {
        bound.add(round, timed(bind));
        // Taken straight after the first bind, before the other measurements of the round allocate
        // anything.
        if (round == 0)
            rssAfter = rssKb();
        stepOnly.add(round, timed([] { bareStep(false); }));
        floor.add(round, timed([] { bareStep(true); }));
        read.add(round, timed([] {
            DbQuery q;
            GetQuery(q, kListSql);
        }));
    }
    // Compared with rssAfter, this shows whether binding again and again makes the memory grow.
    const long rssRebound = rssKb();
    // Timings of a view that shows other rows than the query returns would mean nothing, so the
    // run ends here.
    if (view->visibleRecordCount() != rowCount)
        qFatal("the view shows %d rows, the query has %lld", view->visibleRecordCount(), rowCount);

    // A search typed, narrowed, cleared and typed again, the whole of it in each
    // round.
    auto* edit = grid.findChild<QLineEdit*>(QStringLiteral("findEdit"));
    // Each entry is the whole text of the edit, not one key. The last one clears it, so every
    // round, and the stages after the search, start with all rows shown.
    const QStringList keys = {QStringLiteral("张"), QStringLiteral("张伟"), QStringLiteral(""),
                              QStringLiteral("1"),  QStringLiteral("13"),   QStringLiteral("138"),
                              QStringLiteral(""),   QStringLiteral("v"),    QStringLiteral("vi"),
                              QStringLiteral(""),   QStringLiteral("北京"), QStringLiteral("")};
    std::vector<Series> typed(size_t(keys.size()));
    std::vector<int> found(size_t(keys.size()));
    for (int round = 0; round <= runs; ++round) {
        for (qsizetype k = 0; k < keys.size(); ++k) {
            const Sample s = timed([&] {
                edit->setText(keys[k]);
                QApplication::processEvents();
                grid.repaint();
            });
            typed[size_t(k)].add(round, s);
            // Counted outside the timing and overwritten in each round; the last round's counts
            // are reported.
            found[size_t(k)] = view->visibleRecordCount();
        }
    }
    QStringList rowsFound;
    for (qsizetype k = 0; k < keys.size(); ++k) {
        // The number tells the entries apart, since the cleared text occurs four times.
        typed[size_t(k)].name = QStringLiteral("find keystroke %1 \"%2\" (target < 100)")
                                    .arg(k + 1)
                                    .arg(keys[k]);
        rowsFound << QStringLiteral("%1 \"%2\": %3").arg(k + 1).arg(keys[k]).arg(found[size_t(k)]);
    }

    const Series footer =
        bench::repeat(QStringLiteral("footer recomputation (target < 20)"), runs, [&](int) {
            // Sets the same summary again to have it computed anew. No events or painting are
            // included, unlike in the other stages.
            return timed(
                [&] { view->setSummary(total, SummaryKind::Sum, QStringLiteral(",0.00")); });
        });
    const QString footerText = view->footerText(total);

    // Times an action together with the layout and painting it causes, as bind does.
    auto shown = [&](const std::function<void()>& f) {
        return timed([&] {
            f();
            QApplication::processEvents();
            grid.repaint();
        });
    };
    Series sortNumber{QStringLiteral("sort by Total (number)"), {}, {}};
    Series sortText{QStringLiteral("sort by MainName (text)"), {}, {}};
    Series group{QStringLiteral("group by Destination"), {}, {}};
    Series ungroup{QStringLiteral("clear grouping and sorting"), {}, {}};
    // The order inside a round matters: grouping starts from the rows sorted by name, and clearing
    // both at the end gives the next round the same start.
    for (int round = 0; round <= runs; ++round) {
        sortNumber.add(round, shown([&] { view->sortBy(total, Qt::DescendingOrder); }));
        sortText.add(round, shown([&] {
                view->sortBy(view->columnIndex(QStringLiteral("MainName")), Qt::AscendingOrder);
            }));
        group.add(round, shown([&] { view->groupBy(view->columnIndex(QStringLiteral("Destination"))); }));
        ungroup.add(round, shown([&] {
                view->clearGrouping();
                view->clearSorting();
            }));
    }

    std::printf("data grid: %lld receipts, %d columns shown, encrypted database; first run, then "
                "median of %d\n",
                rowCount, view->columnCount(), runs);
    bench::Table table("grid", QString::number(receipts));
    table.add(stepOnly, &floor);
    table.addFloor(floor);
    table.add(read, &floor);
    table.add(bound, &floor);
    for (const Series& s : typed)
        table.add(s, &floor);
    table.add({&footer, &sortNumber, &sortText, &group, &ungroup}, &floor);
    table.print();
    // Measured against stepping alone, a stricter base than the floor the table uses, which also
    // reads every column.
    std::printf("bind / step without reading columns, median: wall %.2f, CPU %.2f (target <= "
                "2.00)\n",
                bound.medianWall() / stepOnly.medianWall(), bound.medianCpu() / stepOnly.medianCpu());
    std::printf("rows found by each keystroke: %s\n", qPrintable(rowsFound.join(QStringLiteral(", "))));
    std::printf("footer: %s\n", qPrintable(footerText));
    std::printf("RSS before bind %ld kB, after %ld kB: added %.1f MB (target < 150 MB); after %d "
                "more binds %.1f MB\n",
                rssBefore, rssAfter, (rssAfter - rssBefore) / 1024.0, runs,
                (rssRebound - rssBefore) / 1024.0);
    // Closed while the data home still exists, as `home` is only destroyed when main returns.
    CloseSharedConnection();
    return 0;
}
