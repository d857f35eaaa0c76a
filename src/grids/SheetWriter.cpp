#include "grids/SheetWriter.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTime>
#include <QtEndian>

#include <xlsxwriter.h>
#include <zlib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// Both formats refuse longer cell texts.
constexpr qsizetype kMaxCellText = 32767;
// Integers beyond this lose digits as doubles, so they are written as text.
constexpr qint64 kMaxExactInteger = qint64(1) << 53;

enum class CellKind
{
    Empty,
    Number,
    Text
};

double shortestDouble(float value)
{
    // 0.1f must arrive as 0.1, not as 0.100000001490116.
    char digits[32];
    const auto printed = std::to_chars(digits, digits + sizeof digits, value);
    double result = value;
    std::from_chars(digits, printed.ptr, result);
    return result;
}

// Decides what a value becomes without building any text. For numbers *number
// is set; Text values still have to go through cellText().
CellKind classify(const QVariant& value, double* number)
{
    if (value.isNull())
        return CellKind::Empty;
    switch (value.typeId()) {
    case QMetaType::Bool:
        *number = value.toBool() ? 1.0 : 0.0;
        return CellKind::Number;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::SChar:
    case QMetaType::LongLong: {
        const qint64 v = value.toLongLong();
        if (v > kMaxExactInteger || v < -kMaxExactInteger)
            return CellKind::Text;
        *number = double(v);
        return CellKind::Number;
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
    case QMetaType::ULongLong: {
        const quint64 v = value.toULongLong();
        if (v > quint64(kMaxExactInteger))
            return CellKind::Text;
        *number = double(v);
        return CellKind::Number;
    }
    case QMetaType::Double: {
        const double v = value.toDouble();
        if (!std::isfinite(v))
            return CellKind::Empty;
        *number = v;
        return CellKind::Number;
    }
    case QMetaType::Float: {
        const float v = value.toFloat();
        if (!std::isfinite(v))
            return CellKind::Empty;
        *number = shortestDouble(v);
        return CellKind::Number;
    }
    default:
        return CellKind::Text;
    }
}

// Cuts to the cell limit without leaving half a surrogate pair, and replaces lone
// surrogates: UTF-8 cannot carry them and UTF-16 readers choke on them.
void fitCellText(QString& text)
{
    if (text.size() > kMaxCellText) {
        text.truncate(kMaxCellText);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        text[i] = QChar::ReplacementCharacter;
    }
}

QString cellText(const QVariant& value)
{
    QString text;
    switch (value.typeId()) {
    case QMetaType::QDate: {
        const QDate date = value.toDate();
        if (date.isValid())
            text = date.toString(u"yyyy-MM-dd");
        break;
    }
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        if (moment.isValid())
            text = moment.toString(u"yyyy-MM-dd HH:mm:ss");
        break;
    }
    case QMetaType::QTime: {
        const QTime time = value.toTime();
        if (time.isValid())
            text = time.toString(u"HH:mm:ss");
        break;
    }
    default:
        text = value.toString();
        break;
    }
    fitCellText(text);
    return text;
}

class TableRowSource : public SheetRowSource
{
public:
    explicit TableRowSource(const SheetTable& table) : m_table(table) {}

    QStringList captions() const override { return m_table.captions; }
    qsizetype rowCount() const override { return m_table.rows.size(); }
    qsizetype columnCount() const override
    {
        qsizetype columns = m_table.captions.size();
        for (const auto& row : m_table.rows)
            columns = std::max(columns, row.size());
        return columns;
    }
    void row(qsizetype index, QVector<QVariant>& cells) override { cells = m_table.rows.at(index); }

private:
    const SheetTable& m_table;
};

// Passes the writer's progress on every few rows; remembers a request to stop.
class ProgressTicker
{
public:
    ProgressTicker(const SheetProgress& report, qint64 total) : m_report(report), m_total(total) {}

