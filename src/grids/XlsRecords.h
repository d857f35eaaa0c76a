#pragma once

#include "grids/SheetWriter.h"

#include <QIODevice>

#include <vector>

// The "Workbook" stream of an Excel 97-2003 file: BIFF8 records.
namespace sheet {

class ProgressTicker;
class Sink;

constexpr int kXlsMaxColumns = 256;

// A 32-bit field of the Workbook stream known only once every row is written:
// where it lies from the start of the stream, and its value.
struct XlsPatch
{
    qint64 offset = 0;
    quint32 value = 0;
};

// Writes the Workbook stream of the rows to `out`, reading them once. A sheet
// holds at most 65,536 rows, so longer tables continue on further sheets, each
// starting with the header row again.
//
// Every text goes to the shared string table, which has to come before the
// sheets; the globals and the table go straight to `out` while the sheet records
// wait in `spill` (an empty file of the caller's), to be copied after them. The
// fields that depend on the sizes are written as zeros and listed in `patches`.
// False with the reason when stopped through the ticker ("stopped"), when a
// write fails or when the stream would grow too large for the format.
bool WriteXlsStream(SheetRowSource& source, Sink& out, QIODevice& spill, ProgressTicker& ticker,
                    std::vector<XlsPatch>* patches, QString* reason);

} // namespace sheet
