/*
 * Fixes the behaviour of the settings functions down to the byte: what a read returns for unusual
 * content and what a write or delete leaves on disk. Most tests place a file with writeRaw, call
 * the functions under test and compare the result through readRaw, bypassing those functions so
 * that a matching mistake in reading and writing cannot hide. The environment variable TABIRO_HOME
 * leads the functions to a temporary folder that init creates and cleanup removes. That variable
 * and the current folder belong to the whole process, so both are restored after each case.
 */
#include "storage/IniHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// Every case runs against its own TABIRO_HOME with an empty Data folder, and looks
// at the bytes on disk where the layout of the file is the point.
class TestIniHelper : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and around each data row, so rows
    // cannot see one another's files.
    void init();
    void cleanup();

    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void longValueIsCut_data();
    void longValueIsCut();
    void namesIgnoreCase_data();
    void namesIgnoreCase();
    void writeWithOtherCaseReplacesKey();
    void missingFileGivesDefaultsAndFirstWriteCreatesIt();
    void missingDataFolderIsNotCreated();
    void bomCommentsAndGarbageSurvive();
    void bomDirectlyBeforeSection();
    void keysBeforeAnySectionAreNeverMatched();
    void writesKeepEverythingElse();
    void deleteKeyRemovesOnlyThatKey();
    void deleteKeyWithNothingToDelete_data();
    void deleteKeyWithNothingToDelete();
    void repeatedSectionCountsAsOne();
    void unreadableFileGivesDefaults_data();
    void unreadableFileGivesDefaults();
    void fileIsPrivateWhateverTheUmask_data();
    void fileIsPrivateWhateverTheUmask();
    void otherFileNameIsUsedAsGiven_data();
    void otherFileNameIsUsedAsGiven();
    void unicodeRoundTrip();
    void numbersAndBooleansWrittenAsDigits();
    void legacyEncodingsAreReadAndRewrittenAsUtf8_data();
    void legacyEncodingsAreReadAndRewrittenAsUtf8();
    void deleteKeyRewritesLegacyFileAsUtf8();
    void damagedByteInLegacyFile();
    void valueWithLineBreakIsRefused_data();
    void valueWithLineBreakIsRefused();
    void unwritableNamesAreRefused_data();
    void unwritableNamesAreRefused();
    void noTemporaryFileLeftBehind();
    void nothingIsCached();

private:
    // Ends in a slash so that relative names can be appended directly.
    QString home() const { return m_dir->path() + QLatin1Char('/'); }
    QString dataFolder() const { return home() + QStringLiteral("Data"); }
    QString configPath() const { return home() + kConfigFile; }
    static void writeRaw(const QString& path, const QByteArray& bytes);
    static QByteArray readRaw(const QString& path);
    static QStringList entries(const QString& folder);

    // Held by pointer because each case needs a new folder; resetting the pointer destroys the
    // object and removes the folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Set only by the cases with a relative file name. Otherwise it stays null, and resetting it
    // in cleanup does nothing.
    std::unique_ptr<QTemporaryDir> m_workDir;
    // The folder to return to, since a case may move the process into m_workDir.
    QString m_previousCurrent;
};

void TestIniHelper::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The functions under test do not create the Data folder, so without this step the writes
    // would fail.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Data")));
    qputenv("TABIRO_HOME", QFile::encodeName(m_dir->path()));
    m_previousCurrent = QDir::currentPath();
}

void TestIniHelper::cleanup()
{
    // Has to come before m_workDir is removed, or the process would be left standing in a deleted
    // folder.
    QDir::setCurrent(m_previousCurrent);
    qunsetenv("TABIRO_HOME");
    m_workDir.reset();
    m_dir.reset();
}

// Opened without text mode, so line ends reach the disk exactly as given. A failing check here is
// recorded but returns only from this helper, not from the calling test.
void TestIniHelper::writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray TestIniHelper::readRaw(const QString& path)
{
    QFile file(path);
    // The marker text differs from any expected content, so an unreadable file fails the
    // comparison and names its path instead of passing as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open ") + QFile::encodeName(path) + '>';
    return file.readAll();
}

// Includes hidden and system entries so that temporary files show up. A folder without entries
// gives an empty list.
QStringList TestIniHelper::entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

void TestIniHelper::readString_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    // Differs from the stored values, so a returned default can be told from a stored value, an
    // empty one included.
    const QString fallback = QStringLiteral("<default>");
    QTest::newRow("plain") << QByteArray("[S]\nk=v\n") << QStringLiteral("v");
    // Only the first equals sign separates key and value; later ones belong to the value.
    QTest::newRow("equals inside value") << QByteArray("[S]\nk=a=b\n") << QStringLiteral("a=b");
    // A key with nothing after the equals sign counts as present, so the read gives empty text and
    // not the default.
    QTest::newRow("empty value is a value") << QByteArray("[S]\nk=\n") << QString();
    // Spaces and tabs are removed at both ends of key and value, while the one inside "v w" stays.
    QTest::newRow("spaces trimmed")
        << QByteArray("[S]\n\t k  =  v w \t\n") << QStringLiteral("v w");
    QTest::newRow("spaces in header") << QByteArray("[ S ]\nk=v\n") << QStringLiteral("v");
    QTest::newRow("CRLF lines") << QByteArray("[S]\r\nk=v\r\n") << QStringLiteral("v");
    QTest::newRow("no final newline") << QByteArray("[S]\nk=v") << QStringLiteral("v");
    QTest::newRow("first occurrence wins") << QByteArray("[S]\nk=1\nk=2\n") << QStringLiteral("1");
    // The key exists in [T] only, and a search in [S] must not reach back to it.
    QTest::newRow("key of another section") << QByteArray("[T]\nk=v\n[S]\nj=w\n") << fallback;
    QTest::newRow("section ends at next header") << QByteArray("[S]\n[T]\nk=v\n") << fallback;
    // Without the closing bracket the line opens no section, so the key below it belongs to none.
    QTest::newRow("header without bracket") << QByteArray("[S\nk=v\n") << fallback;
    QTest::newRow("semicolon comment") << QByteArray("[S]\n;k=v\n") << fallback;
    QTest::newRow("hash comment") << QByteArray("[S]\n# k=v\n") << fallback;
    // Names are compared whole: looking for "k" must not find "key".
    QTest::newRow("key is not a prefix") << QByteArray("[S]\nkey=v\n") << fallback;
    QTest::newRow("empty file") << QByteArray() << fallback;
}

