/*
 * Runs WriteXls and WriteXlsx on tables built in memory and checks the return value, the error
 * text, what is left in the folder and what the workbook holds. A case writes into its own
 * temporary folder and builds the expected rows beside the table. For the contents, readBack()
 * checks the sector bookkeeping of an .xls, runs the Python script on the file and hands back its
 * JSON, which firstDifference() compares with the ExpectRow lists. The cases share just the
 * interpreter path, found once at the start, and the folder, replaced for each data row, so their
 * order does not matter.
 */
#include "grids/SheetWriter.h"
#include "stats/StatChartData.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <limits>
#include <memory>

#include <sys/resource.h>

// Every file written here is read back by readers that share no code with the
// writer: xlrd for .xls, openpyxl for .xlsx. A small script dumps every cell as
// JSON and the cases compare it cell by cell with what they wrote.
namespace {

// Run as python -c with the format and the path as arguments; prints one JSON object. A cell is
// null, ["s", text], ["n", number] or ["other", repr], and blank cells at the end of a row and
// blank rows at the end of a sheet are dropped. "log" collects reader warnings. An .xls adds
// "biff", "encoding", "continues", "largestRecord" and "index", the last being empty when the
// shared string table is consistent; an .xlsx adds number "formats" per cell and the MD5 of each
// embedded picture under "media". readBack() and the cases look these keys up by name, so rename
// them on both sides.
const char kDumpScript[] = R"PY(
import io, json, re, struct, sys, warnings

fmt, path = sys.argv[1], sys.argv[2]
out = {"log": "", "sheets": []}

def trimmed(rows):
    for row in rows:
        while row and row[-1] is None:
            row.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows

def sst_problem(stream):
    # Walks the SST and its CONTINUE records string by string and checks the
    # counts in its header and every EXTSST entry against where strings start.
    records, pos = [], 0
    while pos + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, pos)
        records.append((kind, pos, stream[pos + 4:pos + 4 + size]))
        pos += 4 + size
    labels = sum(1 for kind, _, _ in records if kind == 0x00FD)
    first = next(i for i, r in enumerate(records) if r[0] == 0x00FC)
    total, unique = struct.unpack_from("<II", records[first][2], 0)
    if total != labels:
        return "SST counts %d references, the sheets hold %d" % (total, labels)
    k, o, starts = first, 8, []
    for _ in range(unique):
        if o == len(records[k][2]):
            k, o = k + 1, 0
        if records[k][0] not in (0x00FC, 0x003C):
            return "SST ends after %d of %d strings" % (len(starts), unique)
        starts.append((records[k][1] + 4 + o, 4 + o))
        cch, flags = struct.unpack_from("<HB", records[k][2], o)
        o += 3
        while True:
            unit = 2 if flags & 1 else 1
            n = min(cch, (len(records[k][2]) - o) // unit)
            cch, o = cch - n, o + n * unit
            if cch == 0:
                break
            k, o = k + 1, 1
            flags = records[k][2][0]
    if o != len(records[k][2]) or records[k + 1][0] != 0x00FF:
        return "the SST holds more than its %d strings, or no EXTSST follows" % unique
    index = records[k + 1][2]
    per = struct.unpack_from("<H", index, 0)[0]
    buckets = [struct.unpack_from("<IH", index, 2 + 8 * b) for b in range((len(index) - 2) // 8)]
    if per < 8 or len(buckets) != min(1027, (unique + per - 1) // per):
        return "EXTSST of %d buckets of %d for %d strings" % (len(buckets), per, unique)
    for b, entry in enumerate(buckets):
        if entry != starts[b * per]:
            return "EXTSST bucket %d points at %s, string %d starts at %s" % (
                b, entry, b * per, starts[b * per])
    return ""

if fmt == "xls":
    import xlrd
    from xlrd import compdoc
    log = io.StringIO()
    book = xlrd.open_workbook(path, logfile=log, verbosity=0)
    out["biff"] = book.biff_version
    out["encoding"] = book.encoding
    for sheet in book.sheets():
        rows = []
        for r in range(sheet.nrows):
            row = []
            for cell in sheet.row(r):
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    row.append(None)
                elif cell.ctype == xlrd.XL_CELL_TEXT:
                    row.append(["s", cell.value])
                elif cell.ctype == xlrd.XL_CELL_NUMBER:
                    row.append(["n", cell.value])
                else:
                    row.append(["other", repr(cell.value)])
            rows.append(row)
        out["sheets"].append({"name": sheet.name, "rows": trimmed(rows)})
    # The record layout of the globals: CONTINUE records right after the SST,
    # and the largest record payload.
    with open(path, "rb") as f:
        data = f.read()
    stream = compdoc.CompDoc(data, logfile=log).get_named_stream("Workbook")
    pos, continues, in_sst, largest = 0, 0, False, 0
    while pos + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, pos)
        pos += 4 + size
        largest = max(largest, size)
        if kind == 0x00FC:
            in_sst = True
        elif kind == 0x003C and in_sst:
            continues += 1
        else:
            in_sst = False
        if kind == 0x000A:
            break
    out["continues"] = continues
    out["largestRecord"] = largest
    out["index"] = sst_problem(stream)
    out["log"] = log.getvalue()
else:
    import openpyxl
    # Excel reads _xHHHH_ in cell text as the character HHHH (that is how CR and
    # control characters travel in XML); openpyxl 3.0 leaves that step to us.
    escaped = re.compile("_x([0-9A-Fa-f]{4})_")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        book = openpyxl.load_workbook(path)
        for sheet in book.worksheets:
            rows = []
            for values in sheet.iter_rows(values_only=True):
                row = []
                for v in values:
                    if v is None:
                        row.append(None)
                    elif isinstance(v, str):
                        row.append(["s", escaped.sub(lambda m: chr(int(m.group(1), 16)), v)])
                    elif isinstance(v, (int, float)) and not isinstance(v, bool):
                        row.append(["n", v])
                    else:
                        row.append(["other", repr(v)])
                rows.append(row)
            formats = [[c.number_format if isinstance(c.value, (int, float)) else None
                        for c in cells] for cells in sheet.iter_rows()]
            out["sheets"].append({"name": sheet.title, "rows": trimmed(rows),
                                  "formats": formats})
    out["log"] = "\n".join(str(w.message) for w in caught)
    import hashlib, zipfile
    with zipfile.ZipFile(path) as archive:
        out["media"] = [hashlib.md5(archive.read(n)).hexdigest()
                        for n in archive.namelist() if n.startswith("xl/media/")]

json.dump(out, sys.stdout, ensure_ascii=True)
)PY";

// What a reader should find in one cell.
struct Expect
{
    // Says which of the two value fields counts; matches() ignores the other one.
    enum Kind
    {
        Empty,
        Number,
        Text
    };
    // Empty by default, so a value-initialised Expect stands for a blank cell, which none() relies
    // on.
    Kind kind = Empty;
    // Compared exactly, without a tolerance, so expected numbers must be the very doubles a reader
    // returns.
    double number = 0;
    QString text;
};

// A cell that holds nothing. The reader script reports it as null, or leaves it out altogether at
// the end of a row.
Expect none()
{
    return {};
}
Expect num(double value)
{
    return {Expect::Number, value, {}};
}
Expect txt(const QString& value)
{
    return {Expect::Text, 0, value};
}

using ExpectRow = QVector<Expect>;

// Renders a cell read back for a failure message. Seventeen significant digits tell any two
// doubles apart, so 0.1 shows as 0.10000000000000001. Text is cut to 60 characters, but the count
// after it is taken from the whole value, so two long texts with the same beginning and different
// lengths still look different.
QString describe(const QJsonValue& cell)
{
    // Both spellings of a blank cell: the script's explicit null, and undefined, which Qt returns
    // for a value that is not there.
    if (cell.isNull() || cell.isUndefined())
        return QStringLiteral("empty");
    // The pair is the script's tag, "s", "n" or "other", followed by the value.
    const QJsonArray pair = cell.toArray();
    const QString value = pair.at(1).isDouble() ? QString::number(pair.at(1).toDouble(), 'g', 17)
                                                : pair.at(1).toString();
    return pair.at(0).toString() + QLatin1Char(':') + value.left(60) +
           QStringLiteral(" (%1 chars)").arg(value.size());
}

// The expected side of the same message, with the same tags and the same cut at 60 characters. A
// number carries no character count here, so "n:42 (2 chars)" against "n:42" is a difference in
// display and not in value.
QString describe(const Expect& e)
{
    switch (e.kind) {
    case Expect::Empty:
        return QStringLiteral("empty");
    case Expect::Number:
        return QStringLiteral("n:") + QString::number(e.number, 'g', 17);
    case Expect::Text:
        return QStringLiteral("s:") + e.text.left(60) +
               QStringLiteral(" (%1 chars)").arg(e.text.size());
    }
    // Not reached for the three kinds; it gives the function a result on the path after the
    // switch.
    return {};
}

// The kind has to agree as well as the value: the text "42" does not match num(42), and a cell
// tagged "other", such as a real date or a boolean, matches nothing. Numbers are compared with ==,
// under which -0.0 equals 0, so a negative zero may come back with either sign.
bool matches(const QJsonValue& cell, const Expect& e)
{
    if (cell.isNull() || cell.isUndefined())
        return e.kind == Expect::Empty;
    const QJsonArray pair = cell.toArray();
    const QString kind = pair.at(0).toString();
    if (e.kind == Expect::Number)
        return kind == QLatin1String("n") && pair.at(1).isDouble() &&
               pair.at(1).toDouble() == e.number;
    if (e.kind == Expect::Text)
        return kind == QLatin1String("s") && pair.at(1).toString() == e.text;
    // Reached when a blank cell was expected and the reader found something in it.
    return false;
}

// The first cell where a sheet read back differs from the expected rows (empty
// when none does). Missing trailing cells and rows count as empty.
QString firstDifference(const QJsonObject& sheet, const QString& name,
                        const QVector<ExpectRow>& expected)
{
    // The name comes first, so sheets in the wrong order are reported as such and not as a long
    // list of wrong cells.
    if (sheet.value(QLatin1String("name")).toString() != name)
        return QStringLiteral("sheet name %1, expected %2")
            .arg(sheet.value(QLatin1String("name")).toString(), name);
    const QJsonArray rows = sheet.value(QLatin1String("rows")).toArray();
    // The script drops blank rows at the end, so surplus rows mean that there is content below the
    // last expected row. Fewer rows are allowed here; a case that needs the exact count has to
    // check it separately.
    if (rows.size() > expected.size())
        return QStringLiteral("%1 rows read, at most %2 expected")
            .arg(rows.size())
            .arg(expected.size());
    for (qsizetype r = 0; r < expected.size(); ++r) {
        // A row the reader did not return is treated as one without cells, so it passes if all its
        // expected cells are blank and fails at the first one that is not.
        const QJsonArray row = r < rows.size() ? rows.at(r).toArray() : QJsonArray();
        const ExpectRow& want = expected.at(r);
        // Trailing blanks are already gone from the row read, so a longer row has a filled cell to
        // the right of the expected ones.
        if (row.size() > want.size())
            return QStringLiteral("row %1: %2 cells read, at most %3 expected")
                .arg(r)
                .arg(row.size())
                .arg(want.size());
        for (qsizetype c = 0; c < want.size(); ++c) {
            // Past the end of the row read, null takes the place of the cell, and null matches
            // none() and nothing else.
            const QJsonValue cell = c < row.size() ? row.at(c) : QJsonValue(QJsonValue::Null);
            if (!matches(cell, want.at(c)))
                return QStringLiteral("%1 row %2 column %3: read %4, expected %5")
                    .arg(name)
                    .arg(r)
                    .arg(c)
                    .arg(describe(cell), describe(want.at(c)));
        }
    }
    return {};
}

// The header row as a reader should see it. An empty caption is expected to leave its cell blank
// instead of storing an empty text.
ExpectRow captionRow(const QStringList& captions)
{
    ExpectRow row;
    for (const QString& caption : captions)
        row.append(caption.isEmpty() ? none() : txt(caption));
    return row;
}

QString pythonProgram()
{
    // The Debian modules live with the system interpreter, which may not be the
    // first python3 on PATH.
    const QString system = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(system).isExecutable())
        return system;
    // Empty when PATH has no python3 either.
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// A Chinese text of `length` characters that differs for every `seed`.
QString chineseText(int seed, int length)
{
    QString text;
    text.reserve(length);
    // Unsigned arithmetic wraps round at 32 bits, so a negative seed such as -1 is fine and the
    // same seed gives the same text in every run. Expected values can therefore be rebuilt by
    // calling the function again instead of being kept.
    quint32 state = quint32(seed) * 2654435761u + 12345u;
    for (int i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        // The remainder is at most 0x4FFF, so characters run from U+4E00 to U+9DFF. None of them
        // is a surrogate or fits in Latin-1, so each takes one UTF-16 unit and the text can be cut
        // anywhere without breaking a pair.
        text.append(QChar(char16_t(0x4E00 + (state >> 8) % 0x5000)));
    }
    // The seed in digits makes every text distinct.
    const QString tag = QString::number(seed);
    // Overwrites as many characters as the tag has, which keeps the length as asked, provided that
    // `length` is no shorter than the tag. Seeds 1 and 10 still differ, as the character after the
    // "1" is Chinese in the first text and a "0" in the second.
    text.replace(0, tag.size(), tag);
    return text;
}

// `prefix` letters followed by `count` emoji. Each emoji is a surrogate pair, so the text has
// prefix + 2 * count UTF-16 units, and an odd prefix moves all the pairs to odd positions.
QString emojiText(int prefix, int count)
{
    QString text(prefix, QLatin1Char('a'));
    const QString faces[] = {QStringLiteral("😀"), QStringLiteral("👍"), QStringLiteral("🚄")};
    for (int i = 0; i < count; ++i)
        text += faces[i % 3];
    return text;
}

// Lets files of this process grow to `bytes` only while it lives; writing past
// that fails with EFBIG instead of raising SIGXFSZ. This makes a write fail
// halfway, as on a full disk, even for root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Has to come before the limit: by default SIGXFSZ ends the process, and the first write
        // past the limit would take the whole test run with it.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Starts from the current limits so that the hard limit stays as it is. Just the soft one
        // is lowered, and an ordinary user may raise that again up to the hard limit, which the
        // destructor needs.
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // Undoes the constructor in reverse order. The signal stays ignored until the old limit is
    // back, so there is no moment with the low limit and the default handler together.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    // A copy would restore the limit and the handler a second time, possibly while the original is
    // still meant to hold.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // False when the system refused the limit, for instance because `bytes` is above the hard
    // limit. A case has to check this, or the write would succeed for want of a limit.
    bool active() const { return m_active; }

private:
    rlimit m_old = {};
    void (*m_handler)(int) = SIG_DFL;
    bool m_active = false;
};

// What is wrong with the bookkeeping of a compound file, or nothing. Readers may
// skip these checks: every sector is mapped by the FAT, FAT and DIFAT sectors are
// marked as such, and each sector belongs to exactly one of the Workbook stream,
// the directory, the FAT and the DIFAT.
QString compoundFileProblem(const QByteArray& file)
{
    // Marks a FAT entry can hold instead of the number of the next sector: end of a chain, unused,
    // FAT sector, DIFAT sector. All four are larger than any sector number in these files, so the
    // range checks below also catch a chain that runs into one of the last three.
    constexpr quint32 kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFat = 0xFFFFFFFD, kDif = 0xFFFFFFFC;
    // The least that is looked at is the header and two sectors, and the reads from the header
    // below count on its 512 bytes being there.
    if (file.size() < 3 * 512 || file.size() % 512 != 0)
        return QStringLiteral("file size %1 is not whole sectors").arg(file.size());
    if (!file.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        return QStringLiteral("no compound file signature");
    // Reads a little-endian 32-bit number at a byte offset. It does not check the offset, so a
    // sector number taken from the file is compared with `sectors` before it is used to form one.
    const auto at = [&file](qint64 offset) {
        return qFromLittleEndian<quint32>(file.constData() + offset);
    };
    // The 512-byte header is not counted as a sector: a file of 1,536 bytes has two, numbered 0
    // and 1.
    const quint32 sectors = quint32(file.size() / 512 - 1);
    // Byte offset of a sector; sector 0 starts at 512, right after the header. The product is
    // formed in 64 bits so that a large number does not wrap round.
    const auto sector = [](quint32 index) {
        return 512 * (qint64(index) + 1);
    };
    const quint32 fatCount = at(0x2C);
    QList<quint32> fatSectors;
    // The header has room for 109 FAT sector numbers, from 0x4C to its end at 512. Slots past the
    // declared count have to be marked free, as a reader could otherwise take them for more FAT
    // sectors.
    for (quint32 i = 0; i < 109; ++i) {
        const quint32 entry = at(0x4C + 4 * i);
        if (i < fatCount)
            fatSectors.append(entry);
        else if (entry != kFree)
            return QStringLiteral("unused header DIFAT entry %1 is not free").arg(i);
    }
    QList<quint32> difatSectors;
    // Number of the first DIFAT sector; the count at 0x48 says how many follow one another. The
    // loop goes by the count, so a chain that forms a ring cannot keep it running.
    quint32 next = at(0x44);
    for (quint32 d = 0; d < at(0x48); ++d) {
        if (next >= sectors)
            return QStringLiteral("DIFAT chain leaves the file");
        difatSectors.append(next);
        // A DIFAT sector holds 127 FAT sector numbers and, in its last four bytes, the number of
        // the next DIFAT sector. With the 109 in the header, one such sector is enough for 236 FAT
        // sectors.
        for (quint32 i = 0; i < 127; ++i) {
            const quint32 entry = at(sector(next) + 4 * i);
            // The list fills up in file order until the declared number is reached; slots after
            // that must be free, as in the header.
            if (quint32(fatSectors.size()) < fatCount)
                fatSectors.append(entry);
            else if (entry != kFree)
                return QStringLiteral("unused DIFAT entry is not free");
        }
        next = at(sector(next) + 508);
    }
    // Also covers a file without DIFAT sectors: the loop is then skipped, and the header itself
    // must hold the end mark.
    if (next != kEnd)
        return QStringLiteral("DIFAT chain does not end");
    // Too few entries remain when the header and the DIFAT sectors together have less room than
    // the declared count needs.
    if (quint32(fatSectors.size()) != fatCount)
        return QStringLiteral("%1 FAT sectors listed, %2 declared")
            .arg(fatSectors.size())
            .arg(fatCount);
    // The FAT laid out as one list, where entry n belongs to sector n. A FAT sector holds 128
    // entries, so sector 300 is described by entry 44 of the third FAT sector listed.
    QList<quint32> fat;
    for (const quint32 s : fatSectors) {
        if (s >= sectors)
            return QStringLiteral("FAT sector %1 lies beyond the file").arg(s);
        for (quint32 i = 0; i < 128; ++i)
            fat.append(at(sector(s) + 4 * i));
    }
    // Once this holds, `fat` can be indexed with any sector number below `sectors`, which the code
    // from here on does.
    if (quint32(fat.size()) < sectors)
        return QStringLiteral("the FAT maps %1 of %2 sectors").arg(fat.size()).arg(sectors);
    // How many structures claim each sector. The FAT and DIFAT sectors are counted here, those of
    // the directory and the Workbook stream while their chains are followed, and at the end each
    // count has to be 1.
    QList<int> owners(sectors, 0);
    for (const quint32 s : fatSectors) {
        if (fat[s] != kFat)
            return QStringLiteral("FAT sector %1 is not marked").arg(s);
        ++owners[s];
    }
    for (const quint32 s : difatSectors) {
        if (fat[s] != kDif)
            return QStringLiteral("DIFAT sector %1 is not marked").arg(s);
        ++owners[s];
    }
    // The last FAT sector usually has more entries than there are sectors left to describe. Those
    // must be free, or they would speak of sectors the file does not have.
    for (qsizetype i = sectors; i < fat.size(); ++i) {
        if (fat[i] != kFree)
            return QStringLiteral("sector %1 beyond the file is in use").arg(i);
    }
    // Follows a chain; the number of sectors in it, or -1.
    const auto chain = [&](quint32 start) -> qint64 {
        qint64 length = 0;
        // Claiming a sector on the way finds two faults at once: a chain that comes back to
        // itself, and one that runs into a sector of another structure. It also bounds the loop,
        // as no sector can be passed twice. A chain may be followed just once, since a second walk
        // would find its sectors taken.
        for (quint32 s = start; s != kEnd; s = fat[s]) {
            if (s >= sectors || ++owners[s] > 1)
                return -1;
            ++length;
        }
        return length;
    };
    const quint32 directory = at(0x30);
    // These files are expected to have a directory of a single sector, which is four entries of
    // 128 bytes; the loop below looks at exactly those.
    if (chain(directory) != 1)
        return QStringLiteral("the directory is not one sector of its own");
    quint32 workbookStart = kEnd;
    qint64 workbookSize = -1;
    for (int e = 0; e < 4; ++e) {
        const qint64 entry = sector(directory) + 128 * e;
        // The name's length at 0x40 is in bytes and includes the closing null: "Workbook" has 18,
        // and 18 / 2 - 1 gives its 8 characters. An unused entry has length 0, which would come to
        // -1 and is raised to 0.
        const QString name = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(file.constData() + entry),
            std::max(0, qFromLittleEndian<quint16>(file.constData() + entry + 0x40) / 2 - 1));
        if (name == QLatin1String("Workbook")) {
            workbookStart = at(entry + 0x74);
            workbookSize = at(entry + 0x78);
        }
    }
    // Streams below 4,096 bytes are kept in the mini stream and not in sectors of their own, so
    // the chain check would make no sense for them. The starting value of -1 makes a directory
    // without a Workbook entry end here too.
    if (workbookSize < 4096)
        return QStringLiteral("no Workbook stream in the regular FAT");
    // The size is rounded up to whole sectors: 4,097 bytes need (4097 + 511) / 512 = 9. A chain
    // that is broken or shared gives -1, which differs from any such number.
    if (chain(workbookStart) != (workbookSize + 511) / 512)
        return QStringLiteral("the Workbook chain does not match its size");
    // Finds sectors that no structure leads to. A sector listed twice in the FAT list has a count
    // of 2 and stops here as well.
    for (quint32 s = 0; s < sectors; ++s) {
        if (owners[s] != 1)
            return QStringLiteral("sector %1 belongs to nothing").arg(s);
    }
    return {};
}


} // namespace

