// Saving receipts while other programs use the same data folder: a database
// browser holding a read transaction, another program holding the write lock,
// and a second copy of Tabiro saving at the same moment.

#include "support/TestSupport.h"

#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

namespace {

// Another program's connection to the test's database.
class Other
{
public:
    explicit Other(const TestHome& home)
    {
        QString error;
        m_db = OpenDatabaseFile(home.dbPath(), kDefaultDbKey, &error);
        if (!m_db)
            qFatal("cannot open a second connection: %s", qPrintable(error));
    }
    ~Other() { sqlite3_close_v2(m_db); }
    Other(const Other&) = delete;
    Other& operator=(const Other&) = delete;

    int exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    QStringList column(const char* sql)
    {
        QStringList values;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return {QStringLiteral("error: ") + LastError(m_db)};
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return values;
    }
    void holdRead()
    {
        exec("begin");
        column("select count(*) from tb_ReceiptMain");
    }

private:
    sqlite3* m_db = nullptr;
};

// The program after a login, with the editor's tab in front.
struct Desk
{
    TestHome home;
    std::unique_ptr<TfrmMain> main;
    QWidget* editor = nullptr;

    Desk()
    {
        {
            TfrmLogin login;
            child<QPushButton>(&login, "btnLogin")->click();
            if (login.result() != QDialog::Accepted)
                qFatal("cannot log in");
        }
        main = std::make_unique<TfrmMain>();
        main->show();
        child<QTabWidget>(main.get(), "PageControl1")->setCurrentIndex(1);
        editor = child<QWidget>(main.get(), "frmEdit");
        QCoreApplication::processEvents();
    }
    ~Desk() { CurrentUser = TUser{}; }

    QLineEdit* edit(const char* name) { return child<QLineEdit>(editor, name); }
    QTableWidget* guests() { return child<QTableWidget>(editor, "sgGuest"); }
    // Typed as an input method commits Chinese text.
    void type(const char* name, const QString& text)
    {
        QLineEdit* e = edit(name);
        e->setFocus();
        e->selectAll();
        QInputMethodEvent input;
        input.setCommitString(text);
        QCoreApplication::sendEvent(e, &input);
    }
    void fill(const QString& name)
    {
        type("edtMainName", name);
        type("edtMainIDCard", "ID-" + name);
        type("edtAdultCount", "2");
        type("edtAdultPrice", "300");
        guests()->item(0, 1)->setText("成人");
        guests()->item(0, 2)->setText("G-" + name);
    }
    void save() { QTest::mouseClick(child<QPushButton>(editor, "btnSave"), Qt::LeftButton); }
};

const QString kSaved = QStringLiteral("保存成功，可在【历史记录】界面继续打印");

} // namespace

class TestConcurrentSave : public QObject
{
    Q_OBJECT

private slots:
    // The report that started it all: a reader across the commit. The save is
    // reported as not saved, after the rollback, and the form keeps everything
    // typed; saved again once the reader has gone, it reaches the file.
    void readerAcrossTheCommit()
    {
        Desk desk;
        Other reader(desk.home);
        DialogRecorder dialogs;
        const QString begin = reader.column("select BeginNum from tb_ReceiptNO").value(0);
        desk.fill("张三");
        reader.holdRead();
        for (int attempt = 0; attempt < 2; ++attempt) {
            dialogs.shown.clear();
            desk.save();
            QCOMPARE(dialogs.shown.size(), 1);
            QCOMPARE(dialogs.shown.first().kind, DialogKind::Error);
            QVERIFY2(dialogs.lastText().startsWith(kDbBusyText), qPrintable(dialogs.lastText()));
            QVERIFY(dialogs.lastText().endsWith("【详情】\r\ndatabase is locked"));
            QCOMPARE(desk.edit("edtMainName")->text(), QStringLiteral("张三"));
            QCOMPARE(desk.edit("edtMainIDCard")->text(), QStringLiteral("ID-张三"));
            QCOMPARE(desk.guests()->item(0, 2)->text(), QStringLiteral("G-张三"));
        }
        reader.exec("commit");
        QCOMPARE(reader.column("select count(*) from tb_ReceiptMain"), QStringList{"0"});

        dialogs.shown.clear();
        desk.save();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.lastText(), kSaved);
        QCOMPARE(desk.edit("edtMainName")->text(), QString());