void TestIniHelper::readString()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    writeRaw(configPath(), content);
    QCOMPARE(ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("<default>")),
             expected);
}

// Text that is not entirely a valid 32-bit number gives the caller's default; it is never cut,
// clamped or partly read.
void TestIniHelper::readInteger_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("fallback");
    QTest::addColumn<int>("expected");

    // 0x1F is 1 * 16 + 15, so 31.
    QTest::newRow("hex 0x") << QByteArray("0x1F") << 7 << 31;
    QTest::newRow("hex 0X, lower digits") << QByteArray("0X1f") << 7 << 31;
    QTest::newRow("hex prefix only") << QByteArray("0x") << 7 << 7;
    QTest::newRow("hex bad digit") << QByteArray("0x1G") << 7 << 7;
    QTest::newRow("hex with sign") << QByteArray("0x-1") << 7 << 7;
    QTest::newRow("hex twice") << QByteArray("0x0x1") << 7 << 7;
    // Hex is taken as a 32-bit pattern, so all bits set reads as -1. The next row needs 33 bits
    // and falls back to the default.
    QTest::newRow("hex all bits") << QByteArray("0xFFFFFFFF") << 7 << -1;
    QTest::newRow("hex wider than 32 bits") << QByteArray("0x100000000") << 7 << 7;
    QTest::newRow("letters") << QByteArray("abc") << 7 << 7;
    // The same text with another default shows that the result is the caller's value and not a
    // fixed number.
    QTest::newRow("letters, other default") << QByteArray("abc") << -3 << -3;
    QTest::newRow("negative") << QByteArray("-5") << 7 << -5;
    QTest::newRow("plus sign") << QByteArray("+12") << 7 << 12;
    QTest::newRow("zero") << QByteArray("0") << 7 << 0;
    QTest::newRow("spaces around") << QByteArray(" 42 ") << 7 << 42;
    QTest::newRow("largest") << QByteArray("2147483647") << 7 << INT_MAX;
    QTest::newRow("smallest") << QByteArray("-2147483648") << 7 << INT_MIN;
    // INT_MAX + 1 neither wraps to INT_MIN nor stops at INT_MAX; it counts as no number at all.
    QTest::newRow("one past largest") << QByteArray("2147483648") << 7 << 7;
    QTest::newRow("far too large") << QByteArray("99999999999") << 7 << 7;
    QTest::newRow("empty") << QByteArray("") << 7 << 7;
    QTest::newRow("sign only") << QByteArray("-") << 7 << 7;
    QTest::newRow("trailing letters") << QByteArray("12abc") << 7 << 7;
    QTest::newRow("space inside") << QByteArray("1 2") << 7 << 7;
    QTest::newRow("decimal point") << QByteArray("1.5") << 7 << 7;
    // Unicode classes this character as a digit, but only ASCII digits are accepted.
    QTest::newRow("non-ASCII digits") << QByteArray("\xD9\xA3") << 7 << 7; // Arabic-Indic 3
}

void TestIniHelper::readInteger()
{
    QFETCH(QByteArray, text);
    QFETCH(int, fallback);
    QFETCH(int, expected);
    // The text is placed in a file line, so spaces around it pass through the line parser before
    // the number is read.
    writeRaw(configPath(), "[Counters]\nValue=" + text + "\n");
    QCOMPARE(ReadInteger(QStringLiteral("Counters"), QStringLiteral("Value"), fallback), expected);
}

// A flag is read as an integer: nonzero is true, zero is false, and text that is no integer gives
// the default.
void TestIniHelper::readBool_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<bool>("expected");

    QTest::newRow("2") << QByteArray("2") << false << true;
    QTest::newRow("1") << QByteArray("1") << false << true;
    // Negative numbers are nonzero too, so the sign does not matter.
    QTest::newRow("-1") << QByteArray("-1") << false << true;
    QTest::newRow("0") << QByteArray("0") << true << false;
    QTest::newRow("hex zero") << QByteArray("0x0") << true << false;
    // Read with both defaults, "yes" returns each in turn, which shows that the word itself is not
    // interpreted.
    QTest::newRow("yes, default false") << QByteArray("yes") << false << false;
    QTest::newRow("yes, default true") << QByteArray("yes") << true << true;
    QTest::newRow("true, default false") << QByteArray("true") << false << false;
    QTest::newRow("empty, default true") << QByteArray("") << true << true;
}

void TestIniHelper::readBool()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, fallback);
    QFETCH(bool, expected);
    writeRaw(configPath(), "[Options]\nFlag=" + text + "\n");
    QCOMPARE(ReadBool(QStringLiteral("Options"), QStringLiteral("Flag"), fallback), expected);
}

// A read returns at most 2047 characters. The rows lie just around that limit: 2046 and 2047 come
// back whole, 2048 loses its last character, and 3000 is cut to 2047.
void TestIniHelper::longValueIsCut_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("chinese");

    QTest::newRow("2046") << 2046 << false;
    QTest::newRow("2047") << 2047 << false;
    QTest::newRow("2048") << 2048 << false;
    QTest::newRow("3000") << 3000 << false;
    // Each of these characters takes three bytes in UTF-8, so 9000 bytes are stored. The result
    // must still have 2047 characters, which shows that the limit counts characters and not bytes.
    QTest::newRow("3000 Chinese characters") << 3000 << true;
}