    // False once the caller asked to stop.
    bool tick(qint64 done)
    {
        if (m_stopped)
            return false;
        if (m_report && done % 64 == 0)
            m_stopped = !m_report(done, m_total);
        return !m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    const SheetProgress& m_report;
    qint64 m_total;
    bool m_stopped = false;
};

// Checks that do not depend on the format: the folder must exist and the name
// must not be a folder itself.
bool checkTarget(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (path.isEmpty()) {
        *error = QStringLiteral("no file name given");
        return false;
    }
    if (!info.absoluteDir().exists()) {
        *error = QStringLiteral("cannot write %1: folder %2 does not exist")
                     .arg(path, QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    if (info.isDir()) {
        *error = QStringLiteral("cannot write %1: it is a folder").arg(path);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Excel 97-2003: BIFF8 records in the "Workbook" stream of a compound file.

constexpr qsizetype kMaxRecordData = 8224;
constexpr int kXlsMaxColumns = 256;
constexpr qsizetype kXlsDataRowsPerSheet = 65535;
constexpr quint32 kNoString = 0xFFFFFFFF;
constexpr quint16 kCellXf = 15;

enum : quint16
{
    kBof = 0x0809,
    kEof = 0x000A,
    kCodepage = 0x0042,
    kWindow1 = 0x003D,
    kDatemode = 0x0022,
    kPrecision = 0x000E,
    kFont = 0x0031,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kBoundsheet = 0x0085,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kExtsst = 0x00FF,
    kDimensions = 0x0200,
    kWindow2 = 0x023E,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kRk = 0x027E,
};

// Record framing of the sheet substreams: BOF, DIMENSIONS, WINDOW2, EOF.
constexpr qint64 kSheetFrameBytes = (4 + 16) + (4 + 14) + (4 + 18) + 4;
constexpr qint64 kLabelSstBytes = 4 + 10;
constexpr qint64 kRkBytes = 4 + 10;
constexpr qint64 kNumberBytes = 4 + 14;

bool fitsRk(double value)
{
    // Only the integer form: 30-bit signed integers.
    return value >= -536870912.0 && value <= 536870911.0 && value == std::trunc(value) &&
           !(value == 0.0 && std::signbit(value));
}

bool needsWide(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return true;
    }
    return false;
}

// Globals substream under construction: whole records appended to a byte array.
class RecordBuffer
{
public:
    QByteArray data;

    void begin(quint16 type)
    {
        m_start = data.size();
        u16(type);
        u16(0);
    }
    void end()
    {
        const qsizetype length = payload();
        Q_ASSERT(length <= kMaxRecordData);
        qToLittleEndian<quint16>(quint16(length), data.data() + m_start + 2);
    }
    qsizetype payload() const { return data.size() - m_start - 4; }
    qsizetype recordOffset() const { return data.size() - m_start; }
    qsizetype space() const { return kMaxRecordData - payload(); }

    void u8(quint8 v) { data.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        data.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        data.append(b, 4);
    }
    void chars(QStringView text, bool wide)
    {
        const qsizetype at = data.size();
        if (wide) {
            data.resize(at + 2 * text.size());
            qToLittleEndian<quint16>(text.utf16(), text.size(), data.data() + at);
        } else {
            data.resize(at + text.size());
            char* out = data.data() + at;
            for (const QChar c : text)
                *out++ = char(c.unicode());
        }
    }
    // ShortXLUnicodeString, for font and sheet names (all short and ASCII here).
    void shortString(QStringView text)
    {
        const bool wide = needsWide(text);
        u8(quint8(text.size()));
        u8(wide ? 1 : 0);
        chars(text, wide);
    }

private:
    qsizetype m_start = 0;
};

struct XlsSheetPlan
{
    qsizetype firstRow = 0; // index into table.rows
    qsizetype endRow = 0;
    qint64 bytes = kSheetFrameBytes;
    quint32 offset = 0; // of its BOF in the Workbook stream
};

// The shared strings of a workbook, packed: their characters one after the
// other, found again through an open-addressing table of ids. A list of a
// million receipts holds millions of distinct texts; a QString and a hash node
// apiece would cost several times their characters.
class StringPool
{
public:
    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    QStringView at(qsizetype id) const
    {
        const quint64 start = m_starts[size_t(id)];
        return QStringView(m_chars.data() + start, qsizetype(m_starts[size_t(id) + 1] - start));
    }
    quint32 intern(QStringView text)
    {
        if (2 * size_t(size() + 1) > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = qHash(text) & mask;; i = (i + 1) & mask) {
            const quint32 slot = m_slots[i];
            if (slot == 0) {
                const auto id = quint32(size());
                m_chars.insert(m_chars.end(), text.utf16(), text.utf16() + text.size());
                m_starts.push_back(m_chars.size());
                m_slots[i] = id + 1;
                return id;
            }
            if (at(slot - 1) == text)
                return slot - 1;
        }
    }

private:
    void grow()
    {
        std::vector<quint32> table(std::max<size_t>(1024, 2 * m_slots.size()), 0);
        const size_t mask = table.size() - 1;
        for (qsizetype id = 0; id < size(); ++id) {
            size_t i = qHash(at(id)) & mask;
            while (table[i] != 0)
                i = (i + 1) & mask;
            table[i] = quint32(id + 1);
        }
        m_slots = std::move(table);
    }

    std::vector<char16_t> m_chars;
    std::vector<quint64> m_starts{0};
    std::vector<quint32> m_slots; // id + 1; 0 is free
};

// Everything the first pass learns: the shared strings, which string each text
// cell refers to, and how large every sheet substream will be.
struct XlsPlan
{
    StringPool strings;
    quint32 references = 0;
    std::vector<quint32> captionIds;
    std::vector<quint32> cellIds; // one per Text cell, in writing order
    std::vector<XlsSheetPlan> sheets;
    quint16 columns = 0;

    quint32 intern(const QString& text)
    {
        if (text.isEmpty())
            return kNoString;
        ++references;
        return strings.intern(text);
    }
};

// False when stopped through the ticker.
bool planXls(SheetRowSource& source, XlsPlan& plan, ProgressTicker& ticker)
{
    plan.columns = quint16(source.columnCount());
    const qsizetype rowCount = source.rowCount();
    const qsizetype sheetCount =
        std::max<qsizetype>(1, (rowCount + kXlsDataRowsPerSheet - 1) / kXlsDataRowsPerSheet);

    qint64 headerBytes = 0;
    qsizetype headerCells = 0;
    for (const QString& caption : source.captions()) {
        QString text = caption;
        fitCellText(text);
        const quint32 id = plan.intern(text);
        plan.captionIds.push_back(id);
        if (id != kNoString) {
            headerBytes += kLabelSstBytes;
            ++headerCells;
        }
    }
    // The header row is repeated on every sheet; intern() counted it once.
    plan.references += quint32(headerCells * (sheetCount - 1));

    plan.sheets.resize(size_t(sheetCount));
    for (qsizetype s = 0; s < sheetCount; ++s) {
        XlsSheetPlan& sheet = plan.sheets[size_t(s)];
        sheet.firstRow = s * kXlsDataRowsPerSheet;
        sheet.endRow = std::min(rowCount, sheet.firstRow + kXlsDataRowsPerSheet);
        sheet.bytes += headerBytes;
    }

    QVector<QVariant> values;
    for (qsizetype r = 0; r < rowCount; ++r) {
        if (!ticker.tick(r))
            return false;
        qint64& bytes = plan.sheets[size_t(r / kXlsDataRowsPerSheet)].bytes;
        source.row(r, values);
        for (const QVariant& value : std::as_const(values)) {
            double number = 0;
            switch (classify(value, &number)) {
            case CellKind::Empty:
                break;
            case CellKind::Number:
                bytes += fitsRk(number) ? kRkBytes : kNumberBytes;
                break;
            case CellKind::Text: {
                const quint32 id = plan.intern(cellText(value));
                plan.cellIds.push_back(id);
                if (id != kNoString)
                    bytes += kLabelSstBytes;
                break;
            }
            }
        }
    }
    return true;
}

void writeXf(RecordBuffer& out, quint16 format, bool style, quint8 usedAttributes)
{
    out.begin(kXf);
    out.u16(0); // font
    out.u16(format);
    // Locked; a style XF has no parent (0xFFF), a cell XF inherits from Normal (0).
    out.u16(style ? 0xFFF5 : 0x0001);
    out.u8(0x20); // general horizontal, bottom vertical alignment
    out.u8(0);    // rotation
    out.u8(0);    // indent, shrink, reading order
    out.u8(usedAttributes);
    out.u32(0); // no borders
    out.u32(0);
    out.u16(0x20C0); // automatic pattern colours (64 and 65)
    out.end();
}

// The SST with its CONTINUE records. A string's length and flags never straddle
// records; its characters may, and each continuation repeats the flags byte. A
// UTF-16 surrogate pair is kept in one record so every piece decodes by itself.
void writeSst(RecordBuffer& out, const XlsPlan& plan, std::vector<quint32>* bucketPos,
              std::vector<quint16>* bucketOffset, quint16 perBucket)
{
    out.begin(kSst);
    out.u32(plan.references);
    out.u32(quint32(plan.strings.size()));
    const auto nextRecord = [&out] {
        out.end();
        out.begin(kContinue);
    };
    for (qsizetype i = 0; i < plan.strings.size(); ++i) {
        const QStringView text = plan.strings.at(i);
        const bool wide = needsWide(text);
        const qsizetype unit = wide ? 2 : 1;
        // Room for the header and a first piece (a whole pair when wide).
        if (out.space() < 3 + 2 * unit)
            nextRecord();
        if (i % perBucket == 0) {
            bucketPos->push_back(quint32(out.data.size()));
            bucketOffset->push_back(quint16(out.recordOffset()));
        }
        out.u16(quint16(text.size()));
        out.u8(wide ? 1 : 0);
        qsizetype done = 0;
        for (;;) {
            qsizetype n = std::min(out.space() / unit, text.size() - done);
            if (wide && done + n < text.size() && text.at(done + n - 1).isHighSurrogate())
                --n;
            out.chars(QStringView(text).mid(done, n), wide);
            done += n;
            if (done == text.size())
                break;
            nextRecord();
            out.u8(wide ? 1 : 0);
        }
    }
    out.end();
}

QByteArray buildGlobals(XlsPlan& plan)
{
    RecordBuffer out;
    out.begin(kBof);
    out.u16(0x0600); // BIFF8
    out.u16(0x0005); // workbook globals
    out.u16(0x0DBB); // build
    out.u16(0x07CC); // year
    out.u32(0);      // file history
    out.u32(0x0006); // lowest BIFF version that can read it
    out.end();

    out.begin(kCodepage);
    out.u16(1200); // UTF-16
    out.end();

    out.begin(kWindow1);
    out.u16(0);
    out.u16(0);
    out.u16(0x4000);
    out.u16(0x2000);
    out.u16(0x0038); // scroll bars and sheet tabs shown
    out.u16(0);      // active sheet
    out.u16(0);      // first visible tab
    out.u16(1);      // selected tabs
    out.u16(600);    // tab bar width ratio
    out.end();

    out.begin(kDatemode);
    out.u16(0);
    out.end();
    out.begin(kPrecision);
    out.u16(1);
    out.end();

    // Font index 4 does not exist in BIFF, so five records give 0, 1, 2, 3 and 5.
    for (int i = 0; i < 5; ++i) {
        out.begin(kFont);
        out.u16(200); // 10 pt in twips
        out.u16(0);   // attributes
        out.u16(0x7FFF);
        out.u16(400); // weight
        out.u16(0);   // escapement
        out.u8(0);    // underline
        out.u8(0);    // family
        out.u8(0);    // character set
        out.u8(0);
        out.shortString(u"Arial");
        out.end();
    }

    // Excel's own layout: XF 0 Normal, 1-14 outline styles, 15 the cell format
    // every cell uses, 16-20 the built-in number styles.
    writeXf(out, 0, true, 0x00);
    for (int i = 1; i < 15; ++i)
        writeXf(out, 0, true, 0xF4);
    writeXf(out, 0, false, 0x00);
    const quint16 styleFormats[] = {43, 44, 9, 41, 42};
    for (const quint16 format : styleFormats)
        writeXf(out, format, true, 0xF8);

    // Normal, Comma, Currency, Percent, Comma [0], Currency [0].
    const quint8 builtinStyles[] = {0, 3, 4, 5, 6, 7};
    const quint16 styleXfs[] = {0, 16, 17, 18, 19, 20};
    for (int i = 0; i < 6; ++i) {
        out.begin(kStyle);
        out.u16(0x8000 | styleXfs[i]);
        out.u8(builtinStyles[i]);
        out.u8(0xFF);
        out.end();
    }

    std::vector<qsizetype> offsetFields;
    for (size_t s = 0; s < plan.sheets.size(); ++s) {
        out.begin(kBoundsheet);
        offsetFields.push_back(out.data.size());
        out.u32(0); // patched below
        out.u8(0);  // visible
        out.u8(0);  // worksheet
        out.shortString(QStringLiteral("Sheet%1").arg(s + 1));
        out.end();
    }

    const quint16 perBucket = quint16(std::max<qsizetype>(8, (plan.strings.size() + 127) / 128));
    std::vector<quint32> bucketPos;
    std::vector<quint16> bucketOffset;
    writeSst(out, plan, &bucketPos, &bucketOffset, perBucket);

    out.begin(kExtsst);
    out.u16(perBucket);
    for (size_t b = 0; b < bucketPos.size(); ++b) {
        out.u32(bucketPos[b]);
        out.u16(bucketOffset[b]);
        out.u16(0);
    }
    out.end();

    out.begin(kEof);
    out.end();

    qint64 offset = out.data.size();
    for (size_t s = 0; s < plan.sheets.size(); ++s) {
        plan.sheets[s].offset = quint32(offset);
        qToLittleEndian<quint32>(quint32(offset), out.data.data() + offsetFields[s]);
        offset += plan.sheets[s].bytes;
    }
    return out.data;
}

// Buffered writing to the output file; remembers the first failure.
class Sink
{
public:
    explicit Sink(QIODevice& device) : m_device(device), m_buffer(size_t(1) << 20) {}

    void put(const void* data, size_t size)
    {
        m_total += qint64(size);
        if (m_used + size > m_buffer.size())
            flush();
        if (size > m_buffer.size()) {
            write(static_cast<const char*>(data), size);
            return;
        }
        std::memcpy(m_buffer.data() + m_used, data, size);
        m_used += size;
    }
    void put(const QByteArray& bytes) { put(bytes.constData(), size_t(bytes.size())); }
    void zeros(qint64 count)
    {
        static const char kZeros[512] = {};
        while (count > 0) {
            const qint64 n = std::min<qint64>(count, sizeof kZeros);
            put(kZeros, size_t(n));
            count -= n;
        }
    }
    bool flush()
    {
        write(m_buffer.data(), m_used);
        m_used = 0;
        return m_ok;
    }
    QString errorString() const { return m_error; }
    // Bytes handed over so far, written or still buffered.
    qint64 total() const { return m_total; }

private:
    void write(const char* data, size_t size)
    {
        // A short write is retried: the retry fails with the actual reason.
        while (m_ok && size > 0) {
            const qint64 n = m_device.write(data, qint64(size));
            if (n <= 0) {
                m_ok = false;
                m_error = m_device.errorString();
                return;
            }
            data += n;
            size -= size_t(n);
        }
    }

    QIODevice& m_device;
    std::vector<char> m_buffer;
    size_t m_used = 0;
    qint64 m_total = 0;
    bool m_ok = true;
    QString m_error;
};

class SheetRecords
{
public:
    explicit SheetRecords(Sink& sink) : m_sink(sink) {}

    void bof()
    {
        uchar r[20];
        head(r, kBof, 16);
        qToLittleEndian<quint16>(0x0600, r + 4);
        qToLittleEndian<quint16>(0x0010, r + 6); // worksheet
        qToLittleEndian<quint16>(0x0DBB, r + 8);
        qToLittleEndian<quint16>(0x07CC, r + 10);
        qToLittleEndian<quint32>(0, r + 12);
        qToLittleEndian<quint32>(0x0006, r + 16);
        m_sink.put(r, sizeof r);
    }
    void dimensions(quint32 rows, quint16 columns)
    {
        uchar r[18];
        head(r, kDimensions, 14);
        qToLittleEndian<quint32>(0, r + 4);
        qToLittleEndian<quint32>(rows, r + 8); // one past the last row
        qToLittleEndian<quint16>(0, r + 12);
        qToLittleEndian<quint16>(columns, r + 14);
        qToLittleEndian<quint16>(0, r + 16);
        m_sink.put(r, sizeof r);
    }
    void text(quint16 row, quint16 column, quint32 id)
    {
        uchar r[14];
        cellHead(r, kLabelSst, 10, row, column);
        qToLittleEndian<quint32>(id, r + 10);
        m_sink.put(r, sizeof r);
    }
    void number(quint16 row, quint16 column, double value)
    {
        if (fitsRk(value)) {
            uchar r[14];
            cellHead(r, kRk, 10, row, column);
            const auto rk = (quint32(qint32(value)) << 2) | 0x2;
            qToLittleEndian<quint32>(rk, r + 10);
            m_sink.put(r, sizeof r);
            return;
        }
        uchar r[18];
        cellHead(r, kNumber, 14, row, column);
        qToLittleEndian<quint64>(std::bit_cast<quint64>(value), r + 10);
        m_sink.put(r, sizeof r);
    }
    void window2(bool selected)
    {
        uchar r[22];
        head(r, kWindow2, 18);
        // Grid, headers, zeros, default header colour, outline symbols; the
        // first sheet is also selected and shown.
        qToLittleEndian<quint16>(selected ? 0x06B6 : 0x00B6, r + 4);
        qToLittleEndian<quint16>(0, r + 6);
        qToLittleEndian<quint16>(0, r + 8);
        qToLittleEndian<quint32>(0x40, r + 10);
        qToLittleEndian<quint16>(0, r + 14);
        qToLittleEndian<quint16>(0, r + 16);
        qToLittleEndian<quint32>(0, r + 18);
        m_sink.put(r, sizeof r);
    }
    void eof()
    {
        uchar r[4];
        head(r, kEof, 0);
        m_sink.put(r, sizeof r);
    }

private:
    static void head(uchar* r, quint16 type, quint16 length)
    {
        qToLittleEndian<quint16>(type, r);
        qToLittleEndian<quint16>(length, r + 2);
    }
    static void cellHead(uchar* r, quint16 type, quint16 length, quint16 row, quint16 column)
    {
        head(r, type, length);
        qToLittleEndian<quint16>(row, r + 4);
        qToLittleEndian<quint16>(column, r + 6);
        qToLittleEndian<quint16>(kCellXf, r + 8);
    }

    Sink& m_sink;
};

// False when stopped through the ticker; `done` is where the row count of the
// job stood before this pass.
bool writeSheets(Sink& sink, SheetRowSource& source, const XlsPlan& plan, ProgressTicker& ticker,
                 qint64 done)
{
    SheetRecords records(sink);
    size_t nextText = 0;
    QVector<QVariant> values;
    for (size_t s = 0; s < plan.sheets.size(); ++s) {
        const XlsSheetPlan& sheet = plan.sheets[s];
        records.bof();
        const qsizetype rows = sheet.endRow - sheet.firstRow;
        records.dimensions(plan.columns == 0 ? 0 : quint32(rows + 1), plan.columns);
        for (size_t c = 0; c < plan.captionIds.size(); ++c) {
            if (plan.captionIds[c] != kNoString)
                records.text(0, quint16(c), plan.captionIds[c]);
        }
        for (qsizetype r = sheet.firstRow; r < sheet.endRow; ++r) {
            if (!ticker.tick(done + r))
                return false;
            const auto row = quint16(r - sheet.firstRow + 1);
            source.row(r, values);
            for (qsizetype c = 0; c < values.size(); ++c) {
                double number = 0;
                switch (classify(values.at(c), &number)) {
                case CellKind::Empty:
                    break;
                case CellKind::Number:
                    records.number(row, quint16(c), number);
                    break;
                case CellKind::Text: {
                    // A source that answers differently the second time must not
                    // lead past the plan; the size check below then rejects the file.
                    const quint32 id =
                        nextText < plan.cellIds.size() ? plan.cellIds[nextText++] : kNoString;
                    if (id != kNoString)
                        records.text(row, quint16(c), id);
                    break;
                }
                }
            }
        }
        records.window2(s == 0);
        records.eof();
    }
    return true;
}

// Compound file, version 3: 512-byte sectors. The Workbook stream comes first,
// then the directory sector, the FAT sectors and, for large files, the DIFAT
// sectors that list FAT sectors beyond the 109 the header holds.
constexpr qint64 kSector = 512;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFreeSect = 0xFFFFFFFF;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kDifSect = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr quint32 kHeaderDifat = 109;
constexpr quint32 kIdsPerSector = kSector / 4;
// Streams below this size would belong in the mini stream.
constexpr qint64 kMiniStreamCutoff = 4096;

struct CompoundLayout
{
    qint64 streamSize = 0;
    quint32 streamSectors = 0;
    quint32 fatSectors = 0;
    quint32 difatSectors = 0;

    quint32 directorySector() const { return streamSectors; }
    quint32 firstFatSector() const { return streamSectors + 1; }
    quint32 firstDifatSector() const { return streamSectors + 1 + fatSectors; }
    quint32 totalSectors() const { return streamSectors + 1 + fatSectors + difatSectors; }
};

CompoundLayout layoutFor(qint64 streamSize)
{
    CompoundLayout layout;
    layout.streamSize = std::max(streamSize, kMiniStreamCutoff);
    layout.streamSectors = quint32((layout.streamSize + kSector - 1) / kSector);
    // The FAT must also map its own sectors and the DIFAT's: grow until stable.
    for (;;) {
        const quint32 fat = (layout.totalSectors() + kIdsPerSector - 1) / kIdsPerSector;
        const quint32 difat =
            fat > kHeaderDifat ? (fat - kHeaderDifat + kIdsPerSector - 2) / (kIdsPerSector - 1) : 0;
        if (fat == layout.fatSectors && difat == layout.difatSectors)
            return layout;
        layout.fatSectors = fat;
        layout.difatSectors = difat;
    }
}

void put32(uchar* at, quint32 v)
{
    qToLittleEndian<quint32>(v, at);
}

void writeCompoundHeader(Sink& sink, const CompoundLayout& layout)
{
    uchar h[kSector] = {};
    const uchar signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(h, signature, sizeof signature);
    qToLittleEndian<quint16>(0x003E, h + 0x18); // minor version
    qToLittleEndian<quint16>(0x0003, h + 0x1A); // major version 3
    qToLittleEndian<quint16>(0xFFFE, h + 0x1C); // little-endian
    qToLittleEndian<quint16>(9, h + 0x1E);      // 512-byte sectors
    qToLittleEndian<quint16>(6, h + 0x20);      // 64-byte mini sectors
    put32(h + 0x2C, layout.fatSectors);
    put32(h + 0x30, layout.directorySector());
    put32(h + 0x38, quint32(kMiniStreamCutoff));
    put32(h + 0x3C, kEndOfChain); // no mini FAT
    put32(h + 0x40, 0);
    put32(h + 0x44, layout.difatSectors ? layout.firstDifatSector() : kEndOfChain);
    put32(h + 0x48, layout.difatSectors);
    for (quint32 i = 0; i < kHeaderDifat; ++i)
        put32(h + 0x4C + 4 * i, i < layout.fatSectors ? layout.firstFatSector() + i : kFreeSect);
    sink.put(h, sizeof h);
}

void directoryEntry(uchar* e, QStringView name, quint8 type, quint32 child, quint32 start,
                    quint32 size)
{
    for (qsizetype i = 0; i < name.size(); ++i)
        qToLittleEndian<quint16>(name[i].unicode(), e + 2 * i);
    qToLittleEndian<quint16>(name.isEmpty() ? 0 : quint16(2 * (name.size() + 1)), e + 0x40);
    e[0x42] = type;
    e[0x43] = 1; // black
    put32(e + 0x44, kNoStream);
    put32(e + 0x48, kNoStream);
    put32(e + 0x4C, child);
    put32(e + 0x74, start);
    put32(e + 0x78, size);
}

void writeCompoundTail(Sink& sink, const CompoundLayout& layout)
{
    uchar dir[kSector] = {};
    directoryEntry(dir, u"Root Entry", 5, 1, kEndOfChain, 0);
    // The class id of an Excel 97-2003 workbook.
    const uchar excelClsid[] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    std::memcpy(dir + 0x50, excelClsid, sizeof excelClsid);
    directoryEntry(dir + 128, u"Workbook", 2, kNoStream, 0, quint32(layout.streamSize));
    directoryEntry(dir + 256, {}, 0, kNoStream, 0, 0);
    directoryEntry(dir + 384, {}, 0, kNoStream, 0, 0);
    sink.put(dir, sizeof dir);

    const auto fatEntry = [&layout](quint32 sector) -> quint32 {
        if (sector < layout.streamSectors)
            return sector + 1 == layout.streamSectors ? kEndOfChain : sector + 1;
        if (sector == layout.directorySector())
            return kEndOfChain;
        if (sector < layout.firstDifatSector())
            return kFatSect;
        if (sector < layout.totalSectors())
            return kDifSect;
        return kFreeSect;
    };
    uchar block[kSector];
    quint32 sector = 0;
    for (quint32 f = 0; f < layout.fatSectors; ++f) {
        for (quint32 i = 0; i < kIdsPerSector; ++i)
            put32(block + 4 * i, fatEntry(sector++));
        sink.put(block, sizeof block);
    }

    quint32 listed = kHeaderDifat;
    for (quint32 d = 0; d < layout.difatSectors; ++d) {
        for (quint32 i = 0; i < kIdsPerSector - 1; ++i, ++listed)
            put32(block + 4 * i,
                  listed < layout.fatSectors ? layout.firstFatSector() + listed : kFreeSect);
        const bool last = d + 1 == layout.difatSectors;
        put32(block + 4 * (kIdsPerSector - 1),
              last ? kEndOfChain : layout.firstDifatSector() + d + 1);
        sink.put(block, sizeof block);
    }
}

// ---------------------------------------------------------------------------
// Excel 2007 through libxlsxwriter.

constexpr qsizetype kXlsxDataRowsPerSheet = LXW_ROW_MAX - 1;

QString xlsxError(lxw_error code)
{
    return QString::fromUtf8(lxw_strerror(code));
}

// A name beside the target that nothing else uses, created empty so the name is
// ours; like QSaveFile's own temporary file.
QString reserveTemporary(const QString& path, QString* error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate =
            QStringLiteral("%1.%2.tmp")
                .arg(path)
                .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        if (!QFileInfo::exists(candidate)) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return {};
        }
    }
    *error = QStringLiteral("cannot write %1: no free temporary name").arg(path);
    return {};
}

class Utf8Buffer
{
public:
    const char* convert(QStringView text)
    {
        m_bytes.resize(m_encoder.requiredSpace(text.size()) + 1);
        char* end = m_encoder.appendToBuffer(m_bytes.data(), text);
        *end = '\0';
        return m_bytes.constData();
    }

private:
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    QByteArray m_bytes;
};

// libxlsxwriter assembles every part in a scratch file and does not notice when
// writing one fails (a full temporary folder): the archive then holds cut-off
// parts while workbook_close() reports success. So each part is inflated once
// more: its data must be intact and an XML part must end with the closing tag
// of its root element.
quint16 le16(const uchar* p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 le32(const uchar* p)
{
    return qFromLittleEndian<quint32>(p);
}

QByteArray rootElement(const QByteArray& head)
{
    qsizetype at = 0;
    for (;;) {
        at = head.indexOf('<', at);
        if (at < 0 || at + 1 >= head.size())
            return {};
        if (head.at(at + 1) != '?' && head.at(at + 1) != '!')
            break;
        at = head.indexOf('>', at);
        if (at < 0)
            return {};
    }
    qsizetype end = at + 1;
    while (end < head.size() && !QByteArrayView(" \t\r\n/>").contains(head.at(end)))
        ++end;
    return end < head.size() ? head.mid(at + 1, end - at - 1) : QByteArray();
}

bool checkPart(const uchar* in, quint32 inSize, quint16 method, quint32 crc, quint32 size, bool xml,
               QString* reason)
{
    QByteArray head;
    QByteArray tail;
    uLong sum = crc32(0, nullptr, 0);
    qint64 total = 0;
    const auto consume = [&](const uchar* p, size_t n) {
        sum = crc32(sum, p, uInt(n));
        total += qint64(n);
        if (head.size() < 512)
            head.append(reinterpret_cast<const char*>(p),
                        std::min<qsizetype>(512 - head.size(), n));
        if (n >= 64) {
            tail = QByteArray(reinterpret_cast<const char*>(p + n - 64), 64);
        } else {
            tail.append(reinterpret_cast<const char*>(p), qsizetype(n));
            if (tail.size() > 64)
                tail.remove(0, tail.size() - 64);
        }
    };
    if (method == 0) {
        consume(in, inSize);
    } else if (method == Z_DEFLATED) {
        z_stream z = {};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            *reason = QStringLiteral("cannot inflate");
            return false;
        }
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = inSize;
        std::vector<uchar> out(size_t(1) << 18);
        // The pages of the mapped file already inflated are given back as it
        // goes: checking a sheet of a million rows must not hold all of it.
        const auto page = quintptr(::sysconf(_SC_PAGESIZE));
        quintptr released = (quintptr(in) + page - 1) & ~(page - 1);
        int rc = Z_OK;
        while (rc == Z_OK) {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_OK || rc == Z_STREAM_END)
                consume(out.data(), out.size() - z.avail_out);
            const quintptr upto = quintptr(z.next_in) & ~(page - 1);
            if (upto >= released + (quintptr(1) << 20)) {
                ::madvise(reinterpret_cast<void*>(released), upto - released, MADV_DONTNEED);
                released = upto;
            }
        }
        inflateEnd(&z);
        if (rc != Z_STREAM_END) {
            *reason = QStringLiteral("damaged data");
            return false;
        }
    } else {
        *reason = QStringLiteral("unknown compression %1").arg(method);
        return false;
    }
    if (sum != crc || total != size) {
        *reason = QStringLiteral("damaged data");
        return false;
    }
    if (xml) {
        const QByteArray root = rootElement(head);
        if (root.isEmpty() || !tail.trimmed().endsWith("</" + root + '>')) {
            *reason = QStringLiteral("the part is cut off");
            return false;
        }
    }
    return true;
}

bool verifyXlsx(const QString& path, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    const qint64 size = file.size();
    const uchar* data = size >= 22 ? file.map(0, size) : nullptr;
    if (!data) {
        *reason = QStringLiteral("the written workbook cannot be read back");
        return false;
    }
    const auto broken = [reason] {
        *reason = QStringLiteral("the written workbook is damaged");
        return false;
    };
    qint64 eocd = -1;
    for (qint64 p = size - 22; p >= 0 && p >= size - 22 - 0xFFFF; --p) {
        if (le32(data + p) == 0x06054B50) {
            eocd = p;
            break;
        }
    }
    if (eocd < 0)
        return broken();
    const quint16 entries = le16(data + eocd + 10);
    qint64 p = le32(data + eocd + 16);
    if (entries == 0 || p + le32(data + eocd + 12) > eocd)
        return broken();
    for (quint16 i = 0; i < entries; ++i) {
        if (p + 46 > eocd || le32(data + p) != 0x02014B50)
            return broken();
        const quint16 method = le16(data + p + 10);
        const quint32 crc = le32(data + p + 16);
        const quint32 packed = le32(data + p + 20);
        const quint32 unpacked = le32(data + p + 24);
        const quint16 nameLength = le16(data + p + 28);
        const qint64 local = le32(data + p + 42);
        if (p + 46 + nameLength > eocd)
            return broken();
        const QByteArray name(reinterpret_cast<const char*>(data + p + 46), nameLength);
        p += 46 + nameLength + le16(data + p + 30) + le16(data + p + 32);
        if (local + 30 > size || le32(data + local) != 0x04034B50)
            return broken();
        const qint64 start = local + 30 + le16(data + local + 26) + le16(data + local + 28);
        if (start + packed > size)
            return broken();
        const bool xml = name.endsWith(".xml") || name.endsWith(".rels");
        if (!checkPart(data + start, packed, method, crc, unpacked, xml, reason)) {
            *reason = QString::fromUtf8(name) + QStringLiteral(": ") + *reason;
            return false;
        }
    }
    return true;
}

// Stops early, with LXW_NO_ERROR, when the ticker says so.
// One cell of a data row: a number in `numberFormat` (none: the default), a
// text, or nothing for an empty value.
lxw_error writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const QVariant& value,
                    lxw_format* numberFormat, Utf8Buffer& utf8)
{
    double number = 0;
    switch (classify(value, &number)) {
    case CellKind::Empty:
        break;
    case CellKind::Number:
        return worksheet_write_number(sheet, row, column, number, numberFormat);
    case CellKind::Text: {
        const QString text = cellText(value);
        if (!text.isEmpty())
            return worksheet_write_string(sheet, row, column, utf8.convert(text), nullptr);
        break;
    }
    }
    return LXW_NO_ERROR;
}

