#include "grids/SheetWriter.h"

#include "grids/CompoundFile.h"
#include "grids/SheetCells.h"
#include "grids/XlsRecords.h"
#include "grids/XlsxWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace sheet;

namespace {

class TableRowSource : public SheetRowSource
{
public:
    explicit TableRowSource(const SheetTable& table) : m_table(table) {}

    QStringList captions() const override { return m_table.captions; }
    qsizetype rowCount() const override { return m_table.rows.size(); }
    qsizetype columnCount() const override
    {
        qsizetype columns = m_table.captions.size();
        for (const auto& row : m_table.rows)
            columns = std::max(columns, row.size());
        return columns;
    }
    void row(qsizetype index, QVector<QVariant>& cells) override { cells = m_table.rows.at(index); }

private:
    const SheetTable& m_table;
};

// A name beside the target that nothing else uses, created empty so the name is
// ours; like QSaveFile's own temporary file.
QString reserveTemporary(const QString& path, QString* error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate =
            QStringLiteral("%1.%2.tmp")
                .arg(path)
                .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        if (!QFileInfo::exists(candidate)) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return {};
        }
    }
    *error = QStringLiteral("cannot write %1: no free temporary name").arg(path);
    return {};
}

} // namespace

bool WriteXls(const QString& path, SheetRowSource& source, QString* error,
              const SheetProgress& progress)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!checkTarget(path, error))
        return false;
    const qsizetype columns = source.columnCount();
    if (columns > kXlsMaxColumns) {
        *error = QStringLiteral("cannot write %1: the table has %2 columns, an .xls sheet holds %3")
                     .arg(path)
                     .arg(columns)
                     .arg(kXlsMaxColumns);
        return false;
    }

    const auto stopped = [&] {
        *error = QStringLiteral("cannot write %1: stopped").arg(path);
        return false;
    };
    // The rows are walked twice: once to plan, once to write.
    const qint64 rowCount = source.rowCount();
    ProgressTicker ticker(progress, 2 * rowCount);
    XlsWorkbookStream stream(source);
    if (!stream.plan(ticker))
        return stopped();
    const qint64 streamSize = stream.size();
    // Sheet offsets are 32-bit and version 3 compound files stay below 2 GB.
    if (streamSize > 0x7FFFFFFF - 16 * 1024 * 1024) {
        *error =
            QStringLiteral("cannot write %1: the table is too large for an .xls file").arg(path);
        return false;
    }
    const CompoundLayout layout = layoutFor(streamSize);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    Sink sink(file);
    writeCompoundHeader(sink, layout);
    if (!stream.write(sink, ticker, rowCount)) {
        file.cancelWriting();
        return stopped();
    }
    const qint64 written = sink.total() - kSector;
    if (written != streamSize) {
        // The plan and the records disagree: better no file than a corrupt one.
        file.cancelWriting();
        *error = QStringLiteral("cannot write %1: internal size mismatch (%2 planned, %3 written)")
                     .arg(path)
                     .arg(streamSize)
                     .arg(written);
        return false;
    }
    sink.zeros(qint64(layout.streamSectors) * kSector - written);
    writeCompoundTail(sink, layout);
    if (!sink.flush()) {
        file.cancelWriting();
        *error = QStringLiteral("cannot write %1: %2").arg(path, sink.errorString());
        return false;
    }
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
bool WriteXlsx(const QString& path, SheetRowSource& source, QString* error,
               const SheetProgress& progress, const QList<SheetFigures>& figures)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!checkTarget(path, error))
        return false;
    const qsizetype columns = source.columnCount();
    if (columns > kXlsxMaxColumns) {
        *error =
            QStringLiteral("cannot write %1: the table has %2 columns, an .xlsx sheet holds %3")
                .arg(path)
                .arg(columns)
                .arg(kXlsxMaxColumns);
        return false;
    }
    const QFileInfo target(path);
    if (target.exists() && !target.isWritable()) {
        *error = QStringLiteral("cannot write %1: the file is read-only").arg(path);
        return false;
    }
    // As with QSaveFile, a link is kept and the file it points to replaced.
    const QString finalPath =
        target.isSymLink() && target.exists() ? target.canonicalFilePath() : path;

    const QString temporary = reserveTemporary(finalPath, error);
    if (temporary.isEmpty())
        return false;
    const auto fail = [&](const QString& reason) {
        QFile::remove(temporary);
        *error = QStringLiteral("cannot write %1: %2").arg(path, reason);
        return false;
    };

    ProgressTicker ticker(progress, source.rowCount());
    QString reason;
    if (!WriteXlsxWorkbook(temporary, source, ticker, figures, &reason))
        return fail(reason);

    // Keep the permissions of the file being replaced, as QSaveFile does.
    if (target.exists())
        QFile::setPermissions(temporary, QFile::permissions(finalPath));
    std::error_code code;
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                            QFile::encodeName(finalPath).toStdString(), code);
    if (code)
        return fail(QString::fromStdString(code.message()));
    return true;
}
bool WriteXls(const QString& path, const SheetTable& table, QString* error)
{
    TableRowSource source(table);
    return WriteXls(path, source, error);
}

bool WriteXlsx(const QString& path, const SheetTable& table, QString* error)
{
    TableRowSource source(table);
    return WriteXlsx(path, source, error);
}