void TestIniHelper::longValueIsCut()
{
    QFETCH(int, length);
    QFETCH(bool, chinese);
    // A repeating alphabet makes neighbouring characters differ, so a cut at the wrong end or a
    // shifted copy would not match.
    const QString alphabet = chinese ? QStringLiteral("旅行社北京上海广州")
                                     : QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    QString value;
    for (int i = 0; i < length; ++i)
        value += alphabet.at(i % alphabet.size());

    QVERIFY(WriteString(QStringLiteral("Notes"), QStringLiteral("Text"), value));
    // The whole value is stored; only what a read hands out is limited.
    QVERIFY(readRaw(configPath()).contains(value.toUtf8()));
    const QString read = ReadString(QStringLiteral("Notes"), QStringLiteral("Text"), QString());
    QCOMPARE(read.size(), qMin(length, 2047));
    QCOMPARE(read, value.left(2047));
}

void TestIniHelper::namesIgnoreCase_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("as written") << "Travel Desk"
                                << "AgentName"
                                << "Anna";
    QTest::newRow("lower") << "travel desk"
                           << "agentname"
                           << "Anna";
    QTest::newRow("upper") << "TRAVEL DESK"
                           << "AGENTNAME"
                           << "Anna";
    // The names passed to a read are trimmed as well, not only those in the file.
    QTest::newRow("spaces around names") << " travel desk "
                                         << " agentNAME "
                                         << "Anna";
    // The file has "Städte" and "Übersicht", so ignoring case has to work for letters outside
    // ASCII.
    QTest::newRow("non-ASCII") << "STÄDTE"
                               << "übersicht"
                               << "ja";
    // "Travel" is only the beginning of the stored section name and must not match it. The next
    // row checks the same for keys.
    QTest::newRow("other section") << "Travel"
                                   << "AgentName"
                                   << "<default>";
    QTest::newRow("other key") << "Travel Desk"
                               << "Agent"
                               << "<default>";
}

void TestIniHelper::namesIgnoreCase()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    writeRaw(configPath(), "[Travel Desk]\nAgentName=Anna\n[Städte]\nÜbersicht=ja\n");
    QCOMPARE(ReadString(section, key, QStringLiteral("<default>")), expected);
}

void TestIniHelper::writeWithOtherCaseReplacesKey()
{
    writeRaw(configPath(), "[General]\nUserName=Anna\nLanguage=de\n");
    // Both names differ in case from the file. A writer that compared case would append a second
    // section instead of changing the line.
    QVERIFY(
        WriteString(QStringLiteral("GENERAL"), QStringLiteral("username"), QStringLiteral("Bob")));
    // Same line replaced, the file's own spelling of the key kept.
    QCOMPARE(readRaw(configPath()), QByteArray("[General]\nUserName=Bob\nLanguage=de\n"));
}

void TestIniHelper::missingFileGivesDefaultsAndFirstWriteCreatesIt()
{
    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("b");
    QCOMPARE(ReadString(a, b, QStringLiteral("dflt")), QStringLiteral("dflt"));
    QCOMPARE(ReadInteger(a, b, 17), 17);
    QCOMPARE(ReadBool(a, b, true), true);
    QCOMPARE(ReadBool(a, b, false), false);
    // Deleting from a missing file succeeds, since the key is absent afterwards, and must not
    // create the file.
    QVERIFY(DeleteKey(a, b));
    QVERIFY(!QFileInfo::exists(configPath()));

    QVERIFY(WriteString(a, b, QStringLiteral("v")));
    // In a new file the section header is the first line, with no blank line before it as there is
    // when a section is added to existing content.
    QCOMPARE(readRaw(configPath()), QByteArray("[A]\nb=v\n"));
    QCOMPARE(ReadString(a, b, QStringLiteral("dflt")), QStringLiteral("v"));
}

void TestIniHelper::missingDataFolderIsNotCreated()
{
    QVERIFY(QDir(m_dir->path()).rmdir(QStringLiteral("Data")));
    const QString s = QStringLiteral("S");
    const QString k = QStringLiteral("k");

    // Without the folder the three writers report failure instead of creating it. Reads still give
    // their defaults, and a delete has nothing to do and succeeds.
    QVERIFY(!WriteString(s, k, QStringLiteral("v")));
    QVERIFY(!WriteInteger(s, k, 5));
    QVERIFY(!WriteBool(s, k, true));
    QVERIFY(DeleteKey(s, k));
    QCOMPARE(ReadString(s, k, QStringLiteral("dflt")), QStringLiteral("dflt"));
    QCOMPARE(ReadInteger(s, k, 9), 9);
    QCOMPARE(ReadBool(s, k, true), true);
    // The home folder is still empty, so neither the folder nor a stray file was created on the
    // way.
    QCOMPARE(entries(m_dir->path()), QStringList());
}

