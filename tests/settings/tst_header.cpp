/*
 * Exercises a window that edits the header texts and two windows that pick a picture, checking
 * what they show and what ends up in row 1 of tb_Setting. A test sets up its own TestHome, puts
 * the row into a known state, shows a window, drives it through buttons and keys, then compares
 * the message label and the stored columns. The picture tests run once for Logo and once for
 * QRCode, with the column name choosing both the window and the column to check. The rule tested
 * hardest is that a window may save after its latest showing read the row, and must refuse when
 * that read failed. File choices are queued with SetNextFileName before the click that asks for
 * one.
 */
#include "support/TestSupport.h"
#include "support/TypeText.h"

#include "ui/FileDialogHelper.h"
#include "settings/LogoFrm.h"
#include "settings/QRCodeFrm.h"
#include "settings/SettingFrm.h"
#include "storage/DbHelper.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

#include <sqlite3.h>

namespace {

// Reads one column of row 1. A failed query or a missing row gives the text "<no row>" instead of
// a null value, so a check with isNull() passes when the row exists and its column is null, not
// when the row has gone.
QVariant stored(const QString& column)
{
    DbQuery query;
    // SQL cannot bind a column name to a placeholder, so the name is spliced into the text and
    // just the id is bound. Callers must pass a real column name.
    if (!GetQuery(query, QStringLiteral("select %1 from tb_Setting where id = ?").arg(column),
                  {1}) ||
        query.rowCount() != 1)
        return QStringLiteral("<no row>");
    return query.value(0, 0);
}

// Writes one column of row 1; an empty QVariant sets it to null. QVERIFY returns from this helper
// alone, so after a failure the calling test is marked as failed but still runs on.
void store(const QString& column, const QVariant& value)
{
    QVERIFY(ExecUpdate(QStringLiteral("update tb_Setting set %1 = ? where id = ?").arg(column),
                       {value, 1}));
}

// Creates a file for a test to choose and returns its full path. The QFile is closed when the
// function returns, so the bytes are on disk before a window opens the file. A failed write ends
// the whole run, since later checks would be comparing against a file that is not there.
QString writeFile(const TestHome& home, const QString& name, const QByteArray& bytes)
{
    const QString path = home.path() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Names other than "Logo" give the QR code window, so a mistyped column does not fail here. The
// caller owns the window.
std::unique_ptr<TfrmPicture> makePictureWindow(const QString& column)
{
    if (column == u"Logo")
        return std::make_unique<TfrmLogo>();
    return std::make_unique<TfrmQRCode>();
}

// Gives the column that the window under test must leave alone.
QString otherColumn(const QString& column)
{
    return column == u"Logo" ? QStringLiteral("QRCode") : QStringLiteral("Logo");
}

// Measures the pixmap and not the label. The label scales its contents, so its own size says
// nothing about which picture was loaded.
QSize previewSize(TfrmPicture* w)
{
    return w->Image1->pixmap().size();
}

// Shared by the _data slots whose tests need nothing but a column; such a test runs twice, once
// per window.
void addColumns()
{
    QTest::addColumn<QString>("column");
    QTest::newRow("logo") << QStringLiteral("Logo");
    QTest::newRow("qrcode") << QStringLiteral("QRCode");
}

// Takes the settings table away, so that reading it fails, or puts it back.
void moveSettingsTable(bool away)
{
    // Renaming keeps the row, so moving the table back restores the same contents. The statement
    // is expected to report 0 affected rows.
    QCOMPARE(ExecAffected(away
                              ? QStringLiteral("alter table tb_Setting rename to tb_Setting_away")
                              : QStringLiteral("alter table tb_Setting_away rename to tb_Setting")),
             0);
}

// Triggers the button directly, without a mouse event, so it also works on a window that has not
// been shown yet. Tests that depend on real input use QTest::mouseClick or keyClick instead.
void click(QWidget* window, const char* button)
{
    child<QPushButton>(window, button)->click();
}

// The windows report results in this label. A bare "提示" means there is nothing to report; outcomes
// follow it after a colon.
QString message(QWidget* window)
{
    return child<QLabel>(window, "lblMsg")->text();
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot named with the suffix _data first to
// get the rows for its partner. TestHome is declared before the window in these tests, so the
// window is destroyed while its database still exists.
class TestHeader : public QObject
{
    Q_OBJECT

private slots:
    // The texts hold apostrophes, Chinese characters and a line break, which must reach the
    // editors unchanged. Widgets are looked up by name here, so the object names are checked along
    // with the contents.
    void settingShowsStoredTexts()
    {
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        QVERIFY(ExecUpdate("update tb_Setting set Title = ?, Label = ?, Remark = ? where id = ?",
                           {"O'Neil's 旅行社", "第一联 'A'", "line 1\nline '2'", 1}));
        TfrmSetting w;
        w.show();
        QCOMPARE(w.objectName(), QStringLiteral("frmSetting"));
        QCOMPARE(w.windowTitle(), QStringLiteral("抬头设置"));
        QCOMPARE(child<QLineEdit>(&w, "edtReceiptTitle")->text(),
                 QStringLiteral("O'Neil's 旅行社"));
        QCOMPARE(child<QLineEdit>(&w, "edtRightRemark")->text(), QStringLiteral("第一联 'A'"));
        QCOMPARE(child<QLineEdit>(&w, "edtRightRemark")->toolTip(),
                 QStringLiteral("第一联是必须的"));
        QCOMPARE(child<QPlainTextEdit>(&w, "mmBottomRemark")->toPlainText(),
                 QStringLiteral("line 1\nline '2'"));
        QCOMPARE(message(&w), QStringLiteral("提示"));
        QCOMPARE(child<QPushButton>(&w, "btnSave")->text(), QStringLiteral("保存"));

        QCOMPARE(dialogs.errors(), 0);
    }

    // Every showing reads the row again: a change made meanwhile is what the window
    // offers, and an unsaved edit does not outlive closing the window.
    void settingReloadsOnEveryShowing()
    {
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        TfrmSetting w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The row changes while the window is open. The new values are expected after the next
        // showing.
        QVERIFY(ExecUpdate("update tb_Setting set Title = ?, Remark = ? where id = ?",
                           {"新抬头", "第一行\n第二行", 1}));
        // The edit goes into the field that the update above did not touch, so finding the stored
        // Label there later proves that the typed text was dropped.
        QTest::keyClicks(w.edtRightRemark, "unsaved");
        QTest::keyClick(&w, Qt::Key_Escape);
        // The window must really be hidden, because show() on a visible window would not count as
        // a new showing and nothing would be read again.
        QVERIFY(!w.isVisible());
        w.show();
        QCOMPARE(w.edtReceiptTitle->text(), QStringLiteral("新抬头"));
        QCOMPARE(w.edtRightRemark->text(), stored("Label").toString());
        QCOMPARE(w.mmBottomRemark->toPlainText(), QStringLiteral("第一行\n第二行"));
        QCOMPARE(dialogs.errors(), 0);
    }

    // The row cannot be read when the window opens ("database is locked": another
    // program holds the file), so the window shows its built-in texts. Saving them
    // would put them over the agency's header; it waits until a showing reads the row.
    void settingLockedDatabaseBlocksSaving()
    {
        TestHome home(TestHome::Database::Plain);
        store("Title", "阳光旅行社");
        DialogRecorder dialogs;
        sqlite3* other = nullptr;
        // A second, independent connection to the same file plays the other program.
        QCOMPARE(sqlite3_open(QFile::encodeName(home.dbPath()).constData(), &other), SQLITE_OK);
        // The exclusive transaction holds the lock until the rollback below, so the window's read
        // fails. The update sets Title to itself and is rolled back, leaving the stored text as it
        // was.
        QCOMPARE(sqlite3_exec(other, "begin exclusive; update tb_Setting set Title = Title;",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        TfrmSetting w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().contains("database is locked"));
        QCOMPARE(w.edtReceiptTitle->text(), QStringLiteral("Quvona软件收据"));
        QCOMPARE(message(&w), QStringLiteral("提示: 读取失败，请关闭窗口后重新打开"));
        // The lock is released before saving is tried. The refusal that follows therefore comes
        // from the window's memory of the failed read, not from the database, and stored() can
        // read the row again.
        sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(other);

        // Counted after the failed load; the comparison at the end shows that neither the refused
        // save nor the later load and save raised another error.
        const int errors = dialogs.errors();
        QTest::mouseClick(w.btnSave, Qt::LeftButton);
        QCOMPARE(message(&w), QStringLiteral("提示: 读取失败，不能保存，请关闭窗口后重新打开"));
        QCOMPARE(stored("Title").toString(), QStringLiteral("阳光旅行社"));

        // Closing and showing again gives the window a read that works, which lifts the block on
        // saving.
        QTest::keyClick(&w, Qt::Key_Escape);
        w.show();
        QCOMPARE(w.edtReceiptTitle->text(), QStringLiteral("阳光旅行社"));
        QCOMPARE(message(&w), QStringLiteral("提示"));
        // Moves the cursor to the end without selecting, so the typed text is appended: "阳光旅行社"
        // becomes "阳光旅行社（总店）".
        w.edtReceiptTitle->end(false);
        typeText(w.edtReceiptTitle, "（总店）");
        QTest::mouseClick(w.btnSave, Qt::LeftButton);
        QCOMPARE(message(&w), QStringLiteral("提示: 保存成功"));
        QCOMPARE(stored("Title").toString(), QStringLiteral("阳光旅行社（总店）"));
        QCOMPARE(dialogs.errors(), errors);
    }

    // A load that fails on a later showing blocks saving too, until the next
    // showing reads the row; the texts on screen are never written meanwhile.
    void settingFailedReloadBlocksSaving()
    {
        TestHome home(TestHome::Database::Plain);
        store("Title", "阳光旅行社");
        DialogRecorder dialogs;
        TfrmSetting w;
        w.show();
        QTest::keyClick(&w, Qt::Key_Escape);
        // The first showing read the row successfully; the table goes away while the window is
        // hidden, so it is the second read that fails.
        moveSettingsTable(true);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(dialogs.errors(), 1);
        QCOMPARE(message(&w), QStringLiteral("提示: 读取失败，请关闭窗口后重新打开"));
        // With the table back, a save would succeed if the window tried one. That makes the
        // unchanged Title below proof that it did not.
        moveSettingsTable(false);

        // Typing over the selection puts a text on screen that differs from the stored one, so a
        // wrongly allowed save would show up in the Title.
        w.edtReceiptTitle->selectAll();
        typeText(w.edtReceiptTitle, "改过的抬头");
        QTest::mouseClick(w.btnSave, Qt::LeftButton);
        QCOMPARE(message(&w), QStringLiteral("提示: 读取失败，不能保存，请关闭窗口后重新打开"));
        QCOMPARE(stored("Title").toString(), QStringLiteral("阳光旅行社"));
        QCOMPARE(dialogs.errors(), 1); // nothing was tried

        // The key is sent to the line edit, which has to pass it on to the window for the window
        // to close.
        QTest::keyClick(w.edtReceiptTitle, Qt::Key_Escape);
        w.show();
        QCOMPARE(w.edtReceiptTitle->text(), QStringLiteral("阳光旅行社"));
        QCOMPARE(message(&w), QStringLiteral("提示"));
        QTest::mouseClick(w.btnSave, Qt::LeftButton);
        QCOMPARE(message(&w), QStringLiteral("提示: 保存成功"));
        QCOMPARE(dialogs.errors(), 1);
    }

    // A read that finds no row is not a failed read: the built-in texts appear, no error is raised
    // and saving is not blocked. The save then has no row to update and must report failure
    // without inserting one.
    void settingWithoutRow()
    {
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        QVERIFY(ExecDelete("delete from tb_Setting"));
        TfrmSetting w;
        w.show();
        QCOMPARE(w.edtReceiptTitle->text(), QStringLiteral("Quvona软件收据"));
        QCOMPARE(w.edtRightRemark->text(), QStringLiteral("①存根(白)  ②客户(红)  ③财务(黄)"));
        QCOMPARE(w.mmBottomRemark->toPlainText(),
                 QStringLiteral("此处文字内容可在菜单的[抬头设置]修改"));
        click(&w, "btnSave");
        QCOMPARE(message(&w), QStringLiteral("提示: 保存失败"));
        QCOMPARE(GetList("select count(*) from tb_Setting"), QStringList{"0"});
        QCOMPARE(dialogs.errors(), 0);
    }

    // The first three columns are what is typed, the last three what the table must hold after
    // saving.
    void settingSave_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("storedTitle");
        QTest::addColumn<QString>("storedLabel");
        QTest::addColumn<QString>("storedRemark");
        QTest::newRow("apostrophes") << "O'Neil's 收据"
                                     << "'①' ②"
                                     << "it's '快'"
                                     << "O'Neil's 收据"
                                     << "'①' ②"
                                     << "it's '快'";
        // These texts would break or change a statement if they were pasted into it. Storing them
        // character for character shows that they travel as values.
        QTest::newRow("statement text") << "x'; delete from tb_Setting; --"
                                        << "a''b"
                                        << "'"
                                        << "x'; delete from tb_Setting; --"
                                        << "a''b"
                                        << "'";
        // White space goes from both ends and stays inside. The remark "\n  第一行\n第二行\n\n" is
        // stored as "第一行\n第二行", and the double spaces within the label survive.
        QTest::newRow("only ends trimmed") << "  收据 "
                                           << " ①存根(白)  ②客户(红)  ③财务(黄) "
                                           << "\n  第一行\n第二行\n\n"
                                           << "收据"
                                           << "①存根(白)  ②客户(红)  ③财务(黄)"
                                           << "第一行\n第二行";
        // Fields holding nothing but white space are stored as empty texts, and the save still
        // counts as successful.
        QTest::newRow("empty") << ""
                               << " "
                               << "\n"
                               << ""
                               << ""
                               << "";
    }

    void settingSave()
    {
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, remark);
        QFETCH(QString, storedTitle);
        QFETCH(QString, storedLabel);
        QFETCH(QString, storedRemark);
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        // A second row shows that saving is limited to id 1; its Title is compared again at the
        // end.
        QVERIFY(ExecInsert("insert into tb_Setting (id, Title) values (?, ?)", {2, "row 2"}));
        TfrmSetting w;
        w.show();
        w.edtReceiptTitle->setText(title);
        w.edtRightRemark->setText(label);
        w.mmBottomRemark->setPlainText(remark);
        click(&w, "btnSave");
        QCOMPARE(message(&w), QStringLiteral("提示: 保存成功"));
        QCOMPARE(stored("Title"), QVariant(storedTitle));
        QCOMPARE(stored("Label"), QVariant(storedLabel));
        QCOMPARE(stored("Remark"), QVariant(storedRemark));
        QCOMPARE(GetList("select Title from tb_Setting where id = 2"), QStringList{"row 2"});
        QCOMPARE(dialogs.errors(), 0);
    }

    void pictureWindow_data() { addColumns(); }
    // Checks the fixed properties of both windows before and after the first showing, including
    // that Escape closes them.
    void pictureWindow()
    {
        QFETCH(QString, column);
        TestHome home(TestHome::Database::Plain);
        auto w = makePictureWindow(column);
        QCOMPARE(w->objectName(),
                 column == u"Logo" ? QStringLiteral("frmLogo") : QStringLiteral("frmQRCode"));
        QCOMPARE(w->windowTitle(),
                 column == u"Logo" ? QStringLiteral("设置 Logo") : QStringLiteral("设置二维码"));
        QCOMPARE(message(w.get()), QStringLiteral("提示"));
        QCOMPARE(child<QPushButton>(w.get(), "btnSave")->text(), QStringLiteral("保存"));
        // Being the default button is what lets the Return key save, which pictureEnterSaves
        // relies on.
        QVERIFY(child<QPushButton>(w.get(), "btnSave")->isDefault());
        QCOMPARE(child<QPushButton>(w.get(), "btnDelete")->text(), QStringLiteral("删除"));
        QVERIFY(child<QLabel>(w.get(), "Image1")->hasScaledContents());
        QVERIFY(w->Image1->pixmap().isNull());

        // An empty name stands for a cancelled dialog. The request is still recorded, so its
        // filter can be read without choosing a file.
        SetNextFileName(QString());
        click(w.get(), "btnSelect");
        const QString filter = LastFileDialogRequest().filter;
        QVERIFY2(filter.contains("*.jpg") && filter.contains("*.jpeg") && filter.contains("*.png"),
                 qPrintable(filter));

        w->show();
        QVERIFY(w->isVisible());
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QVERIFY(!w->isVisible());
    }

    // The jpg and jpeg names both get JPEG bytes, so both extensions are covered for one format.
    void pictureSelectAndSave_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("logo jpg") << "Logo"
                                  << "logo.jpg" << QByteArray("JPG");
        QTest::newRow("qrcode jpg") << "QRCode"
                                    << "qr.jpg" << QByteArray("JPG");
        QTest::newRow("logo png") << "Logo"
                                  << "logo.png" << QByteArray("PNG");
        QTest::newRow("qrcode jpeg") << "QRCode"
                                     << "qr.jpeg" << QByteArray("JPG");
    }

    // Choosing a file changes the path and the preview; the table changes when saving. The stored
    // bytes must equal the file exactly, which rules out encoding the preview again.
    void pictureSelectAndSave()
    {
        QFETCH(QString, column);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, format);
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        // The sides differ, so width and height swapped by mistake would be noticed in the preview
        // size.
        const QByteArray bytes = PictureBytes(40, 20, Qt::red, format.constData());
        const QString path = writeFile(home, fileName, bytes);
        auto w = makePictureWindow(column);
        w->show();

        SetNextFileName(path);
        click(w.get(), "btnSelect");
        QCOMPARE(w->edtPic->text(), path);
        QCOMPARE(previewSize(w.get()), QSize(40, 20));
        QVERIFY(stored(column).isNull()); // selecting stores nothing

        click(w.get(), "btnSave");
        // The message ends with a time of day, as in "提示: 保存成功 14:05:09", so it is matched by
        // pattern and not by value.
        QVERIFY2(QRegularExpression("^提示: 保存成功 \\d\\d:\\d\\d:\\d\\d$")
                     .match(message(w.get()))
                     .hasMatch(),
                 qPrintable(message(w.get())));
        QCOMPARE(stored(column).toByteArray(), bytes);
        QVERIFY(stored(otherColumn(column)).isNull());
        QCOMPARE(dialogs.errors(), 0);
    }

