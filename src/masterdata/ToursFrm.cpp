/*
 * Lets the user maintain the tours in tb_Tours on top of the shared master-data window. Picking a
 * row runs sgClick, which copies the cells into the edit controls and the id into CurrentTour.
 * ReadFields later copies the controls back into CurrentTour, and the insert, update and delete
 * methods pass that record to the store. ReloadList rebuilds the grid under m_reloading, so that
 * the rebuilding is not mistaken for a pick. A successful change is announced through
 * toursChanged.
 */
#include "masterdata/ToursFrm.h"

#include "ui/AppGlobals.h"
#include "grids/GridHelper.h"
#include "grids/WidgetHelper.h"
#include "storage/Clock.h"
#include "ui/TranslateHelper.h"
#include "storage/DbHelper.h"
#include "ui/DataNotifier.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>

// Two methods fill it: sgClick writes only the id, ReadFields everything except the id. An update
// therefore needs both to have run.
TTours CurrentTour;

namespace {

// The order has to match the headers and widths given to SetupMasterGrid and, from ColId on, the
// field list in ReloadList.
enum Column
{
    ColNo,
    ColId,
    ColDestination,
    ColStartDate,
    ColBus,
    ColAdult,
    ColChild,
    ColRemark
};

} // namespace

TfrmTours::TfrmTours(QWidget* parent) : TfrmMasterData(parent)
{
    setObjectName(QStringLiteral("frmTours"));
    setWindowTitle(QStringLiteral("旅游路线"));

    edtDestination = new QLineEdit(grpEdit);
    edtDestination->setObjectName(QStringLiteral("edtDestination"));
    QFont bold = edtDestination->font();
    bold.setBold(true);
    edtDestination->setFont(bold);
    dtpStartDate_Date = new DateField(AppClock().today(), grpEdit);
    dtpStartDate_Date->setObjectName(QStringLiteral("dtpStartDate_Date"));
    dtpStartDate_Date->setDisplayFormat(DateFormat);
    dtpStartDate_Date->setCalendarPopup(true);
    dtpStartDate_Time = new TimeField(AppClock().now().time(), grpEdit);
    dtpStartDate_Time->setObjectName(QStringLiteral("dtpStartDate_Time"));
    dtpStartDate_Time->setDisplayFormat(TimeFormat);
    edtBus = new QLineEdit(grpEdit);
    edtBus->setObjectName(QStringLiteral("edtBus"));
    auto price = [this](const char* name) {
        auto* edit = new QLineEdit(QStringLiteral("0"), grpEdit);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Only digits can be typed, so neither "12.5" nor "-3"; an empty edit is allowed. The
        // validator does not apply to setText, so a stored price is shown as it is.
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->installEventFilter(this);
        return edit;
    };
    edtAdultPrice = price("edtAdultPrice");
    edtChildPrice = price("edtChildPrice");
    cbbRemark = new QComboBox(grpEdit);
    cbbRemark->setObjectName(QStringLiteral("cbbRemark"));
    cbbRemark->setEditable(true);
    // A remark typed by hand goes into the tour only and is not added to the drop-down list.
    cbbRemark->setInsertPolicy(QComboBox::NoInsert);

    auto* when = new QHBoxLayout;
    when->addWidget(dtpStartDate_Date, 1);
    when->addWidget(dtpStartDate_Time);
    editForm->addRow(QStringLiteral("旅游路线"), edtDestination);
    editForm->addRow(QStringLiteral("出发时间"), when);
    editForm->addRow(QStringLiteral("乘车地点"), edtBus);
    editForm->addRow(QStringLiteral("成人单价"), edtAdultPrice);
    editForm->addRow(QStringLiteral("儿童单价"), edtChildPrice);
    editForm->addRow(QStringLiteral("路线备注"), cbbRemark);

    sg = new MasterGrid(grpList);
    sg->setObjectName(QStringLiteral("sg"));
    SetupMasterGrid(sg,
                    {QStringLiteral("序号"), QStringLiteral("ID"), QStringLiteral("旅游路线"),
                     QStringLiteral("出发时间"), QStringLiteral("乘车地点"),
                     QStringLiteral("成人单价"), QStringLiteral("儿童单价"),
                     QStringLiteral("路线备注")},
                    {50, -1, 250, 250, 150, 100, 100, 150});
    listLayout->addWidget(sg);
    // Covers moving through the rows with the keys as well as the mouse.
    connect(sg, &QTableWidget::currentCellChanged, this, [this] {
        if (!m_reloading)
            sgClick();
    });
    // Clicking the row that is already current changes no cell; this connection still fills the
    // fields again, for instance after 清空.
    connect(sg, &QTableWidget::cellClicked, this, &TfrmTours::sgClick);
    resize(1000, 640);
}

