/*
 * Asks the user for a file name to save or open, or answers with a path set beforehand through
 * SetNextFileName(). Both functions first record what was asked for, so LastFileDialogRequest()
 * tells it either way. An empty return value means that no file was chosen.
 */
#include "app/FileDialogHelper.h"

#include <QFileDialog>

#include <optional>

namespace {

// An optional, so that a preset empty string, which callers see as a cancelled dialog, differs
// from no preset at all.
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
    lastRequest() = {caption, proposedPath, filter, defaultSuffix};
    if (nextName()) {
        const QString answer = *nextName();
        // The preset serves one request; the next one opens a real dialog again.
        nextName().reset();
        return answer;
    }
    QFileDialog dialog(parent, caption, proposedPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    // The proposed path gives the starting folder above and the name already filled in here.
    dialog.selectFile(proposedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter)
{
    // Opening has no default suffix, so that field is recorded as empty.
    lastRequest() = {caption, folder, filter, QString()};
    if (nextName()) {
        const QString answer = *nextName();
        nextName().reset();
        return answer;
    }
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}
