/*
 * Tests for the data grid: reading rows, showing, finding, sorting, grouping, summing, master and
 * detail rows, stored layouts and export to workbooks. A typical test sets up a TestHome, inserts
 * receipts, designs a view on a DataGrid and binds a query to it. It then changes the view through
 * its methods or through events sent to the widgets, and compares the view's records with what the
 * model, header and footer show. Records are numbered by their place in the bound rows and the
 * model's rows by what is displayed, so the tests go from one to the other through visibleRecords
 * or the receipt number. Tests that click, paint or measure show the grid first and wait until it
 * is exposed.
 */
#include "support/TestSupport.h"

#include "ui/FileDialogHelper.h"
#include "ui/ShellHelper.h"
#include "grids/DataGrid.h"
#include "grids/DataGridDelegate.h"
#include "grids/DataGridHeader.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "grids/DisplayFormat.h"
#include "grids/GridHelper.h"
#include "grids/GridPanels.h"
#include "storage/DbHelper.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <unistd.h>

namespace {

// The texts are UTF-8 literals; designView turns them into QStrings with fromUtf8.
struct ColumnDesign
{
    const char* field;
    const char* caption;
    int width;
};

// The history list's columns, as the window designs them.
const ColumnDesign kListColumns[] = {
    {"Status", "状态", 80},
    {"ReceiptNO", "单据编号", 120},
    {"ReceiptDate", "开单日期", 200},
    {"Total", "应收金额", 150},
    {"RealTotal", "实收金额", 120},
    {"Destination", "旅游路线", 180},
    {"StartDate", "出发时间", 180},
    {"Bus", "乘车地点", 120},
    {"Grouptype", "组团方式", 120},
    {"MainName", "游客姓名", 120},
    {"MainPhone", "联系电话", 120},
    {"MainIDCard", "身份证号", 120},
    {"HeadCount", "总人数", 120},
    {"AdultCount", "成人人数", 120},
    {"ChildCount", "儿童人数", 120},
    {"AdultPrice", "成人单价", 120},
    {"ChildPrice", "儿童单价", 120},
    {"Paytype", "收款方式", 120},
    {"Creator", "开单人", 120},
    {"PrintTimes", "打印次数", 120},
    {"LastPrint", "最后打印", 120},
    {"Remark", "收据备注", 120},
    {"LastEditor", "最后修改人", 120},
    {"LastEditTime", "最后修改时间", 120},
    {"VoidDate", "作废时间", 120},
};

// The linking field ReceiptNo is not among the shown columns. The detail rows are matched through
// the field in the bound query, so it has to be selected but not displayed.
const ColumnDesign kDetailColumns[] = {
    {"Index", "序号", 60},      {"Years", "年龄段", 80},     {"Name", "游客姓名", 120},
    {"Phone", "联系电话", 120}, {"IDCard", "身份证号", 160}, {"Remark", "备注", 120},
};

// Newest id first: receipts inserted as R001 to R004 are listed as R004, R003, R002, R001, and
// most expectations below depend on that.
const QString kListSql =
    QStringLiteral("select *\r\nfrom tb_ReceiptMain\r\nwhere 1 = 1\r\norder by id desc");
// The brackets are needed because index is an SQL keyword. Sorting by it brings the lines of a
// receipt into order even when they were inserted in another one.
const QString kDetailSql =
    QStringLiteral("select *\r\nfrom tb_ReceiptDetail\r\norder by ReceiptNo, [index]");

// Columns are added in array order, so a column's index in the view equals its index in the array.
// Several tests compare the two by the same number.
void designView(DataGridView* view, const ColumnDesign* columns, int count)
{
    for (int i = 0; i < count; ++i)
        view->addColumn(QString::fromUtf8(columns[i].field), QString::fromUtf8(columns[i].caption),
                        columns[i].width);
    view->setRowHeight(35);
    view->setHeaderHeight(35);
}

// The name given here also becomes the name of the layout file, Grid/tvList.ini for the default.
// The key field is what focusedKey and recordByKey work with.
DataGridView* designList(DataGrid& grid, const QString& name = QStringLiteral("tvList"))
{
    DataGridView* view = grid.createView(name);
    designView(view, kListColumns, int(std::size(kListColumns)));
    view->setKeyField(QStringLiteral("ReceiptNO"));
    view->setSummary(view->columnIndex(QStringLiteral("Total")), SummaryKind::Sum,
                     QStringLiteral(",0.00"));
    return view;
}

// Both link fields are called ReceiptNo. The tests create the master view first, and the detail
// view is then reached through it as detailView.
DataGridView* designDetail(DataGrid& grid)
{
    DataGridView* detail =
        grid.createDetailView(QStringLiteral("tvStat_ReceiptDetail"), QStringLiteral("ReceiptNo"),
                              QStringLiteral("ReceiptNo"));
    designView(detail, kDetailColumns, int(std::size(kDetailColumns)));
    return detail;
}

// A QVariantMap returns its keys and its values in the same key order, so the column names and the
// bound values match up. The keys go into the statement as they are, which lets a caller pass
// "[index]" with its brackets.
void insertRow(const QString& table, const QVariantMap& values)
{
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    const QString sql =
        QStringLiteral("insert into %1 (%2) values (%3)")
            .arg(table, values.keys().join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    if (!ExecInsert(sql, values.values()))
        qFatal("insert failed: %s", qPrintable(sql));
}

// Receipts with what the tests look at; inserted in this order, so the list
// (newest id first) shows them reversed.
struct Receipt
{
    QString no;
    QString status;
    QString name;
    // A QVariant, because the tests need whole numbers, fractions and a missing amount in the same
    // column.
    QVariant total;
    QString paytype;
    // A null string is stored as SQL null, not as an empty text.
    QString remark;
};

// The totals add up to 1000000 + 234000.25 + 567.25 = 1,234,567.50, with nothing from R004. R002
// is the one void receipt. The footer and group tests use these sums, so a change here changes
// their numbers.
const QList<Receipt> kReceipts = {
    {"R001", "有效", "张三", 1000000, "现金", "VIP客户"},
    {"R002", "作废", "李四", 234000.25, "微信", "abc团"},
    {"R003", "有效", "王五", 567.25, "现金", QString()},
    {"R004", "有效", "张小明", QVariant(), "支付宝、现金", "ABC tour"},
};

// The day of the date comes from the last digit of the number: R003 is dated 2024-01-03. Route and
// head count are the same for all, so they tell no record apart.
void insertReceipts(const QList<Receipt>& receipts = kReceipts)
{
    for (const Receipt& r : receipts) {
        insertRow(QStringLiteral("tb_ReceiptMain"),
                  {{"ReceiptNO", r.no},
                   {"Status", r.status},
                   {"MainName", r.name},
                   {"Total", r.total},
                   {"Paytype", r.paytype},
                   {"Remark", r.remark.isNull() ? QVariant() : QVariant(r.remark)},
                   {"ReceiptDate", QStringLiteral("2024-01-0%1 10:00:00").arg(r.no.right(1))},
                   {"Destination", QStringLiteral("北京三日游")},
                   {"HeadCount", 2}});
    }
}

// The key texts of the records a view shows, in order.
QStringList shownKeys(const DataGridView* view, const QString& field = QStringLiteral("ReceiptNO"))
{
    QStringList keys;
    for (const int r : view->visibleRecords())
        keys << view->recordText(r, field);
    return keys;
}

// The same, read through the model as the tree sees it (groups walked depth first).
QStringList modelKeys(const DataGridModel* model, int column, const QModelIndex& parent = {})
{
    QStringList keys;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, column, parent);
        // Children hang on column 0 of a group row, so the walk goes down through that index and
        // not through the asked column. Rows that are neither group nor record, such as detail
        // captions, are left out.
        if (model->rowKind(index) == DataGridModel::RowKind::Group)
            keys << modelKeys(model, column, model->index(row, 0, parent));
        else if (model->rowKind(index) == DataGridModel::RowKind::Record)
            keys << index.data().toString();
    }
    return keys;
}

// Takes a logical index and returns a point in the header's viewport, so it still fits after
// columns were moved or the header was scrolled.
QPoint sectionCenter(QHeaderView* header, int logical)
{
    return QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                  header->height() / 2);
}

// Looks the action up by object name, which does not change with the caption. The result is null
// if the menu has no such action.
QAction* menuAction(QMenu* menu, const char* name)
{
    return menu->findChild<QAction*>(QString::fromLatin1(name));
}

} // namespace

