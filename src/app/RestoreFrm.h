#pragma once

#include "ui/BaseFrm.h"
#include "storage/BackupHelper.h"

class QLabel;
class QPushButton;
class QTableWidget;

// "恢复备份": the backups in the backup folder, newest first, with their time,
// size and receipt count. Restoring one backs up the current state first, puts
// the backup in place and ends the session, so that everybody logs in again on
// the restored data.
class TfrmRestore : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmRestore(QWidget* parent = nullptr);

    void LoadBackups();
    void btnRestoreClick();

protected:
    void FormShow() override;

private:
    QLabel* lblFolder;
    QTableWidget* sgBackups;
    QLabel* lblTips;
    QPushButton* btnRestore;
    QPushButton* btnClose;
    QList<BackupEntry> m_backups;
};

// "12.3 MB", "850.0 KB": sizes as the window shows them.
QString BackupSizeText(qint64 bytes);