lxw_error writeFiguresSheet(lxw_workbook* workbook, const SheetFigures& figures,
                            const QString& fallbackName)
{
    Utf8Buffer utf8;
    QString name = figures.name.isEmpty() ? fallbackName : figures.name;
    name.truncate(31); // the most a sheet name may hold
    const QByteArray encodedName = name.toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, encodedName.constData());
    if (!sheet)
        return LXW_ERROR_MEMORY_MALLOC_FAILED;
    lxw_format* money = workbook_add_format(workbook);
    format_set_num_format(money, "\xc2\xa5#,##0.00");
    lxw_format* percent = workbook_add_format(workbook);
    format_set_num_format(percent, "0.0%");
    const SheetTable& table = figures.table;
    for (qsizetype c = 0; c < table.captions.size(); ++c) {
        const lxw_error e = worksheet_write_string(sheet, 0, lxw_col_t(c),
                                                   utf8.convert(table.captions.at(c)), nullptr);
        if (e != LXW_NO_ERROR)
            return e;
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), c == 0 ? 24 : 14, nullptr);
    }
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QVector<QVariant>& values = table.rows.at(r);
        for (qsizetype c = 0; c < values.size(); ++c) {
            lxw_format* format = figures.moneyColumns.contains(int(c))     ? money
                                 : figures.percentColumns.contains(int(c)) ? percent
                                                                           : nullptr;
            const lxw_error e =
                writeCell(sheet, lxw_row_t(r + 1), lxw_col_t(c), values.at(c), format, utf8);
            if (e != LXW_NO_ERROR)
                return e;
        }
    }
    if (!figures.png.isEmpty()) {
        const lxw_error e = worksheet_insert_image_buffer(
            sheet, 0, lxw_col_t(table.captions.size() + 1),
            reinterpret_cast<const unsigned char*>(figures.png.constData()),
            size_t(figures.png.size()));
        if (e != LXW_NO_ERROR)
            return e;
    }
    return LXW_NO_ERROR;
}