void TestIniHelper::bomCommentsAndGarbageSurvive()
{
    const QByteArray bom("\xEF\xBB\xBF");
    writeRaw(configPath(), bom + "; Tabiro settings\n"
                                 "# edited by hand\n"
                                 "this line means nothing\n"
                                 "[Main]\n"
                                 "  Agency =  Sonne Reisen  \n"
                                 ";Phone=111\n"
                                 "#Fax=222\n"
                                 "no equals sign here\n"
                                 "[Print]\r\n"
                                 "Copies=2\r\n");

    const QString none = QStringLiteral("none");
    QCOMPARE(ReadString(QStringLiteral("Main"), QStringLiteral("Agency"), none),
             QStringLiteral("Sonne Reisen"));
    // A commented-out line is no key, whether asked for by its bare name or with the comment sign
    // included.
    QCOMPARE(ReadString(QStringLiteral("Main"), QStringLiteral("Phone"), none), none);
    QCOMPARE(ReadString(QStringLiteral("Main"), QStringLiteral(";Phone"), none), none);
    QCOMPARE(ReadString(QStringLiteral("Main"), QStringLiteral("#Fax"), none), none);
    QCOMPARE(ReadInteger(QStringLiteral("Print"), QStringLiteral("Copies"), 0), 2);

    // The commented ";Phone" is not brought back. The key is added after the last line of [Main],
    // even though that line is not a setting.
    QVERIFY(WriteString(QStringLiteral("Main"), QStringLiteral("Phone"), QStringLiteral("333")));
    // The replaced line now ends in a bare line feed, while the untouched [Print] header above it
    // keeps its Windows line end.
    QVERIFY(WriteInteger(QStringLiteral("Print"), QStringLiteral("Copies"), 3));
    QCOMPARE(readRaw(configPath()), bom + "; Tabiro settings\n"
                                          "# edited by hand\n"
                                          "this line means nothing\n"
                                          "[Main]\n"
                                          "  Agency =  Sonne Reisen  \n"
                                          ";Phone=111\n"
                                          "#Fax=222\n"
                                          "no equals sign here\n"
                                          "Phone=333\n"
                                          "[Print]\r\n"
                                          "Copies=3\n");
    QCOMPARE(ReadString(QStringLiteral("Main"), QStringLiteral("Phone"), none),
             QStringLiteral("333"));
}

void TestIniHelper::bomDirectlyBeforeSection()
{
    // Here the mark touches the bracket. It has to be skipped before the header can be recognised,
    // and the write below has to put it back.
    writeRaw(configPath(), "\xEF\xBB\xBF[Main]\nCity=Wien\n");
    QCOMPARE(ReadString(QStringLiteral("Main"), QStringLiteral("City"), QString()),
             QStringLiteral("Wien"));
    QVERIFY(WriteString(QStringLiteral("Main"), QStringLiteral("City"), QStringLiteral("Graz")));
    QCOMPARE(readRaw(configPath()), QByteArray("\xEF\xBB\xBF[Main]\nCity=Graz\n"));
}

void TestIniHelper::keysBeforeAnySectionAreNeverMatched()
{
    writeRaw(configPath(), "Orphan=1\n[Main]\nOther=2\n");
    // The key stands above the first header, so it belongs to no section: neither [Main] nor an
    // empty section name reaches it.
    QCOMPARE(ReadString(QStringLiteral("Main"), QStringLiteral("Orphan"), QStringLiteral("d")),
             QStringLiteral("d"));
    QCOMPARE(ReadString(QString(), QStringLiteral("Orphan"), QStringLiteral("d")),
             QStringLiteral("d"));
    // Writing the same name under [Main] adds a new line there and leaves the one at the top
    // alone.
    QVERIFY(WriteString(QStringLiteral("Main"), QStringLiteral("Orphan"), QStringLiteral("5")));
    QCOMPARE(readRaw(configPath()), QByteArray("Orphan=1\n[Main]\nOther=2\nOrphan=5\n"));
}

void TestIniHelper::writesKeepEverythingElse()
{
    writeRaw(configPath(), "[A]\nx=1\ny=2\n\n[B]\nx=3\n");
    const QString a = QStringLiteral("A");

    QVERIFY(WriteString(a, QStringLiteral("y"), QStringLiteral("20")));
    QCOMPARE(readRaw(configPath()), QByteArray("[A]\nx=1\ny=20\n\n[B]\nx=3\n"));

    // A new key goes after the section's last line, not after the blank line.
    QVERIFY(WriteString(a, QStringLiteral("z"), QStringLiteral("9")));
    QCOMPARE(readRaw(configPath()), QByteArray("[A]\nx=1\ny=20\nz=9\n\n[B]\nx=3\n"));

    // A new section goes to the end of the file, set off by one blank line.
    QVERIFY(WriteString(QStringLiteral("C"), QStringLiteral("k"), QStringLiteral("v")));
    QCOMPARE(readRaw(configPath()), QByteArray("[A]\nx=1\ny=20\nz=9\n\n[B]\nx=3\n\n[C]\nk=v\n"));

    // Key x exists in [A] and [B]; only the copy in the named section may go, which the two reads
    // below confirm.
    QVERIFY(DeleteKey(a, QStringLiteral("x")));
    QCOMPARE(readRaw(configPath()), QByteArray("[A]\ny=20\nz=9\n\n[B]\nx=3\n\n[C]\nk=v\n"));
    QCOMPARE(ReadInteger(QStringLiteral("B"), QStringLiteral("x"), 0), 3);
    QCOMPARE(ReadInteger(a, QStringLiteral("x"), -8), -8);
}

void TestIniHelper::deleteKeyRemovesOnlyThatKey()
{
    const QString options = QStringLiteral("Options");
    const QString confirm = QStringLiteral("Confirm");
    QVERIFY(WriteBool(options, confirm, true));
    QVERIFY(WriteString(options, QStringLiteral("Printer"), QStringLiteral("HP")));
    QCOMPARE(ReadBool(options, confirm, false), true);

    // Deleting ignores case as reading does, so this removes the key written as "Confirm".
    QVERIFY(DeleteKey(options, QStringLiteral("CONFIRM")));
    // Reading with both defaults shows that the key is really gone: a stored value would give the
    // same answer twice.
    QCOMPARE(ReadBool(options, confirm, false), false);
    QCOMPARE(ReadBool(options, confirm, true), true);
    QCOMPARE(ReadString(options, QStringLiteral("Printer"), QString()), QStringLiteral("HP"));
    QCOMPARE(readRaw(configPath()), QByteArray("[Options]\nPrinter=HP\n"));
}