// Puts `bytes` in place of whatever `path` held.
static bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The file is closed when `file` goes out of scope, so the bytes have been handed to the
    // system before the caller lets a writer loose on the path.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Qt Test runs the private slots: initTestCase() once, then each case for each row its _data()
// slot adds, with init() before and cleanup() after every such run. A new case needs its slot
// declared here, and a _data() slot of the same name plus "_data" if it fetches columns.
class TestSheetWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void captionsAndMixedValues_data();
    void captionsAndMixedValues();
    void longTextIsCut_data();
    void longTextIsCut();
    void sharedStringsAcrossRecords_data();
    void sharedStringsAcrossRecords();
    void seventyThousandRows_data();
    void seventyThousandRows();
    void largeXlsNeedsDifat();
    void moreTextThanTheRepeatFinderKeeps();
    void stoppedWriteLeavesNothing_data();
    void stoppedWriteLeavesNothing();
    void compoundFileAtEverySize_data();
    void compoundFileAtEverySize();
    void emptyTables_data();
    void emptyTables();
    void missingFolderFails_data();
    void missingFolderFails();
    void folderAsTargetFails_data();
    void folderAsTargetFails();
    void tooManyColumnsKeepsOldFile_data();
    void tooManyColumnsKeepsOldFile();
    void overwriteReplacesFile_data();
    void overwriteReplacesFile();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void linkIsKept_data();
    void linkIsKept();
    void chartFiguresSheet_data();
    void chartFiguresSheet();

