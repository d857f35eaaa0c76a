#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

// Rows to be written as a spreadsheet, handed over one at a time so that no
// copy of the whole table is needed: a header row of captions and the rows below
// it. Numbers (integer and floating QVariants) become number cells; every other
// value becomes text; a null value an empty cell.
class SheetRowSource
{
public:
    virtual ~SheetRowSource() = default;

    virtual QStringList captions() const = 0;
    virtual qsizetype rowCount() const = 0;
    // The widest row, the captions included.
    virtual qsizetype columnCount() const = 0;
    // Puts row `index` into `cells`, replacing what it held; the buffer is
    // reused from row to row. A writer asks for each row once, in order from
    // the first.
    virtual void row(qsizetype index, QVector<QVariant>& cells) = 0;
};

// Told how many rows of the whole job are done; answering false stops the
// writing, which then fails and leaves no file behind.
using SheetProgress = std::function<bool(qint64 done, qint64 total)>;

// A whole table in memory, for small sheets and tests.
struct SheetTable
{
    QStringList captions;
    QVector<QVector<QVariant>> rows;
};

// A table in memory handed over row by row.
class SheetTableSource : public SheetRowSource
{
public:
    explicit SheetTableSource(const SheetTable& table) : m_table(table) {}

    QStringList captions() const override { return m_table.captions; }
    qsizetype rowCount() const override { return m_table.rows.size(); }
    qsizetype columnCount() const override;
    void row(qsizetype index, QVector<QVariant>& cells) override { cells = m_table.rows.at(index); }

private:
    const SheetTable& m_table;
};

// Excel 97-2003 workbook (.xls). A sheet holds at most 65,536 rows, so longer
// tables continue on further sheets, each starting with the header row again.
// The sheet records wait in a scratch file beside `path` while the shared
// strings are written, so the folder needs room for about twice the workbook.
bool WriteXls(const QString& path, SheetRowSource& rows, QString* error,
              const SheetProgress& progress = {});
bool WriteXls(const QString& path, const SheetTable& table, QString* error);

// A sheet of figures written after the rows of an .xlsx workbook: a small
// table from its top left corner and, beside it, a PNG picture (a chart).
struct SheetFigures
{
    QString name;
    SheetTable table;
    QList<int> moneyColumns;   // shown as ¥#,##0.00
    QList<int> percentColumns; // fractions shown as 0.0%
    QByteArray png;
};

// Excel 2007 workbook (.xlsx), written row by row in libxlsxwriter's constant
// memory mode; `figures` follow as sheets of their own.
bool WriteXlsx(const QString& path, SheetRowSource& rows, QString* error,
               const SheetProgress& progress = {}, const QList<SheetFigures>& figures = {});
bool WriteXlsx(const QString& path, const SheetTable& table, QString* error);
