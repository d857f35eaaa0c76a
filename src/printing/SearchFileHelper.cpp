#include "printing/SearchFileHelper.h"

#include "printing/PreviewFrm.h"
#include "printing/ReceiptPrinter.h"
#include "printing/Report.h"
#include "printing/designer/DesignerFrm.h"
#include "storage/AppPaths.h"
#include "ui/DialogHelper.h"
#include "storage/IniHelper.h"

#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QMenu>

#include <algorithm>

namespace {

// The template list as the menu was last built: the positions of TemplateIndex
// refer to it. Kept per folder, so a different data home starts afresh.
struct TemplateList
{
    QString folder;
    QStringList names;
    int index = -1;
};

TemplateList& templates()
{
    static TemplateList list;
    return list;
}

const QString kMain = QStringLiteral("Main");
const QString kIndexKey = QStringLiteral("TemplateIndex");
const QString kNameKey = QStringLiteral("TemplateName");

// Reads the folder and settles the current template: the one named by
// Main/TemplateName when its file is listed (a template added or renamed beside it
// does not change which one is current), else the one at Main/TemplateIndex, else
// the first. With `write`, both keys are brought in line: the index for copies of
// the program that read only the index, the name for the next reading.
void settle(bool write)
{
    TemplateList& list = templates();
    list.folder = TemplateFolder();
    list.names = SearchFiles(list.folder, kTemplateExtension, true);
    const int stored = ReadInteger(kMain, kIndexKey, 0);
    const QString storedName = ReadString(kMain, kNameKey, QString());
    int index = storedName.isEmpty() ? -1 : int(list.names.indexOf(storedName));
    if (index < 0)
        index = stored >= 0 && stored < list.names.size() ? stored : 0;
    list.index = list.names.isEmpty() ? -1 : index;
    if (!write)
        return;
    if (index != stored)
        WriteInteger(kMain, kIndexKey, index);
    if (list.index >= 0 && list.names.at(index) != storedName)
        WriteString(kMain, kNameKey, list.names.at(index));
}

const TemplateList& currentList()
{
    if (templates().folder != TemplateFolder())
        settle(false);
    return templates();
}

} // namespace

void SearchFiles(QStringList& List, const QString& Folder, const QString& Extension,
                 bool WithoutExtension)
{
    List.clear();
    const QDir dir(Folder);
    if (Folder.isEmpty() || !dir.exists())
        return;
    // Files only: folders (even one named "old.fr3") and the "." entries never count.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& entry : entries) {
        if (!Extension.isEmpty() && !entry.endsWith(Extension, Qt::CaseSensitive))
            continue;
        const QString name = WithoutExtension ? entry.chopped(Extension.size()) : entry;
        if (!name.isEmpty())
            List << name;
    }
    std::sort(List.begin(), List.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
}

QStringList SearchFiles(const QString& Folder, const QString& Extension, bool WithoutExtension)
{
    QStringList list;
    SearchFiles(list, Folder, Extension, WithoutExtension);
    return list;
}

QString TemplateFolder()
{
    return DataPath(QStringLiteral("Data/Template/"));
}

void LoadTemplateMenu(QMenu* mniTemplate)
{
    settle(true);
    if (!mniTemplate)
        return;
    const TemplateList& list = templates();
    if (auto* old = mniTemplate->findChild<QActionGroup*>(QStringLiteral("mniTemplateGroup"),
                                                          Qt::FindDirectChildrenOnly))
        delete old;
    mniTemplate->clear();
    auto* group = new QActionGroup(mniTemplate);
    group->setObjectName(QStringLiteral("mniTemplateGroup"));
    group->setExclusive(true);
    for (int i = 0; i < list.names.size(); ++i) {
        QAction* item = mniTemplate->addAction(list.names.at(i));
        item->setObjectName(QStringLiteral("mniTemplate%1").arg(i));
        item->setData(i);
        item->setCheckable(true);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, item, [item] { mniTemplateClick(item); });
    }
    if (list.index >= 0)
        mniTemplate->actions().at(list.index)->setChecked(true);
    mniTemplate->menuAction()->setCheckable(true);
    mniTemplate->menuAction()->setChecked(true);
}

void RefreshTemplateList(QMenu* mniTemplate)
{
    LoadTemplateMenu(mniTemplate);
}

void mniTemplateClick(QAction* item)
{
    if (!item)
        return;
    item->setChecked(true);
    bool ok = false;
    const int index = item->data().toInt(&ok);
    if (!ok)
        return;
    TemplateList& list = templates();
    if (list.folder != TemplateFolder())
        settle(false);
    if (index >= 0 && index < list.names.size()) {
        list.index = index;
        WriteString(kMain, kNameKey, list.names.at(index));
    }
    WriteInteger(kMain, kIndexKey, index);
}

QString CurrentTemplateName()
{
    const TemplateList& list = currentList();
    return list.index >= 0 && list.index < list.names.size() ? list.names.at(list.index)
                                                             : QString();
}

QString CurrentTemplateFile()
{
    const QString name = CurrentTemplateName();
    return name.isEmpty() ? QString() : TemplateFolder() + name + kTemplateExtension;
}

int CurrentTemplateIndex()
{
    return currentList().index;
}

void EditCurrentTemplate(QWidget* parent, const std::function<void()>& afterPrint,
                         const QString& previewReceipt)
{
    const QString path = CurrentTemplateFile();
    if (path.isEmpty()) {
        ShowNoticeMessage(kNoTemplateMessage);
        return;
    }
    if (!QFile::exists(path)) {
        ShowNoticeMessage(MissingTemplateMessage(path));
        return;
    }
    TfrmDesigner::ShowModal(path, parent, afterPrint, previewReceipt);
}
