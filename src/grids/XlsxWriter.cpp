/*
 * Builds an .xlsx workbook from a row source through libxlsxwriter and then reads the finished
 * archive back to prove it whole. Table rows go first, split over as many sheets as the row limit
 * demands, followed by one sheet per figures entry. Cell values pass through one helper that picks
 * number, text or nothing. The workbook is closed on success, failure and stop alike, since only
 * closing frees it, and the check runs after an error-free close. A stop travels through the
 * ticker, not through the library's error codes, so the ticker has to be asked before those codes
 * are read.
 */
#include "grids/XlsxWriter.h"

#include "grids/SheetCells.h"

#include <QFile>
#include <QStringEncoder>
#include <QtEndian>

#include <xlsxwriter.h>
#include <zlib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace sheet {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this file.
const qsizetype kXlsxMaxColumns = LXW_COL_MAX;

namespace {

// One row of each sheet goes to the captions, which leaves 1,048,575 of the 1,048,576 rows for
// data.
constexpr qsizetype kXlsxDataRowsPerSheet = LXW_ROW_MAX - 1;

QString xlsxError(lxw_error code)
{
    return QString::fromUtf8(lxw_strerror(code));
}
// Turns Qt strings into zero-terminated UTF-8 in one buffer that is reused from cell to cell. The
// returned pointer holds only until the next convert() or the end of the object, so pass it on at
// once and never keep two results side by side.
class Utf8Buffer
{
public:
    const char* convert(QStringView text)
    {
        // requiredSpace() is an upper bound, not the exact length; the extra byte is for the
        // terminator, which goes where the encoder really stopped.
        m_bytes.resize(m_encoder.requiredSpace(text.size()) + 1);
        char* end = m_encoder.appendToBuffer(m_bytes.data(), text);
        *end = '\0';
        return m_bytes.constData();
    }

private:
    // Stateless keeps the texts apart: half a surrogate pair at the end of one cell is not held
    // back and joined to the next.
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

// Finds the name of the first real element by stepping over declarations and comments: a head of
// `<?xml version="1.0"?>` and then `<worksheet xmlns=...` gives "worksheet". Empty when there is
// none.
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
    // A name that runs up to the end of `head` may itself be cut, so it counts as not found.
    return end < head.size() ? head.mid(at + 1, end - at - 1) : QByteArray();
}

// Inflates one part in pieces and compares its checksum and length with the directory's values.
// Only the first 512 and the last 64 bytes are kept, enough to match the root element with its
// closing tag without holding the part in memory.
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
        // A piece of 64 bytes or more replaces the tail outright. A shorter one is joined to what
        // was there: 64 kept bytes and 10 new ones make 74, and the oldest 10 go.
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
        // Negative window bits ask zlib for raw deflate data, as zip entries carry no zlib header
        // or trailer.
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
        // Rounded up, because the first page may also hold bytes before this part. With pages of
        // 4096 bytes, data starting at 5000 is released from 8192 on.
        quintptr released = (quintptr(in) + page - 1) & ~(page - 1);
        int rc = Z_OK;
        // Input that ends too soon makes inflate() return something other than Z_OK, which ends
        // the loop and is reported as damage below.
        while (rc == Z_OK) {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_OK || rc == Z_STREAM_END)
                consume(out.data(), out.size() - z.avail_out);
            // Rounded down, so the page still being read stays. Waiting for a full 1 MiB keeps the
            // number of madvise() calls small.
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
        // Trailing white space is allowed. The closing tag has to fit into the 64 bytes of `tail`.
        if (root.isEmpty() || !tail.trimmed().endsWith("</" + root + '>')) {
            *reason = QStringLiteral("the part is cut off");
            return false;
        }
    }
    return true;
}

