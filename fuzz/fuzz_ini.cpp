// The configuration file reader and writer on any file content: the reads the
// program makes, then a write, a second read and a delete, checking that a write
// changes exactly the one setting it names.

#include "FuzzSupport.h"
#include "storage/IniHelper.h"

#include <iterator>

namespace {

struct Setting
{
    const char* section;
    const char* key;
};

// Names the program reads; the first is the one written.
constexpr Setting kSettings[] = {
    {"Main", "DBKey"},     {"Main", "DBPwdEmpty"},    {"Main", "ListStatus"},
    {"Main", "LastLogin"}, {"Dialogs", "LastFolder"}, {"Grid", "tvList"},
};

QString section(const Setting& s)
{
    return QString::fromLatin1(s.section);
}

QString key(const Setting& s)
{
    return QString::fromLatin1(s.key);
}

const QString kAbsent = QStringLiteral("\x01");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::ScratchFolder() + QStringLiteral("/Config.ini");
    fuzz::WriteWhole(path, fuzz::Bytes(data, size));

    QStringList before;
    for (const Setting& s : kSettings) {
        before << ReadString(section(s), key(s), kAbsent, path);
        ReadInteger(section(s), key(s), 7, path);
        ReadBool(section(s), key(s), true, path);
    }

    // A write of one setting reads back as written and leaves every other one alone.
    const QString main = QStringLiteral("Main");
    const QString dbKey = QStringLiteral("DBKey");
    const QString value = QStringLiteral("x=[1] ;值");
    if (WriteString(main, dbKey, value, path)) {
        const QString read = ReadString(main, dbKey, {}, path);
        if (read != value)
            fuzz::Broken("written value reads back differently", read);
        for (size_t i = 1; i < std::size(kSettings); ++i) {
            const QString now = ReadString(section(kSettings[i]), key(kSettings[i]), kAbsent, path);
            if (now != before.at(qsizetype(i)))
                fuzz::Broken("a write changed another setting",
                             QString::fromLatin1(kSettings[i].key) + QLatin1Char(' ') +
                                 before.at(qsizetype(i)) + QStringLiteral(" -> ") + now);
        }
        if (!DeleteKey(main, dbKey, path))
            fuzz::Broken("delete failed");
        const QString gone = ReadString(main, dbKey, kAbsent, path);
        if (gone != kAbsent)
            fuzz::Broken("deleted key still answers", gone);
    }
    if (WriteInteger(QStringLiteral("Neu"), QStringLiteral("Zahl"), -5, path) &&
        ReadInteger(QStringLiteral("Neu"), QStringLiteral("Zahl"), 0, path) != -5)
        fuzz::Broken("a new section does not read back");
    return 0;
}