        // A second save, then the file as another program sees it.
        desk.fill("李四");
        desk.save();
        QCOMPARE(dialogs.lastText(), kSaved);
        Other later(desk.home);
        QCOMPARE(later.column("select MainName from tb_ReceiptMain order by ID"),
                 QStringList({"张三", "李四"}));
        QCOMPARE(later.column("select d.Name from tb_ReceiptDetail d join tb_ReceiptMain m "
                              "on m.ReceiptNO = d.ReceiptNO order by m.ID"),
                 QStringList({"G-张三", "G-李四"}));
        QCOMPARE(later.column("select count(distinct ReceiptNO) from tb_ReceiptMain"),
                 QStringList{"2"});
        QCOMPARE(later.column("select BeginNum from tb_ReceiptNO"),
                 QStringList{QString::number(begin.toInt() + 2).rightJustified(begin.size(), '0')});
    }

    // Another program keeps a lock past the busy timeout: nothing is saved, the
    // one message says so, and the receipt stays in the form.
    void lockHeldTooLong_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::newRow("write lock") << QByteArray("begin immediate");
        QTest::newRow("exclusive lock") << QByteArray("begin exclusive");
    }
    void lockHeldTooLong()
    {
        QFETCH(QByteArray, lock);
        Desk desk;
        Other writer(desk.home);
        DialogRecorder dialogs;
        desk.fill("王五");
        QCOMPARE(writer.exec(lock.constData()), SQLITE_OK);
        desk.save();
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.lastText().startsWith(kDbBusyText), qPrintable(dialogs.lastText()));
        QCOMPARE(desk.edit("edtMainName")->text(), QStringLiteral("王五"));
        writer.exec("commit");
        QCOMPARE(writer.column("select count(*) from tb_ReceiptMain"), QStringList{"0"});

        desk.save();
        QCOMPARE(dialogs.lastText(), kSaved);
        QCOMPARE(writer.column("select MainName from tb_ReceiptMain"), QStringList{"王五"});
    }

    // Two copies of the program on one data folder, each issuing receipts as
    // fast as it can: every receipt reported saved is in the file, under a
    // number of its own, with its line.
    void twoProgramsSaveAtTheSameTime()
    {
        TestHome home;
        const int perProgram = 150;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TABIRO_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess first;
        QProcess second;
        for (auto [process, label] : {std::pair{&first, "A"}, std::pair{&second, "B"}}) {
            process->setProcessEnvironment(env);
            process->start(TABIRO_TESTCHILD, {"save", label, QString::number(perProgram)});
        }
        QVERIFY(first.waitForStarted() && second.waitForStarted());
        QVERIFY(first.waitForFinished(480000));
        QVERIFY(second.waitForFinished(480000));

        int saved = 0;
        for (QProcess* process : {&first, &second}) {
            const QByteArray out = process->readAllStandardOutput();
            QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                     process->readAllStandardError().constData());
            const QJsonObject result = QJsonDocument::fromJson(out).object();
            QVERIFY2(!result.isEmpty(), out.constData());
            QCOMPARE(result.value("other").toArray(), QJsonArray());
            QCOMPARE(result.value("inputLost").toBool(), false);
            QCOMPARE(result.value("saved").toInt(), perProgram);
            saved += result.value("saved").toInt();
            qInfo("%s", out.trimmed().constData());
        }

        Other file(home);
        QCOMPARE(file.column("select count(*) from tb_ReceiptMain"),
                 QStringList{QString::number(saved)});
        QCOMPARE(file.column("select count(distinct ReceiptNO) from tb_ReceiptMain"),
                 QStringList{QString::number(2 * perProgram)});
        QSet<QString> expected;
        for (const char* label : {"A", "B"})
            for (int i = 0; i < perProgram; ++i)
                expected << QStringLiteral("%1-%2").arg(label).arg(i);
        const QStringList names = file.column("select MainName from tb_ReceiptMain order by ID");
        QCOMPARE(QSet<QString>(names.begin(), names.end()), expected);
        // They did save at the same time: their receipts interleave in the file.
        int turns = 0;
        for (int i = 1; i < names.size(); ++i)
            turns += names.at(i).front() != names.at(i - 1).front();
        qInfo("the programs took turns %d times", turns);
        QVERIFY(turns >= 2);
        // Every line belongs to a stored receipt, and to the right one.
        QCOMPARE(file.column("select count(*) from tb_ReceiptDetail d where not exists "
                             "(select 1 from tb_ReceiptMain m where m.ReceiptNO = d.ReceiptNO)"),
                 QStringList{"0"});
        QCOMPARE(file.column("select count(*) from tb_ReceiptMain m join tb_ReceiptDetail d "
                             "on d.ReceiptNO = m.ReceiptNO where d.Name = 'G-' || m.MainName"),
                 QStringList{QString::number(2 * perProgram)});
        QCOMPARE(file.column("select count(*) from tb_ReceiptDetail"),
                 QStringList{QString::number(2 * perProgram)});
    }
};

QTEST_MAIN(TestConcurrentSave)
#include "tst_concurrentsave.moc"