    void pictureClickOnPreviewSelects_data() { addColumns(); }
    // A click on the preview label must open the same choice as the select button.
    void pictureClickOnPreviewSelects()
    {
        QFETCH(QString, column);
        TestHome home(TestHome::Database::Plain);
        const QString path = writeFile(home, "p.jpg", PictureBytes(12, 34, Qt::blue, "JPG"));
        auto w = makePictureWindow(column);
        w->show();
        SetNextFileName(path);
        QTest::mouseClick(w->Image1, Qt::LeftButton);
        QCOMPARE(w->edtPic->text(), path);
        QCOMPARE(previewSize(w.get()), QSize(12, 34));
    }

    void pictureShowLoadsStored_data() { addColumns(); }
    void pictureShowLoadsStored()
    {
        QFETCH(QString, column);
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        const QByteArray storedBytes = PictureBytes(40, 20, Qt::red, "JPG");
        store(column, storedBytes);
        // The other column gets a picture of another size and colour, so a window reading the
        // wrong column would show 7×7 instead of 40×20.
        store(otherColumn(column), PictureBytes(7, 7, Qt::green, "PNG"));
        auto w = makePictureWindow(column);
        w->show();
        QCOMPARE(previewSize(w.get()), QSize(40, 20));
        // Point (20, 10) is the middle of the 40×20 picture. JPEG is lossy, so the test accepts a
        // range around red and not the exact colour.
        const QColor centre = w->Image1->pixmap().toImage().pixelColor(20, 10);
        QVERIFY2(centre.red() > 200 && centre.green() < 60 && centre.blue() < 60,
                 qPrintable(centre.name()));

        // An unsaved selection is replaced by the stored picture at the next showing;
        // the path stays.
        const QString path = writeFile(home, "new.jpg", PictureBytes(16, 32, Qt::blue, "JPG"));
        SetNextFileName(path);
        click(w.get(), "btnSelect");
        QCOMPARE(previewSize(w.get()), QSize(16, 32));
        w->hide();
        w->show();
        QCOMPARE(previewSize(w.get()), QSize(40, 20));
        QCOMPARE(w->edtPic->text(), path);
        // Saving now writes the stored picture back unchanged.
        click(w.get(), "btnSave");
        QCOMPARE(stored(column).toByteArray(), storedBytes);

        // A column set to null elsewhere empties the preview at the next showing.
        store(column, QVariant());
        w->hide();
        w->show();
        QVERIFY(w->Image1->pixmap().isNull());
        click(w.get(), "btnSave");
        QCOMPARE(message(w.get()), QStringLiteral("提示: 请选择图片"));
        QVERIFY(stored(column).isNull());
        QCOMPARE(dialogs.errors(), 0);
    }