private:
    // The two rows most cases run on, one for each file format.
    static void addFormats();
    static bool write(const QString& format, const QString& path, const SheetTable& table,
                      QString* error);
    // Reads a workbook back; an empty object and *failure set when that fails.
    QJsonObject readBack(const QString& format, const QString& path, QString* failure) const;
    // The first way the workbook is not one sheet "Sheet1" holding `expected`;
    // empty when it is.
    QString oneSheetDifference(const QString& format, const QString& path,
                               const QVector<ExpectRow>& expected) const;
    // Valid between init() and cleanup() only, as there is no folder outside a run.
    QString folder() const { return m_dir->path(); }
    // The file a case writes. The name is not ASCII, so the writers, the readers and the error
    // messages all have to cope with such a path.
    QString target(const QString& format) const
    {
        return m_dir->filePath(QStringLiteral("导出.") + format);
    }
    // Hidden and system entries are listed too, so a scratch file left behind shows up whatever
    // its name or kind. Comparing this list with the expected names is how the cases prove that a
    // write cleaned up after itself.
    QStringList entries() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot);
    }

    // The interpreter readBack() starts.
    QString m_python;
    // Replaced for each data row, so no run sees files of another.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSheetWriter::initTestCase()
{
    // Every case reads back what was written, so without the readers none can run.
    REQUIRE_WORKBOOK_READERS();
    m_python = pythonProgram();
}

// A new, empty folder for each run; the comparisons with entries() count on nothing else being in
// it.
void TestSheetWriter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Destroying the QTemporaryDir deletes the folder with all that the run wrote, also after a failed
// check, since Qt Test calls this slot in that case too.
void TestSheetWriter::cleanup()
{
    m_dir.reset();
}

void TestSheetWriter::addFormats()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("xls") << QStringLiteral("xls");
    QTest::newRow("xlsx") << QStringLiteral("xlsx");
}

// Picks the writer by the format's name; anything other than "xls" goes to the .xlsx writer.
bool TestSheetWriter::write(const QString& format, const QString& path, const SheetTable& table,
                            QString* error)
{
    return format == QLatin1String("xls") ? WriteXls(path, table, error)
                                          : WriteXlsx(path, table, error);
}

