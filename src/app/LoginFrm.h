#pragma once

#include "ui/BaseFrm.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// The login window: pick or type a user name, type the password, "登录".
// In developer mode its context menu re-keys the database file.
class TfrmLogin : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmLogin(QWidget* parent = nullptr);

    // Developer commands: tag 1 encrypts, tag 2 decrypts; other tags do nothing.
    void miDeveloperClick(int tag);

public slots:
    void ActionLoginExecute();

protected:
    void FormShow() override;

private:
    void LoadUsers();
    void updateDeveloperItems();

    QLabel* Image1;
    QComboBox* cbbRealname;
    QLineEdit* edtPassword;
    QLabel* lblTips;
    QPushButton* btnLogin;
    QPushButton* btnClose;
    QMenu* pmDeveloper;
    QAction* miEncryptSQLite;
    QAction* miDecryptSQLite;
    QAction* ActionLogin;
};

// Shows the login window modally; true when a user logged in.
bool ShowLogin();

// The banner picture at the top of the login window.
QPixmap LoginBanner(const QSize& size, qreal devicePixelRatio = 1.0);