lxw_error writeXlsxSheets(lxw_workbook* workbook, SheetRowSource& source, ProgressTicker& ticker)
{
    Utf8Buffer utf8;
    QVector<QVariant> values;
    const qsizetype rowCount = source.rowCount();
    const qsizetype sheetCount =
        std::max<qsizetype>(1, (rowCount + kXlsxDataRowsPerSheet - 1) / kXlsxDataRowsPerSheet);

    QStringList captions = source.captions();
    for (QString& caption : captions)
        fitCellText(caption);

    for (qsizetype s = 0; s < sheetCount; ++s) {
        const QByteArray name = QStringLiteral("Sheet%1").arg(s + 1).toUtf8();
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.constData());
        if (!sheet)
            return LXW_ERROR_MEMORY_MALLOC_FAILED;
        for (qsizetype c = 0; c < captions.size(); ++c) {
            if (captions.at(c).isEmpty())
                continue;
            const lxw_error e = worksheet_write_string(sheet, 0, lxw_col_t(c),
                                                       utf8.convert(captions.at(c)), nullptr);
            if (e != LXW_NO_ERROR)
                return e;
        }
        const qsizetype first = s * kXlsxDataRowsPerSheet;
        const qsizetype end = std::min(rowCount, first + kXlsxDataRowsPerSheet);
        for (qsizetype r = first; r < end; ++r) {
            if (!ticker.tick(r))
                return LXW_NO_ERROR;
            const auto row = lxw_row_t(r - first + 1);
            source.row(r, values);
            for (qsizetype c = 0; c < values.size(); ++c) {
                const lxw_error e =
                    writeCell(sheet, row, lxw_col_t(c), values.at(c), nullptr, utf8);
                if (e != LXW_NO_ERROR)
                    return e;
            }
        }
    }
    return LXW_NO_ERROR;
}

} // namespace