void TestIniHelper::deleteKeyWithNothingToDelete_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");

    QTest::newRow("missing key") << "A"
                                 << "nope";
    QTest::newRow("missing section") << "Z"
                                     << "x";
    QTest::newRow("key only in other section") << "B"
                                               << "x";
    // The file has ";old=2", and a comment must not be deleted as if it were a key.
    QTest::newRow("commented key") << "A"
                                   << "old";
}

void TestIniHelper::deleteKeyWithNothingToDelete()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    // No final newline: a rewrite would add one, so any rewrite shows.
    const QByteArray content("[A]\nx=1\n;old=2\n[B]\ny=3");
    writeRaw(configPath(), content);
    // Success means that the key is absent afterwards, not that something was removed.
    QVERIFY(DeleteKey(section, key));
    QCOMPARE(readRaw(configPath()), content);
}

void TestIniHelper::repeatedSectionCountsAsOne()
{
    // [A] and [a] are the same section in two blocks, and the second block holds y twice.
    writeRaw(configPath(), "[A]\nx=1\n[B]\nz=0\n[a]\ny=2\ny=3\n");
    const QString a = QStringLiteral("A");
    const QString y = QStringLiteral("y");
    QCOMPARE(ReadString(a, y, QString()), QStringLiteral("2"));

    // A write changes the copy that a read finds, the first one, so y=2 becomes y=5 and y=3 stays
    // below it.
    QVERIFY(WriteString(a, y, QStringLiteral("5")));
    // A new key goes to the first block of the section, after x=1.
    QVERIFY(WriteString(a, QStringLiteral("w"), QStringLiteral("6")));
    QCOMPARE(readRaw(configPath()), QByteArray("[A]\nx=1\nw=6\n[B]\nz=0\n[a]\ny=5\ny=3\n"));

    // Removing only the first copy would bring the old "3" back.
    QVERIFY(DeleteKey(a, y));
    QCOMPARE(ReadString(a, y, QStringLiteral("gone")), QStringLiteral("gone"));
    QCOMPARE(readRaw(configPath()), QByteArray("[A]\nx=1\nw=6\n[B]\nz=0\n[a]\n"));
}

// A file that cannot be read reads like a missing one: the defaults keep the
// program usable (the database key among them); it is never written over.
void TestIniHelper::unreadableFileGivesDefaults_data()
{
    // Two flags select three cases; with both false the file exists but may not be read.
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("oversized");
    QTest::newRow("a folder named Config.ini") << true << false;
    QTest::newRow("no permission to read") << false << false;
    QTest::newRow("far too big to be settings") << false << true;
}

void TestIniHelper::unreadableFileGivesDefaults()
{
    QFETCH(bool, folder);
    QFETCH(bool, oversized);
    QByteArray content("[S]\nk=stored\n");
    if (oversized) {
        // Five megabytes of padding follow the real setting. As [S] comes first, a reader that
        // stopped after the beginning would return "stored" instead of the default.
        content += "[Pad]\n" + QByteArray(5 * 1024 * 1024, 'x') + '\n';
        writeRaw(configPath(), content);
    } else if (folder) {
        QVERIFY(QDir(dataFolder()).mkdir(QStringLiteral("Config.ini")));
    } else {
        if (::geteuid() == 0)
            QSKIP("the superuser reads every file");
        writeRaw(configPath(), content);
        // The owner may still write the file but not read it, so a refused write here shows that
        // writing depends on a successful read.
        QVERIFY(QFile::setPermissions(configPath(), QFileDevice::WriteOwner));
    }
    const QString s = QStringLiteral("S");
    const QString k = QStringLiteral("k");

    QCOMPARE(ReadString(s, k, QStringLiteral("dflt")), QStringLiteral("dflt"));
    QCOMPARE(ReadString(QStringLiteral("Main"), QStringLiteral("DBKey"),
                        QStringLiteral("Kp4wZr8tNq2Yd")),
             QStringLiteral("Kp4wZr8tNq2Yd"));
    QCOMPARE(ReadInteger(s, k, 5), 5);
    QCOMPARE(ReadBool(s, k, true), true);
    QCOMPARE(ReadBool(s, k, false), false);
    // A write has to carry over the other lines, which it cannot do without reading them, so it
    // fails rather than lose them.
    QVERIFY(!WriteString(s, k, QStringLiteral("v")));
    QVERIFY(!WriteInteger(s, k, 1));
    QVERIFY(!WriteBool(s, k, true));
    // As with a missing file, a delete finds no key and reports success.
    QVERIFY(DeleteKey(s, k));
    QCOMPARE(entries(dataFolder()), QStringList{QStringLiteral("Config.ini")});
    if (folder) {
        QVERIFY(QFileInfo(configPath()).isDir());
    } else {
        // Read permission has to come back before the bytes can be compared with the original.
        QVERIFY(QFile::setPermissions(configPath(), QFileDevice::ReadOwner));
        QCOMPARE(readRaw(configPath()), content);
    }
}

// The file holds the database key: created 0600 whatever the umask, made 0600 when
// it was more open, and left as it is when it was already stricter.
void TestIniHelper::fileIsPrivateWhateverTheUmask_data()
{
    QTest::addColumn<int>("before"); // -1: no file yet
    QTest::addColumn<int>("after");
    QTest::newRow("new file") << -1 << 0600;
    QTest::newRow("world-readable file") << 0644 << 0600;
    QTest::newRow("group-writable file") << 0660 << 0600;
    QTest::newRow("read-only for the owner") << 0400 << 0400;
}

