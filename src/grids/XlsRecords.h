#pragma once

#include "grids/SheetWriter.h"

#include <QByteArray>

#include <memory>

// The "Workbook" stream of an Excel 97-2003 file: BIFF8 records.
namespace sheet {

class ProgressTicker;
class Sink;
struct XlsPlan;

constexpr int kXlsMaxColumns = 256;

// Walks the rows twice: once to plan the shared strings and the size of every
// sheet, once to write the records. A sheet holds at most 65,536 rows, so longer
// tables continue on further sheets, each starting with the header row again.
class XlsWorkbookStream
{
public:
    explicit XlsWorkbookStream(SheetRowSource& source);
    ~XlsWorkbookStream();

    // The first pass; false when stopped through the ticker.
    bool plan(ProgressTicker& ticker);
    // The bytes write() will hand over, known after plan().
    qint64 size() const;
    // The second pass; false when stopped through the ticker. `done` is where the
    // row count of the job stood before this pass.
    bool write(Sink& sink, ProgressTicker& ticker, qint64 done);

private:
    SheetRowSource& m_source;
    std::unique_ptr<XlsPlan> m_plan;
    QByteArray m_globals;
};

} // namespace sheet
