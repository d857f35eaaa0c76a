/*
 * Carries the application-wide actions between the windows and the storage: opening the backup
 * folder, resetting the data, and going from login to the main window. A reset passes its gates in
 * a fixed order, first the user's power, then three questions, then a backup when the data is a
 * local file, and sends its SQL after these. Open windows are told of the change when that batch
 * succeeded.
 */
#include "app/SystemHelper.h"

#include "storage/ServerEdition.h"

#include "ui/AppGlobals.h"
#include "grids/WidgetHelper.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "app/BackupRunner.h"
#include "ui/ShellHelper.h"
#include "receipts/ReceiptStore.h"
#include "storage/DbHelper.h"
#include "storage/PgListener.h"
#include "ui/DialogHelper.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

QString BackupFolder()
{
    return BackupFolderPath();
}

void OpenBackupFolder()
{
    if (QDir(BackupFolder()).exists())
        ShellOpen(BackupFolder());
    else
        ShowNoticeMessage(QStringLiteral("尚未备份，目录不存在！"));
}

bool InitializeSystem()
{
    if (CurrentUser.Power != PowerSuper) {
        ShowNoticeMessage(QStringLiteral("只有超级管理员才能使用该功能"));
        return false;
    }
    const QString question =
        QStringLiteral("确认：\r\r确定要初始化系统吗？\r\r该操作将清空所有数据（现有单据 %1 "
                       "张），\r\r选【是】继续，选【否】取消。")
            .arg(ReceiptCountText());
    // The same question comes with a different ordinal in front, and the first refusal ends the
    // call before a backup is made or a row is touched.
    for (const QString& which :
         {QStringLiteral("第一次"), QStringLiteral("第二次"), QStringLiteral("第三次最后一次")}) {
        if (!AskConfirmation(which + question))
            return false;
    }
    // The server's copies are its administrator's; there is no file to copy.
    if (!OnServer() && !BackupBeforeChange(BackupReason::BeforeInitialize))
        return false;
    BusyCursor busy;
    // One batch, so it runs all or nothing: a half-emptied database helps nobody.
    const bool ok = ExecUpdate(
        QStringLiteral(" delete from tb_ReceiptMain; \r\n"
                       " delete from tb_ReceiptDetail; \r\n"
                       " delete from tb_Guest; \r\n"
                       " delete from tb_Tours; \r\n"
                       " delete from tb_Paytype; \r\n"
                       " delete from tb_Remark; \r\n"
                       " delete from tb_User; \r\n"
                       // Numbering starts afresh, so the numbers of the deleted
                       // receipts become free again.
                       " delete from tb_UsedReceiptNO; \r\n"
                       " insert into tb_User(Realname,Password,Power,Status)  values( "
                       "'超级管理员', '', '超级管理员', '有效'); \r\n"
                       " update tb_ReceiptNO set PreCustom='',PreDate=1,BeginNum='0001'; "));
    if (ok) {
        NotifyAllReceiptsChanged();
        ShowDoneMessage(QStringLiteral("初始化成功"));
    } else {
        ShowErrorMessage(QStringLiteral("初始化失败"));
    }
    return ok;
}

bool LoginAndOpenMainWindow()
{
    if (!ShowLogin())
        return false;
    BusyCursor busy; // the list of receipts is read
    // No pointer is kept: the attribute makes Qt free the window when it closes, so nothing else
    // may delete it. The function returns while the window is still open.
    auto* main = new TfrmMain;
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->show();
    return true;
}
