#pragma once

#include "grids/SheetWriter.h"

#include <QString>
#include <QVariant>

// What the .xls and the .xlsx writer share: how a value becomes a cell, progress
// reports, and the checks on the target file.
namespace sheet {

// Both formats refuse longer cell texts.
constexpr qsizetype kMaxCellText = 32767;

enum class CellKind
{
    Empty,
    Number,
    Text
};

// Decides what a value becomes without building any text. For numbers *number
// is set; Text values still have to go through cellText().
CellKind classify(const QVariant& value, double* number);

// Cuts to the cell limit without leaving half a surrogate pair, and replaces lone
// surrogates: UTF-8 cannot carry them and UTF-16 readers choke on them.
void fitCellText(QString& text);

// The text of a Text cell, fitted to the cell.
QString cellText(const QVariant& value);

// Passes the writer's progress on every few rows; remembers a request to stop.
class ProgressTicker
{
public:
    ProgressTicker(const SheetProgress& report, qint64 total) : m_report(report), m_total(total) {}

    // False once the caller asked to stop.
    bool tick(qint64 done)
    {
        if (m_stopped)
            return false;
        if (m_report && done % 64 == 0)
            m_stopped = !m_report(done, m_total);
        return !m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    const SheetProgress& m_report;
    qint64 m_total;
    bool m_stopped = false;
};

// Checks that do not depend on the format: the folder must exist and the name
// must not be a folder itself.
bool checkTarget(const QString& path, QString* error);

} // namespace sheet
