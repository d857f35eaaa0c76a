// The storage seam between the two engines: program SQL translated for
// PostgreSQL, the same storage calls on the SQLite file and on a server, and
// tabiro-mkdb --server against a throwaway cluster (scripts/pg-cluster, which
// scripts/test.sh starts). The server cases skip, saying why, when no cluster
// is named by TABIRO_PG_*.

#include "support/TestSupport.h"
#include "support/PgTestSupport.h"

#include "storage/DbBackend.h"
#include "storage/DbHelper.h"
#include "storage/PgConnection.h"
#include "storage/ServerEdition.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {

const char* const kNoServer =
    "no PostgreSQL server: TABIRO_PG_HOST etc. are not set (scripts/pg-cluster run -- ctest ...)";


struct ToolResult
{
    int code = -1;
    QString output;
};

ToolResult runMkdb(const QStringList& args)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(qEnvironmentVariable("TABIRO_TOOLS") + "/tabiro-mkdb", args);
    ToolResult result;
    if (!tool.waitForFinished(120000))
        return result;
    result.output = QString::fromLocal8Bit(tool.readAll());
    result.code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return result;
}

QStringList lowered(QStringList names)
{
    for (QString& name : names)
        name = name.toLower();
    return names;
}

// Names as the server keeps them, in its order ("C": byte by byte).
QStringList serverOrder(const QStringList& names)
{
    QStringList list = lowered(names);
    std::sort(list.begin(), list.end());
    return list;
}

// Every row as values, for comparing results across engines.
QList<QVariantList> rowsOf(const DbRows& q)
{
    QList<QVariantList> rows;
    for (int r = 0; r < q.rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < q.columnCount(); ++c)
            row << q.value(r, c);
        rows << row;
    }
    return rows;
}

QStringList column(DbBackend& db, const QString& sql, const QVariantList& params = {})
{
    DbRowsPtr q;
    if (!db.query(&q, sql, params))
        return {QStringLiteral("<failed: %1>").arg(db.lastError().message)};
    QStringList values;
    for (int r = 0; r < q->rowCount(); ++r)
        values << q->value(r, 0).toString();
    return values;
}

} // namespace

class TestPgStorage : public QObject
{
    Q_OBJECT

    PgSettings m_admin;      // the cluster's superuser, over its socket
    QString m_clerkPassword; // of a login role that reaches the server by TCP
    QTemporaryDir m_secrets; // its password file
    QStringList m_databases; // made by this run, dropped at the end
    std::unique_ptr<PgConnection> m_adminConnection;
    QList<DbError> m_reports; // what storage reported

    bool haveServer() const { return m_admin.isSet(); }

    QString passwordFile() const { return m_secrets.filePath(QStringLiteral("clerk.pw")); }

    // The clerk's settings over TCP: password, TLS when offered.
    PgSettings clerk(const QString& database) const
    {
        PgSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_admin.port;
        s.dbname = database;
        s.user = QStringLiteral("tabiro_clerk");
        s.passwordFile = passwordFile();
        return s;
    }

    // A new empty database owned by the clerk.
    QString newDatabase()
    {
        const QString name = QStringLiteral("tabiro_t_") + RandomWord(10);
        // Names are made here, never taken from elsewhere: CREATE DATABASE takes
        // no bound values.
        if (m_adminConnection->exec(
                QStringLiteral("create database %1 owner tabiro_clerk").arg(name)) < 0)
            return {};
        m_databases << name;
        return name;
    }


    // A server database made by tabiro-mkdb --server, connected as the clerk.
    std::unique_ptr<PgConnection> serverDatabase()
    {
        const QString name = newDatabase();
        if (name.isEmpty())
            return nullptr;
        const ToolResult made =
            runMkdb({"--server", "host=127.0.0.1", "port=" + m_admin.port, "dbname=" + name,
                     "user=tabiro_clerk", "--password-file", passwordFile()});
        if (made.code != 0) {
            qWarning("tabiro-mkdb --server failed: %s", qPrintable(made.output));
            return nullptr;
        }
        return ConnectTo(clerk(name));
    }

