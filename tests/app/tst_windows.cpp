#include "support/TestSupport.h"

#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "grids/DataGrid.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "grids/WindowPlacement.h"
#include "printing/PreviewFrm.h"
#include "printing/designer/DesignerFrm.h"
#include "receipts/ListFrm.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QToolButton>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QtTest>

// Every window of the program opens inside the available screen area of the
// smallest screen it is made for (1024 × 768, the tests' screen; the same test
// runs again at twice the scale), keeps the size and place the user gives it,
// and is not widened by long data. With TABIRO_SCREENSHOTS set to a folder,
// each window is saved there as a picture to be looked at.
class TestWindows : public QObject
{
    Q_OBJECT

    QRect area() const { return QApplication::primaryScreen()->availableGeometry(); }

    void check(QWidget* window, const QString& name)
    {
        QVERIFY2(window, qPrintable(name));
        const QRect screenArea = area();
        QTRY_VERIFY(screenArea.contains(window->frameGeometry()) || !window->isVisible());
        const QRect frame = window->frameGeometry();
        QVERIFY2(area().contains(frame), qPrintable(QStringLiteral("%1: %2,%3 %4×%5 outside %6×%7")
                                                        .arg(name)
                                                        .arg(frame.x())
                                                        .arg(frame.y())
                                                        .arg(frame.width())
                                                        .arg(frame.height())
                                                        .arg(area().width())
                                                        .arg(area().height())));
        const QSize least = window->minimumSizeHint();
        QVERIFY2(least.width() <= area().width() && least.height() <= area().height(),
                 qPrintable(name + QStringLiteral(" cannot become small enough")));
        const QString folder = qEnvironmentVariable("TABIRO_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            const qreal scale = window->devicePixelRatioF();
            window->grab().save(
                QStringLiteral("%1/%2@%3x.png").arg(folder, name).arg(qRound(scale)));
        }
    }

    // The top-level window that a click made visible.
    QWidget* opened(const QSet<QWidget*>& before)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before.contains(w) && !w->inherits("QMenu"))
                return w;
        return nullptr;
    }

    QSet<QWidget*> visibleWindows()
    {
        QSet<QWidget*> set;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                set.insert(w);
        return set;
    }

private slots:
    // Globals a test sets are reset here, so that a failing check cannot leave them
    // to the next test.
    void cleanup()
    {
        CurrentUser = TUser{};
        SetDesignerHandler({});
    }

    void everyWindowFitsTheScreen()
    {
        TestHome home;
        InstallTemplates(home);
        // Data that would widen a window if anything grew with it.
        const QString longRoute(300, QChar(0x7ebf));
        QVERIFY(ExecInsert("insert into tb_Tours (Destination, StartDate, Remark) values (?, "
                           "'2026-01-01 08:00:00', ?)",
                           {longRoute, QString(200, QChar(0x5907))}));
        QVERIFY(ExecInsert("insert into tb_Remark (Name) values (?)", {QString(300, 'R')}));
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, "
                           "Destination, MainName, Total) values ('有效', '202612140001', "
                           "'2026-12-14 08:00:00', ?, '张三', 1200)",
                           {longRoute}));
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        DialogRecorder dialogs;
        {
            TfrmLogin login;
            login.show();
            QVERIFY(QTest::qWaitForWindowExposed(&login));
            check(&login, "login");
            // The banner has a pixel for every screen pixel: sharp at any scale.
            const auto* image = login.findChild<QLabel*>("Image1");
            QVERIFY(image);
            const QPixmap banner = image->pixmap();
            QCOMPARE(banner.devicePixelRatio(), login.devicePixelRatioF());
            QCOMPARE(banner.deviceIndependentSize().toSize(), image->size());
        }
        TfrmMain main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        check(&main, "main");
        // Every menu entry on the bar, none behind the overflow chevron.
        const auto* more = main.menuBar()->findChild<QToolButton*>("qt_menubar_ext_button");
        QVERIFY(more);
        QVERIFY(!more->isVisible());
        main.PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
        check(&main, "main-editor");
        main.PageControl1->setCurrentIndex(0);

        const char* menuWindows[] = {"mniUserManager", "N1", "mniTranslate", "Logo1",
                                     "N2", "mniSetting", "mniReceiptNO", "N11",
                                     "N12", "mniTours", "mniGuest", "mniStatReceipt"};
        for (const char* name : menuWindows) {
            const QSet<QWidget*> before = visibleWindows();
            main.findChild<QAction*>(QString::fromLatin1(name))->trigger();
            QWidget* window = opened(before);
            check(window, QString::fromLatin1(name));
            window->close();
        }

        // The preview of a receipt and the template designer.
        QWidget* rows = main.frmList->grid()->tree()->viewport();
        QTest::mouseClick(rows, Qt::LeftButton, {}, QPoint(60, 15));
        QCOMPARE(main.frmList->SelectedReceiptNO(), QStringLiteral("202612140001"));
        SetPreviewHandler([this](TfrmPreview& preview) {
            preview.show();
            check(&preview, "preview");
        });
        QTest::mouseClick(main.frmList->btnPreview, Qt::LeftButton);
        SetPreviewHandler({});
        SetDesignerHandler([this](TfrmDesigner& designer) {
            designer.show();
            check(&designer, "designer");
        });
        main.findChild<QAction*>("N3")->trigger();
        SetDesignerHandler({});
        QCOMPARE(dialogs.errors(), 0);
    }

    // A window comes back where the user left it, moved back inside the screen
    // when the screen has become smaller since.
    void windowsComeBackWhereTheyWereLeft()
    {
        TestHome home;
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        // The route window, opened from the menu of a main window just shown.
        const auto openTours = [this](TfrmMain& main) -> QWidget* {
            main.show();
            if (!QTest::qWaitForWindowExposed(&main))
                return nullptr;
            const QSet<QWidget*> before = visibleWindows();
            main.findChild<QAction*>("mniTours")->trigger();
            return opened(before);
        };
        {
            TfrmMain main;
            QWidget* tours = openTours(main);
            QVERIFY(tours);
            tours->setGeometry(30, 40, 600, 500);
            tours->close();
            main.close();
        }
        QVERIFY(ReadString("Windows", "frmTours", {}).startsWith("30,40,600,500"));
        {
            TfrmMain main;
            QWidget* tours = openTours(main);
            QVERIFY(tours);
            QCOMPARE(tours->geometry(), QRect(30, 40, 600, 500));
            tours->close();
        }
        // Remembered on a bigger screen: brought back inside this one.
        QVERIFY(WriteString("Windows", "frmTours", "3000,2000,1600,1200"));
        TfrmMain main;
        QWidget* tours = openTours(main);
        QVERIFY(tours);
        const QRect screenArea = area();
        QTRY_VERIFY(screenArea.contains(tours->frameGeometry()));
        QCOMPARE(FitIntoArea(QRect(3000, 2000, 1600, 1200), QRect(0, 0, 1024, 768)),
                 QRect(0, 0, 1024, 768));
        QCOMPARE(FitIntoArea(QRect(-50, 700, 200, 100), QRect(0, 0, 1024, 768)),
                 QRect(0, 668, 200, 100));
    }
};

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
