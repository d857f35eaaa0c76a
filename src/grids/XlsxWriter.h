#pragma once

#include "grids/SheetWriter.h"

#include <QString>

// Excel 2007 workbooks (.xlsx) through libxlsxwriter.
namespace sheet {

class ProgressTicker;

// The most columns an .xlsx sheet holds.
extern const qsizetype kXlsxMaxColumns;

// Writes the rows, and then `figures` as sheets of their own, as an .xlsx
// workbook at `path` (a fresh file of the caller's) and checks that the archive
// came out whole. False with the reason otherwise ("stopped" when the ticker
// said so).
bool WriteXlsxWorkbook(const QString& path, SheetRowSource& source, ProgressTicker& ticker,
                       const QList<SheetFigures>& figures, QString* reason);

} // namespace sheet
