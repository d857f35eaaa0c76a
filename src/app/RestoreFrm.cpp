/*
 * Shows the backups found in the backup folder and replaces the current data with the chosen one.
 * FormShow runs LoadBackups, which fills m_backups and the table in the same order, so a table row
 * doubles as an index into m_backups and the two must change together. btnRestoreClick relies on
 * that index, confirms with the user and hands the entry to RunRestore. If the database was not
 * replaced, the window stays open with a fresh list; once it was, the session ends through
 * ReturnToLogin, even if other parts failed.
 */
#include "app/RestoreFrm.h"

#include "ui/AppGlobals.h"
#include "app/BackupRunner.h"
#include "app/SessionHelper.h"
#include "ui/DialogHelper.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kShownTime = QStringLiteral("yyyy-MM-dd HH:mm");

} // namespace

// Steps of 1024, with KB as the smallest unit: 512 bytes give "0.5 KB" and 870400 give "850.0 KB".
// The unit is chosen before rounding, so one byte short of a megabyte reads "1024.0 KB".
QString BackupSizeText(qint64 bytes)
{
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
    if (bytes < qint64(1024) * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
    // Two decimals here, because one decimal of a gigabyte would hide differences of up to about
    // 100 MB.
    return QStringLiteral("%1 GB").arg(bytes / (1024.0 * 1024.0 * 1024.0), 0, 'f', 2);
}

TfrmRestore::TfrmRestore(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmRestore"));
    setWindowTitle(QStringLiteral("恢复备份"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    lblFolder = new QLabel(this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    lblFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);

    sgBackups = new QTableWidget(0, 4, this);
    sgBackups->setObjectName(QStringLiteral("sgBackups"));
    sgBackups->setHorizontalHeaderLabels({QStringLiteral("备份时间"), QStringLiteral("大小"),
                                          QStringLiteral("收据数"), QStringLiteral("备份原因")});
    sgBackups->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgBackups->setSelectionMode(QAbstractItemView::SingleSelection);
    sgBackups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgBackups->verticalHeader()->hide();
    sgBackups->setAlternatingRowColors(true);
    QHeaderView* header = sgBackups->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The reason column takes the width the three content-sized columns leave.
    header->setSectionResizeMode(3, QHeaderView::Stretch);

    lblTips = new QLabel(QStringLiteral("恢复前会先备份当前的数据；恢复后需要重新登录。"), this);
    lblTips->setObjectName(QStringLiteral("lblTips"));
    lblTips->setStyleSheet(QStringLiteral("color: red;"));

    btnRestore = new QPushButton(QStringLiteral("恢复所选备份"), this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    // With auto-default off, pressing Enter in the table does not trigger a restore.
    btnRestore->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblTips, 1);
    buttons->addWidget(btnRestore);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(lblFolder);
    layout->addWidget(sgBackups, 1);
    layout->addLayout(buttons);
    resize(620, 420);

    connect(btnRestore, &QPushButton::clicked, this, &TfrmRestore::btnRestoreClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    // Follows the current row, not the selection, because btnRestoreClick reads the current row
    // too.
    connect(sgBackups, &QTableWidget::itemSelectionChanged, this,
            [this] { btnRestore->setEnabled(sgBackups->currentRow() >= 0); });
}

void TfrmRestore::FormShow()
{
    // Backups come and go while the window is hidden.
    LoadBackups();
}

void TfrmRestore::LoadBackups()
{
    const QString folder = BackupFolderPath();
    lblFolder->setText(QStringLiteral("备份目录：") + folder);
    m_backups = ListBackups(folder);
    sgBackups->clearContents();
    sgBackups->setRowCount(int(m_backups.size()));
    for (int row = 0; row < m_backups.size(); ++row) {
        const BackupEntry& backup = m_backups.at(row);
        // A negative receipt count means the number is not known and shows as a dash; zero is a
        // real count and shows as 0.
        const QStringList cells = {backup.created.toString(kShownTime), BackupSizeText(backup.size),
                                   backup.receipts < 0 ? QStringLiteral("—")
                                                       : QString::number(backup.receipts),
                                   backup.reason};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells.at(column));
            if (column == 1 || column == 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setToolTip(backup.database);
            sgBackups->setItem(row, column, item);
        }
    }
    // Without this reset the table could keep its old current row, which may now stand for a
    // different backup.
    sgBackups->setCurrentCell(-1, -1);
    // Set directly as well, since no selection signal comes when nothing was selected before.
    btnRestore->setEnabled(false);
}

void TfrmRestore::btnRestoreClick()
{
    const int row = sgBackups->currentRow();
    // The method is public and can run without the button, so the row is checked here again.
    if (row < 0 || row >= m_backups.size()) {
        ShowNoticeMessage(QStringLiteral("请先选择要恢复的备份"));
        return;
    }
    // As with 一键初始化: replacing all data is the super administrator's call.
    if (CurrentUser.Power != PowerSuper) {
        ShowNoticeMessage(QStringLiteral("只有超级管理员才能使用该功能"));
        return;
    }
    // A copy, so the entry stays valid even if LoadBackups refills m_backups while a dialog is
    // open.
    const BackupEntry backup = m_backups.at(row);
    const QString when = backup.created.toString(kShownTime);
    if (!AskConfirmation(QStringLiteral("确定要恢复 %1 的备份吗？\r\r当前的数据会先备份，"
                                        "然后被这份备份替换。\r\r恢复后需要重新登录。")
                             .arg(when)))
        return;

    const RestoreResult result = RunRestore(backup);
    // The two flags give three outcomes: database not replaced, everything restored, or database
    // replaced with some settings, templates or layouts still to come. Only the first leaves the
    // session running.
    if (!result.databaseReplaced) {
        ShowErrorMessage(QStringLiteral("恢复失败，数据没有改变。\r\r【详情】\r") + result.error);
        LoadBackups();
        return;
    }
    if (result.ok)
        ShowDoneMessage(QStringLiteral("恢复成功！\r\r已恢复 %1 的备份。恢复前的数据已备份为：\r%2"
                                       "\r\r请重新登录。")
                            .arg(when, result.safety.backup.database));
    else
        ShowErrorMessage(QStringLiteral("数据库已恢复，但部分设置、模板或表格布局没有恢复，"
                                        "下次启动时会继续完成。\r\r【详情】\r%1\r\r请重新登录。")
                             .arg(result.error));
    // ReturnToLogin leaves destroying the main window until this handler has returned, so calling
    // it from a window the main window may own is fine as the last step.
    hide();
    ReturnToLogin();
}