// Looks at CurrentTour, not at the edit control, so ReadFields must have run before.
bool TfrmTours::DestinationExists()
{
    return TourExists(CurrentTour.Destination);
}

void TfrmTours::FormShow()
{
    BindTableComboBox(QStringLiteral("tb_Remark"), QStringLiteral("Name"), cbbRemark);
    ReloadList();
    ApplyTranslate(this);
}

void TfrmTours::ReloadList()
{
    m_reloading = true;
    DbQuery query;
    GetQuery(query, QStringLiteral("select * from tb_Tours order by Destination"));
    sg->clearContents();
    sg->setRowCount(query.rowCount());
    const char* fields[] = {"ID",         "Destination", "StartDate", "Bus",
                            "AdultPrice", "ChildPrice",  "Remark"};
    for (int row = 0; row < query.rowCount(); ++row) {
        auto* number = new QTableWidgetItem(QString::number(row + 1));
        number->setTextAlignment(Qt::AlignCenter);
        sg->setItem(row, ColNo, number);
        // Field c belongs in column c + 1, because column 0 holds the row number: AdultPrice is
        // field 4 and lands in column 5, ColAdult.
        for (int c = 0; c < 7; ++c) {
            auto* item = new QTableWidgetItem(query.text(row, QString::fromLatin1(fields[c])));
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            sg->setItem(row, c + 1, item);
        }
    }
    grpList->setTitle(QStringLiteral("记录: ") + QString::number(query.rowCount()));
    // Has to happen while m_reloading is still set, since losing the current row also emits
    // currentCellChanged.
    ClearCurrentRow(sg);
    m_reloading = false;
}

void TfrmTours::sgClick()
{
    const int row = sg->currentRow();
    // No current row gives -1, and a row without items has no id to work on; in both cases the
    // fields and CurrentTour stay unchanged.
    if (row < 0 || row >= sg->rowCount() || !sg->item(row, ColId))
        return;
    auto cell = [this, row](int column) {
        return sg->item(row, column)->text();
    };
    CurrentTour.id = cell(ColId);
    edtDestination->setText(cell(ColDestination));
    // A start time damaged outside the program leaves the pickers as they are.
    const QDateTime start = TextToDateTime(cell(ColStartDate));
    if (start.isValid()) {
        dtpStartDate_Date->setDate(start.date());
        dtpStartDate_Time->setTime(start.time());
    }
    edtBus->setText(cell(ColBus));
    edtAdultPrice->setText(cell(ColAdult));
    edtChildPrice->setText(cell(ColChild));
    cbbRemark->setEditText(cell(ColRemark));
    SetRowActionsEnabled(true);
}

bool TfrmTours::ReadFields()
{
    // CurrentTour is overwritten even when the check at the end fails; the id is left as sgClick
    // set it.
    CurrentTour.Destination = edtDestination->text().trimmed();
    // The time is stored with seconds, such as " 08:30:00", whatever format the picker displays.
    CurrentTour.StartDate = dtpStartDate_Date->date().toString(DateFormat) +
                            dtpStartDate_Time->time().toString(QStringLiteral(" HH:mm:ss"));
    CurrentTour.Bus = edtBus->text();
    CurrentTour.AdultPrice = edtAdultPrice->text().trimmed();
    CurrentTour.ChildPrice = edtChildPrice->text().trimmed();
    CurrentTour.Remark = cbbRemark->currentText().trimmed();
    return RequireField(edtDestination, CurrentTour.Destination);
}

QString TfrmTours::ExistingKey()
{
    // The null QString tells btnAddClick that the destination is free.
    return DestinationExists() ? CurrentTour.Destination : QString();
}

bool TfrmTours::InsertRecord()
{
    return InsertTour(CurrentTour);
}

bool TfrmTours::UpdateRecord()
{
    return UpdateTour(CurrentTour);
}

bool TfrmTours::DeleteRecord()
{
    // Relies on 删除 being enabled only after sgClick has stored an id.
    return DeleteTour(CurrentTour.id);
}

bool TfrmTours::DeleteAllRecords()
{
    return DeleteAllTours();
}

// The departure and the remark keep their values and carry over to the next tour entered.
void TfrmTours::ClearFields()
{
    edtDestination->clear();
    edtBus->clear();
    edtAdultPrice->clear();
    edtChildPrice->clear();
}

void TfrmTours::AfterChange()
{
    emit DataChanges().toursChanged();
}

bool TfrmTours::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the release before the edit does. Selecting through a zero timer waits until
    // the edit has finished its own mouse handling, which could otherwise undo the selection. The
    // event is not swallowed here.
    if ((watched == edtAdultPrice || watched == edtChildPrice) &&
        event->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, static_cast<QLineEdit*>(watched), &QLineEdit::selectAll);
    return TfrmMasterData::eventFilter(watched, event);
}
