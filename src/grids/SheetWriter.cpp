#include "grids/SheetWriter.h"

#include "grids/CompoundFile.h"
#include "grids/SheetCells.h"
#include "grids/XlsRecords.h"
#include "grids/XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace sheet;

qsizetype SheetTableSource::columnCount() const
{
    qsizetype columns = m_table.captions.size();
    for (const auto& row : m_table.rows)
        columns = std::max(columns, row.size());
    return columns;
}

namespace {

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

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    const auto fail = [&](const QString& reason) {
        file.cancelWriting();
        *error = QStringLiteral("cannot write %1: %2").arg(path, reason);
        return false;
    };
    // The sheet records wait in a file of their own beside the target, as large
    // as they are, while the shared strings that must precede them are written.
    // Only this process can read it (QTemporaryFile's mode), and it loses its
    // name at once, so it goes with the process whatever becomes of the export.
    QTemporaryFile spill(QFileInfo(path).absoluteDir().filePath(QStringLiteral(".xls-XXXXXX")));
    if (!spill.open())
        return fail(spill.errorString());
    if (QFile::remove(spill.fileName()))
        spill.setAutoRemove(false);

    Sink sink(file);
    sink.zeros(kSector); // the header, written when the size is known
    ProgressTicker ticker(progress, source.rowCount());
    std::vector<XlsPatch> patches;
    QString reason;
    if (!WriteXlsStream(source, sink, spill, ticker, &patches, &reason))
        return fail(reason);
    spill.close();
    const qint64 streamSize = sink.total() - kSector;
    const CompoundLayout layout = layoutFor(streamSize);
    sink.zeros(qint64(layout.streamSectors) * kSector - streamSize);
    writeCompoundTail(sink, layout);
    if (!sink.flush())
        return fail(sink.errorString());

    // What only the end could tell: the header and the fields of the stream.
    if (!file.seek(0))
        return fail(file.errorString());
    Sink header(file);
    writeCompoundHeader(header, layout);
    if (!header.flush())
        return fail(header.errorString());
    for (const XlsPatch& patch : patches) {
        uchar field[4];
        qToLittleEndian<quint32>(patch.value, field);
        if (!file.seek(kSector + patch.offset) ||
            file.write(reinterpret_cast<const char*>(field), 4) != 4)
            return fail(file.errorString());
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
    SheetTableSource source(table);
    return WriteXls(path, source, error);
}

bool WriteXlsx(const QString& path, const SheetTable& table, QString* error)
{
    SheetTableSource source(table);
    return WriteXlsx(path, source, error);
}