    // The same calls, and the same answers, on either engine: a database with
    // the seed rows of a new one.
    void exerciseBackend(DbBackend& db)
    {
        const SqlDialect& d = db.dialect();

        // Texts that would change the statement if they were put into it.
        const QStringList hostile = {
            QStringLiteral("O'Brien"),
            QStringLiteral("'); drop table tb_Remark; --"),
            QStringLiteral("$1 ? :name @x [index] \"q\""),
            QStringLiteral("back\\slash \\x41 E'\\''"),
            QStringLiteral("张三 🚌 ümlaut"),
            QString(),
            QString(3000, u'界'),
        };
        for (const QString& text : hostile) {
            QVERIFY2(db.exec(QStringLiteral("insert into tb_Remark (Name) values (?)") +
                                 d.returningId(QStringLiteral("ID")),
                             {text}) == 1,
                     qPrintable(db.lastError().message));
            const qint64 id = db.lastInsertId();
            QVERIFY(id > 0);
            QCOMPARE(column(db, QStringLiteral("select Name from tb_Remark where ID = ?"), {id}),
                     QStringList{text});
            // The same value found again by a bound comparison, named this time.
            QCOMPARE(column(db,
                            QStringLiteral("select count(*) from tb_Remark where Name = :n "
                                           "and ID = :id and Name = :n"),
                            {text, id}),
                     QStringList{"1"});
        }
        QCOMPARE(column(db, QStringLiteral("select count(*) from tb_Remark")),
                 QStringList{QString::number(hostile.size())});

        // Every byte value survives in a blob.
        QByteArray bytes;
        for (int i = 0; i < 256; ++i)
            bytes += char(i);
        bytes += bytes;
        QCOMPARE(
            db.exec(QStringLiteral("update tb_Setting set Logo = :Logo where id = 1"), {bytes}),
            qint64(1));
        DbRowsPtr logo;
        QVERIFY(
            db.query(&logo, QStringLiteral("select Logo, QRCode from tb_Setting where id = 1")));
        QCOMPARE(logo->value(0, 0).toByteArray(), bytes);
        QVERIFY(logo->value(0, 1).isNull());

        // Adding a number twice adds it once.
        const QString ignore =
            d.insertOrIgnore(QStringLiteral("tb_UsedReceiptNO"), {QStringLiteral("ReceiptNO")},
                             {QStringLiteral("ReceiptNO")});
        QCOMPARE(db.exec(ignore, {QStringLiteral("A0001")}), qint64(1));
        QCOMPARE(db.exec(ignore, {QStringLiteral("A0001")}), qint64(0));
        QCOMPARE(column(db, QStringLiteral("select ReceiptNO from tb_UsedReceiptNO")),
                 QStringList{"A0001"});

        // Text dates compare and sort as text, byte by byte, on both engines.
        const QString insert =
            QStringLiteral("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, "
                           "RealTotal, MainName) values (?, ?, ?, ?, ?)");
        const QVariantList receipts[] = {
            {"有效", "R1", "2024-03-01 00:00:00", 1200, "b"},
            {"有效", "R2", "2024-03-31 23:59:59", 12.5, "B"},
            {"作废", "R3", "2024-03-15 10:00:00", 300, "a"},
            {"有效", "R4", "2024-04-01 00:00:00", 0, "_x"},
            {"有效", "R5", "2024-02-29 23:59:59", "80", "Z"},
        };
        for (const QVariantList& receipt : receipts)
            QCOMPARE(db.exec(insert, receipt), qint64(1));
        DbRowsPtr march;
        QVERIFY(db.query(&march,
                         QStringLiteral("select ReceiptNO, RealTotal from tb_ReceiptMain where "
                                        "ReceiptDate between ? and ? and Status = ? order by "
                                        "ReceiptDate"),
                         {"2024-03-01 00:00:00", "2024-03-31 23:59:59", "有效"}));
        QCOMPARE(rowsOf(*march), (QList<QVariantList>{{"R1", qlonglong(1200)}, {"R2", 12.5}}));
        QCOMPARE(
            column(db, QStringLiteral("select MainName from tb_ReceiptMain order by MainName")),
            (QStringList{"B", "Z", "_x", "a", "b"}));
        QCOMPARE(column(db,
                        QStringLiteral("select sum(RealTotal) from tb_ReceiptMain where "
                                       "ReceiptNO = ?"),
                        {"R5"}),
                 QStringList{"80"});

        QCOMPARE(m_reports.size(), 0);

        // A failure inside a transaction undoes all of it, and says so once.
        QVERIFY(db.begin());
        QCOMPARE(db.exec(QStringLiteral("insert into tb_Paytype (Name) values (?)"), {"现金"}),
                 qint64(1));
        QCOMPARE(db.exec(QStringLiteral("insert into tb_Paytype (Nmae) values (?)"), {"微信"}),
                 qint64(-1));
        QVERIFY(!db.lastError().message.isEmpty());
        // Nothing more runs in it.
        QCOMPARE(db.exec(QStringLiteral("insert into tb_Paytype (Name) values (?)"), {"支付宝"}),
                 qint64(-1));
        QVERIFY(!db.commit());
        QVERIFY(!db.inTransaction());
        QCOMPARE(m_reports.size(), 1);
        QVERIFY2(m_reports.first().message.contains("nmae", Qt::CaseInsensitive),
                 qPrintable(m_reports.first().message));
        QCOMPARE(column(db, QStringLiteral("select count(*) from tb_Paytype")), QStringList{"0"});

        // A receipt number is taken once: the second save fails, the first stays.
        QVERIFY(db.begin());
        QCOMPARE(db.exec(insert, {"有效", "R1", "2024-05-01 00:00:00", 1, "dup"}), qint64(-1));
        QVERIFY(!db.commit());
        QCOMPARE(column(db,
                        QStringLiteral("select MainName from tb_ReceiptMain where ReceiptNO "
                                       "= ?"),
                        {"R1"}),
                 QStringList{"b"});
        QCOMPARE(m_reports.size(), 2);

        // An inner transaction undone keeps the outer one going.
        QVERIFY(db.begin());
        QCOMPARE(db.exec(QStringLiteral("insert into tb_Paytype (Name) values (?)"), {"现金"}),
                 qint64(1));
        QVERIFY(db.begin());
        QCOMPARE(db.exec(QStringLiteral("insert into tb_Paytype (Name) values (?)"), {"微信"}),
                 qint64(1));
        db.rollback();
        QVERIFY(db.commit());
        QCOMPARE(column(db, QStringLiteral("select Name from tb_Paytype")), QStringList{"现金"});

        // The seeded user keeps its key; a new one follows it.
        QCOMPARE(db.exec(QStringLiteral("insert into tb_User (RealName, Password, Power, Status) "
                                        "values (?, '', ?, ?)") +
                             d.returningId(QStringLiteral("ID")),
                         {"前台", "操作员", "有效"}),
                 qint64(1));
        QCOMPARE(db.lastInsertId(), qint64(2));

        // The wrong number of values is refused before anything runs.
        QCOMPARE(
            db.exec(QStringLiteral("delete from tb_Paytype where Name = ? or Name = ?"), {"现金"}),
            qint64(-1));
        QCOMPARE(m_reports.size(), 3);
        QCOMPARE(column(db, QStringLiteral("select count(*) from tb_Paytype")), QStringList{"1"});
    }

