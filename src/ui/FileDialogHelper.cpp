/*
 * Answers the program's open and save requests, either with a Qt dialog or with a path preset
 * beforehand. Both entry points record what they were asked, then use up a waiting preset, and
 * open a dialog only when there is none. A save also moves its proposal into an existing folder
 * first and stores the folder of its answer afterwards, where the next bare file name is proposed;
 * an open does neither.
 */
#include "ui/FileDialogHelper.h"

#include "storage/IniHelper.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace {

// Unset means no preset. A preset empty text still counts as one, so it acts as a cancel instead
// of opening a dialog.
std::optional<QString>& nextName()
{
    static std::optional<QString> name;
    return name;
}

FileDialogRequest& lastRequest()
{
    static FileDialogRequest request;
    return request;
}

const QString kDialogs = QStringLiteral("Dialogs");
const QString kLastFolder = QStringLiteral("LastFolder");

// The proposed path made absolute, in a folder that exists.
QString placeProposal(const QString& proposedPath)
{
    // Only the file name survives a missing folder: "/gone/a.xls" becomes "a.xls" in the first
    // usable folder below.
    const QFileInfo info(proposedPath);
    if (info.isAbsolute() && info.dir().exists())
        return proposedPath;
    const QStringList folders = {
        ReadString(kDialogs, kLastFolder, QString()),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath()};
    for (const QString& folder : folders)
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir())
            return QDir(folder).filePath(info.fileName());
    return proposedPath;
}

// A cancel arrives as empty text and must leave the stored folder as it was.
void rememberFolder(const QString& chosen)
{
    if (!chosen.isEmpty())
        WriteString(kDialogs, kLastFolder, QFileInfo(chosen).absolutePath());
}

} // namespace

void SetNextFileName(const QString& path)
{
    nextName() = path;
}

FileDialogRequest LastFileDialogRequest()
{
    return lastRequest();
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& proposedPath,
                        const QString& filter, const QString& defaultSuffix)
{
    const QString placed = placeProposal(proposedPath);
    lastRequest() = {caption, proposedPath, filter, defaultSuffix, QFileInfo(placed).absolutePath()};
    QString answer;
    if (nextName()) {
        answer = *nextName();
        // Cleared at once, so one preset answers one call.
        nextName().reset();
    } else {
        QFileDialog dialog(parent, caption, placed, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultSuffix);
        dialog.selectFile(placed);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        answer = dialog.selectedFiles().first();
    }
    rememberFolder(answer);
    return answer;
}

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter)
{
    lastRequest() = {caption, folder, filter, QString(), folder};
    if (nextName()) {
        const QString answer = *nextName();
        nextName().reset();
        return answer;
    }
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}
