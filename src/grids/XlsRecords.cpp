#include "grids/XlsRecords.h"

#include "grids/CompoundFile.h"
#include "grids/SheetCells.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace sheet {

namespace {

// ---------------------------------------------------------------------------
// Excel 97-2003: BIFF8 records in the "Workbook" stream of a compound file.

constexpr qsizetype kMaxRecordData = 8224;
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

} // namespace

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

namespace {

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

} // namespace

XlsWorkbookStream::XlsWorkbookStream(SheetRowSource& source)
    : m_source(source), m_plan(std::make_unique<XlsPlan>())
{
}

XlsWorkbookStream::~XlsWorkbookStream() = default;

bool XlsWorkbookStream::plan(ProgressTicker& ticker)
{
    if (!planXls(m_source, *m_plan, ticker))
        return false;
    m_globals = buildGlobals(*m_plan);
    return true;
}

qint64 XlsWorkbookStream::size() const
{
    qint64 bytes = m_globals.size();
    for (const XlsSheetPlan& sheet : m_plan->sheets)
        bytes += sheet.bytes;
    return bytes;
}

bool XlsWorkbookStream::write(Sink& sink, ProgressTicker& ticker, qint64 done)
{
    sink.put(m_globals);
    return writeSheets(sink, m_source, *m_plan, ticker, done);
}

} // namespace sheet