    // The program's helpers (GetQuery, ExecSQL, DbTransaction) answer alike
    // whichever engine they run on.
    void exerciseHelpers()
    {
        // A batch takes its values statement by statement and runs all or nothing.
        QVERIFY(ExecSQL(QStringLiteral("insert into tb_Paytype (Name) values (?);\r\n"
                                       "insert into tb_Remark (Name) values (?); "),
                        {QStringLiteral("现金"), QStringLiteral("全款")}));
        QVERIFY(!ExecSQL(QStringLiteral("insert into tb_Paytype (Name) values (?); "
                                        "insert into tb_Nowhere (Name) values (?)"),
                         {QStringLiteral("微信"), QStringLiteral("x")}));
        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(GetList(QStringLiteral("select Name from tb_Paytype")), QStringList{"现金"});
        QCOMPARE(GetList(QStringLiteral("select Name from tb_Remark")), QStringList{"全款"});

        // Column names come back as SQLite gives them: a table's column as the
        // schema spells it, however the statement does; an alias as written.
        DbQuery q;
        QVERIFY(GetQuery(q, QStringLiteral("select * from tb_Paytype")));
        QCOMPARE(q.fieldNames(), (QStringList{"ID", "Name"}));
        QVERIFY(GetQuery(q, QStringLiteral("select receiptno, count(*) as Receipts, "
                                           "max(RealTotal) as [Top] from tb_ReceiptMain "
                                           "group by receiptno")));
        QCOMPARE(q.fieldNames(), (QStringList{"ReceiptNO", "Receipts", "Top"}));

        // A failure inside a transaction undoes what came before it in there,
        // nothing after it runs, and it is reported once.
        {
            DbTransaction tx;
            QVERIFY(tx.isActive());
            QVERIFY(ExecSQL(QStringLiteral("insert into tb_Paytype (Name) values (?)"), {"微信"}));
            QVERIFY(!ExecSQL(QStringLiteral("update tb_Nowhere set Name = ?"), {"x"}));
            QVERIFY(tx.failed());
            QVERIFY(!ExecSQL(QStringLiteral("insert into tb_Paytype (Name) values (?)"), {"支付宝"}));
            QVERIFY(!tx.commit());
        }
        QCOMPARE(m_reports.size(), 2);
        QCOMPARE(GetList(QStringLiteral("select Name from tb_Paytype order by ID")),
                 QStringList{"现金"});

        // An inner transaction undone leaves the outer one to commit.
        {
            DbTransaction outer;
            QVERIFY(ExecSQL(QStringLiteral("insert into tb_Paytype (Name) values (?)"), {"微信"}));
            {
                DbTransaction inner;
                QVERIFY(ExecSQL(QStringLiteral("insert into tb_Paytype (Name) values (?)"),
                                {"支付宝"}));
                inner.rollback();
            }
            QVERIFY(InTransaction());
            QVERIFY(outer.commit());
        }
        QVERIFY(!InTransaction());
        QCOMPARE(GetList(QStringLiteral("select Name from tb_Paytype order by ID")),
                 (QStringList{"现金", "微信"}));
        QCOMPARE(m_reports.size(), 2);
    }

private slots:
    void helpersOnTheFile()
    {
        TestHome home;
        m_reports.clear();
        exerciseHelpers();
    }

