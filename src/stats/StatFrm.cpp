/*
 * Selects receipts by up to nine criteria and shows them in a grid with their guest lines beneath
 * and a chart beside it. Pressing the statistics button copies the inputs into m_selection; the
 * receipts, the lines and the chart are then built from that copy, and a click on a bar narrows
 * the same copy and repeats those three steps. Receipts must be bound before lines, because their
 * count decides whether the lines are read at once or by a thread. A thread's lines come back
 * through the event loop and are accepted only while m_lines still holds the read with their
 * serial.
 */
#include "stats/StatFrm.h"

#include "storage/ServerEdition.h"

#include "ui/AppGlobals.h"
#include "ui/FileDialogHelper.h"
#include "grids/CheckComboBox.h"
#include "grids/DataGrid.h"
#include "grids/DataGridView.h"
#include "grids/GridHelper.h"
#include "grids/SheetWriter.h"
#include "grids/WidgetHelper.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptStore.h"
#include "ui/TranslateHelper.h"
#include "stats/StatChartPanel.h"
#include "storage/Clock.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"
#include "storage/IniHelper.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const QString kMain = QStringLiteral("Main");
// The chart's state is remembered with the windows' places.
const QString kWindows = QStringLiteral("Windows");
const QString kChartVisibleKey = QStringLiteral("frmStat.Chart");
const QString kChartKindKey = QStringLiteral("frmStat.ChartKind");
const QString kChartWidthKey = QStringLiteral("frmStat.ChartWidth");
// The word a void receipt carries in its Status column; ShownGroups and ChartBarClick both compare
// against it.
const QString kVoid = QStringLiteral("作废");

// How many receipts a selection may hold to get its guest lines at once, in
// some 70 ms: 10,000, or the number in TABIRO_STAT_LINES_AT_ONCE (tests set a
// small one). A larger selection shows its receipts and totals first; its
// lines, four or five a receipt, are read meanwhile by a thread on a
// connection of its own.
int linesAtOnce()
{
    bool ok = false;
    const int receipts = qEnvironmentVariableIntValue("TABIRO_STAT_LINES_AT_ONCE", &ok);
    // An unset or unreadable variable leaves `ok` false and gives 10000. A negative number becomes
    // 0, so that only an empty selection passes the count test.
    return ok ? std::max(receipts, 0) : 10000;
}

QDateEdit* datePicker(QWidget* parent, const char* name, const QDate& date)
{
    auto* picker = new DateField(date, parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(DateFormat);
    picker->setCalendarPopup(true);
    return picker;
}

QComboBox* editableBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    // Text typed into the box serves as a criterion only; without this, pressing Enter would add
    // it to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

} // namespace

// One background read. The interface thread fills it before the thread starts, and after that the
// two share only `cancelled` and the connection. m_lineLoads keeps it alive until its thread has
// finished, even when its lines are no longer wanted.
struct TfrmStat::LinesLoad
{
    // Made on the interface thread (file and key now), opened by the reader.
    std::unique_ptr<DbReaderConnection> connection;
    quint64 generation = 0; // of the shared connection when this was made
    QString sql;
    QVariantList params;
    quint64 serial = 0; // what the posted lines are matched by
    // Atomic because the interface thread sets it while the reader checks it.
    std::atomic<bool> cancelled{false};
    std::unique_ptr<QThread> thread;

    // Asks the reader to end but does not wait for it; the caller waits, or leaves the load to
    // reapLines().
    void stop()
    {
        // The flag is set before the interrupt, so a query that breaks off because of it already
        // finds itself cancelled and posts no error.
        cancelled = true;
        // Null once takeLines() has moved the connection to m_idleReader while the load still
        // waits to be reaped.
        if (connection)
            connection->interrupt();
    }
};