// Walks the zip's central directory and hands each entry to checkPart(). Offsets and lengths come
// from the file itself, so each is compared with the file's bounds before the bytes it leads to
// are read. The mapping ends with `file`.
bool verifyXlsx(const QString& path, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    const qint64 size = file.size();
    // 22 bytes is the size of the zip end record without a comment; anything shorter cannot be an
    // archive.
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
    // The end record may be followed by a comment of up to 65,535 bytes, so the search goes
    // backwards from the last place it can start.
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
        // Sizes and checksum are taken from the directory, since a local header may leave them to
        // be filled in after the data.
        const quint32 packed = le32(data + p + 20);
        const quint32 unpacked = le32(data + p + 24);
        const quint16 nameLength = le16(data + p + 28);
        const qint64 local = le32(data + p + 42);
        if (p + 46 + nameLength > eocd)
            return broken();
        const QByteArray name(reinterpret_cast<const char*>(data + p + 46), nameLength);
        // Moves on to the next entry, so every directory field of this one has to be read before.
        // "xl/workbook.xml" with no extra field or comment advances by 46 + 15 = 61 bytes.
        p += 46 + nameLength + le16(data + p + 30) + le16(data + p + 32);
        if (local + 30 > size || le32(data + local) != 0x04034B50)
            return broken();
        // The local header has its own name and extra lengths, and the extra field may differ from
        // the directory's, so the data start is worked out from these.
        const qint64 start = local + 30 + le16(data + local + 26) + le16(data + local + 28);
        if (start + packed > size)
            return broken();
        // Other parts, such as images, are checked by checksum and length alone.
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
        // An empty text leaves the cell unwritten, the same as an empty value.
        if (!text.isEmpty())
            return worksheet_write_string(sheet, row, column, utf8.convert(text), nullptr);
        break;
    }
    }
    return LXW_NO_ERROR;
}

// Adds one sheet with captions in row 0, the values below and the picture, if there is one, to the
// right. Rows are written from top to bottom because in constant-memory mode libxlsxwriter cannot
// go back to an earlier row.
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
    // Formats belong to the workbook and are freed by workbook_close(), not here.
    lxw_format* money = workbook_add_format(workbook);
    // The two escaped bytes are the yen sign in UTF-8: 1234.5 shows as ¥1,234.50.
    format_set_num_format(money, "\xc2\xa5#,##0.00");
    lxw_format* percent = workbook_add_format(workbook);
    // Excel multiplies by 100 for display, so values are stored as fractions: 0.256 shows as
    // 25.6%.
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
            // A column listed in both sets is shown as money.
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
        // Leaves one blank column after the table: with three captions in columns 0 to 2 the
        // picture starts at column 4.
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
    // Rounds up: 1,048,575 rows fit on one sheet and 1,048,576 need two. With no rows the minimum
    // of 1 still yields a sheet with the captions.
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
            // A stop is no library error; the caller learns of it from ticker.stopped().
            if (!ticker.tick(r))
                return LXW_NO_ERROR;
            // Numbering restarts below the captions on each sheet: source row 1,048,575 is the
            // first of the second sheet and lands in row 1.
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

// On false nothing here removes what was already written at `path`; that is left to the caller.
bool WriteXlsxWorkbook(const QString& path, SheetRowSource& source, ProgressTicker& ticker,
                       const QList<SheetFigures>& figures, QString* reason)
{
    lxw_workbook_options options = {};
    // Rows go straight to disk, so memory stays flat however long the table is.
    options.constant_memory = LXW_TRUE;
    const QByteArray encodedPath = QFile::encodeName(path);
    lxw_workbook* workbook = workbook_new_opt(encodedPath.constData(), &options);
    if (!workbook) {
        *reason = QStringLiteral("cannot start the workbook");
        return false;
    }
    lxw_error written = writeXlsxSheets(workbook, source, ticker);
    for (qsizetype f = 0; f < figures.size() && written == LXW_NO_ERROR && !ticker.stopped(); ++f)
        written = writeFiguresSheet(workbook, figures.at(f),
                                    QStringLiteral("Figures%1").arg(f + 1));
    // Closing also frees the workbook, so it happens even after a failure.
    const lxw_error closed = workbook_close(workbook);
    // Asked before the error codes, so a stopped run reports "stopped" even if closing failed as
    // well.
    if (ticker.stopped()) {
        *reason = QStringLiteral("stopped");
        return false;
    }
    // The earlier error is the one reported, as a failed close may only follow from it.
    if (written != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        *reason = xlsxError(written != LXW_NO_ERROR ? written : closed);
        return false;
    }
    QString damage;
    if (!verifyXlsx(path, &damage)) {
        *reason = QStringLiteral("the workbook came out damaged (%1); is the disk or the "
                                 "temporary folder full?")
                      .arg(damage);
        return false;
    }
    return true;
}

} // namespace sheet
