/*
 * Lays out and writes the container around a single stream, using 512-byte sectors. The sector
 * counts are worked out first, because the header at the front already names where the directory,
 * FAT and DIFAT sectors will lie. Header, padded stream and tail then go to the same sink in that
 * order, since nothing seeks back. The stream's actual length must match the layout, or the sector
 * numbers point to the wrong places. Write failures are not returned here but stay recorded in the
 * sink.
 */
#include "grids/CompoundFile.h"

#include <QtEndian>

namespace sheet {

namespace {

constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFreeSect = 0xFFFFFFFF;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kDifSect = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr quint32 kHeaderDifat = 109;
constexpr quint32 kIdsPerSector = kSector / 4;
// Streams below this size would belong in the mini stream.
constexpr qint64 kMiniStreamCutoff = 4096;

void put32(uchar* at, quint32 v)
{
    qToLittleEndian<quint32>(v, at);
}

// Fills one 128-byte slot that the caller has zeroed; the fields not set here, and the null that
// ends the name, rely on that. The name can have 31 characters at most, as it shares 64 bytes with
// its null.
void directoryEntry(uchar* e, QStringView name, quint8 type, quint32 child, quint32 start,
                    quint32 size)
{
    for (qsizetype i = 0; i < name.size(); ++i)
        qToLittleEndian<quint16>(name[i].unicode(), e + 2 * i);
    // The length is in bytes and includes the ending null: "Workbook" gives 2 * (8 + 1) = 18. An
    // unused slot has 0.
    qToLittleEndian<quint16>(name.isEmpty() ? 0 : quint16(2 * (name.size() + 1)), e + 0x40);
    e[0x42] = type;
    e[0x43] = 1; // black
    put32(e + 0x44, kNoStream);
    put32(e + 0x48, kNoStream);
    put32(e + 0x4C, child);
    put32(e + 0x74, start);
    put32(e + 0x78, size);
}

} // namespace

CompoundLayout layoutFor(qint64 streamSize)
{
    CompoundLayout layout;
    // Raising short streams to the cutoff avoids a mini stream: 1000 bytes are laid out as 4096,
    // which is 8 sectors.
    layout.streamSize = std::max(streamSize, kMiniStreamCutoff);
    layout.streamSectors = quint32((layout.streamSize + kSector - 1) / kSector);
    // The FAT must also map its own sectors and the DIFAT's: grow until stable.
    for (;;) {
        // For 8 stream sectors the first pass counts 9 sectors and finds 1 FAT sector; the second
        // counts 10, still finds 1, and the loop ends.
        const quint32 fat = (layout.totalSectors() + kIdsPerSector - 1) / kIdsPerSector;
        // A DIFAT sector lists 127 FAT sectors, its last slot being the link to the next one. So
        // 110 to 236 FAT sectors need one, and 237 need two.
        const quint32 difat =
            fat > kHeaderDifat ? (fat - kHeaderDifat + kIdsPerSector - 2) / (kIdsPerSector - 1) : 0;
        if (fat == layout.fatSectors && difat == layout.difatSectors)
            return layout;
        layout.fatSectors = fat;
        layout.difatSectors = difat;
    }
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
    // Sector numbers leave out the header: the stream starts at sector 0 and the directory follows
    // its last sector.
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

void writeCompoundTail(Sink& sink, const CompoundLayout& layout)
{
    uchar dir[kSector] = {};
    // Child 1 is the index of the Workbook slot below. The root has no data of its own, as there
    // is no mini stream.
    directoryEntry(dir, u"Root Entry", 5, 1, kEndOfChain, 0);
    // The class id of an Excel 97-2003 workbook.
    const uchar excelClsid[] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    std::memcpy(dir + 0x50, excelClsid, sizeof excelClsid);
    directoryEntry(dir + 128, u"Workbook", 2, kNoStream, 0, quint32(layout.streamSize));
    // Four slots of 128 bytes fill the sector, so the two spare ones are written as unused.
    directoryEntry(dir + 256, {}, 0, kNoStream, 0, 0);
    directoryEntry(dir + 384, {}, 0, kNoStream, 0, 0);
    sink.put(dir, sizeof dir);

    // Gives the FAT value of one sector. The tests follow the order in the file, each relying on
    // the earlier ones having failed. With 8 stream sectors, entries 0 to 6 hold 1 to 7, entry 7
    // ends the chain, entry 8 is the directory and entry 9 the first FAT sector.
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
        // The sector number runs on across FAT sectors; slots past the end of the file become free
        // entries.
        for (quint32 i = 0; i < kIdsPerSector; ++i)
            put32(block + 4 * i, fatEntry(sector++));
        sink.put(block, sizeof block);
    }

    // The header lists FAT sectors 0 to 108, so the DIFAT goes on from 109.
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

} // namespace sheet