// A file passes through several gates, and the first that fails sets *failure: the sector check
// for .xls, a reader that ends normally, valid JSON, an empty warning log, and for .xls the BIFF
// version, the encoding and the shared string index. Callers have to look at *failure before they
// use the result, because a lookup in an empty object quietly yields empty values.
QJsonObject TestSheetWriter::readBack(const QString& format, const QString& path,
                                      QString* failure) const
{
    if (format == QLatin1String("xls")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *failure = file.errorString();
            return {};
        }
        // Done before the reader runs, so damaged bookkeeping is reported by its own cause even if
        // xlrd would get past it.
        const QString problem = compoundFileProblem(file.readAll());
        if (!problem.isEmpty()) {
            *failure = QStringLiteral("compound file: ") + problem;
            return {};
        }
    }
    QProcess reader;
    // With -c, Python puts "-c" itself in sys.argv[0], so the format and the path arrive as
    // argv[1] and argv[2], where the script looks for them. The arguments go over as a list
    // without a shell, so the path needs no quoting.
    reader.start(m_python, {QStringLiteral("-c"), QString::fromUtf8(kDumpScript), format, path});
    // Allows ten minutes, as the largest files take the readers a while. An interpreter that does
    // not start also makes waitForFinished() return false. On failure the end of stderr is kept,
    // which is where Python puts the exception itself.
    if (!reader.waitForFinished(600000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0) {
        *failure = QStringLiteral("reader failed: ") +
                   QString::fromLocal8Bit(reader.readAllStandardError()).right(2000);
        return {};
    }
    // The script escapes all that is not ASCII, so the output does not depend on the locale Python
    // runs under.
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(reader.readAllStandardOutput(), &parseError);
    if (!document.isObject()) {
        *failure = QStringLiteral("reader output is not JSON: ") + parseError.errorString();
        return {};
    }
    const QJsonObject result = document.object();
    // A reader that gets through the file but warns about it counts as a failure, since a sound
    // workbook should give it no reason to.
    const QString log = result.value(QLatin1String("log")).toString();
    if (!log.isEmpty()) {
        *failure = QStringLiteral("reader complained: ") + log.left(2000);
        return {};
    }
    // xlrd reports BIFF8 as version 80. Older versions store text in a code page, so this and the
    // encoding together show that text was stored as Unicode.
    if (format == QLatin1String("xls") &&
        (result.value(QLatin1String("biff")).toInt() != 80 ||
         result.value(QLatin1String("encoding")).toString() != QLatin1String("utf_16_le"))) {
        *failure = QStringLiteral("not read as a BIFF8 workbook in UTF-16");
        return {};
    }
    // The script's walk through the shared string table and its index; the text names the first
    // count or position that does not agree.
    if (format == QLatin1String("xls") && !result.value(QLatin1String("index")).toString().isEmpty()) {
        *failure = QStringLiteral("shared strings: ") +
                   result.value(QLatin1String("index")).toString();
        return {};
    }
    return result;
}

// The short way for cases that expect a single sheet: reads the file back, counts the sheets and
// compares the one there is. A failure to read is returned like any other difference, so a caller
// has a single string to check.
QString TestSheetWriter::oneSheetDifference(const QString& format, const QString& path,
                                            const QVector<ExpectRow>& expected) const
{
    QString failure;
    const QJsonObject book = readBack(format, path, &failure);
    if (!failure.isEmpty())
        return failure;
    const QJsonArray sheets = book.value(QLatin1String("sheets")).toArray();
    if (sheets.size() != 1)
        return QStringLiteral("%1 sheets, not one").arg(sheets.size());
    return firstDifference(sheets.at(0).toObject(), QStringLiteral("Sheet1"), expected);
}

void TestSheetWriter::captionsAndMixedValues_data()
{
    addFormats();
}