TfrmStat::TfrmStat(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmStat"));
    setWindowTitle(QStringLiteral("单据统计"));

    auto check = [this](const char* name, const QString& caption) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    chkReceiptDate = check("chkReceiptDate", QStringLiteral("开单日期"));
    dtpBeginDate = datePicker(this, "dtpBeginDate", AppClock().today());
    dtpEndDate = datePicker(this, "dtpEndDate", AppClock().today());
    chkReceiptNO = check("chkReceiptNO", QStringLiteral("单据编号"));
    edtReceiptNo = new QLineEdit(this);
    edtReceiptNo->setObjectName(QStringLiteral("edtReceiptNo"));
    chkDestination = check("chkDestination", QStringLiteral("旅游线路"));
    cbbDestination = editableBox(this, "cbbDestination");
    chkStartDate = check("chkStartDate", QStringLiteral("出发日期"));
    dtpStartDate = datePicker(this, "dtpStartDate", AppClock().today());
    chkGrouptype = check("chkGrouptype", QStringLiteral("组团方式"));
    chkGrouptype1 = check("chkGrouptype1", QStringLiteral("散客随团"));
    // Checked before the two boxes are connected to each other, so the pair starts with exactly
    // one on.
    chkGrouptype1->setChecked(true);
    chkGrouptype2 = check("chkGrouptype2", QStringLiteral("独立成团"));
    chkPaytype = check("chkPaytype", QStringLiteral("收款方式"));
    cbbPaytype = new CheckComboBox(this);
    cbbPaytype->setObjectName(QStringLiteral("cbbPaytype"));
    cbbPaytype->setDelimiter(QStringLiteral("、"));
    cbbPaytype->setEmptyText(QStringLiteral("请选择"));
    chkCreator = check("chkCreator", QStringLiteral("开单人"));
    cbbCreator = editableBox(this, "cbbCreator");
    chkRemark = check("chkRemark", QStringLiteral("收据备注"));
    cbbRemark = editableBox(this, "cbbRemark");
    chkStatus = check("chkStatus", QStringLiteral("状态"));
    cbbStatus = new QComboBox(this);
    cbbStatus->setObjectName(QStringLiteral("cbbStatus"));
    cbbStatus->addItems({QStringLiteral("全部"), QStringLiteral("有效"), QStringLiteral("作废")});
    btnStat = new QPushButton(QStringLiteral("统计"), this);
    btnStat->setObjectName(QStringLiteral("btnStat"));
    btnStat->setDefault(true);
    btnExport = new QPushButton(QStringLiteral("导出"), this);
    SetButtonShortcut(btnStat, QKeySequence(Qt::Key_F5));
    SetButtonShortcut(btnExport, QKeySequence(Qt::CTRL | Qt::Key_E));
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setAutoDefault(false);
    btnChart = new QPushButton(QStringLiteral("图表"), this);
    btnChart->setObjectName(QStringLiteral("btnChart"));
    btnChart->setCheckable(true);
    btnChart->setAutoDefault(false);

    // The order here sets the places on the form. Each key names the stored switch of its
    // criterion, so changing one loses the remembered state.
    m_criteria = {
        {chkReceiptDate, {dtpBeginDate, dtpEndDate}, QStringLiteral("StatReceiptDate")},
        {chkReceiptNO, {edtReceiptNo}, QStringLiteral("StatReceiptNO")},
        {chkDestination, {cbbDestination}, QStringLiteral("StatDestination")},
        {chkStartDate, {dtpStartDate}, QStringLiteral("StatStartDate")},
        {chkGrouptype, {chkGrouptype1, chkGrouptype2}, QStringLiteral("StatGrouptype")},
        {chkPaytype, {cbbPaytype}, QStringLiteral("StatPaytype")},
        {chkCreator, {cbbCreator}, QStringLiteral("StatCreator")},
        {chkRemark, {cbbRemark}, QStringLiteral("StatRemark")},
        {chkStatus, {cbbStatus}, QStringLiteral("StatStatus")},
    };

    // Three criteria a row: check box, then its inputs.
    auto* criteria = new QGridLayout;
    criteria->setHorizontalSpacing(8);
    for (int i = 0; i < m_criteria.size(); ++i) {
        auto* inputs = new QHBoxLayout;
        for (QWidget* input : m_criteria.at(i).inputs)
            inputs->addWidget(input, 1);
        // Each criterion takes two grid columns. The fifth, i = 4, lands in row 1 with its box in
        // column 2 and its inputs in column 3.
        criteria->addWidget(m_criteria.at(i).box, i / 3, (i % 3) * 2);
        criteria->addLayout(inputs, i / 3, (i % 3) * 2 + 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnStat->setMinimumSize(110, 32);
    btnExport->setMinimumSize(110, 32);
    btnChart->setMinimumSize(110, 32);
    buttons->addWidget(btnChart);
    buttons->addWidget(btnStat);
    buttons->addWidget(btnExport);

    cxGridStat = new DataGrid(this);
    cxGridStat->setObjectName(QStringLiteral("cxGridStat"));
    tvStat_ReceiptMain = cxGridStat->createView(QStringLiteral("tvStat_ReceiptMain"));
    DesignListView(tvStat_ReceiptMain); // the history list's columns, heights and footer
    tvStat_ReceiptMain->setKeyField(QStringLiteral("ReceiptNo"));
    tvStat_ReceiptDetail =
        cxGridStat->createDetailView(QStringLiteral("tvStat_ReceiptDetail"),
                                     QStringLiteral("ReceiptNo"), QStringLiteral("ReceiptNo"));
    const struct
    {
        const char* field;
        const char* caption;
        int width;
    } details[] = {{"index", "序号", 60},       {"Years", "年龄段", 80},
                   {"Name", "游客姓名", 120},   {"Phone", "联系电话", 120},
                   {"IDCard", "身份证号", 180}, {"Remark", "备注", 150}};
    for (const auto& d : details)
        tvStat_ReceiptDetail->addColumn(QString::fromLatin1(d.field), QString::fromUtf8(d.caption),
                                        d.width);

    pmStat = new QMenu(this);
    pmStat->setObjectName(QStringLiteral("pmStat"));
    const struct
    {
        int tag;
        const char* caption;
    } items[] = {{1, "展开节点"},     {2, "收拢节点"},     {0, nullptr},
                 {3, "保存显示格式"}, {4, "恢复显示格式"}, {5, "删除全部格式"}};
    // A null caption makes a separator. The tag travels as the action's data and comes back to
    // PopupClick(), so the numbers must match the cases there.
    for (const auto& item : items) {
        if (!item.caption)
            pmStat->addSeparator();
        else
            pmStat->addAction(QString::fromUtf8(item.caption))->setData(item.tag);
    }
    connect(pmStat, &QMenu::triggered, this,
            [this](QAction* action) { PopupClick(action->data().toInt()); });
    cxGridStat->setPopupMenu(pmStat);

    pnlChart = new StatChartPanel(this);
    // The stored number is clamped before the cast, so 7 becomes 3 rather than a kind that does
    // not exist.
    pnlChart->setKind(ChartKind(std::clamp(ReadInteger(kWindows, kChartKindKey, 0), 0, 3)));
    splStat = new QSplitter(Qt::Horizontal, this);
    splStat->setObjectName(QStringLiteral("splStat"));
    // Neither side can be dragged down to nothing; the button is what hides the chart.
    splStat->setChildrenCollapsible(false);
    splStat->addWidget(cxGridStat);
    splStat->addWidget(pnlChart);
    splStat->setStretchFactor(0, 1);
    splStat->setStretchFactor(1, 0);
    // A stored width of 100 is raised to 280, which leaves 870 of the initial 1150 for the grid.
    const int chartWidth = std::clamp(ReadInteger(kWindows, kChartWidthKey, 420), 280, 2000);
    splStat->setSizes({1150 - chartWidth, chartWidth});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(criteria);
    layout->addLayout(buttons);
    layout->addWidget(splStat, 1);
    resize(1150, 700);

    const bool chartVisible = ReadBool(kWindows, kChartVisibleKey, true);
    // Set before `toggled` is connected, so restoring the state neither writes it back nor draws
    // the chart.
    btnChart->setChecked(chartVisible);
    pnlChart->setVisible(chartVisible);
    connect(btnChart, &QPushButton::toggled, this, &TfrmStat::ChartVisibleClick);
    // The width is stored only while the chart is visible, when it is one the user has dragged to.
    connect(splStat, &QSplitter::splitterMoved, this, [this] {
        if (pnlChart->isVisible())
            WriteInteger(kWindows, kChartWidthKey, pnlChart->width());
    });
    connect(pnlChart, &StatChartPanel::kindChosen, this, [this](ChartKind kind) {
        WriteInteger(kWindows, kChartKindKey, int(kind));
        RefreshChart();
    });
    // From now on the period picked by hand is kept, also through bar clicks, until the statistics
    // button is pressed again.
    connect(pnlChart, &StatChartPanel::bucketChosen, this, [this] {
        m_bucketChosen = true;
        RefreshChart();
    });
    connect(pnlChart, &StatChartPanel::barClicked, this, &TfrmStat::ChartBarClick);
    connect(pnlChart, &StatChartPanel::showAllClicked, this, &TfrmStat::ChartShowAll);
    connect(pnlChart, &StatChartPanel::exportPictureClicked, this, &TfrmStat::ChartPictureClick);
    // The chart follows the find panel once typing pauses.
    m_findDelay = new QTimer(this);
    // Starting a running timer restarts it, so three letters typed 100 ms apart lead to one
    // redraw, 250 ms after the last.
    m_findDelay->setSingleShot(true);
    m_findDelay->setInterval(250);
    // Compared again here, because the chart may have been redrawn, or the old text typed back,
    // during the pause.
    connect(m_findDelay, &QTimer::timeout, this, [this] {
        if (tvStat_ReceiptMain->findNeedle() != m_chartNeedle)
            RefreshChart();
    });
    // Rearrangements that leave the find text as it was do not start the timer.
    connect(tvStat_ReceiptMain, &DataGridView::rearranged, this, [this] {
        if (tvStat_ReceiptMain->findNeedle() != m_chartNeedle)
            m_findDelay->start();
    });

    for (const Criterion& criterion : m_criteria)
        connect(criterion.box, &QCheckBox::toggled, this,
                [this, criterion] { criterionClick(criterion); });
    // A pair that behaves like radio buttons: exactly one is checked.
    connect(chkGrouptype1, &QCheckBox::toggled, chkGrouptype2,
            [this](bool on) { chkGrouptype2->setChecked(!on); });
    // The two connections do not chase each other: checking the second unchecks the first, whose
    // signal then asks the second to be on, which it already is, and an unchanged box emits
    // nothing.
    connect(chkGrouptype2, &QCheckBox::toggled, chkGrouptype1,
            [this](bool on) { chkGrouptype1->setChecked(!on); });
    connect(btnStat, &QPushButton::clicked, this, &TfrmStat::btnStatClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmStat::btnExportClick);

    InitCondition();
}

// The reader threads hold bare pointers to this window and to their loads, so all of them must
// have ended before the members go. All are stopped before the first is waited for, so they wind
// down side by side instead of one after another. Lines already posted are dropped by Qt together
// with the window.
TfrmStat::~TfrmStat()
{
    for (const std::shared_ptr<LinesLoad>& load : m_lineLoads)
        load->stop();
    for (const std::shared_ptr<LinesLoad>& load : m_lineLoads)
        load->thread->wait();
}

// Brings back the remembered switches, but not the values: on 17 March the receipt dates become 1
// to 17 March. A switch never stored counts as on.
void TfrmStat::InitCondition()
{
    const QDate today = AppClock().today();
    dtpBeginDate->setDate(QDate(today.year(), today.month(), 1));
    dtpEndDate->setDate(today);
    for (const Criterion& criterion : m_criteria) {
        {
            // Reading the switch back does not write it again.
            const QSignalBlocker blocker(criterion.box);
            criterion.box->setChecked(ReadBool(kMain, criterion.key, true));
        }
        // The blocked signal would have run criterionClick(), so the inputs are enabled or
        // disabled here instead.
        for (QWidget* input : criterion.inputs)
            input->setEnabled(criterion.box->isChecked());
        if (criterion.box == chkDestination)
            BindTableComboBox(QStringLiteral("tb_Tours"), QStringLiteral("Destination"),
                              cbbDestination);
        if (criterion.box == chkStartDate)
            dtpStartDate->setDate(today);
    }
}

// Affects the form and the remembered switch only. The receipts shown and m_selection stay as they
// are until the statistics button is pressed.
void TfrmStat::criterionClick(const Criterion& criterion)
{
    for (QWidget* input : criterion.inputs)
        input->setEnabled(criterion.box->isChecked());
    WriteBool(kMain, criterion.key, criterion.box->isChecked());
}

// Fills the lists that InitCondition() leaves out, then applies the stored formats to columns that
// the constructor has already made.
void TfrmStat::FormShow()
{
    BindTableComboBox(QStringLiteral("tb_User"), QStringLiteral("Realname"), cbbCreator);
    BindTableComboBox(QStringLiteral("tb_Paytype"), QStringLiteral("Name"), cbbPaytype);
    BindTableComboBox(QStringLiteral("tb_Remark"), QStringLiteral("Name"), cbbRemark);
    RestorecxGridStyle({tvStat_ReceiptMain, tvStat_ReceiptDetail});
    ApplyTranslate(this, {tvStat_ReceiptMain, tvStat_ReceiptDetail});
}

// Takes a snapshot of the form, values of switched-off criteria included. Later bar clicks work on
// this copy, so inputs edited in the meantime do not slip into the selection.
void TfrmStat::GetCondition()
{
    StatCriteria& c = m_selection;
    c.receiptDateOn = chkReceiptDate->isChecked();
    c.receiptBegin = dtpBeginDate->date();
    c.receiptEnd = dtpEndDate->date();
    c.receiptNOOn = chkReceiptNO->isChecked();
    c.receiptNO = edtReceiptNo->text().trimmed();
    c.destinationOn = chkDestination->isChecked();
    c.destination = cbbDestination->currentText().trimmed();
    c.startDateOn = chkStartDate->isChecked();
    c.startDate = dtpStartDate->date();
    c.grouptypeOn = chkGrouptype->isChecked();
    // One of the pair is always on, so the first box alone decides.
    c.grouptype = chkGrouptype1->isChecked() ? GrouptypeJoined : GrouptypeOwn; // the stored words
    c.paytypeOn = chkPaytype->isChecked();
    c.paytype = cbbPaytype->text();
    c.creatorOn = chkCreator->isChecked();
    c.creator = cbbCreator->currentText().trimmed();
    c.remarkOn = chkRemark->isChecked();
    c.remark = cbbRemark->currentText().trimmed();
    c.statusOn = chkStatus->isChecked();
    // The first entry stands for every status and is passed on as an empty string; the other two
    // go in as their own text.
    c.status = cbbStatus->currentIndex() == 0 ? QString() : cbbStatus->currentText();
    c.clearNarrowing();
}

// Leaves both dates set or both invalid. With the criterion off, or a begin after the end such as
// 10 May to 1 May, they stay invalid and RefreshChart() takes the range from the receipts found.
// Reads m_selection, so GetCondition() has to come first.
void TfrmStat::resetChartRange()
{
    m_rangeBegin = m_rangeEnd = QDate();
    if (m_selection.receiptDateOn && m_selection.receiptBegin <= m_selection.receiptEnd) {
        m_rangeBegin = m_selection.receiptBegin;
        m_rangeEnd = m_selection.receiptEnd;
    }
}

// Must run before BindStatReceiptDetail(), which reads the record count of the view filled here.
void TfrmStat::BindStatReceiptMain()
{
    // The lines shown belong to the receipts shown so far: they go first, and
    // with them a read still bringing lines for those.
    stopLines();
    tvStat_ReceiptMain->beginUpdate();
    tvStat_ReceiptDetail->setRows(nullptr);
    QVariantList params;
    const QString sql = m_selection.receiptsSql(params);
    DbQuery query;
    BindcxGrid(tvStat_ReceiptMain, query, sql, params);
    tvStat_ReceiptMain->endUpdate();
}

// With the default limit, 10,000 receipts get their lines here and now, while 10,001 are left to a
// reader thread, unless a transaction is open or the data is on a server.
void TfrmStat::BindStatReceiptDetail()
{
    stopLines();
    QVariantList params;
    const QString sql = m_selection.linesSql(params);
    // Inside a transaction only its own connection sees what it changed; the
    // reader thread reads the SQLite file, not the server.
    if (tvStat_ReceiptMain->recordCount() <= linesAtOnce() || InTransaction() || OnServer()) {
        // On this path m_lines stays null and linesLoaded() is not emitted; waitForLines() then
        // returns at once.
        DbQuery query;
        BindcxGrid(tvStat_ReceiptDetail, query, sql, params);
        return;
    }
    // The receipts stand without lines until takeLines() binds them.
    tvStat_ReceiptDetail->setRows(nullptr);
    startLines(sql, params);
}

// Runs on the interface thread. It prepares everything the reader needs, then hands the load over
// by starting the thread; the connection is opened and the query run over there.
void TfrmStat::startLines(const QString& sql, const QVariantList& params)
{
    // Shared by all windows of this class and counted up before use, so the first read gets 1 and
    // no two reads get the same number.
    static quint64 serials = 0;
    auto load = std::make_shared<LinesLoad>();
    load->serial = ++serials;
    load->sql = sql;
    load->params = params;
    // A reader that finished is used again while the file and key are those it
    // was opened with, so that the key is not derived again for every read.
    load->generation = SharedConnectionGeneration();
    if (m_idleReader && m_idleGeneration == load->generation)
        load->connection = std::move(m_idleReader);
    else
        load->connection = std::make_unique<DbReaderConnection>();
    // Does nothing after the move above; otherwise it discards a reader opened under an earlier
    // generation.
    m_idleReader.reset();
    // m_lines marks the read whose result is wanted, while m_lineLoads owns it until its thread is
    // done. A stopped read leaves the first but stays in the second.
    m_lines = load;
    m_lineLoads.push_back(load);

    // The thread only posts to this window, which waits for it before it goes;
    // the load lives in m_lineLoads until then.
    TfrmStat* self = this;
    // A bare pointer, because the load owns the thread and the thread owns this function: a shared
    // pointer captured in it would keep the load alive through itself.
    LinesLoad* const job = load.get();
    load->thread.reset(QThread::create([job, self] {
        QString error;
        int code = 0;
        std::shared_ptr<DbRows> rows;
        DbReaderConnection& connection = *job->connection;
        // A reused reader already has its handle and skips the opening.
        if (connection.handle() || connection.open(&error, &code)) {
            // All rows are fetched as a single page. If opening, querying or fetching fails,
            // `rows` stays null, and that is how takeLines() recognises a failure.
            DbPagedQuery query;
            if (query.open(connection.handle(), job->sql, job->params, &error))
                rows = query.next(std::numeric_limits<int>::max(), &error, &code);
            // The query is closed before its connection is closed or passed on to another read.
            query.close();
        }
        // Kept open for the next read only when this one went well; the
        // interface thread takes it over once the lines are posted.
        if (!rows || job->cancelled)
            connection.close();
        // Saves posting lines nobody wants. A stop that comes after this check is caught by the
        // serial in takeLines().
        if (job->cancelled)
            return;
        // Copied out, so that the posted call does not touch the load, which may be gone by the
        // time it runs.
        const quint64 serial = job->serial;
        QMetaObject::invokeMethod(
            self,
            [self, serial, rows, error, code] { self->takeLines(serial, rows, error, code); },
            Qt::QueuedConnection);
    }));
    // Named, so that a reader can be told apart among the process's threads.
    load->thread->setObjectName(QStringLiteral("tabiro-reader"));
    load->thread->start();
}

// Runs on the interface thread, from its event queue, once for each read that was not cancelled in
// time.
void TfrmStat::takeLines(quint64 serial, const std::shared_ptr<DbRows>& rows,
                         const QString& error, int code)
{
    // A result may already be queued when its read is stopped. If read 7 has posted and the user
    // starts read 8, m_lines holds 8 and the lines of 7 are dropped here, so they cannot appear
    // under the wrong receipts.
    if (!m_lines || m_lines->serial != serial)
        return;
    // Cleared before the lines are bound and the signal is sent, so linesLoading() is already
    // false for whoever handles linesLoaded().
    const std::shared_ptr<LinesLoad> load = std::exchange(m_lines, nullptr);
    // The connection is kept for the next read only after a success, with the generation it was
    // made under so that startLines() can tell whether it still fits.
    if (rows && load->connection && load->connection->handle()) {
        m_idleReader = std::move(load->connection);
        m_idleGeneration = load->generation;
    }
    // The thread posts just before it ends and may still be running now; its load then stays until
    // a later call.
    reapLines();
    if (rows) {
        tvStat_ReceiptDetail->beginUpdate();
        tvStat_ReceiptDetail->setRows(rows);
        tvStat_ReceiptDetail->endUpdate();
    } else {
        ShowErrorReport(DbError{IsBusyCode(code) ? DbErrorKind::Busy : DbErrorKind::Failed,
                                QStringLiteral("GetQuery"), error});
    }
    // Sent after a failure too, since waitForLines() would otherwise stay in its loop.
    emit linesLoaded();
}

// Does not block the window: the read is interrupted and disowned, and its load is removed once
// its thread has ended, now or on a later call.
void TfrmStat::stopLines()
{
    if (m_lines) {
        m_lines->stop();
        m_lines.reset();
    }
    reapLines();
}

// Erasing a load destroys its QThread, which must not happen while the thread runs, so unfinished
// ones are left in place. The wait on a finished thread only joins it.
void TfrmStat::reapLines()
{
    std::erase_if(m_lineLoads, [](const std::shared_ptr<LinesLoad>& load) {
        if (!load->thread->isFinished())
            return false;
        load->thread->wait();
        return true;
    });
}

void TfrmStat::waitForLines()
{
    if (!m_lines)
        return;
    // The posted lines can arrive only while events are handled, so none can slip by between the
    // check above and the start of this loop.
    QEventLoop loop;
    const QMetaObject::Connection done =
        connect(this, &TfrmStat::linesLoaded, &loop, &QEventLoop::quit);
    // With user input held back, no button can start another selection in the middle of an export
    // or an expansion.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(done);
}

// GetCondition() comes first because everything after it works from m_selection. Bars clicked
// earlier and a period picked by hand are forgotten, so each press starts from the criteria alone.
void TfrmStat::btnStatClick()
{
    BusyCursor busy;
    GetCondition();
    m_stated = true;
    resetChartRange();
    m_bucketChosen = false;
    m_narrowTexts.clear();
    pnlChart->setNarrowing(QString());
    BindStatReceiptMain();
    BindStatReceiptDetail();
    RefreshChart();
}

// The grid's records after its find panel, added up as the database adds them.
QList<ChartGroup> TfrmStat::ShownGroups(ChartKind kind) const
{
    // Null until receipts have been bound for the first time.
    const std::shared_ptr<const DbRows> rows = tvStat_ReceiptMain->rows();
    if (!rows)
        return {};
    const QString field = kind == ChartKind::Takings  ? QStringLiteral("ReceiptDate")
                          : kind == ChartKind::Route  ? QStringLiteral("Destination")
                          : kind == ChartKind::Paytype ? QStringLiteral("Paytype")
                                                       : QStringLiteral("Creator");
    const int key = rows->fieldIndex(field);
    const int real = rows->fieldIndex(QStringLiteral("RealTotal"));
    const int status = rows->fieldIndex(QStringLiteral("Status"));
    if (key < 0 || real < 0 || status < 0)
        return {};
    // Maps each key to its place in `groups`. Places rather than pointers, because the list may
    // move its items as it grows.
    QHash<QString, int> index;
    QList<ChartGroup> groups;
    for (const int r : tvStat_ReceiptMain->arrangement().order()) {
        if (!m_selection.includesVoid() && rows->text(status, rows->cellId(r, status)) == kVoid)
            continue;
        QString text = rows->value(r, key).toString();
        // Keeps the day and cuts off the time: "2024-05-01 13:20:00" becomes "2024-05-01", the
        // form RefreshChart() parses.
        if (kind == ChartKind::Takings)
            text.truncate(10);
        auto at = index.constFind(text);
        if (at == index.constEnd()) {
            at = index.insert(text, int(groups.size()));
            groups.append({text, 0, 0});
        }
        ChartGroup& g = groups[*at];
        // Rounded to whole hundredths before adding. 19.99 * 100 comes out just below 1999 in
        // floating point, and cutting it off would lose a fen.
        g.takingsFen += std::llround(rows->value(r, real).toDouble() * 100.0);
        ++g.receipts;
    }
    return groups;
}

// Without a find text the database adds up the groups; with one, the grid's own records are added
// up, since only the grid knows which of them match. Before the first press the groups stay empty.
void TfrmStat::RefreshChart()
{
    // A hidden chart costs nothing; it is drawn when shown again.
    if (!btnChart->isChecked()) {
        m_chartStale = true;
        return;
    }
    m_chartStale = false;
    const ChartKind kind = pnlChart->kind();
    const QString needle = tvStat_ReceiptMain->findNeedle();
    // Noted so that the find timer can tell whether the chart already matches the text.
    m_chartNeedle = needle;
    QList<ChartGroup> groups;
    if (m_stated) {
        if (needle.isEmpty()) {
            QVariantList params;
            const QString where = m_selection.chartWhere(params);
            QueryChartGroups(kind, where, params, &groups);
        } else {
            groups = ShownGroups(kind);
        }
    }
    // Local copies: a range found from the receipts is not kept, so the next redraw finds its own.
    QDate begin = m_rangeBegin;
    QDate end = m_rangeEnd;
    // Receipts on 3, 1 and 20 May give a range of 1 to 20 May. Keys that are not dates are
    // skipped, and with no valid day at all the range stays invalid.
    if (kind == ChartKind::Takings && (!begin.isValid() || !end.isValid())) {
        for (const ChartGroup& g : std::as_const(groups)) {
            const QDate day = QDate::fromString(g.key, QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid())
                continue;
            begin = !begin.isValid() || day < begin ? day : begin;
            end = !end.isValid() || day > end ? day : end;
        }
    }
    const ChartBucket bucket = m_bucketChosen ? pnlChart->bucket() : AutoChartBucket(begin, end);
    pnlChart->setFigures(BuildChartFigures(kind, groups, bucket, begin, end),
                         m_selection.includesVoid());
}

// Turns the bar into a condition added to those of earlier clicks, so each click selects within
// what is already shown. `figures` and `b` refer to the panel's own data and are used up before
// RefreshChart() replaces it.
void TfrmStat::ChartBarClick(int bar)
{
    const ChartFigures& figures = pnlChart->figures();
    if (bar < 0 || bar >= figures.bars.size())
        return;
    const ChartBar& b = figures.bars.at(bar);
    QVariantList params;
    const QString condition = ChartBarCondition(figures, bar, params);
    m_selection.narrow(condition, params);
    QString text;
    switch (figures.kind) {
    case ChartKind::Takings:
        text = b.from == b.to ? b.from.toString(QStringLiteral("yyyy-MM-dd"))
                              : QStringLiteral("%1 至 %2").arg(
                                    b.from.toString(QStringLiteral("yyyy-MM-dd")),
                                    b.to.toString(QStringLiteral("yyyy-MM-dd")));
        // The periods drawn from now on are those of the one clicked.
        m_rangeBegin = m_rangeBegin.isValid() ? std::max(m_rangeBegin, b.from) : b.from;
        // The new range is the overlap of the old one and the bar: with 10 to 31 May charted, a
        // bar for 6 to 12 May leaves 10 to 12 May.
        m_rangeEnd = m_rangeEnd.isValid() ? std::min(m_rangeEnd, b.to) : b.to;
        break;
    case ChartKind::Route:
        text = QStringLiteral("旅游线路 ") + b.label;
        break;
    case ChartKind::Paytype:
        text = QStringLiteral("收款方式 ") + b.label;
        break;
    case ChartKind::Creator:
        text = QStringLiteral("开单人 ") + b.label;
        break;
    }
    m_narrowTexts << text;
    // The receipts of the bar are those the chart counts: void ones only when asked for.
    if (!m_selection.includesVoid())
        m_selection.narrow(QStringLiteral("(Status is null or Status <> ?)"), {kVoid});
    pnlChart->setNarrowing(QStringLiteral("已筛选：") + m_narrowTexts.join(QStringLiteral("；")));
    BusyCursor busy;
    BindStatReceiptMain();
    BindStatReceiptDetail();
    RefreshChart();
}

// Undoes all bar clicks at once and goes back to the criteria as they were at the last press, not
// as the form shows them now. A period picked by hand stays in force.
void TfrmStat::ChartShowAll()
{
    m_selection.clearNarrowing();
    m_narrowTexts.clear();
    resetChartRange();
    pnlChart->setNarrowing(QString());
    BusyCursor busy;
    BindStatReceiptMain();
    BindStatReceiptDetail();
    RefreshChart();
}

void TfrmStat::ChartVisibleClick(bool visible)
{
    pnlChart->setVisible(visible);
    WriteBool(kWindows, kChartVisibleKey, visible);
    // Redraws only if a refresh was skipped while the chart was hidden, or if it has not been
    // drawn yet.
    if (visible && m_chartStale)
        RefreshChart();
}

void TfrmStat::ChartPictureClick()
{
    const QString proposed = QStringLiteral("单据统计图表（导出日期") +
                             AppClock().today().toString(QStringLiteral("yyyy-MM-dd")) +
                             QStringLiteral("）.png");
    QString path = GetSaveFileName(this, QStringLiteral("导出图片"), proposed,
                                   QStringLiteral("PNG 图片 (*.png)"), QStringLiteral("png"));
    if (path.trimmed().isEmpty())
        return;
    // A name typed without the ending gets it: "a" is saved as "a.png". The format is given as PNG
    // either way.
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    // At least twice the logical size, so the picture stays sharp when enlarged; a display ratio
    // of 3 gives 3.
    const qreal scale = std::max<qreal>(2.0, devicePixelRatioF());
    if (!pnlChart->picture(QSize(), scale).save(path, "PNG"))
        ShowErrorMessage(QStringLiteral("图片没有保存：\r\n%1").arg(QDir::toNativeSeparators(path)));
}

void TfrmStat::btnExportClick()
{
    // The lines must be bound before the grid is expanded and exported, or a large selection would
    // go out without its guests.
    waitForLines();
    cxGridStat->expandAll();
    // An .xlsx file also gets the chart: its figures and its picture.
    QList<SheetFigures> figures;
    // A hidden chart is left out, since its figures may be older than the receipts in the grid.
    if (btnChart->isChecked() && m_stated) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pnlChart->picture(QSize(), 1.0).save(&buffer, "PNG");
        figures << ChartFiguresSheet(pnlChart->figures(), png);
    }
    ExportcxGrid(btnExport->text(), cxGridStat, true, figures);
}

void TfrmStat::PopupClick(int tag)
{
    switch (tag) {
    case 1:
        // Waits for the lines first, so that there is something beneath each receipt to expand.
        waitForLines();
        cxGridStat->expandAll();
        break;
    case 2:
        cxGridStat->collapseAll();
        break;
    case 3:
        StorecxGridStyle({tvStat_ReceiptMain, tvStat_ReceiptDetail});
        break;
    case 4:
        RestorecxGridStyle({tvStat_ReceiptMain, tvStat_ReceiptDetail});
        break;
    case 5:
        DeleteAllcxGridStyle();
        break;
    default:
        break;
    }
}