class TestDataGrid : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function, also after a failed one. Some tests install handlers that
    // hold references to their local variables, and those must not outlive the test.
    void cleanup() { SetShellHandler({}); }

    // The storage the grid reads from: every cell comes back as it went in,
    // whether its column repeats values or not (columns of mostly distinct
    // values are stored differently once a few thousand rows are read).
    void rowsReadBackExactly()
    {
        TestHome home;
        DialogRecorder dialogs;
        const int count = 6000;
        {
            // One transaction holds all the inserts and is committed inside this block, so the
            // query below reads finished data.
            DbTransaction tx;
            // The columns repeat with different periods (3, 7, 5 and 11), so they do not change in
            // step. Row 21, for example, is void and has no total, but has head count 1.
            for (int i = 0; i < count; ++i) {
                insertRow(QStringLiteral("tb_ReceiptMain"),
                          {{"ReceiptNO", QStringLiteral("NO-%1-单").arg(i)},
                           {"Status", i % 3 ? QStringLiteral("有效") : QStringLiteral("作废")},
                           {"Total", i % 7 ? QVariant(i * 0.25) : QVariant()},
                           {"HeadCount", i % 5},
                           {"Remark", i % 11 ? QVariant(QString()) : QVariant("备注'")},
                           {"PrintTimes", i}});
            }
            QVERIFY(tx.commit());
        }
        DbQuery q;
        // Mixed: a blob, a repeated text or a number by turns, in one column.
        QVERIFY(GetQuery(q, "select ReceiptNO, Status, Total, HeadCount, Remark, PrintTimes, "
                            "x'00ff' as Bytes, case id % 3 when 0 then x'01' when 1 then "
                            "'T' || (id % 5) else id % 4 end as Mixed "
                            "from tb_ReceiptMain order by id"));
        QCOMPARE(q.rowCount(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(q.text(i, 0), QStringLiteral("NO-%1-单").arg(i));
            // The column is Status and is asked for as "status": lookup by name ignores case.
            QCOMPARE(q.text(i, "status"), i % 3 ? QStringLiteral("有效") : QStringLiteral("作废"));
            if (i % 7)
                QCOMPARE(q.value(i, 2).toDouble(), i * 0.25);
            else
                QVERIFY(q.value(i, 2).isNull());
            QCOMPARE(q.value(i, 3).toLongLong(), i % 5);
            // The value alone would also match a number that came back as a double or a text, so
            // the type is checked too.
            QCOMPARE(q.value(i, 3).typeId(), int(QMetaType::LongLong));
            QCOMPARE(q.text(i, 4), i % 11 ? QString() : QStringLiteral("备注'"));
            QCOMPARE(q.value(i, 5).toLongLong(), i);
            // The length is given because the first byte is zero; without it the literal would end
            // there and make an empty array.
            QCOMPARE(q.value(i, 6).toByteArray(), QByteArray("\x00\xff", 2));
            // Ids start at 1 in the new table, one ahead of the loop counter. Row 0 has id 1 and
            // gives "T1", row 1 has id 2 and gives the number 2, row 2 has id 3 and gives the
            // one-byte blob.
            const int id = i + 1;
            const QVariant mixed = q.value(i, "Mixed");
            if (id % 3 == 0)
                QCOMPARE(mixed, QVariant(QByteArray("\x01")));
            else if (id % 3 == 1)
                QCOMPARE(mixed, QVariant(QStringLiteral("T%1").arg(id % 5)));
            else
                QCOMPARE(mixed, QVariant(qlonglong(id % 4)));
        }
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void formatNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("footer sum") << 1234567.5 << ",0.00"
                                    << "1,234,567.50";
        QTest::newRow("zero") << 0.0 << ",0.00"
                              << "0.00";
        // Rounding comes before grouping: 999.999 becomes 1000.00 and only then gets its comma.
        QTest::newRow("small") << 999.999 << ",0.00"
                               << "1,000.00";
        QTest::newRow("negative") << -1234.5 << ",0.00"
                                  << "-1,234.50";
        // Rounded to two decimals nothing is left of the value, and the minus sign must go with
        // it.
        QTest::newRow("negative rounds to zero") << -0.001 << ",0.00"
                                                 << "0.00";
        // A # stands for a decimal that is shown only when it is needed, and the point goes too
        // when no decimal is left, as the next row shows.
        QTest::newRow("optional decimals") << 2.5 << "0.##"
                                           << "2.5";
        QTest::newRow("optional decimals dropped") << 2.0 << "0.##"
                                                   << "2";
        QTest::newRow("grouping with #") << 1234567.0 << "#,##0"
                                         << "1,234,567";
        // Text around the number pattern is kept as it is, in front and behind.
        QTest::newRow("prefix and suffix") << 1200.0 << "¥,0.00元"
                                           << "¥1,200.00元";
        // 1234567.125 has an exact binary form, so this is a true tie. It goes up to .13, where
        // rounding half to even would give .12.
        QTest::newRow("no grouping") << 1234567.125 << "0.00"
                                     << "1234567.13";
    }
    void formatNumber()
    {
        QFETCH(double, value);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(FormatNumber(value, format), expected);
    }

    void bindKeepsDesignedColumnsAndShowsValues()
    {
        TestHome home;
        DialogRecorder dialogs;
        insertReceipts();
        // One record with the awkward values: a name of 20000 characters, an amount given as text
        // and a remark with a line break.
        insertRow(QStringLiteral("tb_ReceiptMain"), {{"ReceiptNO", "R005"},
                                                     {"Status", "有效"},
                                                     {"MainName", QString(20000, QChar(0x957f))},
                                                     {"Total", "88.5"},
                                                     {"Remark", "第一行\n第二行"}});
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);

        QCOMPARE(view->columnCount(), int(std::size(kListColumns)));
        for (int c = 0; c < view->columnCount(); ++c) {
            // A query brings far more freedom than the design allows for, so field, caption and
            // order are checked to be still those of the design after binding.
            QCOMPARE(view->column(c).field, QString::fromUtf8(kListColumns[c].field));
            QCOMPARE(view->caption(c), QString::fromUtf8(kListColumns[c].caption));
            QCOMPARE(grid.model()->headerData(c, Qt::Horizontal).toString(), view->caption(c));
        }
        QCOMPARE(grid.model()->columnCount(), view->columnCount());
        QCOMPARE(shownKeys(view), QStringList({"R005", "R004", "R003", "R002", "R001"}));
        const int no = view->columnIndex("ReceiptNO");
        QCOMPARE(modelKeys(grid.model(), no), shownKeys(view));

        // Reads the text through the model as a cell would show it. "<no row>" keeps a missing
        // record apart from a cell that is merely empty.
        auto shown = [&](const QString& key, const QString& field) {
            for (int row = 0; row < grid.model()->rowCount(); ++row) {
                if (grid.model()->index(row, no).data().toString() == key)
                    return grid.model()->index(row, view->columnIndex(field)).data().toString();
            }
            return QStringLiteral("<no row>");
        };
        // An amount without decimals is shown without a point or grouping: the summary format
        // belongs to the footer and not to the cells.
        QCOMPARE(shown("R001", "Total"), QStringLiteral("1000000"));
        QCOMPARE(shown("R002", "Total"), QStringLiteral("234000.25"));
        QCOMPARE(shown("R004", "Total"), QString()); // null
        QCOMPARE(shown("R003", "Remark"), QString());
        QCOMPARE(shown("R001", "VoidDate"), QString());
        QCOMPARE(shown("R001", "HeadCount"), QStringLiteral("2"));
        QCOMPARE(shown("R005", "Total"), QStringLiteral("88.5"));
        QCOMPARE(shown("R005", "Remark"), QStringLiteral("第一行\n第二行"));
        // Just the beginning is compared, since the displayed text may be shorter than the value.
        // The record itself is checked for its full length below.
        QVERIFY(shown("R005", "MainName").startsWith(QString(100, QChar(0x957f))));
        QCOMPARE(view->recordText(0, "MainName").size(), 20000); // the value itself is whole
        QCOMPARE(view->focusedKey(), QString()); // nothing is current by itself
        view->setFocusedRecord(0);
        QCOMPARE(view->focusedKey(), QStringLiteral("R005"));
        QCOMPARE(view->focusedText("MainName").size(), 20000);
        // R005 was inserted without a head count, so its value is null and not a zero.
        QCOMPARE(view->focusedValue("HeadCount"), QVariant());
        QCOMPARE(dialogs.shown.size(), 0);

        // A query that leaves designed columns out, and one that brings numbers as
        // text: the columns stay, the missing ones are empty, the footer still sums.
        BindcxGrid(view, qry,
                   "select ReceiptNO, cast(Total as text) as Total, 'extra' as NotDesigned "
                   "from tb_ReceiptMain where Total is not null order by ReceiptNO");
        QCOMPARE(view->columnCount(), int(std::size(kListColumns)));
        // The rows now follow the new query's own order, and R004 is left out because its total is
        // null.
        QCOMPARE(shownKeys(view), QStringList({"R001", "R002", "R003", "R005"}));
        QCOMPARE(view->displayText(view->visibleRecords().first(), view->columnIndex("Status")),
                 QString());
        // The cast makes the amounts texts, and the view keeps them so. It still sums them:
        // 1000000 + 234000.25 + 567.25 + 88.5 = 1,234,656.00.
        QCOMPARE(view->cellValue(view->visibleRecords().at(1), view->columnIndex("Total")).typeId(),
                 int(QMetaType::QString));
        QCOMPARE(view->footerText(view->columnIndex("Total")), QStringLiteral("1,234,656.00"));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void failingQueryIsReportedOnceAndEmptiesTheView()
    {
        TestHome home;
        insertReceipts();
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        // The view is filled first, so the empty state checked later is the work of the failing
        // query.
        BindcxGrid(view, qry, kListSql);
        QCOMPARE(view->visibleRecordCount(), kReceipts.size());

        // Created only now, so the counts below cover the calls that follow and nothing earlier.
        DialogRecorder dialogs;
        BindcxGrid(view, qry, "select * from tb_NoSuchTable order by id desc");
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Error);
        QVERIFY(dialogs.lastText().startsWith(QStringLiteral("【方法】GetQuery\r\n\r\n【详情】")));
        QVERIFY(dialogs.lastText().contains("tb_NoSuchTable"));
        QVERIFY(!qry.isOpen());
        QCOMPARE(view->recordCount(), 0);
        QCOMPARE(view->visibleRecordCount(), 0);
        QCOMPARE(grid.model()->rowCount(), 0);
        QCOMPARE(view->columnCount(), int(std::size(kListColumns)));
        // The old records are gone, and a focused record left over would be an index into rows
        // that no longer exist.
        QCOMPARE(view->focusedRecord(), -1);
        QCOMPARE(view->focusedKey(), QString());
        QCOMPARE(view->footerText(view->columnIndex("Total")), QStringLiteral("0.00"));

        // Values are bound, never spliced into the statement.
        BindcxGrid(view, qry, "select * from tb_ReceiptMain where MainName = ? order by id desc",
                   {QStringLiteral("张三' or '1'='1")});
        // Spliced into the statement, this text would turn the condition into one that is true for
        // all four receipts. As a bound value it is just a name that nobody has.
        QCOMPARE(view->visibleRecordCount(), 0);
        BindcxGrid(view, qry, "select * from tb_ReceiptMain where MainName = ? order by id desc",
                   {QStringLiteral("张三")});
        QCOMPARE(shownKeys(view), QStringList{"R001"});
        // Still the one report from the failing query: finding nothing is no error.
        QCOMPARE(dialogs.shown.size(), 1);
    }

    void findFilters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty shows all") << "" << QStringList{"R004", "R003", "R002", "R001"};
        QTest::newRow("chinese name part") << "张" << QStringList{"R004", "R001"};
        QTest::newRow("whole name") << "张小明" << QStringList{"R004"};
        QTest::newRow("ignores case") << "abc" << QStringList{"R004", "R002"};
        // The blank and the T after it belong to the search text, so the remark of R002, which
        // also begins with abc, drops out.
        QTest::newRow("upper case") << "ABC T" << QStringList{"R004"};
        // The search runs over the text a cell shows, so an amount is found by its digits as
        // displayed.
        QTest::newRow("number as shown") << "234000.25" << QStringList{"R002"};
        QTest::newRow("status text") << "作废" << QStringList{"R002"};
        QTest::newRow("surrounding blanks ignored") << "  王五 " << QStringList{"R003"};
        // R004 was paid in two ways and has both in one text; part of it is enough for a match.
        QTest::newRow("pay type part") << "现金" << QStringList{"R004", "R003", "R001"};
        QTest::newRow("nothing") << "不存在" << QStringList{};
    }
    void findFilters()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        TestHome home;
        insertReceipts();
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);

        auto* edit = grid.findChild<QLineEdit*>(QStringLiteral("findEdit"));
        QVERIFY(edit);
        QCOMPARE(edit->placeholderText(), QStringLiteral("从上面显示的数据中查找..."));
        // Setting the text passes it to the view at once, without Enter or a button. The view
        // keeps it untrimmed, blanks included; the trimming happens in the search.
        edit->setText(text);
        QCOMPARE(view->findText(), text);
        QCOMPARE(shownKeys(view), expected);
        // The view and the model are compared with the same list, since the model could lag behind
        // the view after a change.
        QCOMPARE(modelKeys(grid.model(), view->columnIndex("ReceiptNO")), expected);

        QPushButton* clear = grid.findChild<QPushButton*>(QStringLiteral("clearButton"));
        QVERIFY(clear);
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(shownKeys(view), QStringList({"R004", "R003", "R002", "R001"}));
    }

    // Typing one character after the other (and deleting again) must give the
    // same rows as searching each text afresh.
    void findWhileTyping()
    {
        TestHome home;
        QList<Receipt> receipts;
        // Chosen to overlap: shared characters, upper and lower case, one name that is contained
        // in others. Each further character then drops some rows and keeps others.
        const QStringList names = {"张伟", "张伟明", "王伟", "李明", "Zhang Wei", "ZHANGSAN", "伟"};
        for (int i = 0; i < names.size(); ++i)
            receipts.append({QStringLiteral("N%1").arg(i), "有效", names[i], i * 10, "现金", {}});
        insertReceipts(receipts);
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, "select * from tb_ReceiptMain order by id");
        // What each record shows in its visible columns.
        auto expectedFor = [&](const QString& text) {
            // The expectation is worked out afresh from the plain texts for each step and takes
            // nothing from earlier steps, which is what the grid's own result is measured against.
            const QString needle = text.trimmed();
            QStringList keys;
            for (int i = 0; i < names.size(); ++i) {
                const QString no = QStringLiteral("N%1").arg(i);
                // The number, date, route and head count count as well as the name. That is why
                // "n" finds all rows and "n1" just the second.
                const QStringList cells = {no,
                                           "有效",
                                           names[i],
                                           QString::number(i * 10),
                                           "现金",
                                           "北京三日游",
                                           "2",
                                           "0",
                                           QStringLiteral("2024-01-0%1 10:00:00").arg(i)};
                const bool match = needle.isEmpty() ||
                                   std::any_of(cells.begin(), cells.end(), [&](const QString& c) {
                                       return c.contains(needle, Qt::CaseInsensitive);
                                   });
                if (match)
                    keys << no;
            }
            return keys;
        };
        auto* edit = grid.findChild<QLineEdit*>(QStringLiteral("findEdit"));
        // The steps lengthen the text, shorten it, add a trailing blank and jump to unrelated
        // texts. After a shorter text the rows dropped earlier must come back, so a search that
        // merely narrowed the last result would show too few.
        const QStringList steps = {"z",       "zh",    "zha", "zhan", "zhang", "zhang ",
                                   "zhang w", "zhang", "z",   "",     "伟",    "伟明",
                                   "伟",      "张伟",  "张",  "",     "n1",    "n"};
        for (const QString& step : steps) {
            edit->setText(step);
            QCOMPARE(shownKeys(view), expectedFor(step));
        }
        // The typed characters follow the "n" left by the last step. No cell contains "nwei", so
        // the expected list is empty.
        QTest::keyClicks(edit, QStringLiteral("WEI"));
        QCOMPARE(edit->text(), QStringLiteral("nWEI"));
        QCOMPARE(shownKeys(view), expectedFor("nWEI"));
    }

    void findHighlightsMatches()
    {
        TestHome home;
        insertReceipts();
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        view->setFindText(QStringLiteral("Abc"));
        const DataGridModel* model = grid.model();
        const int remark = view->columnIndex("Remark");
        const int name = view->columnIndex("MainName");
        QCOMPARE(model->rowCount(), 2);
        // R004 "ABC tour", R002 "abc团".
        QCOMPARE(model->index(0, remark).data(DataGridModel::MatchRole).toPoint(), QPoint(0, 3));
        // Row 1 is R002, whose remark has the letters in lower case; the position found is the
        // same.
        QCOMPARE(model->index(1, remark).data(DataGridModel::MatchRole).toPoint(), QPoint(0, 3));
        // A cell without a match returns no value at all, so a painter can tell it from a match at
        // position 0.
        QVERIFY(!model->index(0, name).data(DataGridModel::MatchRole).isValid());
        view->setFindText(QStringLiteral("团"));
        // One record is left and moves up to row 0. The character is the fourth of its remark,
        // hence start 3 and length 1.
        QCOMPARE(model->index(0, remark).data(DataGridModel::MatchRole).toPoint(), QPoint(3, 1));

        // The mark is painted: the highlight colour appears inside the matching cell.
        QList<int> order = view->columnOrder();
        order.move(order.indexOf(remark), 0);
        order.move(order.indexOf(name), 1);
        // Both columns under test are moved to the front, so that their cells lie inside the
        // grabbed picture.
        view->setColumnOrder(order);
        grid.resize(1200, 500);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const QImage image = grid.tree()->viewport()->grab().toImage();
        const QRect cellRect = grid.tree()->visualRect(model->index(0, remark));
        const QRect nameRect = grid.tree()->visualRect(model->index(0, name));
        // The pixel loops below read by these rectangles, so they must lie fully within the image.
        QVERIFY(image.rect().contains(cellRect) && image.rect().contains(nameRect));
        // The style may tint selected rows a little; the mark stays clearly yellow.
        auto marked = [&image](const QRect& r) {
            int count = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Strong red and green with little blue is yellow. A white background fails on
                    // blue, dark text on red.
                    count += c.red() > 200 && c.green() > 180 && c.blue() < 140;
                }
            // A limit of 20 pixels keeps a few stray tints at the edges of letters from counting
            // as a mark.
            return count > 20;
        };
        QVERIFY(marked(cellRect));
        QVERIFY(!marked(nameRect));
    }

    // Records put in one by one (changed, added, taken out) arrange exactly as a
    // view that reads everything again: order, ties, groups, find and footer.
    void updatedRecordsArrangeAsARereadWould_data()
    {
        // A sort is written as column and direction, so "MainName:d,Total:a" means name
        // descending, then total ascending. A group is a list of columns, outermost first.
        QTest::addColumn<QString>("sort"); // column:a|d, ...
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("find");
        QTest::newRow("as bound") << "" << "" << "";
        QTest::newRow("by total") << "Total:a" << "" << "";
        QTest::newRow("by name, then total") << "MainName:d,Total:a" << "" << "";
        QTest::newRow("grouped by status") << "" << "Status" << "";
        QTest::newRow("grouped, sorted within") << "Total:d" << "Status,MainName" << "";
        // The letter occurs in two of the names, so a changed name can bring a record into the
        // found rows or take it out.
        QTest::newRow("found") << "Total:a" << "" << "m";
    }
    void updatedRecordsArrangeAsARereadWould()
    {
        QFETCH(QString, sort);
        QFETCH(QString, group);
        QFETCH(QString, find);
        TestHome home;
        // Few different values on purpose of many rows: with six names and six totals ties are
        // frequent, and the order among equal records is part of what is compared. Null, text and
        // names differing in case are mixed in.
        const QStringList names = {"amy", "Amy", "bob", "Bob", "曼", QString()};
        const QVariantList totals = {10, 20, 20.5, 30, QVariant(), QStringLiteral("x")};
        // A fixed seed gives the same sequence of changes in every run, so a failing step can be
        // repeated.
        quint32 seed = 7;
        auto next = [&seed](int bound) {
            seed = seed * 1103515245u + 12345u;
            // The upper bits are used because the lowest bits of such a generator repeat after a
            // few calls. The result lies between 0 and bound - 1, and bound must not be zero.
            return int((seed >> 16) % quint32(bound));
        };
        int numbers = 0;
        // Numbers go up and are not used again after a deletion, so a receipt number means one
        // record throughout the test. Three digits are enough for the 30 first receipts and up to
        // 40 more.
        auto insert = [&] {
            ++numbers;
            insertRow(QStringLiteral("tb_ReceiptMain"),
                      {{"ReceiptNO", QStringLiteral("N%1").arg(numbers, 3, 10, QLatin1Char('0'))},
                       {"Status", next(3) ? QStringLiteral("有效") : QStringLiteral("作废")},
                       {"MainName", names.at(next(names.size()))},
                       {"Total", totals.at(next(totals.size()))}});
        };
        for (int i = 0; i < 30; ++i)
            insert();

        auto arrange = [&](DataGridView* view) {
            // Sorting, grouping and search are set inside one update, so the view is arranged for
            // the three together.
            view->beginUpdate();
            QList<DataGridSortKey> keys;
            // The field name is the part before the colon. SkipEmptyParts makes an empty
            // specification give no keys instead of one without a name.
            for (const QString& k : sort.split(',', Qt::SkipEmptyParts))
                keys.append({view->columnIndex(k.section(':', 0, 0)),
                             k.endsWith(":d") ? Qt::DescendingOrder : Qt::AscendingOrder});
            view->setSortKeys(keys);
            QList<int> columns;
            for (const QString& g : group.split(',', Qt::SkipEmptyParts))
                columns.append(view->columnIndex(g));
            view->setGroupColumns(columns);
            view->setFindText(find);
            view->endUpdate();
        };
        // Everything compared is put into one list: the records in order, each group's text with
        // the position it starts at, and the footer sum. A wrong count or a shifted group shows
        // even when the order of records is right.
        auto shown = [](const DataGridView* view) {
            QStringList lines = shownKeys(view);
            for (int g = 0; g < int(view->arrangement().groups().size()); ++g)
                lines << view->groupText(g) +
                             QString::number(view->arrangement().group(g).first);
            lines << view->footerText(view->columnIndex("Total"));
            return lines;
        };
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        arrange(view);
        qry.close(); // else the view would go on with a copy of its own
        // A weak pointer does not count as an owner, so it does not itself cause the copying that
        // is to be ruled out. Once the view drops these rows, lock returns null.
        const std::weak_ptr<const DbRows> bound = view->rows();

        // Reads the one receipt again and hands it to the view. If the query finds no row the
        // receipt was deleted, and -1 is passed for the source row; a number the view does not
        // know yet is a new record.
        auto putBack = [view](const QString& number) {
            DbQuery one;
            QVERIFY(GetQuery(one, "select * from tb_ReceiptMain where ReceiptNO = ?", {number}));
            QVERIFY(view->updateRecord(view->recordByKey(number), one.rows().get(),
                                       one.rowCount() ? 0 : -1, 0));
        };
        for (int step = 0; step < 40; ++step) {
            const QStringList listed = GetList("select ReceiptNO from tb_ReceiptMain");
            // The list must not be empty here, as its size is the bound for the random pick.
            const QString number = listed.at(next(listed.size()));
            // Of the four outcomes one inserts, one deletes and two change a record, so about half
            // of the steps are changes.
            switch (next(4)) {
            case 0:
                insert();
                putBack(QStringLiteral("N%1").arg(numbers, 3, 10, QLatin1Char('0')));
                break;
            case 1:
                QVERIFY(ExecUpdate("delete from tb_ReceiptMain where ReceiptNO = ?", {number}));
                putBack(number);
                break;
            default:
                // A change may touch the sort columns, the group columns and the found text at
                // once, so the record can move to another place, another group or out of view.
                QVERIFY(ExecUpdate("update tb_ReceiptMain set MainName = ?, Total = ?, "
                                   "Status = ? where ReceiptNO = ?",
                                   {names.at(next(names.size())), totals.at(next(totals.size())),
                                    next(2) ? QStringLiteral("有效") : QStringLiteral("作废"),
                                    number}));
                putBack(number);
                break;
            }
            // A new grid reads the whole table again in each step. It is the measure: whatever the
            // changed view shows has to equal it.
            DataGrid fresh;
            DataGridView* reread = designList(fresh);
            DbQuery all;
            BindcxGrid(reread, all, kListSql);
            arrange(reread);
            QCOMPARE(shown(view), shown(reread));
            // The same row object is still in use, so the records were changed in place and not
            // through a copy.
            QVERIFY(bound.lock() == view->rows());
        }
        // A new order over the grown rows still keeps ties in the bound order.
        view->clearSorting();
        view->clearGrouping();
        DataGrid fresh;
        DataGridView* reread = designList(fresh);
        DbQuery all;
        BindcxGrid(reread, all, kListSql);
        // Sorting and grouping were cleared above and the search was not, so the comparison view
        // needs the search alone.
        reread->setFindText(find);
        QCOMPARE(shown(view), shown(reread));
    }

    void footerSumsWhatIsShown()
    {
        TestHome home;
        insertReceipts();
        DataGrid grid;
        DataGridView* view = designList(grid);
        const int total = view->columnIndex("Total");
        // A summed column shows a formatted zero before anything is bound, not an empty cell.
        QCOMPARE(view->footerText(total), QStringLiteral("0.00"));
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        QVERIFY(!grid.footer()->isHidden());
        QCOMPARE(view->footerText(total), QStringLiteral("1,234,567.50"));
        view->setFindText(QStringLiteral("有效"));
        // R002 is void and drops out: 1,234,567.50 less 234,000.25. R004 stays in view but has no
        // total to add.
        QCOMPARE(view->footerText(total), QStringLiteral("1,000,567.25"));
        view->groupBy(view->columnIndex("Status"));
        // Grouping adds rows to the display but no records, so the sum must not change.
        QCOMPARE(view->footerText(total), QStringLiteral("1,000,567.25"));
        view->setFindText(QString());
        view->clearGrouping();
        QCOMPARE(view->footerText(total), QStringLiteral("1,234,567.50"));
        // What a deletion does to the view: the row goes, the footer follows.
        auto recordOf = [view](const QString& no) {
            // The record is looked up again before each removal, because a removal can renumber
            // the records after it.
            for (const int r : view->visibleRecords())
                if (view->recordText(r, "ReceiptNO") == no)
                    return r;
            return -1;
        };
        view->removeRecord(recordOf("R004"));
        // R004 had no total, so the sum is the same without it.
        QCOMPARE(view->footerText(total), QStringLiteral("1,234,567.50"));
        view->removeRecord(recordOf("R001"));
        QCOMPARE(view->footerText(total), QStringLiteral("234,567.50"));

        // Other summary kinds over the same rows.
        view->setSummary(view->columnIndex("ReceiptNO"), SummaryKind::Count);
        view->setSummary(view->columnIndex("HeadCount"), SummaryKind::Max);
        // Two records are left, R002 and R003. The count is taken from the view so that it follows
        // the rows.
        QCOMPARE(view->footerText(view->columnIndex("ReceiptNO")),
                 QString::number(view->visibleRecordCount()));
        QCOMPARE(view->footerText(view->columnIndex("HeadCount")), QStringLiteral("2"));
    }

    void sortingCyclesThroughHeaderClicks()
    {
        TestHome home;
        insertReceipts();
        // The smallest total goes in last, so sorting by amount gives another order than the bound
        // one in both directions.
        insertRow(QStringLiteral("tb_ReceiptMain"),
                  {{"ReceiptNO", "R005"}, {"Status", "有效"}, {"Total", 5}});
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        // The first four columns take 550 pixels, so the Total section is well inside the window
        // and can be clicked.
        grid.resize(1400, 500);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const int total = view->columnIndex("Total");
        QHeaderView* header = grid.tree()->header();

        const QStringList original = {"R005", "R004", "R003", "R002", "R001"};
        QCOMPARE(shownKeys(view), original);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sectionCenter(header, total));
        // The result is an optional that is empty while the column is not sorted, so this checks
        // both that it is and in which direction.
        QCOMPARE(view->sortOrder(total), std::optional(Qt::AscendingOrder));
        QCOMPARE(header->sortIndicatorSection(), total);
        // The missing amount of R004 comes before the numbers: null, 5, 567.25, 234000.25,
        // 1000000.
        QCOMPARE(shownKeys(view), QStringList({"R004", "R005", "R003", "R002", "R001"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sectionCenter(header, total));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(shownKeys(view), QStringList({"R001", "R002", "R003", "R005", "R004"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sectionCenter(header, total));
        // The third click on the same header removes the sort, and the rows return to the order of
        // the query.
        QCOMPARE(view->sortKeys().size(), 0);
        QCOMPARE(shownKeys(view), original);
        QCOMPARE(modelKeys(grid.model(), view->columnIndex("ReceiptNO")), original);

        // Shift keeps the first column: status ascending, then total descending.
        const int status = view->columnIndex("Status");
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sectionCenter(header, status));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          sectionCenter(header, total));
        // The second click with Shift turns Total from ascending to descending and leaves Status
        // in first place.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          sectionCenter(header, total));
        QCOMPARE(view->sortKeys(), QList<DataGridSortKey>({{status, Qt::AscendingOrder},
                                                           {total, Qt::DescendingOrder}}));
        // The void receipt comes first by status. Among the others the totals go down from 1000000
        // to 5, and the missing one is last because the direction is reversed.
        QCOMPARE(shownKeys(view), QStringList({"R002", "R001", "R003", "R005", "R004"}));
    }

    void numbersStoredAsTextSortAsNumbers()
    {
        TestHome home;
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry,
                   "select 'A' as ReceiptNO, '1200' as Total union all "
                   "select 'B', '300' union all select 'C', null union all "
                   "select 'D', 'n/a' union all select 'E', 45.5");
        view->sortBy(view->columnIndex("Total"), Qt::AscendingOrder);
        // Null first, then 45.5, 300 and 1200 by value, then the text that is no number. Compared
        // as texts, "1200" would come before "300".
        QCOMPARE(shownKeys(view), QStringList({"C", "E", "B", "A", "D"}));
        // 1200 + 300 + 45.5. The null and the "n/a" add nothing and raise no error.
        QCOMPARE(view->footerText(view->columnIndex("Total")), QStringLiteral("1,545.50"));
    }

    void groupingShowsGroupRowsWithCounts()
    {
        TestHome home;
        insertReceipts();
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        const int status = view->columnIndex("Status");
        const int paytype = view->columnIndex("Paytype");
        const int no = view->columnIndex("ReceiptNO");
        DataGridModel* model = grid.model();

        // Taken before grouping, as grouping later widens the first column on screen for its
        // indentation.
        const int firstWidth = view->column(grid.header()->logicalIndex(0)).width;
        // The tests take ownership of the returned menu, hence the unique_ptr. Its actions can be
        // triggered without opening it.
        std::unique_ptr<QMenu> menu(grid.createHeaderMenu(status));
        menuAction(menu.get(), "actGroupByColumn")->trigger();
        QCOMPARE(view->groupColumns(), QList<int>{status});
        QCOMPARE(model->rowCount(), 2);
        // Code point order puts 作废 (U+4F5C) before 有效 (U+6709).
        const QModelIndex voided = model->index(0, 0);
        const QModelIndex valid = model->index(1, 0);
        QCOMPARE(model->rowKind(valid), DataGridModel::RowKind::Group);
        // The text of a group is the column's caption, the value and the number of records in it.
        QCOMPARE(valid.data().toString(), QStringLiteral("状态: 有效 (3)"));
        QCOMPARE(voided.data().toString(), QStringLiteral("状态: 作废 (1)"));
        QCOMPARE(model->rowCount(valid), 3);
        QCOMPARE(model->index(0, no, voided).data().toString(), QStringLiteral("R002"));
        // The parent of a record has to be the very group index it was reached from, or the tree
        // view loses its place.
        QCOMPARE(model->parent(model->index(2, no, valid)), valid);
        // Inside a group the records keep the bound order, newest first.
        QCOMPARE(modelKeys(model, no), QStringList({"R002", "R004", "R003", "R001"}));
        QVERIFY(grid.tree()->isExpanded(valid));
        QCOMPARE(view->footerText(view->columnIndex("Total")), QStringLiteral("1,234,567.50"));

        // A second level from the group panel: the 收款方式 header dragged straight
        // down out of the header row, then up onto the panel, right of 状态.
        grid.resize(1200, 500);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QWidget* headerRow = grid.header()->viewport();
        const QPoint start(grid.header()->sectionViewportPosition(paytype) + 10,
                           grid.header()->height() / 2);
        QTest::mousePress(headerRow, Qt::LeftButton, {}, start);
        // Sixty pixels down leaves the header row, which is 35 high. From there the move is no
        // longer one along the header, where it would reorder columns.
        QTest::mouseMove(headerRow, start + QPoint(0, 60));
        // The panel's position is given in the grid's coordinates and has to be mapped to those of
        // the header, which receives the events throughout the drag. The 300 pixels put the drop
        // to the right of the button already there.
        const QPoint onPanel = headerRow->mapFrom(
            &grid, grid.groupPanel()->geometry().center() + QPoint(300, 0));
        QTest::mouseMove(headerRow, onPanel);
        QTest::mouseRelease(headerRow, Qt::LeftButton, {}, onPanel);
        QCOMPARE(view->groupColumns(), QList<int>({status, paytype}));
        // The press and release on a header must not also count as a click, which would have
        // sorted by the column.
        QVERIFY(view->sortKeys().isEmpty() || view->sortKeys().first().column != paytype);
        // Let go anywhere else, a carried header changes nothing.
        const int total = view->columnIndex("Total");
        const QPoint totalAt(grid.header()->sectionViewportPosition(total) + 10,
                             grid.header()->height() / 2);
        QTest::mousePress(headerRow, Qt::LeftButton, {}, totalAt);
        QTest::mouseMove(headerRow, totalAt + QPoint(0, 80));
        QTest::mouseRelease(headerRow, Qt::LeftButton, {}, totalAt + QPoint(0, 80));
        QCOMPARE(view->groupColumns(), QList<int>({status, paytype}));
        QVERIFY(view->sortKeys().isEmpty() || view->sortKeys().first().column != total);
        // Second outer group, then the second group inside it. The combined pay type of R004 sorts
        // before plain cash, which holds R001 and R003.
        const QModelIndex cash = model->index(1, 0, model->index(1, 0));
        QCOMPARE(cash.data().toString(), QStringLiteral("收款方式: 现金 (2)"));
        QCOMPARE(model->rowCount(cash), 2);
        // Rows two levels deep are indented inside the first column, which is
        // widened by as much: its cells keep the width the layout gives them
        // (作废 is not cut to "…"), and the layout keeps that width.
        int first = -1;
        // Visual position 0 can belong to a hidden section, so the search goes on to the first
        // section that is really shown.
        for (int v = 0; first < 0 && v < grid.header()->count(); ++v)
            if (!grid.header()->isSectionHidden(grid.header()->logicalIndex(v)))
                first = grid.header()->logicalIndex(v);
        QCOMPARE(view->column(first).width, firstWidth);
        const QRect cell = grid.tree()->visualRect(model->index(0, first, cash));
        // One pixel less than the design is allowed for the cell. The number is printed on failure
        // because it depends on the style.
        QVERIFY2(cell.width() >= firstWidth - 1, qPrintable(QString::number(cell.width())));
        QVERIFY(grid.groupPanel()->findChild<QPushButton*>(QStringLiteral("groupButton_Paytype")));
        QVERIFY(
            grid.groupPanel()->findChild<QLabel*>(QStringLiteral("groupPanelHint"))->isHidden());

        // Find narrows the groups; the counts follow.
        view->setFindText(QStringLiteral("张"));
        QCOMPARE(model->rowCount(), 1);
        // R001 and R004 match, both valid, so the void group disappears and the count falls from 3
        // to 2.
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("状态: 有效 (2)"));
        QCOMPARE(view->footerText(view->columnIndex("Total")), QStringLiteral("1,000,000.00"));
        view->setFindText(QString());

        menu.reset(grid.createHeaderMenu(status));
        // A column that already groups cannot be added a second time.
        QVERIFY(!menuAction(menu.get(), "actGroupByColumn")->isEnabled());
        menuAction(menu.get(), "actUngroup")->trigger();
        QCOMPARE(view->groupColumns(), QList<int>{paytype});
        // With -1 the menu belongs to no column; clearing all grouping is possible from there too.
        menu.reset(grid.createHeaderMenu(-1));
        menuAction(menu.get(), "actClearGrouping")->trigger();
        QVERIFY(view->groupColumns().isEmpty());
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(model->rowKind(model->index(0, 0)), DataGridModel::RowKind::Record);
    }

    void masterDetailRows()
    {
        TestHome home;
        insertReceipts();
        // The second line of R001 is inserted first, so the order shown later can only come from
        // the query.
        const QList<QStringList> lines = {{"R001", "2", "成人", "赵二"},
                                          {"R001", "1", "儿童", "赵一"},
                                          {"R003", "1", "成人", "孙一"}};
        for (const QStringList& l : lines)
            insertRow(
                QStringLiteral("tb_ReceiptDetail"),
                {{"ReceiptNO", l[0]}, {"[index]", l[1].toInt()}, {"Years", l[2]}, {"Name", l[3]}});
        DataGrid grid;
        DataGridView* master = designList(grid, QStringLiteral("tvStat_ReceiptMain"));
        // The key field is spelled ReceiptNo and the column ReceiptNO. The match works all the
        // same, since field names are compared without case.
        master->setKeyField(QStringLiteral("ReceiptNo"));
        DataGridView* detail = designDetail(grid);
        QCOMPARE(detail->objectName(), QStringLiteral("tvStat_ReceiptDetail"));
        QCOMPARE(master->detailView(), detail);
        DbQuery qry1, qry2;
        BindcxGrid(master, qry1, "select * from tb_ReceiptMain where 1 = 1");
        BindcxGrid(detail, qry2, kDetailSql);

        DataGridModel* model = grid.model();
        const int no = master->columnIndex("ReceiptNO");
        // The detail rows are not in this list: modelKeys counts records and does not go down into
        // them.
        QCOMPARE(modelKeys(model, no), QStringList({"R001", "R002", "R003", "R004"}));
        const QModelIndex r1 = model->index(0, 0);
        QVERIFY(model->hasChildren(r1));
        // R002 has no lines, so it has no children and not even a caption row.
        QVERIFY(!model->hasChildren(model->index(1, 0)));
        QCOMPARE(model->rowCount(r1), 3); // caption row and two guests
        QCOMPARE(model->rowKind(model->index(0, 0, r1)), DataGridModel::RowKind::DetailCaption);
        const int name = detail->columnIndex("Name");
        // The first child repeats the captions of the detail columns, as the tree's own header
        // shows those of the master.
        QCOMPARE(model->index(0, name, r1).data().toString(), QStringLiteral("游客姓名"));
        QCOMPARE(model->index(1, name, r1).data().toString(), QStringLiteral("赵一"));
        QCOMPARE(model->index(2, name, r1).data().toString(), QStringLiteral("赵二"));
        QCOMPARE(model->index(1, detail->columnIndex("Index"), r1).data().toString(),
                 QStringLiteral("1"));
        QCOMPARE(model->parent(model->index(2, 0, r1)), r1);
        QCOMPARE(model->rowCount(model->index(2, 0)), 2);

        grid.resize(1000, 600);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Detail rows start collapsed, unlike groups, which the grouping test finds expanded.
        QVERIFY(!grid.tree()->isExpanded(r1));
        grid.expandAll();
        QVERIFY(grid.isRecordExpanded(master->visibleRecords().at(0)));
        QVERIFY(grid.isRecordExpanded(master->visibleRecords().at(2)));
        // Expansion survives a search that keeps the row.
        master->setFindText(QStringLiteral("R00"));
        // The search arranges the rows again and the model gets new indexes, so the expansion has
        // to be kept by record.
        QVERIFY(grid.isRecordExpanded(master->visibleRecords().at(0)));
        grid.collapseAll();
        QVERIFY(!grid.isRecordExpanded(master->visibleRecords().at(0)));
        QVERIFY(!grid.isRecordExpanded(master->visibleRecords().at(2)));

        // Detail rows paint without trouble and a rebind of the detail refreshes them.
        grid.expandAll();
        // A click on a detail row names the detail record and the detail column.
        QSignalSpy detailClicks(detail, &DataGridView::cellClicked);
        const QModelIndex firstGuest = model->index(1, 0, model->index(0, 0));
        const QRect guestRow = grid.tree()->visualRect(firstGuest);
        // Detail cells do not follow the sections of the tree's header. Their position is found by
        // adding the widths of the visible detail columns before the name, here 60 + 80, to the
        // left edge of the content.
        int nameLeft = grid.tree()->contentLeft(firstGuest);
        for (const int c : detail->visibleColumns()) {
            if (c == name)
                break;
            nameLeft += detail->column(c).width;
        }
        QTest::mouseClick(grid.tree()->viewport(), Qt::LeftButton, {},
                          QPoint(nameLeft + 5, guestRow.center().y()));
        QCOMPARE(detailClicks.count(), 1);
        // The first argument of the signal is the record in the detail view, and the second,
        // checked below, the column there. Neither refers to the master.
        QCOMPARE(detail->recordText(detailClicks.first().at(0).toInt(), "Name"),
                 QStringLiteral("赵一"));
        QCOMPARE(detailClicks.first().at(1).toInt(), name);

        QVERIFY(!grid.tree()->viewport()->grab().isNull());
        BindcxGrid(detail, qry2, "select * from tb_ReceiptDetail where Name = ? order by ReceiptNo",
                   {QStringLiteral("孙一")});
        // The new detail query holds a line for R003 alone. The master was not bound again, yet
        // R001 loses its children and R003 keeps its caption and one line.
        QVERIFY(!model->hasChildren(model->index(0, 0)));
        QCOMPARE(model->rowCount(model->index(2, 0)), 2);
    }

    void headerMenuActions()
    {
        TestHome home;
        insertReceipts();
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        grid.resize(1200, 500);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const int remark = view->columnIndex("Remark");
        const int status = view->columnIndex("Status");

        std::unique_ptr<QMenu> menu(grid.createHeaderMenu(remark));
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        for (const char* expected : {"升序排序", "降序排序", "清除排序", "按此列分组", "取消分组",
                                     "隐藏此列", "列选择器", "最佳列宽"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        // Nothing is sorted or grouped yet, so there is nothing to clear and the actions are
        // disabled.
        QVERIFY(!menuAction(menu.get(), "actClearSorting")->isEnabled());
        QVERIFY(!menuAction(menu.get(), "actUngroup")->isEnabled());

        menuAction(menu.get(), "actSortDescending")->trigger();
        QCOMPARE(view->sortKeys(), QList<DataGridSortKey>({{remark, Qt::DescendingOrder}}));
        // The menu is built again after each change, and the check mark is read from the new one.
        menu.reset(grid.createHeaderMenu(remark));
        QVERIFY(menuAction(menu.get(), "actSortDescending")->isChecked());
        menuAction(menu.get(), "actSortAscending")->trigger();
        QCOMPARE(view->sortKeys(), QList<DataGridSortKey>({{remark, Qt::AscendingOrder}}));
        menu.reset(grid.createHeaderMenu(status));
        // Opened on another column than the sorted one: clearing removes the whole sort and not
        // just that of the clicked column.
        menuAction(menu.get(), "actClearSorting")->trigger();
        QVERIFY(view->sortKeys().isEmpty());

        // Hiding, and bringing the column back through the column chooser.
        menu.reset(grid.createHeaderMenu(remark));
        menuAction(menu.get(), "actHideColumn")->trigger();
        QVERIFY(!view->column(remark).visible);
        QVERIFY(grid.tree()->header()->isSectionHidden(remark));
        view->setFindText(QStringLiteral("VIP")); // only in the hidden column now
        // The search covers visible columns only, so the match in the hidden remark does not
        // count.
        QCOMPARE(view->visibleRecordCount(), 0);
        menu.reset(grid.createHeaderMenu(status));
        menuAction(menu.get(), "actColumnChooser")->trigger();
        auto* chooser = grid.findChild<ColumnChooser*>(QStringLiteral("columnChooser"));
        QVERIFY(chooser && chooser->isVisible());
        QListWidget* list = chooser->list();
        // Hidden columns are listed as well, otherwise they could not be brought back.
        QCOMPARE(list->count(), view->columnCount());
        QListWidgetItem* item = nullptr;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toInt() == remark)
                item = list->item(i);
        QVERIFY(item);
        QCOMPARE(item->checkState(), Qt::Unchecked);
        item->setCheckState(Qt::Checked);
        QVERIFY(view->column(remark).visible);
        QVERIFY(!grid.tree()->header()->isSectionHidden(remark));
        // The search text is still set. Showing the column again runs it over the remark, and R001
        // comes back.
        QCOMPARE(shownKeys(view), QStringList{"R001"});
        view->setFindText(QString());

        // Best fit widens a narrow column to its longest value, and narrows a wide one.
        view->setColumnWidth(remark, 20);
        menu.reset(grid.createHeaderMenu(remark));
        menuAction(menu.get(), "actBestFit")->trigger();
        const QFontMetrics fm(grid.tree()->font());
        QVERIFY(view->column(remark).width >= fm.horizontalAdvance(QStringLiteral("ABC tour")));
        // The width has to agree in the view and in the header, since either side can start a
        // change.
        QCOMPARE(grid.tree()->header()->sectionSize(remark), view->column(remark).width);
        view->setColumnWidth(status, 900);
        menu.reset(grid.createHeaderMenu(status));
        menuAction(menu.get(), "actBestFit")->trigger();
        QVERIFY(view->column(status).width < 200);

        // The last visible column cannot be hidden.
        for (int c = 0; c < view->columnCount(); ++c)
            if (c != status)
                view->setColumnVisible(c, false);
        menu.reset(grid.createHeaderMenu(status));
        // Without a visible column there would be no header left to open a menu on.
        QVERIFY(!menuAction(menu.get(), "actHideColumn")->isEnabled());

        // The header opens its menu on a right click.
        view->setColumnVisible(remark, true);
        // Queued before the event is sent: a menu that runs its own event loop would keep
        // sendEvent from returning until something closes it.
        QTimer::singleShot(0, [] {
            if (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                open->close();
        });
        const QPoint at = sectionCenter(grid.tree()->header(), status);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                grid.tree()->header()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid.tree()->header()->viewport(), &event);
    }

    void userChangesReachTheView()
    {
        TestHome home;
        DataGrid grid;
        DataGridView* view = designList(grid);
        grid.resize(1200, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QHeaderView* header = grid.tree()->header();
        const int total = view->columnIndex("Total");
        // Changed on the header, as a user does by dragging, and checked in the view, which is
        // what gets stored.
        header->resizeSection(total, 222);
        QCOMPARE(view->column(total).width, 222);
        header->moveSection(header->visualIndex(total), 0);
        QCOMPARE(view->columnOrder().first(), total);
        QCOMPARE(view->visibleColumns().first(), total);
        // The height designView set, 35, as for the rows below.
        QCOMPARE(header->height(), 35);
        DbQuery qry;
        BindcxGrid(view, qry, "select 'R1' as ReceiptNO");
        // A column missing from the query does not matter here; one record is enough to measure a
        // row.
        QCOMPARE(grid.tree()->visualRect(grid.model()->index(0, 0)).height(), 35);
        view->setRowHeight(28);
        QCOMPARE(grid.tree()->visualRect(grid.model()->index(0, 0)).height(), 28);
        view->setCaption(total, QStringLiteral("金额"));
        QCOMPARE(grid.model()->headerData(total, Qt::Horizontal).toString(),
                 QStringLiteral("金额"));
        // The grid view can be handled through this base type, which gives access to the captions
        // without knowing about grids.
        TranslatableView* translatable = view;
        QCOMPARE(translatable->captionCount(), int(std::size(kListColumns)));
        QCOMPARE(translatable->caption(total), QStringLiteral("金额"));
    }

    void cellDrawHookColoursVoidStatus()
    {
        TestHome home;
        insertReceipts();
        DataGrid grid;
        DataGridView* view = designList(grid);
        QList<QPair<int, int>> drawn;
        // The hook receives the cell before it is painted and may change how it looks. It gets the
        // record number, not the row on screen.
        view->setCustomDrawCell([&drawn](CustomDrawCell& cell) {
            drawn << qMakePair(cell.record, cell.column);
            if (cell.view->caption(cell.column) == QStringLiteral("状态") &&
                cell.text == QStringLiteral("作废"))
                cell.textColor = Qt::red;
        });
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        grid.resize(1200, 500);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Grabbing paints the viewport, so the hook has run for the visible cells when the next
        // checks read what it noted.
        const QImage image = grid.tree()->viewport()->grab().toImage();
        const int status = view->columnIndex("Status");
        QVERIFY(drawn.contains(qMakePair(view->visibleRecords().first(), status)));

        auto redPixels = [&image](const QRect& r) {
            // A cell outside the picture gives -1, which fails both the check for more than 5 and
            // the one for exactly 0, so a layout problem cannot pass unnoticed.
            if (!image.rect().contains(r))
                return -1;
            int count = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Wide limits, because smoothed letters mix the text colour with the
                    // background.
                    count += c.red() > 150 && c.green() < 90 && c.blue() < 90;
                }
            return count;
        };
        // Rows: R004, R003, R002 (void), R001. The focused first row is selected.
        const DataGridModel* model = grid.model();
        QCOMPARE(model->index(2, status).data().toString(), QStringLiteral("作废"));
        QVERIFY(redPixels(grid.tree()->visualRect(model->index(2, status))) > 5);
        QCOMPARE(redPixels(grid.tree()->visualRect(model->index(1, status))), 0);
        QCOMPARE(redPixels(grid.tree()->visualRect(model->index(3, status))), 0);
        // Same row, other column: the colour set for one cell must not carry over to its
        // neighbours.
        QCOMPARE(
            redPixels(grid.tree()->visualRect(model->index(2, view->columnIndex("ReceiptNO")))), 0);
    }

    void clicksReportRecords()
    {
        TestHome home;
        insertReceipts();
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        grid.resize(1200, 500);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QSignalSpy clicked(view, &DataGridView::cellClicked);
        QSignalSpy doubled(view, &DataGridView::cellDoubleClicked);
        // Row 2 is the third of the list R004, R003, R002, R001.
        const QModelIndex third = grid.model()->index(2, view->columnIndex("ReceiptNO"));
        const QPoint at = grid.tree()->visualRect(third).center();
        QTest::mouseClick(grid.tree()->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(view->focusedKey(), QStringLiteral("R002"));
        QCOMPARE(view->focusedText("MainName"), QStringLiteral("李四"));
        // A click moves the focus to the record before the test reads it, and the signal names
        // that same record.
        QCOMPARE(clicked.first().at(0).toInt(), view->focusedRecord());
        QTest::mouseDClick(grid.tree()->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(doubled.count(), 1);

        // A removed row disappears at once; the rest stay as they are.
        view->removeRecord(view->focusedRecord());
        // The order of the others is untouched; nothing is read again from the database, where
        // R002 still exists.
        QCOMPARE(shownKeys(view), QStringList({"R004", "R003", "R001"}));
        view->clearRecords();
        QCOMPARE(grid.model()->rowCount(), 0);
        QCOMPARE(view->focusedKey(), QString());
    }

    // The current row is the focused record however it moves, and it is always
    // the highlighted one. A re-read keeps the record with the same key; a record
    // that leaves the view leaves nothing current.
    void currentRowIsTheFocusedRecord()
    {
        TestHome home;
        insertReceipts();
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        grid.resize(1200, 500);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QTreeView* rows = grid.tree();
        auto highlighted = [&] {
            const QModelIndexList selected = rows->selectionModel()->selectedRows();
            // Two things have to hold: exactly one row is selected, and it is the current one.
            // Otherwise the text returned can equal no key, so the comparison fails with a
            // readable message.
            if (selected.size() != 1 || selected.first() != rows->currentIndex().siblingAtColumn(0))
                return QStringLiteral("<selection is not the current row>");
            return selected.first().siblingAtColumn(view->columnIndex("ReceiptNO")).data().toString();
        };
        // Taking the focus may make the first row current: then it is highlighted.
        if (view->focusedRecord() >= 0)
            QCOMPARE(highlighted(), view->focusedKey());
        // Rows: R004, R003, R002, R001.
        const int no = view->columnIndex("ReceiptNO");
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                          rows->visualRect(grid.model()->index(0, no)).center());
        QCOMPARE(view->focusedKey(), QStringLiteral("R004"));
        // Twice down from R004 passes R003 and stops at R002, without a click in between.
        QTest::keyClick(rows, Qt::Key_Down);
        QTest::keyClick(rows, Qt::Key_Down);
        QCOMPARE(view->focusedKey(), QStringLiteral("R002"));
        QCOMPARE(highlighted(), QStringLiteral("R002"));
        QTest::keyClick(rows, Qt::Key_End);
        QCOMPARE(view->focusedKey(), QStringLiteral("R001"));
        QTest::keyClick(rows, Qt::Key_Home);
        QCOMPARE(view->focusedKey(), QStringLiteral("R004"));
        QCOMPARE(highlighted(), QStringLiteral("R004"));

        // Enter on the current row activates its record.
        QSignalSpy activated(view, &DataGridView::recordActivated);
        QTest::keyClick(rows, Qt::Key_Return);
        QCOMPARE(activated.count(), 1);
        // The signal carries the record number, the same one the view reports as focused.
        QCOMPARE(activated.first().at(0).toInt(), view->focusedRecord());

        // Sorting moves the row, not the focus.
        view->sortBy(no, Qt::AscendingOrder);
        QCOMPARE(view->focusedKey(), QStringLiteral("R004"));
        // After sorting R004 is the last row. The highlight has to move with it rather than stay
        // at the top.
        QCOMPARE(highlighted(), QStringLiteral("R004"));

        // A re-read with a new receipt on top keeps R004 current.
        insertRow(QStringLiteral("tb_ReceiptMain"), {{"ReceiptNO", "R009"}, {"Status", "有效"}});
        BindcxGrid(view, qry, kListSql);
        QCOMPARE(view->focusedKey(), QStringLiteral("R004"));
        // The new receipt takes the first place and shifts the others down by one. The key is what
        // finds R004 again, since its old number now belongs to another record.
        QCOMPARE(highlighted(), QStringLiteral("R004"));

        // Filtered out, removed or gone after a re-read: nothing is current.
        view->setFindText(QStringLiteral("R003"));
        // The focus is dropped and not passed on to the row that remains, so an action on the
        // current record cannot hit a receipt the user did not choose.
        QCOMPARE(view->focusedRecord(), -1);
        QVERIFY(rows->selectionModel()->selectedRows().isEmpty());
        view->setFindText(QString());
        view->setFocusedRecord(view->recordByKey(QStringLiteral("R002")));
        QCOMPARE(highlighted(), QStringLiteral("R002"));
        QVERIFY(ExecDelete("delete from tb_ReceiptMain where ReceiptNO = 'R002'"));
        BindcxGrid(view, qry, kListSql);
        // The receipt was deleted in the table, so its key is not found in the new rows and
        // nothing takes its place.
        QCOMPARE(view->focusedRecord(), -1);
        QVERIFY(rows->selectionModel()->selectedRows().isEmpty());

        // Grouped: a group row is no record.
        view->setFocusedRecord(view->recordByKey(QStringLiteral("R001")));
        view->groupBy(view->columnIndex("Status"));
        QCOMPARE(view->focusedKey(), QStringLiteral("R001"));
        QCOMPARE(highlighted(), QStringLiteral("R001"));
        rows->setFocus();
        QTest::keyClick(rows, Qt::Key_Home); // the first group row
        // The first row is now a group. It can be the tree's current row, but no record goes with
        // it.
        QCOMPARE(view->focusedRecord(), -1);
    }

    // A sum wider than its column takes the room of neighbours that show none,
    // and is elided (whole in its tooltip) only where no room is left.
    void footerSumsAreNeverClipped()
    {
        TestHome home;
        insertReceipts();
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        grid.resize(1200, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const int total = view->columnIndex("Total");
        const int real = view->columnIndex("RealTotal");
        // Far too narrow for a sum of twelve characters.
        view->setColumnWidth(total, 40);
        auto cellOf = [&grid](int column) {
            // Reads the cells the footer has laid out at this moment. They have to be fetched
            // again after a change, and a column of -1 means that the footer has no cell for it.
            for (const FooterBar::Cell& cell : grid.footer()->cells())
                if (cell.column == column)
                    return cell;
            return FooterBar::Cell{-1, {}, {}, {}};
        };
        FooterBar::Cell cell = cellOf(total);
        QCOMPARE(cell.text, QStringLiteral("1,234,567.50"));
        QCOMPARE(cell.shown, cell.text);
        // The box is wider than the column, because the neighbours without a summary gave up their
        // room.
        QVERIFY(cell.box.width() > 40);


        // With a summary on each side there is no room to borrow.
        view->setSummary(real, SummaryKind::Sum, QStringLiteral(",0.00"));
        view->setSummary(view->columnIndex("ReceiptNO"), SummaryKind::Count);
        // Puts the three summed columns side by side, with the narrow one in the middle.
        view->setColumnOrder({view->columnIndex("ReceiptNO"), total, real});
        cell = cellOf(total);
        // The beginning of the number stays and the rest is cut, while text still holds it whole
        // for the tooltip.
        QVERIFY(cell.shown != cell.text);
        QVERIFY(cell.shown.startsWith(QStringLiteral("1,")));
        QHelpEvent help(QEvent::ToolTip, cell.box.center(),
                        grid.footer()->mapToGlobal(cell.box.center()));
        QApplication::sendEvent(grid.footer(), &help);
        // The tooltip may appear a moment after the event, so the check waits for it.
        QTRY_COMPARE(QToolTip::text(), cell.text);
    }

    void layoutRoundTrip()
    {
        TestHome home;
        insertReceipts();
        DataGrid first;
        DataGridView* a = designList(first);
        DbQuery qry;
        BindcxGrid(a, qry, kListSql);
        const int total = a->columnIndex("Total");
        const int status = a->columnIndex("Status");
        const int no = a->columnIndex("ReceiptNO");
        const int remark = a->columnIndex("Remark");
        // Every kind of setting gets a value that differs from the design: order, width,
        // visibility, sort, groups and summaries. One that was not stored would show up in the
        // second view.
        QList<int> order = a->columnOrder();
        order.move(order.indexOf(total), 0);
        order.move(order.indexOf(remark), 2);
        a->setColumnOrder(order);
        a->setColumnWidth(status, 151);
        a->setColumnWidth(no, 77);
        a->setColumnVisible(a->columnIndex("Bus"), false);
        a->setSortKeys({{total, Qt::DescendingOrder}, {no, Qt::AscendingOrder}});
        a->setGroupColumns({status, a->columnIndex("Paytype")});
        // Brackets, an equals sign, a backslash and blanks are characters with a meaning in such a
        // file. They must not disturb the rest of the layout.
        a->setFindText(QStringLiteral(" 张\\三=[x] "));
        a->setSummary(no, SummaryKind::Count, QStringLiteral("0"));
        a->setSummary(total, SummaryKind::Average, QStringLiteral(",0.0"));
        StorecxGridStyle({a});
        const QString file = home.dataDir() + "/Grid/tvList.ini";
        QVERIFY(QFile::exists(file));

        DataGrid second;
        DataGridView* b = designList(second);
        BindcxGrid(b, qry, kListSql);
        // Restored after binding, so the layout has to be applied to records that are already
        // there.
        RestorecxGridStyle({b});
        QCOMPARE(b->columnOrder(), a->columnOrder());
        for (int c = 0; c < a->columnCount(); ++c) {
            QCOMPARE(b->column(c).width, a->column(c).width);
            QCOMPARE(b->column(c).visible, a->column(c).visible);
            QCOMPARE(int(b->column(c).summary), int(a->column(c).summary));
            QCOMPARE(b->column(c).summaryFormat, a->column(c).summaryFormat);
        }
        QCOMPARE(b->sortKeys(), a->sortKeys());
        QCOMPARE(b->groupColumns(), a->groupColumns());
        // The search is no part of the layout.
        QCOMPARE(b->findText(), QString());
        QVERIFY(!fileBytes(file).contains("FindText"));
        // The first view still had its search while the second has none. Both must show the same
        // records before their footers can be compared.
        a->setFindText(QString());
        QCOMPARE(b->footerText(total), a->footerText(total));
        // The order has to reach the header of the second grid and not just its view.
        QCOMPARE(second.tree()->header()->visualIndex(total), 0);
        QCOMPARE(second.tree()->header()->sectionSize(status), 151);

        // The file is re-created, not merged: a store after a change holds only the new state.
        b->clearGrouping();
        b->setFindText(QString());
        StorecxGridStyle({b});
        DataGrid third;
        DataGridView* c = designList(third);
        c->setFindText(QStringLiteral("旧"));
        // A file of an older copy with a search in it: the search is not applied.
        QFile old(file);
        QVERIFY(old.open(QIODevice::Append));
        // Written behind the stored sections, so the file is valid and the search in it can
        // actually be read.
        old.write("\n[View]\nFindText=stale\n");
        old.close();
        RestorecxGridStyle({c});
        QVERIFY(c->groupColumns().isEmpty());
        // The view's own search stays: restoring neither applies the stored one nor clears the one
        // in use.
        QCOMPARE(c->findText(), QStringLiteral("旧"));
        QCOMPARE(c->sortKeys(), a->sortKeys());
    }

    void twoViewsTwoFiles()
    {
        TestHome home;
        DialogRecorder dialogs;
        DataGrid grid;
        DataGridView* master = designList(grid, QStringLiteral("tvStat_ReceiptMain"));
        DataGridView* detail = designDetail(grid);
        master->setColumnWidth(0, 111);
        detail->setColumnWidth(0, 99);
        detail->setColumnVisible(detail->columnIndex("Phone"), false);
        StorecxGridStyle({master, detail});
        QVERIFY(QFile::exists(home.dataDir() + "/Grid/tvStat_ReceiptMain.ini"));
        QVERIFY(QFile::exists(home.dataDir() + "/Grid/tvStat_ReceiptDetail.ini"));
        // One file for each view, and no temporary file left in the folder.
        QCOMPARE(QDir(home.dataDir() + "/Grid").entryList(QDir::Files).size(), 2);

        DataGrid again;
        DataGridView* m2 = designList(again, QStringLiteral("tvStat_ReceiptMain"));
        DataGridView* d2 = designDetail(again);
        RestorecxGridStyle({m2, d2});
        QCOMPARE(m2->column(0).width, 111);
        QCOMPARE(d2->column(0).width, 99);
        QVERIFY(!d2->column(d2->columnIndex("Phone")).visible);
        // The detail's Phone was hidden and the master's MainPhone was not; the layouts do not
        // mix.
        QVERIFY(m2->column(m2->columnIndex("MainPhone")).visible);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void restoreWithoutFileKeepsDesign()
    {
        TestHome home;
        DialogRecorder dialogs;
        const QString folder = home.dataDir() + "/Grid";
        QVERIFY(!QDir(folder).exists());
        DataGrid grid;
        DataGridView* view = designList(grid);
        RestorecxGridStyle({view});
        // Restoring creates the folder when it is missing, but writes no file for a view that has
        // none.
        QVERIFY(QDir(folder).exists());
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 0);
        for (int c = 0; c < view->columnCount(); ++c) {
            QCOMPARE(view->column(c).width, kListColumns[c].width);
            QVERIFY(view->column(c).visible);
        }
        QCOMPARE(view->columnOrder().first(), 0);
        QVERIFY(view->sortKeys().isEmpty());
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Whatever cannot be used is ignored one value at a time, and the design stays in its place.
    // The whole file counts as damaged, and is reported, just when it holds no section that can be
    // read as a layout.
    void damagedLayoutFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("statusWidth");
        QTest::addColumn<int>("totalWidth");
        QTest::addColumn<bool>("remarkVisible");
        QTest::addColumn<QString>("findText");
        QTest::addColumn<bool>("damaged"); // not a layout at all: said so
        // The factor is odd, so each run of 256 bytes contains all byte values, zero and line
        // breaks included. The content is the same in every run.
        QByteArray garbage;
        for (int i = 0; i < 5000; ++i)
            garbage += char((i * 7919) % 256);
        QTest::newRow("binary garbage") << garbage << 80 << 150 << true << "" << true;
        QTest::newRow("empty") << QByteArray() << 80 << 150 << true << "" << true;
        // The file stops in the middle of a line. The width is read as far as it goes, which gives
        // 1.
        QTest::newRow("truncated")
            << QByteArray("[View]\nFindText=ab\n[Column1]\nField=Status\nWidth=1") << 1 << 150
            << true << "" << false;
        // An unknown field and an empty one are passed over, and the section between them still
        // counts.
        QTest::newRow("columns that no longer exist")
            << QByteArray("[Column1]\nField=Gone\nWidth=500\nVisible=0\n"
                          "[Column2]\nField=Status\nWidth=222\nPosition=3\n"
                          "[Column3]\nField=\nWidth=9\n")
            << 222 << 150 << true << "" << false;
        // Width "abc" and width -40 leave the designed 80 and 150. The valid entry for Remark in
        // the same file is still applied.
        QTest::newRow("values out of range")
            << QByteArray("[Column1]\nField=Status\nWidth=abc\nVisible=2\nSortOrder=sideways\n"
                          "SortIndex=0\nGroupIndex=-5\nSummary=median\n"
                          "[Column2]\nField=Total\nWidth=-40\n[Column3]\nField=Remark\nVisible=0\n")
            << 80 << 150 << false << "" << false;
        // The second section for Status is ignored, so its 999 does not replace the 111.
        QTest::newRow("said twice, first counts")
            << QByteArray(
                   "[Column1]\nField=Status\nWidth=111\n[Column9]\nField=Status\nWidth=999\n")
            << 111 << 150 << true << "" << false;
        // Comments, blanks around names and values, mixed case and CRLF are accepted. Of the two
        // widths in one section the first counts as well, so Total is 90 and not 95.
        QTest::newRow("hand edited")
            << QByteArray(
                   "; edited\r\n[ view ]\r\n findtext = 张三 \r\n[column1]\r\n field = Total "
                   "\r\n width = 90 \r\nwidth=95\r\n[COLUMN2]\r\nFIELD=remark\r\nVISIBLE=0\r\n")
            << 80 << 90 << false << "" << false;
        // Entries before the first section belong to no column, so nothing here can be used and
        // the file is reported.
        QTest::newRow("keys before any section")
            << QByteArray("Field=Status\nWidth=300\n") << 80 << 150 << true << "" << true;
        // The number does not fit a 32-bit integer. It is dropped rather than cut to some other
        // width.
        QTest::newRow("huge width") << QByteArray("[Column1]\nField=Status\nWidth=99999999999\n")
                                    << 80 << 150 << true << "" << false;
        QTest::newRow("bad escape")
            << QByteArray("[View]\nFindText=a\\u12\\\n") << 80 << 150 << true << "" << false;
    }
    void damagedLayoutFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, statusWidth);
        QFETCH(int, totalWidth);
        QFETCH(bool, remarkVisible);
        QFETCH(QString, findText);
        QFETCH(bool, damaged);
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        // A new TestHome has no such folder yet, so the test makes it before it can place a file
        // there.
        QVERIFY(QDir(home.dataDir()).mkdir("Grid"));
        QFile file(home.dataDir() + "/Grid/tvList.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        RestorecxGridStyle({view});
        QCOMPARE(view->columnCount(), int(std::size(kListColumns)));
        QCOMPARE(view->column(view->columnIndex("Status")).width, statusWidth);
        QCOMPARE(view->column(view->columnIndex("Total")).width, totalWidth);
        QCOMPARE(view->column(view->columnIndex("Remark")).visible, remarkVisible);
        // No row names this column, so it shows that the others leave the design of the rest
        // alone.
        QCOMPARE(view->column(view->columnIndex("MainName")).width, 120);
        QCOMPARE(view->findText(), findText); // a search in an old file is not applied
        // Columns the file does not mention still have a place in the order, so none gets lost.
        QCOMPARE(view->columnOrder().size(), view->columnCount());
        QVERIFY(!view->visibleColumns().isEmpty());
        if (damaged) {
            // One message that names the file, so the user knows which layout is meant.
            QCOMPARE(dialogs.shown.size(), 1);
            QCOMPARE(dialogs.shown.last().kind, DialogKind::Error);
            QVERIFY2(dialogs.lastText().contains("tvList.ini") &&
                         dialogs.lastText().contains(QStringLiteral("已损坏")),
                     qPrintable(dialogs.lastText()));
        } else {
            QCOMPARE(dialogs.shown.size(), 0);
        }
        // Whatever was read, the grid still shows and stores.
        grid.show();
        QVERIFY(!grid.grab().isNull());
        StorecxGridStyle({view});
        // Storing over the damaged file works and adds no further message.
        QCOMPARE(dialogs.shown.size(), damaged ? 1 : 0);
    }

    void layoutNamingAllColumnsHiddenKeepsOneVisible()
    {
        TestHome home;
        QVERIFY(QDir(home.dataDir()).mkdir("Grid"));
        QByteArray content;
        // All sections have the same name. They have to be read one by one, since merged into one
        // they would speak of a single column.
        for (const ColumnDesign& c : kListColumns)
            content += QByteArray("[Column]\nField=") + c.field + "\nVisible=0\n";
        QFile file(home.dataDir() + "/Grid/tvList.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        DataGrid grid;
        DataGridView* view = designList(grid);
        RestorecxGridStyle({view});
        // The file hides all columns, but a view without any would have no header left to bring
        // them back with, so one remains.
        QCOMPARE(view->visibleColumns().size(), 1);
    }

    void deleteAllLayouts()
    {
        TestHome home;
        DialogRecorder dialogs;
        DataGrid grid;
        DataGridView* view = designList(grid);
        view->setColumnWidth(0, 123);
        StorecxGridStyle({view});
        QVERIFY(QFile::exists(home.dataDir() + "/Grid/tvList.ini"));

        DeleteAllcxGridStyle();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.last().kind, DialogKind::Done);
        QCOMPARE(dialogs.lastText(), QStringLiteral("删除成功"));
        // The folder itself goes, not just the files in it.
        QVERIFY(!QDir(home.dataDir() + "/Grid").exists());
        QCOMPARE(view->column(0).width, 123); // the view on screen keeps its layout

        DeleteAllcxGridStyle();
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.shown.last().kind, DialogKind::Error);
        // The second call finds no folder. That is reported as an error and not as another
        // success.
        QVERIFY(dialogs.lastText().startsWith(
            QStringLiteral("【方法】DeleteAllcxGridStyle\r\n\r\n【详情】")));
        QCOMPARE(dialogs.count(DialogKind::Done), 1);

        // After the deletion a restore finds nothing.
        DataGrid other;
        DataGridView* fresh = designList(other);
        RestorecxGridStyle({fresh});
        QCOMPARE(fresh->column(0).width, kListColumns[0].width);
        QCOMPARE(dialogs.shown.size(), 2);
    }

    void storeIntoUnwritablePlaceIsReported()
    {
        TestHome home;
        DialogRecorder dialogs;
        // A file where the folder should be: nothing can be created below it.
        QFile blocker(home.dataDir() + "/Grid");
        // Opening the file for writing creates it, empty. It takes the name the folder would need.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        DataGrid grid;
        DataGridView* view = designList(grid);
        StorecxGridStyle({view});
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().startsWith(QStringLiteral("【方法】StorecxGridStyle")));
        RestorecxGridStyle({view});
        // The count stays at one: a layout that cannot be reached is no reason for a second
        // message, and the view keeps its design.
        QCOMPARE(dialogs.errors(), 1);
        QCOMPARE(view->column(0).width, kListColumns[0].width);
    }

    void exportProposesNameAndCancelWritesNothing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancelled") << QString();
        // A name of nothing but blanks counts as cancelled, not as a file with an odd name.
        QTest::newRow("blank name") << QStringLiteral("   ");
    }
    void exportProposesNameAndCancelWritesNothing()
    {
        QFETCH(QString, answer);
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        QStringList opened;
        SetShellHandler([&opened](const QString& target) { opened << target; });
        // The proposed path has no folder, so a file written by mistake would end up in the
        // working directory. The listing is compared before and after.
        const QStringList before = QDir::current().entryList(QDir::Files);
        // Set before the export, as it is the answer the file dialog gives during the call.
        SetNextFileName(answer);
        ExportcxGrid(QStringLiteral("历史记录"), &grid, true);
        const FileDialogRequest request = LastFileDialogRequest();
        QCOMPARE(request.proposedPath, QStringLiteral("历史记录（导出日期%1）.xls")
                                           .arg(QDate::currentDate().toString("yyyy-MM-dd")));
        QCOMPARE(request.filter, QStringLiteral("Excel (*.xls);;Excel 2007 (*.xlsx)"));
        QCOMPARE(request.defaultSuffix, QStringLiteral("xls"));
        // Cancelling is no failure, so neither an error nor a final message appears.
        QCOMPARE(dialogs.shown.size(), 0);
        QVERIFY(opened.isEmpty());
        QCOMPARE(QDir::current().entryList(QDir::Files), before);
    }

    // The save dialog opens in the folder a file was last saved to, as long as
    // it still exists; otherwise in a folder that does.
    void exportProposesTheLastFolder()
    {
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        dialogs.choices = {-1, -1};
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        SetShellHandler([](const QString&) {});
        const QString first = home.path() + QStringLiteral("/exports");
        QVERIFY(QDir().mkpath(first));

        SetNextFileName(first + QStringLiteral("/a.xls"));
        ExportcxGrid(QStringLiteral("历史记录"), &grid, false);
        // Nothing was saved before the first export, and the dialog still has to open in a folder
        // that exists.
        QVERIFY(QFileInfo(LastFileDialogRequest().folder).isDir());
        QVERIFY(QFile::exists(first + QStringLiteral("/a.xls")));

        SetNextFileName(QString()); // cancelled: the folder stays remembered
        ExportcxGrid(QStringLiteral("历史记录"), &grid, false);
        // The folder comes from the export that was completed. The cancelled dialog is asked with
        // it and does not clear it.
        QCOMPARE(LastFileDialogRequest().folder, first);

        QVERIFY(QDir(first).removeRecursively());
        SetNextFileName(QString());
        ExportcxGrid(QStringLiteral("历史记录"), &grid, false);
        const QString fallback = LastFileDialogRequest().folder;
        // The remembered folder was removed in between, so it must be checked for each time and
        // replaced by another one.
        QVERIFY(fallback != first);
        QVERIFY2(QFileInfo(fallback).isDir(), qPrintable(fallback));
    }

    void exportWritesWhatTheGridShows_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("open");
        QTest::newRow("xls") << QStringLiteral("xls") << true;
        QTest::newRow("xlsx") << QStringLiteral("xlsx") << false;
    }
    void exportWritesWhatTheGridShows()
    {
        REQUIRE_WORKBOOK_READERS();
        QFETCH(QString, suffix);
        QFETCH(bool, open);
        TestHome home;
        insertReceipts();
        insertRow(QStringLiteral("tb_ReceiptDetail"),
                  {{"ReceiptNO", "R001"}, {"[index]", 1}, {"Years", "成人"}, {"Name", "赵一"}});
        insertRow(QStringLiteral("tb_ReceiptDetail"),
                  {{"ReceiptNO", "R001"}, {"[index]", 2}, {"Years", "儿童"}, {"Name", "赵二"}});
        DialogRecorder dialogs;
        DataGrid grid;
        DataGridView* master = designList(grid, QStringLiteral("tvStat_ReceiptMain"));
        DataGridView* detail = designDetail(grid);
        DbQuery qry1, qry2;
        BindcxGrid(master, qry1, "select * from tb_ReceiptMain where Status = ? order by id",
                   {QStringLiteral("有效")});
        BindcxGrid(detail, qry2, kDetailSql);
        // Shown: 状态, 单据编号, 游客姓名, 金额 (renamed), 收据备注; detail 序号, 游客姓名.
        const QStringList shownFields = {"Status", "ReceiptNO", "MainName", "Total", "Remark"};
        // The shown columns come first and the hidden ones after them, so the list names every
        // column once.
        QList<int> order;
        for (const QString& f : shownFields)
            order << master->columnIndex(f);
        for (int c = 0; c < master->columnCount(); ++c) {
            if (!order.contains(c)) {
                order << c;
                master->setColumnVisible(c, false);
            }
        }
        master->setColumnOrder(order);
        // The export has to use the caption as it is now, not the designed one.
        master->setCaption(master->columnIndex("Total"), QStringLiteral("金额"));
        for (int c = 0; c < detail->columnCount(); ++c)
            detail->setColumnVisible(c, c == detail->columnIndex("Index") ||
                                            c == detail->columnIndex("Name"));
        master->setFindText(QStringLiteral("R00")); // every record passes; R002 is void

        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("导出（测试）.") + suffix);
        QStringList opened;
        SetShellHandler([&opened](const QString& target) { opened << target; });
        SetNextFileName(path);
        // A choice of 0 takes the first button of the final message and opens the file; -1 closes
        // the message without a choice.
        dialogs.choices = {open ? 0 : -1}; // open the file, or close the message
        ExportcxGrid(QStringLiteral("导出"), &grid, open);
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Choice);
        QVERIFY(QFile::exists(path));
        QCOMPARE(opened, open ? QStringList{path} : QStringList{});
        dialogs.shown.clear();
        // Hidden files are listed too, so a temporary file left beside the result would be
        // noticed.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

        QJsonArray expected;
        expected.append(jsonRow({"状态", "单据编号", "游客姓名", "金额", "收据备注"}));
        expected.append(jsonRow({"有效", "R001", "张三", 1000000, "VIP客户"}));
        // Detail rows start with an empty cell, which sets them off from the receipt above. They
        // are exported although nothing was expanded.
        expected.append(jsonRow({QVariant(), "序号", "游客姓名"}));
        expected.append(jsonRow({QVariant(), 1, "赵一"}));
        expected.append(jsonRow({QVariant(), 2, "赵二"}));
        // Numbers arrive as numbers, and a null as an empty cell that still holds its place in the
        // row.
        expected.append(jsonRow({"有效", "R003", "王五", 567.25, QVariant()}));
        expected.append(jsonRow({"有效", "R004", "张小明", QVariant(), "ABC tour"}));
        const QJsonArray sheets = readWorkbook(path);
        QCOMPARE(sheets.size(), 1);
        QCOMPARE(sheets.first().toArray(), expected);

        // Grouped: the group rows come first, with their text in the first cell.
        master->groupBy(master->columnIndex("Paytype"));
        // Clearing the search brings back no more receipts than before, since the bound query
        // already leaves out the void one.
        master->setFindText(QString());
        SetNextFileName(path);
        ExportcxGrid(QStringLiteral("导出"), &grid, false);
        const QJsonArray rows = readWorkbook(path).first().toArray();
        QCOMPARE(rows.at(1).toArray(), jsonRow({"收款方式: 支付宝、现金 (1)"}));
        QCOMPARE(rows.at(2).toArray().at(1).toString(), QStringLiteral("R004"));
        QCOMPARE(rows.at(3).toArray(), jsonRow({"收款方式: 现金 (2)"}));
        // Header, first group, R004, second group, R001, its caption with two lines, and R003:
        // nine rows.
        QCOMPARE(rows.size(), 1 + 1 + 1 + 1 + 1 + 3 + 1);
        QCOMPARE(dialogs.shown.size(), 1); // "导出完成"
        QCOMPARE(dialogs.count(DialogKind::Error), 0);
    }

    void exportOfManyRowsContinuesOnASecondSheet()
    {
        REQUIRE_WORKBOOK_READERS();
        TestHome home;
        {
            DbTransaction tx;
            for (int i = 0; i < 70000; ++i)
                insertRow(QStringLiteral("tb_ReceiptMain"),
                          {{"ReceiptNO", QStringLiteral("B%1").arg(i, 5, 10, QLatin1Char('0'))},
                           {"Total", i}});
            QVERIFY(tx.commit());
        }
        DialogRecorder dialogs;
        DataGrid grid;
        // Designed here with two columns and without a key or summary, since the test is about the
        // number of rows.
        DataGridView* view = grid.createView(QStringLiteral("tvList"));
        view->addColumn(QStringLiteral("ReceiptNO"), QStringLiteral("单据编号"));
        view->addColumn(QStringLiteral("Total"), QStringLiteral("应收金额"));
        DbQuery qry;
        BindcxGrid(view, qry, "select ReceiptNO, Total from tb_ReceiptMain order by id");
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("many.xls"));
        SetNextFileName(path);
        ExportcxGrid(QStringLiteral("导出"), &grid, false);
        QCOMPARE(dialogs.count(DialogKind::Error), 0);
        QCOMPARE(dialogs.count(DialogKind::Choice), 1);
        const QJsonArray sheets = readWorkbook(path);
        // A sheet of the .xls format holds at most 65536 rows, header included, so 70000 records
        // need two.
        QCOMPARE(sheets.size(), 2);
        // Counts on across the sheets. Comparing it with the number in each row shows that none is
        // lost, doubled or out of order at the break.
        int data = 0;
        for (const QJsonValue& sheet : sheets) {
            const QJsonArray rows = sheet.toArray();
            // The header is repeated on the second sheet, which is why the data there also starts
            // at row 1.
            QCOMPARE(rows.first().toArray(), jsonRow({"单据编号", "应收金额"}));
            QVERIFY(rows.size() <= 65536);
            for (int r = 1; r < rows.size(); ++r, ++data) {
                const QJsonArray row = rows.at(r).toArray();
                QCOMPARE(row.at(0).toString(),
                         QStringLiteral("B%1").arg(data, 5, 10, QLatin1Char('0')));
                QCOMPARE(row.at(1).toDouble(), double(data));
            }
        }
        QCOMPARE(data, 70000);
    }

    void exportToUnwritablePlaceLeavesNothing_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("read-only folder") << QStringLiteral("read-only");
        QTest::newRow("missing folder") << QStringLiteral("missing");
    }
    // Whether the folder cannot be written or does not exist, the result is the same: one error
    // naming the file, no file left and nothing opened.
    void exportToUnwritablePlaceLeavesNothing()
    {
        QFETCH(QString, where);
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        QTemporaryDir out;
        QString folder = out.filePath(QStringLiteral("sub"));
        if (where == QLatin1String("read-only")) {
            QVERIFY(QDir(out.path()).mkdir("sub"));
            // Read and enter, but not write: the folder can be listed and nothing can be created
            // in it.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            // Permissions do not stop root; /proc stops everyone.
            if (::geteuid() == 0)
                folder = QStringLiteral("/proc");
        }
        const QString path = folder + QStringLiteral("/导出.xlsx");
        QStringList opened;
        SetShellHandler([&opened](const QString& target) { opened << target; });
        SetNextFileName(path);
        ExportcxGrid(QStringLiteral("导出"), &grid, true);
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Error);
        QVERIFY(dialogs.lastText().contains(QStringLiteral("导出失败")));
        QVERIFY(dialogs.lastText().contains(QStringLiteral("导出.xlsx")));
        QVERIFY(!QFile::exists(path));
        QVERIFY(opened.isEmpty());
        // The missing folder cannot be listed, and /proc has entries of its own, so the check for
        // leftovers is made for the read-only folder alone.
        if (QDir(folder).exists() && folder != QLatin1String("/proc"))
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 0);
        // Write permission is given back so that the temporary directory can be removed with its
        // content. In the other case there is no such folder and the call has no effect.
        QFile::setPermissions(out.filePath("sub"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void exportReplacesAnOlderFileWhole()
    {
        REQUIRE_WORKBOOK_READERS();
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        DataGrid grid;
        DataGridView* view = designList(grid);
        DbQuery qry;
        BindcxGrid(view, qry, kListSql);
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("list"));
        SetNextFileName(path); // no extension: .xls is added
        ExportcxGrid(QStringLiteral("历史记录"), &grid, false);
        QVERIFY(QFile::exists(path + ".xls"));
        const QJsonArray rows = readWorkbook(path + ".xls").first().toArray();
        // A header and one row for each receipt.
        QCOMPARE(rows.size(), 1 + kReceipts.size());
        QCOMPARE(rows.at(1).toArray().at(1).toString(), QStringLiteral("R004"));
        // Customers' names: the user's own file, whatever the umask.
        const QFile::Permissions others(QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                        QFile::WriteOther);
        // Masked with the group and other bits, the permissions must leave nothing, whichever bits
        // the owner has.
        QCOMPARE(QFileInfo(path + ".xls").permissions() & others, QFile::Permissions());

        view->setFindText(QStringLiteral("李四"));
        SetNextFileName(path + ".xls");
        ExportcxGrid(QStringLiteral("历史记录"), &grid, false);
        const QJsonArray again = readWorkbook(path + ".xls").first().toArray();
        // The new export has a header and one record. Rows of the longer file before it would show
        // here if it had been overwritten in place.
        QCOMPARE(again.size(), 2);
        QCOMPARE(again.at(1).toArray().at(1).toString(), QStringLiteral("R002"));
        // The replaced file must be as closed to others as the first one, since replacing can
        // create a new file with its own permissions.
        QCOMPARE(QFileInfo(path + ".xls").permissions() & others, QFile::Permissions());
        QCOMPARE(dialogs.count(DialogKind::Error), 0);
        QCOMPARE(dialogs.count(DialogKind::Choice), 2); // "导出完成", each time
    }
};

QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