// Puts one value of each sort into a row of its own, beside a label, and expects it back as a
// number, as text or as a blank cell. All of them share one workbook, so a value that disturbs its
// neighbours is noticed as well.
void TestSheetWriter::captionsAndMixedValues()
{
    QFETCH(QString, format);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2^53 + 1, the first whole number a double cannot hold; it would be rounded to
    // 9007199254740992.
    const qint64 beyondExact = (qint64(1) << 53) + 1;

    struct Case
    {
        const char* label;
        QVariant value;
        Expect expect;
    };
    // The labels turn up in the first column, so a difference can be traced to its case. The
    // "small integers" rows sit on and just past the ends of a signed 30-bit range, -2^29 to 2^29
    // - 1. The float 0.1f has to come back as 0.1; simply widened to double it would be
    // 0.10000000149011612. NaN, infinities, null values and empty text all leave the cell blank,
    // while "0012" stays text and keeps its zeros.
    const QVector<Case> cases = {
        {"integer", 42, num(42)},
        {"negative", -17, num(-17)},
        {"zero", 0, num(0)},
        {"large", 1234567.5, num(1234567.5)},
        {"fraction", 3.14159, num(3.14159)},
        {"negative fraction", -0.25, num(-0.25)},
        {"tiny", 1e-300, num(1e-300)},
        {"huge", 1e300, num(1e300)},
        {"negative zero", -0.0, num(0)},
        {"top of the small integers", 536870911, num(536870911)},
        {"above the small integers", 536870912, num(536870912)},
        {"bottom of the small integers", -536870912, num(-536870912)},
        {"below the small integers", -536870913, num(-536870913)},
        {"64-bit", QVariant::fromValue(qint64(1) << 40), num(1099511627776.0)},
        {"unsigned", QVariant::fromValue(4000000000u), num(4000000000.0)},
        {"short", QVariant::fromValue(short(-300)), num(-300)},
        {"float", QVariant::fromValue(0.1f), num(0.1)},
        {"true", true, num(1)},
        {"false", false, num(0)},
        {"exact limit", QVariant::fromValue(qint64(1) << 53), num(9007199254740992.0)},
        // Beyond 2^53 a double would change the digits, so these stay text.
        {"beyond exact", QVariant::fromValue(beyondExact), txt(QStringLiteral("9007199254740993"))},
        {"beyond exact negative", QVariant::fromValue(-beyondExact),
         txt(QStringLiteral("-9007199254740993"))},
        {"beyond exact unsigned", QVariant::fromValue(quint64(18446744073709551615ull)),
         txt(QStringLiteral("18446744073709551615"))},
        {"not a number", nan, none()},
        {"infinity", -inf, none()},
        {"float infinity", QVariant::fromValue(std::numeric_limits<float>::infinity()), none()},
        {"text number", QStringLiteral("0012"), txt(QStringLiteral("0012"))},
        {"empty text", QStringLiteral(""), none()},
        {"null text", QString(), none()},
        {"invalid", QVariant(), none()},
        {"null integer", QVariant(QMetaType::fromType<int>()), none()},
        {"apostrophe", QStringLiteral("it's"), txt(QStringLiteral("it's"))},
        {"quotes", QStringLiteral("say \"hi\""), txt(QStringLiteral("say \"hi\""))},
        {"newline", QStringLiteral("line 1\nline 2"), txt(QStringLiteral("line 1\nline 2"))},
        {"windows newline", QStringLiteral("a\r\nb"), txt(QStringLiteral("a\r\nb"))},
        {"tab", QStringLiteral("a\tb"), txt(QStringLiteral("a\tb"))},
        {"markup", QStringLiteral("<b>&amp;</b>"), txt(QStringLiteral("<b>&amp;</b>"))},
        {"spaces", QStringLiteral("  padded  "), txt(QStringLiteral("  padded  "))},
        {"latin", QStringLiteral("café £5"), txt(QStringLiteral("café £5"))},
        // Beyond Latin-1 but below the CJK range.
        {"greek and cyrillic", QStringLiteral("Αθήνα Москва ā"),
         txt(QStringLiteral("Αθήνα Москва ā"))},
        {"chinese", QStringLiteral("北京 五日游"), txt(QStringLiteral("北京 五日游"))},
        {"emoji", QStringLiteral("😀👍🏽 ok 🚄"),
         txt(QStringLiteral("😀👍🏽 ok 🚄"))},
        {"lone surrogate", QString(QChar(0xD83D)) + QStringLiteral("x"),
         txt(QString(QChar(QChar::ReplacementCharacter)) + QStringLiteral("x"))},
        {"date", QDate(2024, 2, 29), txt(QStringLiteral("2024-02-29"))},
        {"date and time", QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)),
         txt(QStringLiteral("2023-12-31 23:59:58"))},
        {"time", QTime(7, 5, 0), txt(QStringLiteral("07:05:00"))},
        {"invalid date", QDate(), none()},
        {"byte array", QByteArray("bytes"), txt(QStringLiteral("bytes"))},
    };

    SheetTable table;
    table.captions = {QStringLiteral("项目"), QStringLiteral("数值"), QString(),
                      QStringLiteral("备注")};
    // The third caption is a null string, so the header has a gap that must stay blank without
    // moving the caption after it.
    QVector<ExpectRow> expected = {captionRow(table.captions)};
    for (const Case& c : cases) {
        table.rows.append({QString::fromLatin1(c.label), c.value});
        expected.append({txt(QString::fromLatin1(c.label)), c.expect});
    }
    // Ragged rows: shorter than the header, and longer than it.
    table.rows.append({QStringLiteral("short row")});
    expected.append({txt(QStringLiteral("short row"))});
    table.rows.append({QStringLiteral("long row"), 1, QVariant(), QStringLiteral("备"),
                       QStringLiteral("beyond")});
    // Five cells under four captions: the last one has no caption and must still be written. The
    // blank in the middle must not pull the cells after it to the left.
    expected.append({txt(QStringLiteral("long row")), num(1), none(), txt(QStringLiteral("备")),
                     txt(QStringLiteral("beyond"))});
    // A repeated text must read back the same wherever it is used.
    table.rows.append({QStringLiteral("it's"), QStringLiteral("北京 五日游")});
    expected.append({txt(QStringLiteral("it's")), txt(QStringLiteral("北京 五日游"))});

    const QString path = target(format);
    QString error;
    QVERIFY2(write(format, path, table, &error), qPrintable(error));
    // The workbook and nothing else: a successful write leaves no scratch file either.
    QCOMPARE(entries(), QStringList{QFileInfo(path).fileName()});

    const QString difference = oneSheetDifference(format, path, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSheetWriter::longTextIsCut_data()
{
    addFormats();
}

// A cell holds at most 32,767 characters in both formats. Longer text is cut there and the write
// still succeeds; text of exactly that length comes back whole.
void TestSheetWriter::longTextIsCut()
{
    QFETCH(QString, format);
    QString mixed;
    // The running length goes into each piece, so the text does not repeat itself and a stretch
    // lost or doubled in the middle would show.
    while (mixed.size() < 40000)
        mixed += QStringLiteral("旅游 tour %1;").arg(mixed.size());
    mixed.truncate(40000);
    const QString ascii = QString(40000, QLatin1Char('x'));
    const QString exact = chineseText(7, 32767);
    // Cutting at 32,767 would split the pair, so the whole emoji goes.
    const QString pairAtLimit = QString(32766, QLatin1Char('y')) + QStringLiteral("😀tail");

    SheetTable table;
    table.captions = {QStringLiteral("文本")};
    table.rows = {{mixed}, {ascii}, {exact}, {pairAtLimit}};
    // The last text has 32,766 letters and then a pair at positions 32,766 and 32,767. Cutting at
    // the limit would keep the first half of the pair alone, so one character fewer is expected
    // there.
    const QVector<ExpectRow> expected = {{txt(QStringLiteral("文本"))},
                                         {txt(mixed.left(32767))},
                                         {txt(ascii.left(32767))},
                                         {txt(exact)},
                                         {txt(pairAtLimit.left(32766))}};

    const QString path = target(format);
    QString error;
    QVERIFY2(write(format, path, table, &error), qPrintable(error));
    const QString difference = oneSheetDifference(format, path, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSheetWriter::sharedStringsAcrossRecords_data()
{
    addFormats();
}

// Fills the shared string table far beyond one record and reads all of it back. In an .xls it goes
// on in CONTINUE records, and a text split between two of them must be put together again without
// loss. For .xlsx the same table is just a large one with many repeats.
void TestSheetWriter::sharedStringsAcrossRecords()
{
    QFETCH(QString, format);
    SheetTable table;
    table.captions = {QStringLiteral("线路"), QStringLiteral("说明")};
    QVector<ExpectRow> expected = {captionRow(table.captions)};
    qint64 sharedBytes = 0; // what the distinct strings need in the SST at least
    // Adds to the table and to the expectation in one step, so the two stay in line with each
    // other.
    const auto add = [&](const QString& a, const QString& b) {
        table.rows.append({a, b});
        expected.append({txt(a), txt(b)});
    };
    for (int i = 0; i < 3000; ++i) {
        const QString text = chineseText(i, 50);
        // What an .xls needs for one text: a two-byte length, a flag byte and two bytes per
        // character, 103 for these 50. Each text is counted once, though it may be used twice.
        sharedBytes += 3 + 2 * text.size();
        // Every text is used twice, the second time much later.
        add(text, i >= 1500 ? chineseText(i - 1500, 50) : QStringLiteral("短"));
        // A single text of 20,000 characters, 40,003 bytes, when a record takes 8,224 at most.
        if (i == 1000) {
            // Far longer than one record: crosses several boundaries.
            const QString longOne = chineseText(-1, 20000);
            sharedBytes += 3 + 2 * longOne.size();
            add(longOne, QStringLiteral("ascii %1").arg(i));
        }
        // True for i = 0, 700, 1400, 2100 and 2800. The prefix grows from 0 to 4 letters with it,
        // so the pairs start now on even and now on odd positions.
        if (i % 700 == 0) {
            // Each spans more than two records; since a continuation holds an
            // odd number of UTF-16 units, some boundary falls inside a pair
            // unless the writer keeps pairs together.
            const QString faces = emojiText(i / 700, 12000);
            sharedBytes += 3 + 2 * faces.size();
            add(faces, QString(500 + i / 7, QLatin1Char('q')));
        }
    }

    const QString path = target(format);
    QString error;
    QVERIFY2(write(format, path, table, &error), qPrintable(error));
    QString failure;
    const QJsonObject book = readBack(format, path, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QJsonArray sheets = book.value(QLatin1String("sheets")).toArray();
    QCOMPARE(sheets.size(), 1);
    const QString difference =
        firstDifference(sheets.at(0).toObject(), QStringLiteral("Sheet1"), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    if (format == QLatin1String("xls")) {
        const int continues = book.value(QLatin1String("continues")).toInt();
        // A lower bound from the size alone. The texts counted come to 589,038 bytes, and 589,038
        // / 8,224 gives 71 whole records; the remainder needs one more, which makes up for the
        // first record being the SST itself. The short texts are left out of the sum, so the real
        // number may be higher.
        QVERIFY2(continues >= sharedBytes / 8224,
                 qPrintable(QStringLiteral("%1 CONTINUE records for %2 bytes of strings")
                                .arg(continues)
                                .arg(sharedBytes)));
        // A BIFF8 record may carry 8,224 bytes at most, and readers are entitled to rely on it.
        QVERIFY(book.value(QLatin1String("largestRecord")).toInt() <= 8224);
    }
}

void TestSheetWriter::seventyThousandRows_data()
{
    addFormats();
}

// More rows than one .xls sheet can take, which has to split the table over two sheets, while
// .xlsx keeps it on one. The columns mix numbers, repeated texts, texts used once, dates and gaps,
// so the split is checked for all of them.
void TestSheetWriter::seventyThousandRows()
{
    QFETCH(QString, format);
    constexpr int kRows = 70000;
    SheetTable table;
    table.captions = {QStringLiteral("序号"), QStringLiteral("金额"), QStringLiteral("客人"),
                      QStringLiteral("线路"), QStringLiteral("日期")};
    QVector<ExpectRow> expectedRows;
    table.rows.reserve(kRows);
    expectedRows.reserve(kRows);
    const QDate start(2020, 1, 1);
    for (int r = 0; r < kRows; ++r) {
        // Multiples of a quarter are exact in a double, so they can be compared with ==.
        const double amount = r * 0.25 - 1000.5;
        const QString guest = QStringLiteral("客人%1").arg(r % 5000);
        const QString route = QStringLiteral("线路-%1-三亚").arg(r);
        const QDate day = start.addDays(r % 1000);
        // Every tenth row, beginning with row 3, has no date, so the last column has gaps all the
        // way down.
        const bool noDate = r % 10 == 3;
        table.rows.append({r, amount, guest, route, noDate ? QVariant() : QVariant(day)});
        expectedRows.append({num(r), num(amount), txt(guest), txt(route),
                             noDate ? none() : txt(day.toString(QStringLiteral("yyyy-MM-dd")))});
    }

    const QString path = target(format);
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(write(format, path, table, &error), qPrintable(error));
    // The time is just logged; no limit is checked.
    qInfo("%s: %d rows written in %lld ms", qPrintable(format), kRows, timer.elapsed());
    QCOMPARE(entries(), QStringList{QFileInfo(path).fileName()});

    QString failure;
    const QJsonObject book = readBack(format, path, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QJsonArray sheets = book.value(QLatin1String("sheets")).toArray();
    const ExpectRow header = captionRow(table.captions);
    if (format == QLatin1String("xls")) {
        // Header plus 65,535 rows, then the header again with the rest.
        QCOMPARE(sheets.size(), 2);
        // An .xls sheet ends at 65,536 rows. One goes to the header, so 65,535 rows of data fit,
        // and the 4,465 left over make 4,466 with the repeated header.
        QCOMPARE(sheets.at(0).toObject().value(QLatin1String("rows")).toArray().size(), 65536);
        QCOMPARE(sheets.at(1).toObject().value(QLatin1String("rows")).toArray().size(), 4466);
        QVector<ExpectRow> first = {header};
        first.append(expectedRows.mid(0, 65535));
        QVector<ExpectRow> second = {header};
        second.append(expectedRows.mid(65535));
        QString difference =
            firstDifference(sheets.at(0).toObject(), QStringLiteral("Sheet1"), first);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The rows must go on with number 65,535, neither lost nor doubled at the break. The names
        // count on from Sheet1.
        difference = firstDifference(sheets.at(1).toObject(), QStringLiteral("Sheet2"), second);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    } else {
        QCOMPARE(sheets.size(), 1);
        // All rows and a single header; .xlsx allows over a million rows in a sheet, so nothing is
        // split.
        QCOMPARE(sheets.at(0).toObject().value(QLatin1String("rows")).toArray().size(), kRows + 1);
        QVector<ExpectRow> all = {header};
        all.append(expectedRows);
        const QString difference =
            firstDifference(sheets.at(0).toObject(), QStringLiteral("Sheet1"), all);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void TestSheetWriter::largeXlsNeedsDifat()
{
    // Over 109 FAT sectors (about 7 MB) the FAT sectors are listed in DIFAT
    // sectors as well as in the header; over 236 (about 15 MB) in a chain of them.
    SheetTable table;
    table.captions = {QStringLiteral("长文本")};
    QVector<ExpectRow> expected = {captionRow(table.captions)};
    // 520 texts of 32,000 letters come to 16,640,000 bytes at one byte a letter. That is 32,500
    // sectors, which need 254 FAT sectors: 109 listed in the header and 145 in DIFAT sectors of
    // 127 each, hence two of those.
    for (int i = 0; i < 520; ++i) {
        QString text = QString(32000, QLatin1Char('a' + i % 26));
        // The row number, padded to eight digits, replaces the first letters. Without it the texts
        // would repeat after 26 rows, be shared, and the file would stay small.
        text.replace(0, 8, QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
        table.rows.append({text, i});
        expected.append({txt(text), num(i)});
    }
    const QString path = target(QStringLiteral("xls"));
    QString error;
    QVERIFY2(WriteXls(path, table, &error), qPrintable(error));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(512);
    QCOMPARE(header.size(), 512);
    QCOMPARE(file.size() % 512, 0);
    // Number of FAT sectors from the header, and after it the number of DIFAT sectors. These
    // checks make sure that the file has really grown into the range this case is about, before
    // its contents are compared.
    const quint32 fatSectors = qFromLittleEndian<quint32>(header.constData() + 0x2C);
    const quint32 difatSectors = qFromLittleEndian<quint32>(header.constData() + 0x48);
    QVERIFY2(fatSectors > 109, qPrintable(QString::number(fatSectors)));
    QVERIFY(difatSectors >= 2);
    file.close();

    const QString difference = oneSheetDifference(QStringLiteral("xls"), path, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSheetWriter::moreTextThanTheRepeatFinderKeeps()
{
    // Megabytes of distinct text, more than the writer keeps to find repeats:
    // it starts afresh on the way, texts met before that are stored again, and
    // every cell still reads back as it was written.
    SheetTable table;
    table.captions = {QStringLiteral("序号"), QStringLiteral("长文本"), QStringLiteral("再现"),
                      QStringLiteral("线路")};
    QVector<ExpectRow> expected = {captionRow(table.captions)};
    QStringList longTexts;
    for (int i = 0; i < 600; ++i) {
        // Turns between ASCII, one byte a character, and Chinese, two bytes, so that both ways of
        // storing text are met. The 600 texts come to about 13 MB.
        QString text = i % 2 ? chineseText(i, 12000) : QString(20000, QLatin1Char('a' + i % 26));
        text.replace(0, 6, QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')));
        // Added before one is picked, so the index (i * 37) % (i + 1) lies between 0 and i and is
        // valid even for the first row, which picks itself. For i = 100 it is 3,700 % 101 = 64.
        longTexts << text;
        // An earlier text, often one from before the writer started afresh.
        const QString again = longTexts.at((i * 37) % (i + 1));
        const QString route = QStringLiteral("黄山%1日游").arg(i % 3);
        table.rows.append({i, text, again, route});
        expected.append({num(i), txt(text), txt(again), txt(route)});
    }
    const QString path = target(QStringLiteral("xls"));
    QString error;
    QVERIFY2(WriteXls(path, table, &error), qPrintable(error));

    const QString difference = oneSheetDifference(QStringLiteral("xls"), path, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSheetWriter::stoppedWriteLeavesNothing_data()
{
    // stopAt is the number of rows after which the progress report asks to stop. 66,000 lies past
    // the 65,535 rows of an .xls sheet, so there the stop comes after the first sheet has been
    // filled.
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("stopAt");
    for (const char* format : {"xls", "xlsx"}) {
        QTest::addRow("%s at once", format) << QString::fromLatin1(format) << 0;
        QTest::addRow("%s on the first sheet", format) << QString::fromLatin1(format) << 30000;
        QTest::addRow("%s on the second sheet", format) << QString::fromLatin1(format) << 66000;
    }
}

void TestSheetWriter::stoppedWriteLeavesNothing()
{
    // Stopped through its progress report, a write leaves the folder as it
    // was: the older file under the name untouched and no scratch file of any
    // kind. Unstopped, the progress runs once from the first row to the last.
    QFETCH(QString, format);
    QFETCH(int, stopAt);
    const QString path = target(format);
    const QByteArray old("the previous export");
    QVERIFY(writeWhole(path, old));
    SheetTable table;
    table.captions = {QStringLiteral("序号"), QStringLiteral("客人"), QStringLiteral("金额")};
    for (int r = 0; r < 70000; ++r)
        table.rows.append({r, QStringLiteral("客人%1").arg(r), r * 0.5});
    // Wraps the table as a row source, the form in which the writers accept a progress callback
    // here.
    SheetTableSource source(table);

    QString error;
    // Starts below zero so that a write that never reports fails the check that follows, even with
    // stopAt at 0.
    qint64 reached = -1;
    const auto write = [&](const SheetProgress& progress) {
        return format == QLatin1String("xls") ? WriteXls(path, source, &error, progress)
                                              : WriteXlsx(path, source, &error, progress);
    };
    // Returning false from the report is the request to stop, and the write then has to report
    // failure.
    QVERIFY(!write([&](qint64 done, qint64) {
        reached = done;
        return done < stopAt;
    }));
    // The write must end with the first report that says stop, and reports must come often enough,
    // with fewer than 1,000 rows between stopAt and the one that ended it.
    QVERIFY(reached >= stopAt && reached < stopAt + 1000);
    QVERIFY2(error.contains(path), qPrintable(error));
    QCOMPARE(entries(), QStringList{QFileInfo(path).fileName()});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    file.close();

    // Below zero, so that a first report of 0 rows done counts as progress.
    qint64 last = -1;
    qint64 reportedTotal = 0;
    bool ordered = true;
    // The same source is written a second time, which also shows that the stopped run left it
    // usable.
    QVERIFY2(write([&](qint64 done, qint64 total) {
                 ordered = ordered && done > last;
                 last = done;
                 reportedTotal = total;
                 return true;
             }),
             qPrintable(error));
    // Strictly rising: no report came twice and the count did not start again, not even where an
    // .xls goes on to its second sheet.
    QVERIFY(ordered);
    QCOMPARE(reportedTotal, qint64(table.rows.size()));
    // For 70,000 rows the last report must lie between 69,936 and 69,999. Reports are thus at most
    // 64 rows apart at the end, and none says that all rows are done.
    QVERIFY(last >= reportedTotal - 64 && last < reportedTotal);
    QCOMPARE(entries(), QStringList{QFileInfo(path).fileName()});
    QString failure;
    const QJsonObject book = readBack(format, path, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(book.value(QLatin1String("sheets")).toArray().size(),
             format == QLatin1String("xls") ? 2 : 1);
}

void TestSheetWriter::compoundFileAtEverySize_data()
{
    QTest::addColumn<int>("longTexts");
    QTest::addColumn<int>("steps");
    // Around the first FAT sectors, and past 109 FAT sectors where DIFAT sectors
    // join the sectors the FAT has to map.
    QTest::newRow("small") << 0 << 300;
    // 240 texts of 32,000 letters are 15,000 sectors, which take 118 FAT sectors, more than the
    // 109 the header can list. The 135 steps then carry the size across a whole FAT sector's worth
    // of 128 entries.
    QTest::newRow("with DIFAT") << 240 << 135;
}

// Writes the same table again and again, one row longer each time, and checks the sector
// bookkeeping at every size. The FAT has to map its own sectors too, so mistakes in working out
// how many are needed tend to show at a few sizes only, just where one more becomes necessary.
void TestSheetWriter::compoundFileAtEverySize()
{
    QFETCH(int, longTexts);
    QFETCH(int, steps);
    SheetTable table;
    table.captions = {QStringLiteral("文本")};
    for (int i = 0; i < longTexts; ++i)
        table.rows.append({QString(32000, QLatin1Char('a' + i % 26)) + QString::number(i)});
    const QString path = target(QStringLiteral("xls"));
    // Each row adds about one sector to the Workbook stream, so the sizes step
    // through every position relative to a FAT sector's 128 entries.
    quint32 firstSectors = 0;
    quint32 lastSectors = 0;
    for (int step = 0; step < steps; ++step) {
        // About 500 bytes of text that differ from step to step; a repeated text would be shared
        // and add next to nothing.
        table.rows.append({QString(500, QLatin1Char('b')) + QString::number(step)});
        QString error;
        QVERIFY2(WriteXls(path, table, &error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Checked directly on the bytes in each step; the Python readers run once, on the last and
        // largest file.
        const QString problem = compoundFileProblem(bytes);
        QVERIFY2(problem.isEmpty(),
                 qPrintable(QStringLiteral("step %1: %2").arg(step).arg(problem)));
        // Counts the header as well, which does no harm as just the difference between two sizes
        // is used.
        lastSectors = quint32(bytes.size() / 512);
        if (step == 0)
            firstSectors = lastSectors;
        if (longTexts > 0)
            QVERIFY(qFromLittleEndian<quint32>(bytes.constData() + 0x48) >= 1);
    }
    // Proves that the steps went through more than 128 sectors, the number one FAT sector maps, so
    // every position within it was met at least once if the size grew evenly.
    QVERIFY2(lastSectors - firstSectors > 128,
             qPrintable(QString::number(lastSectors - firstSectors)));

    QString failure;
    const QJsonObject book = readBack(QStringLiteral("xls"), path, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVector<ExpectRow> expected = {captionRow(table.captions)};
    for (const auto& row : table.rows)
        expected.append({txt(row.at(0).toString())});
    const QString difference =
        firstDifference(book.value(QLatin1String("sheets")).toArray().at(0).toObject(),
                        QStringLiteral("Sheet1"), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSheetWriter::emptyTables_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("captions");
    for (const char* format : {"xls", "xlsx"}) {
        QTest::addRow("%s header only", format)
            << QString::fromLatin1(format)
            << QStringList{QStringLiteral("姓名"), QStringLiteral("电话")};
        QTest::addRow("%s nothing", format) << QString::fromLatin1(format) << QStringList();
    }
}

// A table without rows is still a valid workbook with one sheet, with or without captions.
void TestSheetWriter::emptyTables()
{
    QFETCH(QString, format);
    QFETCH(QStringList, captions);
    SheetTable table;
    table.captions = captions;
    const QString path = target(format);
    QString error;
    QVERIFY2(write(format, path, table, &error), qPrintable(error));

    QString failure;
    const QJsonObject book = readBack(format, path, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QJsonArray sheets = book.value(QLatin1String("sheets")).toArray();
    QCOMPARE(sheets.size(), 1);
    const QJsonArray rows = sheets.at(0).toObject().value(QLatin1String("rows")).toArray();
    // Checked on its own because firstDifference() lets rows be absent when they are expected
    // blank. Without captions it would compare with one empty row and be content with none.
    QCOMPARE(rows.size(), captions.isEmpty() ? 0 : 1);
    const QString difference =
        firstDifference(sheets.at(0).toObject(), QStringLiteral("Sheet1"), {captionRow(captions)});
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSheetWriter::missingFolderFails_data()
{
    addFormats();
}

// A write into a folder that does not exist fails, names the path in its error and does not create
// the folder.
void TestSheetWriter::missingFolderFails()
{
    QFETCH(QString, format);
    const QString missing = m_dir->filePath(QStringLiteral("不存在"));
    const QString path = missing + QStringLiteral("/out.") + format;
    SheetTable table;
    table.captions = {QStringLiteral("a")};
    table.rows = {{1}};
    QString error;
    QVERIFY(!write(format, path, table, &error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY(!QFileInfo::exists(missing));
    QVERIFY(entries().isEmpty());
}

void TestSheetWriter::folderAsTargetFails_data()
{
    addFormats();
}

// The target's name is taken by a folder. The write has to fail and leave the folder there, still
// empty, with nothing beside it.
void TestSheetWriter::folderAsTargetFails()
{
    QFETCH(QString, format);
    const QString path = target(format);
    QVERIFY(QDir().mkpath(path));
    SheetTable table;
    table.captions = {QStringLiteral("a")};
    QString error;
    QVERIFY(!write(format, path, table, &error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QCOMPARE(entries(), QStringList{QFileInfo(path).fileName()});
}

// One column more than each format allows: 256 for .xls and 16,384 for .xlsx.
void TestSheetWriter::tooManyColumnsKeepsOldFile_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("columns");
    QTest::newRow("xls") << QStringLiteral("xls") << 257;
    QTest::newRow("xlsx") << QStringLiteral("xlsx") << 16385;
}

// The captions have a single column, so the excess is in a data row alone and cannot be found by
// counting captions.
void TestSheetWriter::tooManyColumnsKeepsOldFile()
{
    QFETCH(QString, format);
    QFETCH(int, columns);
    const QString path = target(format);
    const QByteArray old("the previous export");
    QVERIFY(writeWhole(path, old));
    SheetTable table;
    table.captions = {QStringLiteral("a")};
    table.rows = {QVector<QVariant>(columns, 1)};
    QString error;
    QVERIFY(!write(format, path, table, &error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A table that does not fit must be refused without touching the older file.
    QCOMPARE(file.readAll(), old);
    QCOMPARE(entries(), QStringList{QFileInfo(path).fileName()});

    // One column fewer is the largest table that fits.
    table.rows = {QVector<QVariant>(columns - 1, 1)};
    QVERIFY2(write(format, path, table, &error), qPrintable(error));
    const QVector<ExpectRow> expected = {{txt(QStringLiteral("a"))},
                                         ExpectRow(columns - 1, num(1))};
    const QString difference = oneSheetDifference(format, path, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSheetWriter::overwriteReplacesFile_data()
{
    addFormats();
}

// Writes over an existing file twice, first over bytes that are no workbook and then over a larger
// workbook. The result must be the new table alone, with no remains of the longer file after it.
void TestSheetWriter::overwriteReplacesFile()
{
    QFETCH(QString, format);
    const QString path = target(format);
    {
        // Something that is no workbook at all and larger than what replaces it.
        QFile file(path);
        // The inner block closes the file before the writer opens the same path.
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray junk(300000, 'j');
        QCOMPARE(file.write(junk), qint64(junk.size()));
    }
    SheetTable big;
    big.captions = {QStringLiteral("旧"), QStringLiteral("数据")};
    for (int r = 0; r < 3000; ++r)
        big.rows.append({r, QStringLiteral("旧行 %1").arg(r)});
    QString error;
    QVERIFY2(write(format, path, big, &error), qPrintable(error));
    const qint64 bigSize = QFileInfo(path).size();

    SheetTable small;
    small.captions = {QStringLiteral("新")};
    small.rows = {{QStringLiteral("只有一行")}, {2.5}};
    QVERIFY2(write(format, path, small, &error), qPrintable(error));
    // Were the old file overwritten in place without being cut, its size would not have gone down.
    QVERIFY(QFileInfo(path).size() < bigSize);
    QCOMPARE(entries(), QStringList{QFileInfo(path).fileName()});

    const QVector<ExpectRow> expected = {
        {txt(QStringLiteral("新"))}, {txt(QStringLiteral("只有一行"))}, {num(2.5)}};
    const QString difference = oneSheetDifference(format, path, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSheetWriter::failedWriteKeepsOldFile_data()
{
    addFormats();
}

void TestSheetWriter::failedWriteKeepsOldFile()
{
    QFETCH(QString, format);
    const QString path = target(format);
    const QByteArray old("the previous export");
    QVERIFY(writeWhole(path, old));
    SheetTable table;
    table.captions = {QStringLiteral("序号"), QStringLiteral("说明"), QStringLiteral("金额")};
    for (int r = 0; r < 50000; ++r)
        table.rows.append({r, QStringLiteral("第 %1 行的说明").arg(r), r * 0.5});

    QString error;
    // Starts as true so that the check after the block depends on what the write really returned.
    bool written = true;
    {
        // Several MB are needed; the workbook (and any scratch file of the
        // library) runs into the limit on the way.
        const FileSizeLimit limit(256 * 1024);
        // A failed check returns from the function, and the limit is then lifted by the destructor
        // all the same. The checks on the result stand after the block, where files can grow
        // freely again.
        QVERIFY(limit.active());
        written = write(format, path, table, &error);
    }
    QVERIFY(!written);
    QVERIFY2(error.contains(path), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The half-written workbook must not have taken the place of the old file.
    QCOMPARE(file.readAll(), old);
    QCOMPARE(entries(), QStringList{QFileInfo(path).fileName()});

    // Without the limit the same table is written.
    QVERIFY2(write(format, path, table, &error), qPrintable(error));
    // The finished file is larger than the limit was, so the failure above was bound to happen and
    // was not due to something else in the table.
    QVERIFY(QFileInfo(path).size() > 256 * 1024);
    QCOMPARE(entries(), QStringList{QFileInfo(path).fileName()});
}

void TestSheetWriter::linkIsKept_data()
{
    addFormats();
}

// Writes through a symbolic link and looks at three things: the link is still a link, it points to
// the same file, and that file holds the new table.
void TestSheetWriter::linkIsKept()
{
    // Writing through a link replaces the file it points to, not the link.
    QFETCH(QString, format);
    const QString real = m_dir->filePath(QStringLiteral("real.") + format);
    const QString link = target(format);
    {
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("old") == 3);
    }
    // The link gets the usual target name and the real file another one, so both stand in the same
    // folder.
    QVERIFY(QFile::link(real, link));
    SheetTable table;
    table.captions = {QStringLiteral("链接")};
    table.rows = {{7}};
    QString error;
    QVERIFY2(write(format, link, table, &error), qPrintable(error));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(real).absoluteFilePath());
    QStringList expectedEntries = {QFileInfo(real).fileName(), QFileInfo(link).fileName()};
    expectedEntries.sort();
    QStringList found = entries();
    // Both lists are sorted the same way, so the comparison does not depend on the order in which
    // the folder is listed.
    found.sort();
    QCOMPARE(found, expectedEntries);

    QString failure;
    // Read from the real path and not through the link, which shows that the new contents arrived
    // there.
    const QJsonObject book = readBack(format, real, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString difference =
        firstDifference(book.value(QLatin1String("sheets")).toArray().at(0).toObject(),
                        QStringLiteral("Sheet1"), {{txt(QStringLiteral("链接"))}, {num(7)}});
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSheetWriter::chartFiguresSheet_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("captions");
    // The columns the kinds have in common; each kind puts its own label column before them, and
    // the pay types add two more after them.
    const QStringList common = {QStringLiteral("实收金额"), QStringLiteral("单数"),
                                QStringLiteral("占比")};
    QTest::newRow("weeks") << int(ChartKind::Takings) << QStringList{"期间"} + common;
    QTest::newRow("routes, the smallest together")
        << int(ChartKind::Route) << QStringList{"旅游线路"} + common;
    QTest::newRow("pay types, mixed")
        << int(ChartKind::Paytype)
        << QStringList{"收款方式"} + common + QStringList{"其中混合收款", "混合收款单数"};
    QTest::newRow("clerks, none") << int(ChartKind::Creator) << QStringList{"开单人"} + common;
}

// The statistics chart's figures as the .xlsx export writes them after the
// receipts: every bar's cells as the figures have them, money and shares in
// their formats, a total row, and the picture beside them.
void TestSheetWriter::chartFiguresSheet()
{
    QFETCH(int, kind);
    QFETCH(QStringList, captions);
    QList<ChartGroup> groups;
    // Each group has a key, an amount in fen and a number of receipts: 30005 is 300.05 yuan. The
    // groups with an empty key stand for receipts without a route or pay type.
    switch (ChartKind(kind)) {
    case ChartKind::Takings:
        groups = {{"2026-01-01", 30005, 2}, {"2026-01-04", 7000, 1}, {"2026-01-13", 1, 1}};
        break;
    case ChartKind::Route:
        for (int i = 0; i < 15; ++i)
            groups.append({QStringLiteral("线路%1").arg(i), 10000 + 137 * i, 1 + i % 3});
        groups.append({QString(), 5, 1});
        break;
    case ChartKind::Paytype:
        // The second and the last group combine cash with another pay type, in both orders, so the
        // cash bar must gather them wherever cash stands in the key.
        groups = {{"现金", 75011, 4},
                  {"微信、现金", 20000, 1},
                  {"支付宝、微信", 7000, 1},
                  {QString(), 0, 1},
                  {"现金、支付宝", 40000, 1}};
        break;
    case ChartKind::Creator:
        break;
    }
    const ChartFigures figures = BuildChartFigures(ChartKind(kind), groups, ChartBucket::Week,
                                                   QDate(2026, 1, 1), QDate(2026, 1, 14));
    // A small picture, encoded in memory. The encoded bytes are kept, because the check at the end
    // compares their MD5 with that of the picture found in the file.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(0x3b, 0x75, 0xaf));
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(picture.save(&buffer, "PNG"));

    SheetTable receipts;
    receipts.captions = {QStringLiteral("单号"), QStringLiteral("实收金额")};
    receipts.rows = {{QStringLiteral("C1"), 100.1}};
    // A row source made for this case, over a table it refers to but does not own, so `receipts`
    // has to live as long as `rows`.
    class Rows : public SheetRowSource
    {
    public:
        explicit Rows(const SheetTable& table) : m_table(table) {}
        QStringList captions() const override { return m_table.captions; }
        qsizetype rowCount() const override { return m_table.rows.size(); }
        qsizetype columnCount() const override { return m_table.captions.size(); }
        // Replaces whatever `cells` held before with a copy of the row.
        void row(qsizetype index, QVector<QVariant>& cells) override
        {
            cells = m_table.rows.at(index);
        }

    private:
        const SheetTable& m_table;
    } rows(receipts);
    const QString path = target(QStringLiteral("xlsx"));
    QString error;
    QVERIFY2(WriteXlsx(path, rows, &error, {}, {ChartFiguresSheet(figures, png)}),
             qPrintable(error));

    QString failure;
    const QJsonObject book = readBack(QStringLiteral("xlsx"), path, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QJsonArray sheets = book.value(QLatin1String("sheets")).toArray();
    QCOMPARE(sheets.size(), 2);
    // The receipts must be on the first sheet just as they would be without the chart sheet after
    // them.
    QString difference =
        firstDifference(sheets.at(0).toObject(), QStringLiteral("Sheet1"),
                        {captionRow(receipts.captions), {txt(QStringLiteral("C1")), num(100.1)}});
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // What each row should hold, from the figures themselves.
    const bool paytype = ChartKind(kind) == ChartKind::Paytype;
    QVector<ExpectRow> expected = {captionRow(captions)};
    for (int i = 0; i < figures.bars.size(); ++i) {
        const ChartBar& bar = figures.bars.at(i);
        // A bar of the takings chart is labelled with its first and last day, the other kinds with
        // the label from the figures.
        const QString label = ChartKind(kind) == ChartKind::Takings
                                  ? bar.from.toString("yyyy-MM-dd") + QStringLiteral(" 至 ") +
                                        bar.to.toString("yyyy-MM-dd")
                                  : bar.label;
        // Amounts go from fen to yuan. The share is rounded to four decimals, a hundredth of a
        // percent: the one-fen group of 13 January out of 37,006 fen is 0.27 ten-thousandths and
        // comes to 0. With no groups there are no bars, so there is no division by a zero total.
        ExpectRow row = {
            txt(label), num(double(bar.takingsFen) / 100), num(double(bar.receipts)),
            num(std::round(double(bar.takingsFen) / double(figures.takingsFen) * 1e4) / 1e4)};
        if (paytype)
            row << num(double(bar.mixedFen) / 100) << num(double(bar.mixedReceipts));
        expected << row;
    }
    // The total's share is 1, or 0 when nothing was taken. It has four cells for the pay types as
    // well, so the two columns for mixed payment must be blank in that row.
    expected << ExpectRow{txt(QStringLiteral("合计")), num(double(figures.takingsFen) / 100),
                          num(double(figures.receipts)), num(figures.takingsFen ? 1 : 0)};
    const QJsonObject chart = sheets.at(1).toObject();
    difference = firstDifference(chart, QStringLiteral("图表"), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The exact number of rows, which firstDifference() leaves open when rows come back short.
    QCOMPARE(chart.value(QLatin1String("rows")).toArray().size(), expected.size());

    // Money as money, shares as percentages, counts as plain numbers.
    const QJsonArray formats = chart.value(QLatin1String("formats")).toArray();
    // Begins after the captions, as the script gives a format for numeric cells only and null for
    // text.
    for (qsizetype r = 1; r < expected.size(); ++r) {
        const QJsonArray row = formats.at(r).toArray();
        QCOMPARE(row.at(1).toString(), QStringLiteral("¥#,##0.00"));
        QCOMPARE(row.at(2).toString(), QStringLiteral("General"));
        QCOMPARE(row.at(3).toString(), QStringLiteral("0.0%"));
        // The last row is the total, which has no cells in the mixed columns and therefore no
        // formats to check.
        if (paytype && r + 1 < expected.size()) {
            QCOMPARE(row.at(4).toString(), QStringLiteral("¥#,##0.00"));
            QCOMPARE(row.at(5).toString(), QStringLiteral("General"));
        }
    }
    switch (ChartKind(kind)) {
    case ChartKind::Takings:
        QCOMPARE(expected.size(), 1 + 3 + 1); // three weeks from a Thursday, and the total
        break;
    case ChartKind::Route:
        // Row 0 holds the captions, so the index kChartMaxBars is the last bar allowed. It gathers
        // the five smallest of the 16 groups under one label.
        QCOMPARE(expected.at(kChartMaxBars).at(0).text, QStringLiteral("其他（5项）"));
        break;
    case ChartKind::Paytype:
        QCOMPARE(expected.at(1).at(0).text, QStringLiteral("现金")); // 750.11 + 200 + 400
        // The mixed part of the cash bar: 200 and 400 yuan from the two combined groups. The
        // 750.11 paid in cash alone are not in it.
        QCOMPARE(expected.at(1).at(4).number, 600.0);
        break;
    case ChartKind::Creator:
        QCOMPARE(expected.size(), 2); // the captions and a total of nothing
        break;
    }
    // The chart's picture, as it was given.
    QCOMPARE(book.value(QLatin1String("media")).toArray(),
             QJsonArray{QString::fromLatin1(
                 QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex())});
}

// Starts the cases with a core application and no GUI, so no display is needed; QImage can be
// filled and encoded without one.
QTEST_GUILESS_MAIN(TestSheetWriter)
#include "tst_sheetwriter.moc"