    // The showing's load fails: the preview still holds a selection that was never
    // saved. Saving it would replace the stored picture; it waits for a showing
    // whose load works.
    void pictureFailedLoadBlocksSaving_data() { addColumns(); }
    void pictureFailedLoadBlocksSaving()
    {
        QFETCH(QString, column);
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        const QByteArray storedBytes = PictureBytes(40, 20, Qt::red, "JPG");
        store(column, storedBytes);
        // This picture is 16×32 and blue, unlike the stored one, so saving it by mistake would
        // change the bytes compared below.
        const QString abandoned = writeFile(home, "a.jpg", PictureBytes(16, 32, Qt::blue, "JPG"));
        auto w = makePictureWindow(column);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        SetNextFileName(abandoned);
        QTest::mouseClick(w->btnSelect, Qt::LeftButton);
        QTest::keyClick(w.get(), Qt::Key_Escape);

        moveSettingsTable(true);
        w->show();
        QCOMPARE(dialogs.errors(), 1);
        QCOMPARE(message(w.get()), QStringLiteral("提示: 读取失败，请关闭窗口后重新打开"));
        moveSettingsTable(false);
        // Return presses the default save button. The table is already back, so the refusal comes
        // from the window itself.
        QTest::keyClick(w.get(), Qt::Key_Return);
        QCOMPARE(message(w.get()),
                 QStringLiteral("提示: 读取失败，不能保存，请关闭窗口后重新打开"));
        QCOMPARE(stored(column).toByteArray(), storedBytes);

        QTest::keyClick(w.get(), Qt::Key_Escape);
        w->show();
        QCOMPARE(message(w.get()), QStringLiteral("提示"));
        QCOMPARE(previewSize(w.get()), QSize(40, 20));
        const QString chosen = writeFile(home, "c.png", PictureBytes(8, 8, Qt::green, "PNG"));
        SetNextFileName(chosen);
        QTest::mouseClick(w->btnSelect, Qt::LeftButton);
        QTest::keyClick(w.get(), Qt::Key_Return);
        // The time follows this prefix, so just the start is compared.
        QVERIFY(message(w.get()).startsWith(QStringLiteral("提示: 保存成功 ")));
        QCOMPARE(stored(column).toByteArray(), fileBytes(chosen));
        // The single error is the one from the failed load; the refused save and the later
        // successful one add none.
        QCOMPARE(dialogs.errors(), 1);
    }

