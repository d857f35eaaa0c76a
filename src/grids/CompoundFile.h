#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cstring>
#include <vector>

// The container of an Excel 97-2003 file: a compound file (OLE2) holding one
// stream, "Workbook", written in one go to the output file.
namespace sheet {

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
    // False once a write failed.
    bool ok() const { return m_ok; }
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

// Compound file, version 3: 512-byte sectors. The Workbook stream comes first,
// then the directory sector, the FAT sectors and, for large files, the DIFAT
// sectors that list FAT sectors beyond the 109 the header holds.
constexpr qint64 kSector = 512;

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

// The layout for a Workbook stream of this many bytes.
CompoundLayout layoutFor(qint64 streamSize);

// The header sector; the stream follows it, padded to whole sectors.
void writeCompoundHeader(Sink& sink, const CompoundLayout& layout);
// The directory, FAT and DIFAT sectors after the padded stream.
void writeCompoundTail(Sink& sink, const CompoundLayout& layout);

} // namespace sheet