void TestIniHelper::fileIsPrivateWhateverTheUmask()
{
    QFETCH(int, before);
    QFETCH(int, after);
    // A value of -1 leaves the file missing, so the write has to create it.
    if (before >= 0) {
        writeRaw(configPath(), "[S]\nold=1\n");
        // chmod sets the exact mode, whereas the mode of a newly created file would depend on the
        // umask of the test run.
        QVERIFY(::chmod(QFile::encodeName(configPath()).constData(), mode_t(before)) == 0);
    }
    const mode_t oldMask = ::umask(0);
    const bool written = WriteString(QStringLiteral("Main"), QStringLiteral("DBKey"),
                                     QStringLiteral("secret"));
    ::umask(oldMask);
    if (before == 0400 && ::geteuid() != 0) {
        QVERIFY(!written); // a read-only file keeps its content
        return;
    }
    QVERIFY(written);
    struct stat st
    {};
    QCOMPARE(::stat(QFile::encodeName(configPath()).constData(), &st), 0);
    // The mask leaves out the file type, so the remaining bits can be compared with plain values
    // such as 0600.
    QCOMPARE(int(st.st_mode & 07777), after);
    QCOMPARE(ReadString(QStringLiteral("Main"), QStringLiteral("DBKey"), QString()),
             QStringLiteral("secret"));
    QCOMPARE(entries(dataFolder()), QStringList{QStringLiteral("Config.ini")});
}

void TestIniHelper::otherFileNameIsUsedAsGiven_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("relative");

    QTest::newRow("absolute path") << "custom.ini" << false;
    QTest::newRow("relative path") << "Data/Other.ini" << true;
    // Differs from the default name only in case. It must still be used as a path of its own and
    // not be redirected to the home folder.
    QTest::newRow("default name in other case") << "data/config.ini" << true;
}

void TestIniHelper::otherFileNameIsUsedAsGiven()
{
    QFETCH(QString, name);
    QFETCH(bool, relative);

    QString expectedPath;
    if (relative) {
        // A relative name is left to the current folder, never put under TABIRO_HOME.
        m_workDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_workDir->isValid());
        // Writing does not create folders, so the parent folder of the name has to exist first.
        QVERIFY(QDir(m_workDir->path()).mkpath(QFileInfo(name).path()));
        QVERIFY(QDir::setCurrent(m_workDir->path()));
        expectedPath = m_workDir->path() + QLatin1Char('/') + name;
    } else {
        // Turned into an absolute path inside the home folder, but beside Data and not in it, so
        // the check that Data stays empty still means something.
        name = home() + name;
        expectedPath = name;
    }

    const QString s = QStringLiteral("S");
    const QString k = QStringLiteral("k");
    QVERIFY(WriteString(s, k, QStringLiteral("v"), name));
    QCOMPARE(readRaw(expectedPath), QByteArray("[S]\nk=v\n"));
    QCOMPARE(ReadString(s, k, QStringLiteral("d"), name), QStringLiteral("v"));
    // The default settings file must not appear, and a read without a file name must not see the
    // value just written.
    QCOMPARE(entries(dataFolder()), QStringList());
    QCOMPARE(ReadString(s, k, QStringLiteral("d")), QStringLiteral("d"));
}

// Section, key and value all hold characters outside ASCII, two and three bytes long in UTF-8. In
// the expected bytes, c and d are written as \x63 and \x64, because a hex escape takes in all hex
// digits that follow: "\xAFc" would be read as one escape.
void TestIniHelper::unicodeRoundTrip()
{
    const QString section = QStringLiteral("旅行");
    const QString key = QStringLiteral("目的地");
    const QString value = QStringLiteral("北京 – 上海 ✈ Ünïcødé");
    QVERIFY(WriteString(section, key, value));
    QCOMPARE(ReadString(section, key, QString()), value);
    // UTF-8 without a BOM, byte for byte.
    QCOMPARE(
        readRaw(configPath()),
        QByteArray("[\xE6\x97\x85\xE8\xA1\x8C]\n\xE7\x9B\xAE\xE7\x9A\x84\xE5\x9C\xB0="
                   "\xE5\x8C\x97\xE4\xBA\xAC \xE2\x80\x93 \xE4\xB8\x8A\xE6\xB5\xB7 \xE2\x9C\x88 "
                   "\xC3\x9Cn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9\n"));
}

void TestIniHelper::numbersAndBooleansWrittenAsDigits()
{
    const QString n = QStringLiteral("N");
    QVERIFY(WriteInteger(n, QStringLiteral("Count"), -12));
    QVERIFY(WriteInteger(n, QStringLiteral("Big"), INT_MAX));
    QVERIFY(WriteBool(n, QStringLiteral("On"), true));
    QVERIFY(WriteBool(n, QStringLiteral("Off"), false));
    // New keys are appended in the order they were written, so the four lines follow the four
    // calls. The sign of -12 is kept, and the flags become 1 and 0.
    QCOMPARE(readRaw(configPath()), QByteArray("[N]\nCount=-12\nBig=2147483647\nOn=1\nOff=0\n"));
    QCOMPARE(ReadInteger(n, QStringLiteral("Count"), 0), -12);
    QCOMPARE(ReadInteger(n, QStringLiteral("Big"), 0), INT_MAX);
    QCOMPARE(ReadBool(n, QStringLiteral("On"), false), true);
    QCOMPARE(ReadBool(n, QStringLiteral("Off"), true), false);
}