    void helpersOnTheServer()
    {
        if (!haveServer())
            QSKIP(kNoServer);
        TestHome home;
        auto pg = serverDatabase();
        QVERIFY(pg);
        m_reports.clear();
        UseServerBackend(std::move(pg));
        exerciseHelpers();
        UseServerBackend(nullptr);
    }

    void initTestCase()
    {
        // Storage failures are expected below; they are counted, not shown.
        SetDbReporter({[this](const DbError& e) { m_reports << e; }, {}, {}});
        m_admin = PgSettings::fromEnvironment();
        if (!haveServer())
            return;
        m_adminConnection = ConnectTo(m_admin);
        QVERIFY2(m_adminConnection, "the cluster named by TABIRO_PG_* does not answer");
        m_clerkPassword = RandomWord(24);
        // Letters and digits only, made here: a role's password takes no bound value.
        const QString verb =
            column(
                *m_adminConnection,
                QStringLiteral("select count(*) from pg_roles where rolname = 'tabiro_clerk'")) ==
                    QStringList{"1"}
                ? QStringLiteral("alter")
                : QStringLiteral("create");
        QVERIFY(m_adminConnection->exec(QStringLiteral("%1 role tabiro_clerk login password '%2'")
                                            .arg(verb, m_clerkPassword)) >= 0);
        QFile file(passwordFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        file.write(m_clerkPassword.toUtf8() + "\n");
        file.close();
    }

    void cleanupTestCase()
    {
        for (const QString& name : std::as_const(m_databases))
            m_adminConnection->exec(
                QStringLiteral("drop database if exists %1 with (force)").arg(name));
    }

    // Program SQL as PostgreSQL takes it; the numbering is SQLite's own, which
    // the file's engine confirms for every statement it can prepare.
    void translate_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("postgres");
        QTest::addColumn<int>("parameters");
        QTest::addColumn<int>("statements");
        QTest::addColumn<bool>("sqlite"); // SQLite can prepare it here

        QTest::newRow("positional") << "select a from t where a = ? and b = ?"
                                    << "select a from t where a = $1 and b = $2" << 2 << 1 << true;
        QTest::newRow("named, repeated")
            << "update t set a = :v where b = :v or c = ?"
            << "update t set a = $1 where b = $1 or c = $2" << 2 << 1 << true;
        QTest::newRow("numbered") << "select ?2, ?1, ?"
                                  << "select $2, $1, $3" << 3 << 1 << true;
        QTest::newRow("marks in literals")
            << "select '?:x', 'it''s ?', a from t where a = @p"
            << "select '?:x', 'it''s ?', a from t where a = $1" << 1 << 1 << true;
        QTest::newRow("comments") << "-- why? :x\nselect /* ? ; */ a from t where b = $b"
                                  << "-- why? :x\nselect /* ? ; */ a from t where b = $1" << 1 << 1
                                  << true;
        QTest::newRow("keyword as a name")
            << "select [index], \"ReceiptNO\", `Name` from d where [index] = ?"
            << "select \"index\", \"receiptno\", \"name\" from d where \"index\" = $1" << 1 << 1
            << true;
        QTest::newRow("cast is no parameter")
            << "select a::text from t where b = :b"
            << "select a::text from t where b = $1" << 1 << 1 << false;
        QTest::newRow("two statements")
            << "insert into t (a) values (?);\n  insert into t (b) values (:b);  ;"
            << "insert into t (a) values ($1);\n  insert into t (b) values ($2);  ;" << 2 << 2
            << false;
        QTest::newRow("no statement") << " ; -- nothing\n"
                                      << " ; -- nothing\n"
                                      << 0 << 0 << false;
    }
    void translate()
    {
        QFETCH(QString, sql);
        QFETCH(QString, postgres);
        QFETCH(int, parameters);
        QFETCH(int, statements);
        QFETCH(bool, sqlite);

        const TranslatedSql pg = PostgresDialect().translate(sql);
        QCOMPARE(pg.error, QString());
        QCOMPARE(pg.sql, postgres);
        QCOMPARE(pg.parameters, parameters);
        QCOMPARE(pg.statements, statements);
        // The file's dialect passes the text on untouched.
        const TranslatedSql file = SqliteDialect().translate(sql);
        QCOMPARE(file.sql, sql);
        QCOMPARE(file.parameters, parameters);
        QCOMPARE(file.statements, statements);

        if (!sqlite)
            return;
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
        QCOMPARE(sqlite3_exec(db,
                              "create table t (a, b, c); create table d ([index], ReceiptNO, Name)",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        QVERIFY2(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK,
                 sqlite3_errmsg(db));
        QCOMPARE(sqlite3_bind_parameter_count(stmt), parameters);
        sqlite3_finalize(stmt);
    }

    void translateRefusesBrokenText_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("open literal") << "select 'abc from t where a = ?";
        QTest::newRow("open name") << "select [index from t";
        QTest::newRow("parameter 0") << "select ?0";
    }
    void translateRefusesBrokenText()
    {
        QFETCH(QString, sql);
        QVERIFY(!PostgresDialect().translate(sql).error.isEmpty());
    }

    // The single-machine edition through the seam: the shared connection to
    // the file, as the program's own helpers see it.
    void sqliteBackend()
    {
        TestHome home;
        m_reports.clear();
        auto db = MakeSqliteBackend();
        QCOMPARE(db->dialect().engine(), DbEngine::Sqlite);
        exerciseBackend(*db);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(GetList(QStringLiteral("select Name from tb_Paytype")), QStringList{"现金"});
    }

    // The network edition: the same calls on a server database made by
    // tabiro-mkdb --server, reached over TCP with a password and TLS.
    void postgresBackend()
    {
        if (!haveServer())
            QSKIP(kNoServer);
        auto pg = serverDatabase();
        QVERIFY(pg);
        m_reports.clear();
        QCOMPARE(pg->dialect().engine(), DbEngine::Postgres);
        QVERIFY2(pg->usesTls(), "the cluster offers TLS; sslmode=prefer should take it");
        exerciseBackend(*pg);
        // Dates stay text, compared byte by byte whatever the server's locale.
        QCOMPARE(column(*pg,
                        QStringLiteral("select data_type || ' ' || collation_name from "
                                       "information_schema.columns where table_name = ? and "
                                       "column_name = ?"),
                        {"tb_receiptmain", "receiptdate"}),
                 QStringList{"text ucs_basic"});
    }

    // mkdb --server makes every table, column, index and seed row a new file
    // has, and leaves a database that already holds tables alone.
    void mkdbServerMatchesANewFile()
    {
        if (!haveServer())
            QSKIP(kNoServer);
        TestHome home;
        auto pg = serverDatabase();
        QVERIFY(pg);

        const QStringList tables =
            GetList(QStringLiteral("select name from sqlite_master where type = 'table' and name "
                                   "not like 'sqlite!_%' escape '!' order by name"));
        QVERIFY(tables.contains("tb_ReceiptMain") && tables.contains("tb_Translate"));
        QCOMPARE(column(*pg, QStringLiteral("select table_name from information_schema.tables "
                                            "where table_schema = 'public' order by 1")),
                 serverOrder(tables));
        for (const QString& table : tables) {
            DbQuery file;
            DbRowsPtr server;
            // Names from the file's own catalog.
            QVERIFY(GetQuery(file, QStringLiteral("select * from %1 order by 1").arg(table)));
            QVERIFY(pg->query(&server, QStringLiteral("select * from %1 order by 1").arg(table)));
            // Spelt as the file spells them, although the server keeps them lower case.
            QCOMPARE(server->fieldNames(), file.fieldNames());
            QCOMPARE(rowsOf(*server), rowsOf(*file.rows()));
        }
        QCOMPARE(column(*pg, QStringLiteral("select count(*) from tb_Translate")),
                 QStringList{"2"});

        const QStringList indexes =
            GetList(QStringLiteral("select name from sqlite_master where type = 'index' and name "
                                   "not like 'sqlite!_%' escape '!' order by name"));
        QVERIFY(!indexes.isEmpty());
        // Those the schema names; the keys' own indexes are not among them.
        QCOMPARE(column(*pg, QStringLiteral("select indexname from pg_indexes where schemaname = "
                                            "'public' and indexname not in (select conname "
                                            "from pg_constraint) order by 1")),
                 serverOrder(indexes));

        // Once more on the same database: refused, nothing changed.
        const QString name = pg->describe().section(u'/', -1);
        QCOMPARE(pg->exec(QStringLiteral("insert into tb_Remark (Name) values (?)"), {"keep"}),
                 qint64(1));
        const ToolResult again =
            runMkdb({"--server", "host=127.0.0.1", "port=" + m_admin.port, "dbname=" + name,
                     "user=tabiro_clerk", "--password-file", passwordFile()});
        QCOMPARE(again.code, 1);
        QVERIFY2(again.output.contains("not empty"), qPrintable(again.output));
        QCOMPARE(column(*pg, QStringLiteral("select Name from tb_Remark")), QStringList{"keep"});
    }

    // The password file must be the user's alone; the password is never an
    // argument, and a refused file stops before anything reaches the server.
    void passwordFileMustBePrivate()
    {
        if (!haveServer())
            QSKIP(kNoServer);
        const QString name = newDatabase();
        QVERIFY(!name.isEmpty());
        QTemporaryDir dir;
        const QString open = dir.filePath("open.pw");
        QFile file(open);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_clerkPassword.toUtf8());
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther));

        const ToolResult refused =
            runMkdb({"--server", "host=127.0.0.1", "port=" + m_admin.port, "dbname=" + name,
                     "user=tabiro_clerk", "--password-file", open});
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.output.contains("refused"), qPrintable(refused.output));
        QVERIFY(!refused.output.contains(m_clerkPassword));
        QCOMPARE(column(*m_adminConnection,
                        QStringLiteral("select count(*) from pg_stat_activity where datname = ?"),
                        {name}),
                 QStringList{"0"});
        PgSettings settings = clerk(name);
        settings.passwordFile = open;
        PgConnection pg;
        QString error;
        QVERIFY(!pg.open(settings, &error));
        QVERIFY2(error.contains("refused"), qPrintable(error));

        // Made private, the same file is taken.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY2(pg.open(settings, &error), qPrintable(error));

        // Settings the tool does not know are refused, not passed on.
        const ToolResult unknown =
            runMkdb({"--server", "host=127.0.0.1", "dbname=" + name, "password=x"});
        QCOMPARE(unknown.code, 2);
    }
};

QTEST_GUILESS_MAIN(TestPgStorage)
#include "tst_pgstorage.moc"
