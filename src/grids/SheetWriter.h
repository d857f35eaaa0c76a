#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// A table to be written as a spreadsheet: a header row of captions and the rows
// below it. Numbers (integer and floating QVariants) become number cells; every
// other value becomes text; a null value an empty cell.
struct SheetTable
{
    QStringList captions;
    QVector<QVector<QVariant>> rows;
};

// Excel 97-2003 workbook (.xls). A sheet holds at most 65,536 rows, so longer
// tables continue on further sheets, each starting with the header row again.
bool WriteXls(const QString& path, const SheetTable& table, QString* error);

// Excel 2007 workbook (.xlsx).
bool WriteXlsx(const QString& path, const SheetTable& table, QString* error);