// Byte literals of the fixtures below, as `iconv -t GB18030` and `iconv -t UTF-16LE`
// write them.
namespace {

const QByteArray kGbSuper("\xB3\xAC\xBC\xB6\xB9\xDC\xC0\xED\xD4\xB1");  // 超级管理员
const QByteArray kGbAgency("\xB1\xB1\xBE\xA9\xC2\xC3\xD0\xD0\xC9\xE7"); // 北京旅行社
// Two characters of four bytes each. The older GBK encoding has no such form, so only a real
// GB18030 decoder reads them.
const QByteArray kGbFourByte("\x81\x39\xEE\x39\x94\x39\xFC\x36");       // 㐀😀
// These three hold the same texts as the constants above, encoded in UTF-8.
const QByteArray kUtf8Super("\xE8\xB6\x85\xE7\xBA\xA7\xE7\xAE\xA1\xE7\x90\x86\xE5\x91\x98");
const QByteArray kUtf8Agency("\xE5\x8C\x97\xE4\xBA\xAC\xE6\x97\x85\xE8\xA1\x8C\xE7\xA4\xBE");
const QByteArray kUtf8FourByte("\xE3\x90\x80\xF0\x9F\x98\x80");

// The byte order mark is added by hand because the encoder does not write one by default: FE FF
// for big endian, FF FE for little endian.
QByteArray utf16(const QByteArray& utf8, bool bigEndian)
{
    QStringEncoder encoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    return (bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE")) +
           QByteArray(encoder.encode(QString::fromUtf8(utf8)));
}

} // namespace

void TestIniHelper::legacyEncodingsAreReadAndRewrittenAsUtf8_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("rewritten"); // after LastLogin is written as 张三

    // The settings as UTF-8 text, with the value written below.
    const QByteArray text = "; " + kUtf8Agency + "\r\n[Main]\r\nLastLogin=" + kUtf8Super +
                            "\r\nAgency=" + kUtf8Agency + "\r\nRare=" + kUtf8FourByte + "\r\n";
    // The rewritten line ends as every written line does, with a bare line feed.
    const QByteArray after = "; " + kUtf8Agency +
                             "\r\n[Main]\r\nLastLogin=\xE5\xBC\xA0\xE4\xB8\x89" +
                             "\nAgency=" + kUtf8Agency + "\r\nRare=" + kUtf8FourByte + "\r\n";
    const QByteArray bom("\xEF\xBB\xBF");

    QTest::newRow("GB18030") << QByteArray(
                                    "; " + kGbAgency + "\r\n[Main]\r\nLastLogin=" + kGbSuper +
                                    "\r\nAgency=" + kGbAgency + "\r\nRare=" + kGbFourByte + "\r\n")
                             << after;
    // A mark in the old file is kept as a UTF-8 mark in the new one, whatever encoding it
    // announced. Files without a mark are rewritten without one.
    QTest::newRow("UTF-16 LE with mark") << utf16(text, false) << bom + after;
    QTest::newRow("UTF-16 BE with mark") << utf16(text, true) << bom + after;
    QTest::newRow("UTF-8 with mark") << bom + text << bom + after;
    // With no mark to go by, this row and the GB18030 row have to be told apart by their bytes
    // alone.
    QTest::newRow("UTF-8") << text << after;
}

// A file from an older installation reads as it was meant, and the first write
// stores all of it as UTF-8, the untouched lines included.
void TestIniHelper::legacyEncodingsAreReadAndRewrittenAsUtf8()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, rewritten);
    writeRaw(configPath(), content);
    const QString main = QStringLiteral("Main");
    QCOMPARE(ReadString(main, QStringLiteral("LastLogin"), QString()),
             QStringLiteral("超级管理员"));
    QCOMPARE(ReadString(main, QStringLiteral("Agency"), QString()), QStringLiteral("北京旅行社"));
    QCOMPARE(ReadString(main, QStringLiteral("Rare"), QString()), QStringLiteral("㐀😀"));

    QVERIFY(WriteString(main, QStringLiteral("LastLogin"), QStringLiteral("张三")));
    QCOMPARE(readRaw(configPath()), rewritten);
    QCOMPARE(ReadString(main, QStringLiteral("LastLogin"), QString()), QStringLiteral("张三"));
    QCOMPARE(ReadString(main, QStringLiteral("Agency"), QString()), QStringLiteral("北京旅行社"));

    // A second write finds UTF-8 and keeps it.
    QVERIFY(WriteInteger(main, QStringLiteral("TemplateIndex"), 2));
    QCOMPARE(ReadString(main, QStringLiteral("Agency"), QString()), QStringLiteral("北京旅行社"));
    QCOMPARE(ReadInteger(main, QStringLiteral("TemplateIndex"), 0), 2);
}

void TestIniHelper::deleteKeyRewritesLegacyFileAsUtf8()
{
    writeRaw(configPath(), "[Main]\nDBPwdEmpty=1\nLastLogin=" + kGbSuper + "\n");
    // A delete that finds its key also rewrites the file, so the remaining line changes from
    // GB18030 to UTF-8 although it was not touched.
    QVERIFY(DeleteKey(QStringLiteral("Main"), QStringLiteral("DBPwdEmpty")));
    QCOMPARE(readRaw(configPath()), "[Main]\nLastLogin=" + kUtf8Super + "\n");
    QCOMPARE(ReadString(QStringLiteral("Main"), QStringLiteral("LastLogin"), QString()),
             QStringLiteral("超级管理员"));
}

// A byte that no encoding explains costs only its own character, not the file.
void TestIniHelper::damagedByteInLegacyFile()
{
    // The byte 0x80 can start no character in UTF-8 or GB18030. It alone becomes U+FFFD, while the
    // "z" after it and the name in the next line stay readable.
    writeRaw(configPath(), "[Main]\nBroken=a\x80z\nLastLogin=" + kGbSuper + "\n");
    const QString main = QStringLiteral("Main");
    QCOMPARE(ReadString(main, QStringLiteral("LastLogin"), QString()),
             QStringLiteral("超级管理员"));
    QCOMPARE(ReadString(main, QStringLiteral("Broken"), QString()), QStringLiteral("a\uFFFDz"));
    // Writing makes the replacement permanent: the single byte 0x80 is stored as EF BF BD, the
    // UTF-8 form of U+FFFD.
    QVERIFY(WriteInteger(main, QStringLiteral("TemplateIndex"), 1));
    QCOMPARE(readRaw(configPath()),
             "[Main]\nBroken=a\xEF\xBF\xBDz\nLastLogin=" + kUtf8Super + "\nTemplateIndex=1\n");
}

