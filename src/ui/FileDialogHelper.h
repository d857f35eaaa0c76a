#pragma once

#include <QString>

class QWidget;

// Every open and save dialog of the program goes through these, so that tests can
// preset the answer instead of facing a modal dialog.

// `filter` uses Qt's form, e.g. "Excel (*.xls);;Excel 2007 (*.xlsx)". Answers the
// chosen path, or empty text when the user cancelled. A proposed bare file name
// is proposed in the folder a file was last saved to (Config.ini, [Dialogs]
// LastFolder), or in Documents, or the home folder: whichever exists first.
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& proposedPath,
                        const QString& filter, const QString& defaultSuffix);
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter);

// Tests: the next dialog answers this path at once (empty text: as if cancelled),
// and records what it was asked.
void SetNextFileName(const QString& path);
struct FileDialogRequest
{
    QString caption;
    QString proposedPath;
    QString filter;
    QString defaultSuffix;
    QString folder; // where the dialog opened
};
FileDialogRequest LastFileDialogRequest();
