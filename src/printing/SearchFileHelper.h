#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QWidget;

// Template files and the main window's template menu "切换当前模板".

// The names of the files directly in `Folder` (no sub-folders, no folders) whose
// names end in `Extension` exactly, case and all; without that extension when
// `WithoutExtension` is set. An empty extension keeps every file. A missing folder
// gives an empty list. Sorted by name, ignoring case, so that positions do not
// change with the order in which the file system happens to list.
void SearchFiles(QStringList& List, const QString& Folder, const QString& Extension,
                 bool WithoutExtension);
QStringList SearchFiles(const QString& Folder, const QString& Extension, bool WithoutExtension);

// Data/Template/ below the data home, with a trailing '/'.
QString TemplateFolder();
inline const QString kTemplateExtension = QStringLiteral(".fr3");

// Rebuilds the submenu: one radio item per template (caption = name, data = its
// position), the current one checked. The current template is kept by name
// (Main/TemplateName), so that templates added beside it do not change it; without
// a stored name, or when its file is gone, Main/TemplateIndex chooses (outside the
// list: the first). Both keys are written back when they changed.
void LoadTemplateMenu(QMenu* mniTemplate);
// "刷新模板列表" (menu tag 7).
void RefreshTemplateList(QMenu* mniTemplate);
// A template item was clicked: it becomes the current template; its name and
// position are written to Main/TemplateName and Main/TemplateIndex.
// LoadTemplateMenu connects it to every item.
void mniTemplateClick(QAction* item);

// The current template: the name at TemplateIndex of the list the menu was last
// built from (before the first build, of the folder as it is now); empty text
// when there is none.
QString CurrentTemplateName();
// TemplateFolder() + name + ".fr3", or empty text when there is no current template.
QString CurrentTemplateFile();
// The position in memory; -1 when there is no template.
int CurrentTemplateIndex();

// "修改当前模板" (menu tag 6): the current template in the designer, modally. A
// notice when there is no template or its file is gone; an error when it cannot be
// read. `afterPrint` runs after each receipt printed from the designer's preview
// (which counts the print like any other); the preview shows `previewReceipt`
// (see TfrmDesigner::setPreviewReceipt).
void EditCurrentTemplate(QWidget* parent, const std::function<void()>& afterPrint = {},
                         const QString& previewReceipt = {});