    // A complaint about an earlier choice goes once a valid file is chosen.
    void pictureValidChoiceClearsMessage_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("first"); // "-": a missing file
        QTest::addColumn<QString>("complaint");
        for (const QString& column : {QStringLiteral("Logo"), QStringLiteral("QRCode")}) {
            const QByteArray name = column.toLatin1();
            QTest::addRow("%s after missing file", name.constData()) << column << "-"
                                                                     << "提示: 图片不存在";
            QTest::addRow("%s after text file", name.constData())
                << column << "notes.jpg"
                << "提示: 只能使用 JPEG 或 PNG 图片";
            // An empty first value means that no file is chosen and save is pressed on an empty
            // preview.
            QTest::addRow("%s after empty preview saved", name.constData()) << column << ""
                                                                            << "提示: 请选择图片";
        }
    }
    void pictureValidChoiceClearsMessage()
    {
        QFETCH(QString, column);
        QFETCH(QString, first);
        QFETCH(QString, complaint);
        TestHome home(TestHome::Database::Plain);
        auto w = makePictureWindow(column);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        if (first.isEmpty()) {
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
        } else {
            // The path for "-" is not created. The other file has a jpg name but holds plain text,
            // so it must be refused for its contents.
            SetNextFileName(first == u"-" ? home.path() + "/missing.jpg"
                                          : writeFile(home, first, "not a picture"));
            QTest::mouseClick(w->btnSelect, Qt::LeftButton);
        }
        QCOMPARE(message(w.get()), complaint);
        SetNextFileName(writeFile(home, "ok.jpg", PictureBytes(10, 10, Qt::red, "JPG")));
        QTest::mouseClick(w->btnSelect, Qt::LeftButton);
        QCOMPARE(message(w.get()), QStringLiteral("提示"));
        QCOMPARE(previewSize(w.get()), QSize(10, 10));
    }

    void pictureStoredUnreadable_data() { addColumns(); }
    // The read itself works but the bytes are no picture, so the message differs from the one for
    // a failed read. Saving then finds no picture to store and leaves the old bytes in place.
    void pictureStoredUnreadable()
    {
        QFETCH(QString, column);
        TestHome home(TestHome::Database::Plain);
        store(column, QByteArray("not a picture"));
        auto w = makePictureWindow(column);
        w->show();
        QVERIFY(w->Image1->pixmap().isNull());
        QCOMPARE(message(w.get()), QStringLiteral("提示: 已保存的图片无法识别"));
        click(w.get(), "btnSave");
        QCOMPARE(message(w.get()), QStringLiteral("提示: 请选择图片"));
        QCOMPARE(stored(column).toByteArray(), QByteArray("not a picture"));
    }

    void pictureDelete_data() { addColumns(); }
    // Deleting takes effect in the table at once, without a save, and touches one column of the
    // row.
    void pictureDelete()
    {
        QFETCH(QString, column);
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        const QByteArray other = PictureBytes(7, 7, Qt::green, "PNG");
        store(column, PictureBytes(40, 20, Qt::red, "JPG"));
        store(otherColumn(column), other);
        auto w = makePictureWindow(column);
        w->show();
        QVERIFY(!w->Image1->pixmap().isNull());
        click(w.get(), "btnDelete");
        QCOMPARE(message(w.get()), QStringLiteral("提示: 删除成功"));
        QVERIFY(w->Image1->pixmap().isNull());
        QVERIFY(stored(column).isNull());
        QCOMPARE(stored(otherColumn(column)).toByteArray(), other);
        // Counting the row with a null column confirms that the column was cleared and the row
        // kept.
        QCOMPARE(
            GetList(QStringLiteral("select count(*) from tb_Setting where %1 is null").arg(column)),
            QStringList{"1"});
        // The deleted picture is not saved back by a later save.
        click(w.get(), "btnSave");
        QCOMPARE(message(w.get()), QStringLiteral("提示: 请选择图片"));
        w->hide();
        w->show();
        QVERIFY(w->Image1->pixmap().isNull());
        QCOMPARE(dialogs.errors(), 0);
    }

    void pictureWithoutRow_data() { addColumns(); }
    // Without the row a picture can still be chosen and previewed, but saving and deleting have
    // nothing to update. Both must report failure, and neither may create a row.
    void pictureWithoutRow()
    {
        QFETCH(QString, column);
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        QVERIFY(ExecDelete("delete from tb_Setting"));
        const QString path = writeFile(home, "p.jpg", PictureBytes(10, 10, Qt::red, "JPG"));
        auto w = makePictureWindow(column);
        w->show();
        SetNextFileName(path);
        click(w.get(), "btnSelect");
        click(w.get(), "btnSave");
        QVERIFY2(QRegularExpression("^提示: 保存失败 \\d\\d:\\d\\d:\\d\\d$")
                     .match(message(w.get()))
                     .hasMatch(),
                 qPrintable(message(w.get())));
        click(w.get(), "btnDelete");
        QCOMPARE(message(w.get()), QStringLiteral("提示: 删除失败"));
        QCOMPARE(previewSize(w.get()), QSize(10, 10)); // the preview stays
        QCOMPARE(GetList("select count(*) from tb_Setting"), QStringList{"0"});
        QCOMPARE(dialogs.errors(), 0);
    }

    void pictureRefused_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("fileName"); // empty: cancelled; "-": a missing file
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        for (const QString& column : {QStringLiteral("Logo"), QStringLiteral("QRCode")}) {
            const QByteArray name = column.toLatin1();
            QTest::addRow("%s cancelled", name.constData())
                << column << "" << QByteArray() << "提示";
            QTest::addRow("%s missing", name.constData())
                << column << "-" << QByteArray() << "提示: 图片不存在";
            QTest::addRow("%s text", name.constData())
                << column << "notes.jpg" << QByteArray("hello, not a picture")
                << "提示: 只能使用 JPEG 或 PNG 图片";
            QTest::addRow("%s empty file", name.constData())
                << column << "empty.jpg" << QByteArray() << "提示: 只能使用 JPEG 或 PNG 图片";
            // The name says jpg but the bytes are BMP, so the format must be judged by the
            // contents and not by the extension.
            QTest::addRow("%s bmp", name.constData())
                << column << "pic.jpg" << PictureBytes(5, 5, Qt::blue, "BMP")
                << "提示: 只能使用 JPEG 或 PNG 图片";
            // At 60000×60000 the picture has 3.6 billion pixels, about 14.4 GB at four bytes each.
            // It has to be refused by its declared size before the pixels are decoded.
            QTest::addRow("%s decompression bomb", name.constData())
                << column << "bomb.png" << PictureBomb()
                << "提示: 图片太大（60000×60000 像素），不能使用";
            // The first 60 bytes keep the 8-byte PNG signature and the 25-byte header chunk,
            // leaving 27 bytes of what follows. The format and size are still readable, so the
            // expected complaint is damage, not a wrong type.
            QTest::addRow("%s PNG cut short", name.constData())
                << column << "cut.png" << PictureBytes(300, 200, Qt::green, "PNG").left(60)
                << "提示: 图片已损坏，无法读取";
            QTest::addRow("%s JPEG cut in its header", name.constData())
                << column << "cut.jpg" << PictureBytes(300, 200, Qt::red, "JPG").left(100)
                << "提示: 图片已损坏，无法读取";
        }
    }

    // A valid file is chosen first, then the one under test. The refusal must leave the path, the
    // preview and the picture waiting to be saved as they were after the first choice.
    void pictureRefused()
    {
        QFETCH(QString, column);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        const QByteArray storedBytes = PictureBytes(40, 20, Qt::red, "JPG");
        store(column, storedBytes);
        const QString first = writeFile(home, "first.jpg", PictureBytes(16, 32, Qt::blue, "JPG"));
        auto w = makePictureWindow(column);
        w->show();
        SetNextFileName(first);
        click(w.get(), "btnSelect");

        // Stays empty for the cancelled row, which SetNextFileName takes as a cancelled dialog.
        QString path;
        if (fileName == u"-")
            path = home.path() + "/missing.jpg";
        else if (!fileName.isEmpty())
            path = writeFile(home, fileName, bytes);
        SetNextFileName(path);
        click(w.get(), "btnSelect");
        QCOMPARE(message(w.get()), expected);
        QCOMPARE(w->edtPic->text(), first);
        QCOMPARE(previewSize(w.get()), QSize(16, 32));
        QCOMPARE(stored(column).toByteArray(), storedBytes);

        // The picture still selected is the one saved.
        click(w.get(), "btnSave");
        QCOMPARE(stored(column).toByteArray(), fileBytes(first));
        QCOMPARE(dialogs.errors(), 0);
    }

    void pictureEnterSaves_data() { addColumns(); }
    // Return must act as the save button in both states: with an empty preview it asks for a
    // picture, and after a choice it stores the file's bytes.
    void pictureEnterSaves()
    {
        QFETCH(QString, column);
        TestHome home(TestHome::Database::Plain);
        auto w = makePictureWindow(column);
        w->show();
        QTest::keyClick(w.get(), Qt::Key_Return);
        QCOMPARE(message(w.get()), QStringLiteral("提示: 请选择图片"));
        const QString path = writeFile(home, "p.png", PictureBytes(9, 9, Qt::red, "PNG"));
        SetNextFileName(path);
        click(w.get(), "btnSelect");
        QTest::keyClick(w.get(), Qt::Key_Return);
        QVERIFY(message(w.get()).startsWith(QStringLiteral("提示: 保存成功 ")));
        QCOMPARE(stored(column).toByteArray(), fileBytes(path));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it; otherwise the test would not link.
QTEST_MAIN(TestHeader)
#include "tst_header.moc"