bool WriteXls(const QString& path, SheetRowSource& source, QString* error,
              const SheetProgress& progress)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!checkTarget(path, error))
        return false;
    const qsizetype columns = source.columnCount();
    if (columns > kXlsMaxColumns) {
        *error = QStringLiteral("cannot write %1: the table has %2 columns, an .xls sheet holds %3")
                     .arg(path)
                     .arg(columns)
                     .arg(kXlsMaxColumns);
        return false;
    }

    const auto stopped = [&] {
        *error = QStringLiteral("cannot write %1: stopped").arg(path);
        return false;
    };
    // The rows are walked twice: once to plan, once to write.
    const qint64 rowCount = source.rowCount();
    ProgressTicker ticker(progress, 2 * rowCount);
    XlsPlan plan;
    if (!planXls(source, plan, ticker))
        return stopped();
    const QByteArray globals = buildGlobals(plan);
    qint64 streamSize = globals.size();
    for (const XlsSheetPlan& sheet : plan.sheets)
        streamSize += sheet.bytes;
    // Sheet offsets are 32-bit and version 3 compound files stay below 2 GB.
    if (streamSize > 0x7FFFFFFF - 16 * 1024 * 1024) {
        *error =
            QStringLiteral("cannot write %1: the table is too large for an .xls file").arg(path);
        return false;
    }
    const CompoundLayout layout = layoutFor(streamSize);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    Sink sink(file);
    writeCompoundHeader(sink, layout);
    sink.put(globals);
    if (!writeSheets(sink, source, plan, ticker, rowCount)) {
        file.cancelWriting();
        return stopped();
    }
    const qint64 written = sink.total() - kSector;
    if (written != streamSize) {
        // The plan and the records disagree: better no file than a corrupt one.
        file.cancelWriting();
        *error = QStringLiteral("cannot write %1: internal size mismatch (%2 planned, %3 written)")
                     .arg(path)
                     .arg(streamSize)
                     .arg(written);
        return false;
    }
    sink.zeros(qint64(layout.streamSectors) * kSector - written);
    writeCompoundTail(sink, layout);
    if (!sink.flush()) {
        file.cancelWriting();
        *error = QStringLiteral("cannot write %1: %2").arg(path, sink.errorString());
        return false;
    }
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool WriteXlsx(const QString& path, SheetRowSource& source, QString* error,
               const SheetProgress& progress, const QList<SheetFigures>& figures)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!checkTarget(path, error))
        return false;
    const qsizetype columns = source.columnCount();
    if (columns > LXW_COL_MAX) {
        *error =
            QStringLiteral("cannot write %1: the table has %2 columns, an .xlsx sheet holds %3")
                .arg(path)
                .arg(columns)
                .arg(LXW_COL_MAX);
        return false;
    }
    const QFileInfo target(path);
    if (target.exists() && !target.isWritable()) {
        *error = QStringLiteral("cannot write %1: the file is read-only").arg(path);
        return false;
    }
    // As with QSaveFile, a link is kept and the file it points to replaced.
    const QString finalPath =
        target.isSymLink() && target.exists() ? target.canonicalFilePath() : path;

    const QString temporary = reserveTemporary(finalPath, error);
    if (temporary.isEmpty())
        return false;
    const auto fail = [&](const QString& reason) {
        QFile::remove(temporary);
        *error = QStringLiteral("cannot write %1: %2").arg(path, reason);
        return false;
    };

    lxw_workbook_options options = {};
    // Rows go straight to disk, so memory stays flat however long the table is.
    options.constant_memory = LXW_TRUE;
    const QByteArray encodedTemporary = QFile::encodeName(temporary);
    lxw_workbook* workbook = workbook_new_opt(encodedTemporary.constData(), &options);
    if (!workbook)
        return fail(QStringLiteral("cannot start the workbook"));
    ProgressTicker ticker(progress, source.rowCount());
    lxw_error written = writeXlsxSheets(workbook, source, ticker);
    for (qsizetype f = 0; f < figures.size() && written == LXW_NO_ERROR && !ticker.stopped(); ++f)
        written = writeFiguresSheet(workbook, figures.at(f),
                                    QStringLiteral("Figures%1").arg(f + 1));
    // Closing also frees the workbook, so it happens even after a failure.
    const lxw_error closed = workbook_close(workbook);
    if (ticker.stopped())
        return fail(QStringLiteral("stopped"));
    if (written != LXW_NO_ERROR)
        return fail(xlsxError(written));
    if (closed != LXW_NO_ERROR)
        return fail(xlsxError(closed));
    QString damage;
    if (!verifyXlsx(temporary, &damage))
        return fail(QStringLiteral("the workbook came out damaged (%1); is the disk or the "
                                   "temporary folder full?")
                        .arg(damage));

    // Keep the permissions of the file being replaced, as QSaveFile does.
    if (target.exists())
        QFile::setPermissions(temporary, QFile::permissions(finalPath));
    std::error_code code;
    std::filesystem::rename(encodedTemporary.toStdString(),
                            QFile::encodeName(finalPath).toStdString(), code);
    if (code)
        return fail(QString::fromStdString(code.message()));
    return true;
}

bool WriteXls(const QString& path, const SheetTable& table, QString* error)
{
    TableRowSource source(table);
    return WriteXls(path, source, error);
}

bool WriteXlsx(const QString& path, const SheetTable& table, QString* error)
{
    TableRowSource source(table);
    return WriteXlsx(path, source, error);
}
