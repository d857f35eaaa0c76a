#include "grids/XlsRecords.h"

#include "grids/CompoundFile.h"
#include "grids/SheetCells.h"

#include <QHash>
#include <QString>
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

// Sheet offsets are 32-bit and version 3 compound files stay below 2 GB.
constexpr qint64 kMaxStreamBytes = 0x7FFFFFFF - 16 * 1024 * 1024;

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

// Records under construction, appended to a byte array.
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


// Finds texts met before, so that each is stored once in the shared string
// table. It holds a bounded number of texts and starts afresh when full: a text
// last seen before that gets a second entry, which readers take as it is. A list
// of a million receipts holds millions of distinct texts, and keeping all of
// them would cost hundreds of MB.
class RepeatFinder
{
public:
    quint32 find(QStringView text, size_t hash) const
    {
        if (m_slots.empty())
            return kNoString;
        for (size_t i = hash & kMask;; i = (i + 1) & kMask) {
            const quint32 slot = m_slots[i];
            if (slot == 0)
                return kNoString;
            const Entry& e = m_entries[slot - 1];
            if (e.hash == quint32(hash) && QStringView(m_chars.data() + e.start, e.length) == text)
                return e.id;
        }
    }
    void add(QStringView text, size_t hash, quint32 id)
    {
        if (m_slots.empty()) {
            m_slots.assign(kSlots, 0);
            m_entries.reserve(kMaxEntries);
        }
        if (m_entries.size() == kMaxEntries || m_chars.size() + size_t(text.size()) > kMaxChars) {
            std::fill(m_slots.begin(), m_slots.end(), 0);
            m_entries.clear();
            m_chars.clear();
        }
        size_t i = hash & kMask;
        while (m_slots[i] != 0)
            i = (i + 1) & kMask;
        m_entries.push_back({quint32(m_chars.size()), quint32(text.size()), quint32(hash), id});
        m_chars.insert(m_chars.end(), text.utf16(), text.utf16() + text.size());
        m_slots[i] = quint32(m_entries.size());
    }

private:
    struct Entry
    {
        quint32 start;
        quint32 length;
        quint32 hash;
        quint32 id;
    };
    // About 14 MB when full.
    static constexpr size_t kSlots = size_t(1) << 19;
    static constexpr size_t kMask = kSlots - 1;
    static constexpr size_t kMaxEntries = kSlots / 2;
    static constexpr size_t kMaxChars = size_t(1) << 22;

    std::vector<char16_t> m_chars;
    std::vector<Entry> m_entries;
    std::vector<quint32> m_slots; // entry index + 1; 0 is free
};

// The shared string table, written as its strings arrive: the SST record and
// its CONTINUE records, one record in memory at a time, then the EXTSST index.
// A string's length and flags never straddle records; its characters may, and
// each continuation repeats the flags byte. A UTF-16 surrogate pair is kept in
// one record so every piece decodes by itself.
class SharedStrings
{
public:
    // `at`: where in the stream the SST record begins.
    SharedStrings(Sink& out, qint64 at) : m_out(out), m_recordAt(at)
    {
        m_record.begin(kSst);
        m_record.u32(0); // references and strings, known at the end
        m_record.u32(0);
    }

    // Where the two counts lie in the stream.
    qint64 countsAt() const { return m_countsAt; }
    quint32 count() const { return m_count; }

    quint32 add(QStringView text)
    {
        const bool wide = needsWide(text);
        const qsizetype unit = wide ? 2 : 1;
        // Room for the header and a first piece (a whole pair when wide).
        if (m_record.space() < 3 + 2 * unit)
            nextRecord();
        if (m_count % m_perBucket == 0)
            addBucket();
        m_record.u16(quint16(text.size()));
        m_record.u8(wide ? 1 : 0);
        qsizetype done = 0;
        for (;;) {
            qsizetype n = std::min(m_record.space() / unit, text.size() - done);
            if (wide && done + n < text.size() && text.at(done + n - 1).isHighSurrogate())
                --n;
            m_record.chars(text.mid(done, n), wide);
            done += n;
            if (done == text.size())
                break;
            nextRecord();
            m_record.u8(wide ? 1 : 0);
        }
        return m_count++;
    }

    // The last record and the EXTSST after it.
    void finish()
    {
        m_record.end();
        m_out.put(m_record.data);
        m_record.data.clear();
        m_record.begin(kExtsst);
        m_record.u16(m_perBucket);
        for (const Bucket& b : m_buckets) {
            m_record.u32(b.position);
            m_record.u16(b.offset);
            m_record.u16(0);
        }
        m_record.end();
        m_out.put(m_record.data);
    }

private:
    struct Bucket
    {
        quint32 position; // of the string in the stream
        quint16 offset;   // of the string in its record
    };
    // An EXTSST entry for every m_perBucket-th string. Their number is not known
    // ahead, so the buckets double in size whenever there are too many.
    static constexpr qsizetype kBuckets = 128;
    static constexpr qsizetype kMostBuckets = (kMaxRecordData - 2) / 8;

    void addBucket()
    {
        if (qsizetype(m_buckets.size()) == kMostBuckets)
            return; // beyond every reasonable table; the index then covers the start
        m_buckets.push_back({quint32(m_recordAt + m_record.data.size()),
                             quint16(m_record.recordOffset())});
        if (qsizetype(m_buckets.size()) > kBuckets && m_perBucket <= 0x4000) {
            m_perBucket *= 2;
            for (size_t i = 0; 2 * i < m_buckets.size(); ++i)
                m_buckets[i] = m_buckets[2 * i];
            m_buckets.resize((m_buckets.size() + 1) / 2);
        }
    }
    void nextRecord()
    {
        m_record.end();
        m_out.put(m_record.data);
        m_recordAt += m_record.data.size();
        m_record.data.clear();
        m_record.begin(kContinue);
    }