void TestIniHelper::valueWithLineBreakIsRefused_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("new section") << "x\n[Other]\nk=v";
    QTest::newRow("new key, Windows breaks") << "x\r\nDBPwdEmpty=1";
    // A carriage return on its own is refused as well, not only in a Windows line end.
    QTest::newRow("carriage return alone") << "x\rDBPwdEmpty=1";
    // Even a break with nothing after it is refused.
    QTest::newRow("break at the end") << "x\n";
}

// A value that could add lines could add keys: the developer switch, the
// encryption flag. Neither the file nor a missing file changes.
void TestIniHelper::valueWithLineBreakIsRefused()
{
    QFETCH(QString, value);
    const QString main = QStringLiteral("Main");
    // Tried first without a file, where a refusal must not leave a new one behind.
    QVERIFY(!WriteString(main, QStringLiteral("LastLogin"), value));
    QVERIFY(!QFileInfo::exists(configPath()));

    const QByteArray content("[Main]\nLastLogin=a\n");
    writeRaw(configPath(), content);
    // Refused both for a key that would be replaced and for one that would be added, since these
    // change the file in different ways.
    QVERIFY(!WriteString(main, QStringLiteral("LastLogin"), value));
    QVERIFY(!WriteString(main, QStringLiteral("Other"), value));
    QCOMPARE(readRaw(configPath()), content);
    // Had the break been stored, "DBPwdEmpty=1" or "[Other]" would now stand on lines of their own
    // and these reads would find them.
    QCOMPARE(ReadBool(main, QStringLiteral("DBPwdEmpty"), false), false);
    QCOMPARE(ReadString(QStringLiteral("Other"), QStringLiteral("k"), QStringLiteral("d")),
             QStringLiteral("d"));
}

// Each name would be read back as something else. "a=b" would split at its first equals sign,
// "[k]" would open a section, ";k" and "#k" would be comments, and a line break would end the line
// early.
void TestIniHelper::unwritableNamesAreRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");

    QTest::newRow("empty section") << ""
                                   << "k";
    // Names are trimmed, so one made of spaces is as empty as "".
    QTest::newRow("blank section") << "  "
                                   << "k";
    QTest::newRow("empty key") << "S"
                               << "";
    QTest::newRow("key with equals") << "S"
                                     << "a=b";
    QTest::newRow("key with line break") << "S"
                                         << "k\nx";
    QTest::newRow("key with carriage return") << "S"
                                              << "k\rx";
    QTest::newRow("key like a header") << "S"
                                       << "[k]";
    QTest::newRow("key like a comment") << "S"
                                        << ";k";
    QTest::newRow("key like a hash comment") << "S"
                                             << "#k";
    // The bracket in the name would close the header too early.
    QTest::newRow("section with bracket") << "S]"
                                          << "k";
    QTest::newRow("section with line break") << "S\nT"
                                             << "k";
}

void TestIniHelper::unwritableNamesAreRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    const QByteArray content("[S]\nk=1\n");
    writeRaw(configPath(), content);
    QVERIFY(!WriteString(section, key, QStringLiteral("v")));
    // The number and flag writers must refuse the same names as the text writer.
    QVERIFY(!WriteInteger(section, key, 2));
    QVERIFY(!WriteBool(section, key, true));
    QCOMPARE(readRaw(configPath()), content);
}

void TestIniHelper::noTemporaryFileLeftBehind()
{
    const QString s = QStringLiteral("S");
    QVERIFY(WriteString(s, QStringLiteral("a"), QStringLiteral("1")));
    QVERIFY(WriteInteger(s, QStringLiteral("b"), 2));
    QVERIFY(WriteBool(QStringLiteral("T"), QStringLiteral("c"), true));
    QVERIFY(DeleteKey(s, QStringLiteral("a")));
    // A refused write is included, because it too must not leave a half-made file in the folder.
    QVERIFY(!WriteString(s, QStringLiteral("x=y"), QStringLiteral("refused")));
    QCOMPARE(entries(dataFolder()), QStringList{QStringLiteral("Config.ini")});
    // Deleting a leaves b as the only key of [S]; [T] was added behind a blank line.
    QCOMPARE(readRaw(configPath()), QByteArray("[S]\nb=2\n\n[T]\nc=1\n"));
}

void TestIniHelper::nothingIsCached()
{
    const QString a = QStringLiteral("A");
    const QString k = QStringLiteral("k");
    QVERIFY(WriteString(a, k, QStringLiteral("first")));
    QCOMPARE(ReadString(a, k, QString()), QStringLiteral("first"));

    // Someone edits the file between two calls.
    writeRaw(configPath(), "[A]\nk=second\n");
    QCOMPARE(ReadString(a, k, QString()), QStringLiteral("second"));
    // The write has to start from the file as it now is. Working from remembered content would
    // bring "first" back over the edited line.
    QVERIFY(WriteString(a, QStringLiteral("j"), QStringLiteral("x")));
    QCOMPARE(readRaw(configPath()), QByteArray("[A]\nk=second\nj=x\n"));
}

// The settings functions need no windows, so the test runs with a core application and no display.
QTEST_GUILESS_MAIN(TestIniHelper)
#include "tst_inihelper.moc"