    Sink& m_out;
    RecordBuffer m_record;
    qint64 m_recordAt;
    qint64 m_countsAt = m_recordAt + 4;
    quint32 m_count = 0;
    quint16 m_perBucket = 8;
    std::vector<Bucket> m_buckets;
};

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

// The globals up to the shared strings; `offsetFields` gets where each sheet's
// BOUNDSHEET keeps its offset.
void writeGlobalsHead(RecordBuffer& out, qsizetype sheets, std::vector<qint64>* offsetFields)
{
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

    for (qsizetype s = 0; s < sheets; ++s) {
        out.begin(kBoundsheet);
        offsetFields->push_back(out.data.size());
        out.u32(0); // known at the end
        out.u8(0);  // visible
        out.u8(0);  // worksheet
        out.shortString(QStringLiteral("Sheet%1").arg(s + 1));
        out.end();
    }
}

class SheetRecords
{
public:
    explicit SheetRecords(Sink& sink) : m_sink(sink) {}

    // Text cells written so far: the references the SST counts.
    quint32 texts() const { return m_texts; }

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
        ++m_texts;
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
    quint32 m_texts = 0;
};

} // namespace

bool WriteXlsStream(SheetRowSource& source, Sink& out, QIODevice& spillDevice,
                    ProgressTicker& ticker, std::vector<XlsPatch>* patches, QString* reason)
{
    const qint64 base = out.total();
    const auto columns = quint16(source.columnCount());
    const qsizetype rowCount = source.rowCount();
    const qsizetype sheetCount =
        std::max<qsizetype>(1, (rowCount + kXlsDataRowsPerSheet - 1) / kXlsDataRowsPerSheet);

    RecordBuffer globals;
    std::vector<qint64> offsetFields;
    writeGlobalsHead(globals, sheetCount, &offsetFields);
    out.put(globals.data);
    SharedStrings strings(out, globals.data.size());

    RepeatFinder repeats;
    const auto stringId = [&](const QString& text) {
        if (text.isEmpty())
            return kNoString;
        const size_t hash = qHash(QStringView(text));
        quint32 id = repeats.find(text, hash);
        if (id == kNoString) {
            id = strings.add(text);
            repeats.add(text, hash, id);
        }
        return id;
    };
    std::vector<quint32> captionIds;
    for (const QString& caption : source.captions()) {
        QString text = caption;
        fitCellText(text);
        captionIds.push_back(stringId(text));
    }

    Sink spill(spillDevice);
    SheetRecords records(spill);
    const auto failed = [&](const Sink& sink) {
        *reason = sink.errorString();
        return false;
    };
    std::vector<qint64> sheetStarts;
    QVector<QVariant> values;
    for (qsizetype s = 0; s < sheetCount; ++s) {
        sheetStarts.push_back(spill.total());
        const qsizetype firstRow = s * kXlsDataRowsPerSheet;
        const qsizetype endRow = std::min(rowCount, firstRow + kXlsDataRowsPerSheet);
        records.bof();
        records.dimensions(columns == 0 ? 0 : quint32(endRow - firstRow + 1), columns);
        for (size_t c = 0; c < captionIds.size(); ++c) {
            if (captionIds[c] != kNoString)
                records.text(0, quint16(c), captionIds[c]);
        }
        for (qsizetype r = firstRow; r < endRow; ++r) {
            if (!ticker.tick(r)) {
                *reason = QStringLiteral("stopped");
                return false;
            }
            if (!out.ok())
                return failed(out);
            if (!spill.ok())
                return failed(spill);
            if (out.total() - base + spill.total() > kMaxStreamBytes) {
                *reason = QStringLiteral("the table is too large for an .xls file");
                return false;
            }
            const auto row = quint16(r - firstRow + 1);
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
                    const quint32 id = stringId(cellText(values.at(c)));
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

    strings.finish();
    RecordBuffer eof;
    eof.begin(kEof);
    eof.end();
    out.put(eof.data);
    const qint64 globalsSize = out.total() - base;
    if (globalsSize + spill.total() > kMaxStreamBytes) {
        *reason = QStringLiteral("the table is too large for an .xls file");
        return false;
    }

    // The sheets follow the globals.
    if (!spill.flush())
        return failed(spill);
    if (!spillDevice.seek(0)) {
        *reason = spillDevice.errorString();
        return false;
    }
    std::vector<char> chunk(size_t(1) << 20);
    for (qint64 left = spill.total(); left > 0;) {
        const qint64 n = spillDevice.read(chunk.data(), std::min<qint64>(left, chunk.size()));
        if (n <= 0) {
            *reason = spillDevice.errorString();
            return false;
        }
        out.put(chunk.data(), size_t(n));
        if (!out.ok())
            return failed(out);
        left -= n;
    }

    for (qsizetype s = 0; s < sheetCount; ++s)
        patches->push_back({offsetFields[size_t(s)], quint32(globalsSize + sheetStarts[size_t(s)])});
    patches->push_back({strings.countsAt(), records.texts()});
    patches->push_back({strings.countsAt() + 4, strings.count()});
    return true;
}

} // namespace sheet
