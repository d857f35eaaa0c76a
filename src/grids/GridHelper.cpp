/*
 * Fills grids and combo boxes from SQL queries and keeps one layout file per grid view. Both kinds
 * of combo box go through bindBox, which runs the query, finds the column and hands the rows to a
 * lambda that knows the box. The table variants build their SQL from names, so checkNames has to
 * pass before tableSelect is used. The layout calls turn a view's object name into a path once
 * usableViewName accepts it, and leave reading and writing to GridLayoutFile.
 */
#include "grids/GridHelper.h"

#include "grids/CheckComboBox.h"
#include "grids/DataGridView.h"
#include "grids/GridLayoutFile.h"
#include "storage/AppPaths.h"
#include "ui/DialogHelper.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <exception>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Creates the layout folder (one level: Data itself always exists), private to
// the user like the rest of the data folder.
bool ensureLayoutFolder(QString* error)
{
    const QString folder = GridLayoutFolder();
    if (QDir(folder).exists())
        return true;
    // mkdir takes bytes in the file system's encoding, and cleanPath drops the trailing slash:
    // "Data/Grid/" becomes "Data/Grid".
    const QByteArray name = QFile::encodeName(QDir::cleanPath(folder));
    if (::mkdir(name.constData(), 0700) == 0) {
        // mkdir's mode passes through the umask; chmod sets it as meant.
        ::chmod(name.constData(), 0700);
        return true;
    }
    // Another process may create the folder between the test above and mkdir, which counts as
    // success. A plain file of that name also gives EEXIST, hence the second look for a folder.
    if (errno == EEXIST && QDir(folder).exists())
        return true;
    *error = QStringLiteral("无法创建文件夹：%1").arg(QDir::toNativeSeparators(folder));
    return false;
}

// A view name becomes a file name; anything that could leave the folder is refused.
bool usableViewName(const QString& name)
{
    static const QRegularExpression forbidden(QStringLiteral("[/\\\\\\x00-\\x1f]"));
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(forbidden);
}

// Calls fill(query, column) with the rows read; a column of -1 means there is nothing to read and
// the box is only to be emptied. If GetQuery throws, fill is not reached and the box keeps its old
// items.
template <typename Fill>
int bindBox(const QString& SQL, const QString& field, const QVariantList& params, Fill fill)
{
    try {
        DbQuery query;
        GetQuery(query, SQL, params);
        // A query that is not open goes to fill with -1 and no message from here; an open one
        // without the field empties the box first and is then reported.
        const int column = query.isOpen() ? query.fieldIndex(field) : -1;
        if (query.isOpen() && column < 0) {
            fill(query, -1);
            ShowErrorReport(QStringLiteral("BindComboBox"),
                            QStringLiteral("结果中没有字段：%1").arg(field));
            return 0;
        }
        fill(query, column);
        return query.rowCount();
    } catch (const std::exception& e) {
        ShowErrorReport(QStringLiteral("BindComboBox"), QString::fromLocal8Bit(e.what()));
        return 0;
    }
}

// Names cannot be bound as SQL parameters, so they go into the text itself; call this only after
// checkNames has accepted both.
QString tableSelect(const QString& table, const QString& field)
{
    return QStringLiteral("select *\r\nfrom %1\r\norder by %2").arg(table, field);
}

bool checkNames(const QString& method, const QString& table, const QString& field)
{
    if (IsPlainIdentifier(table) && IsPlainIdentifier(field))
        return true;
    ShowErrorReport(method, QStringLiteral("表名或字段名无效：%1.%2").arg(table, field));
    return false;
}

} // namespace

void BindcxGrid(DataGridView* view, DbQuery& query, const QString& SQL, const QVariantList& params)
{
    try {
        if (!view) {
            // The query runs even without a view, so the caller's query object is filled before
            // the missing view is reported.
            GetQuery(query, SQL, params);
            ShowErrorReport(QStringLiteral("BindcxGrid"), QStringLiteral("没有表格视图"));
            return;
        }
        view->beginUpdate();
        // The old rows go before the new ones are read, so that a large list is
        // never held twice.
        view->setRows(nullptr);
        GetQuery(query, SQL, params);
        view->setRows(query.rows());
        view->endUpdate();
    } catch (const std::exception& e) {
        if (view)
            view->clearRecords();
        ShowErrorReport(QStringLiteral("BindcxGrid"), QString::fromLocal8Bit(e.what()));
    }
}

QString GridLayoutFolder()
{
    return DataPath(QStringLiteral("Data/Grid/"));
}

// Does not check the name; both callers here pass it through usableViewName first.
QString GridLayoutPath(const QString& viewName)
{
    return GridLayoutFolder() + viewName + QStringLiteral(".ini");
}

void StorecxGridStyle(const QList<DataGridView*>& views)
{
    QString error;
    if (!ensureLayoutFolder(&error)) {
        ShowErrorReport(QStringLiteral("StorecxGridStyle"), error);
        return;
    }
    // A failure on one view does not stop the others. Two views with the same object name share
    // one file, and the later one in the list overwrites the earlier.
    for (const DataGridView* view : views) {
        if (!view)
            continue;
        if (!usableViewName(view->objectName())) {
            ShowErrorReport(QStringLiteral("StorecxGridStyle"),
                            QStringLiteral("表格视图名称无效：%1").arg(view->objectName()));
            continue;
        }
        const QString path = GridLayoutPath(view->objectName());
        if (!GridLayoutFile::store(*view, path, &error))
            ShowErrorReport(QStringLiteral("StorecxGridStyle"),
                            QStringLiteral("无法保存显示格式：%1\r\n%2")
                                .arg(QDir::toNativeSeparators(path), error));
    }
}

void RestorecxGridStyle(const QList<DataGridView*>& views)
{
    QString error;
    // Restoring creates the folder too; failing to is no reason to complain,
    // since there is nothing in it to read then.
    ensureLayoutFolder(&error);
    // Names that StorecxGridStyle refuses have no file, so they are passed over without a message.
    // A view without a file is quiet too, because restore answers true for a missing one.
    for (DataGridView* view : views) {
        if (!view || !usableViewName(view->objectName()))
            continue;
        const QString path = GridLayoutPath(view->objectName());
        if (!GridLayoutFile::restore(*view, path, &error))
            ShowErrorReport(QStringLiteral("RestorecxGridStyle"),
                            QStringLiteral("无法读取显示格式：%1\r\n%2")
                                .arg(QDir::toNativeSeparators(path), error));
    }
}

// Removes the folder itself along with its contents; the next store or restore creates it again.
// Open views keep the layout they have.
void DeleteAllcxGridStyle()
{
    const QString folder = GridLayoutFolder();
    QDir dir(folder);
    if (!dir.exists()) {
        ShowErrorReport(QStringLiteral("DeleteAllcxGridStyle"),
                        QStringLiteral("文件夹不存在：%1").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    // A false answer can mean that some files are already gone, since removal does not stop at the
    // first failure.
    if (!dir.removeRecursively()) {
        ShowErrorReport(QStringLiteral("DeleteAllcxGridStyle"),
                        QStringLiteral("无法删除文件夹：%1").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    ShowDoneMessage(QStringLiteral("删除成功"));
}

namespace {

// A box filled from the data keeps the width its window gives it: a route of
// three hundred characters is cut short in the box (and shown whole in the
// list), never widening the window past the screen.
void keepWidthWhateverTheItems(QComboBox* box)
{
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Zero is Qt's default, meaning the window set no length; a length it did set is kept.
    if (box->minimumContentsLength() == 0)
        box->setMinimumContentsLength(8);
}

} // namespace

int BindComboBox(QComboBox* box, const QString& SQL, const QString& field,
                 const QVariantList& params)
{
    if (!box) {
        ShowErrorReport(QStringLiteral("BindComboBox"), QStringLiteral("没有下拉框"));
        return 0;
    }
    keepWidthWhateverTheItems(box);
    return bindBox(SQL, field, params, [box](const DbQuery& query, int column) {
        // The texts are read in full before the box is touched. With column -1 the loop does not
        // run, and the box ends up cleared with no selection.
        QStringList items;
        items.reserve(query.rowCount());
        for (int row = 0; column >= 0 && row < query.rowCount(); ++row)
            items << query.text(row, column);
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(items.isEmpty() ? -1 : 0);
    });
}

// The overload is picked by the pointer's declared type: a CheckComboBox passed as QComboBox* is
// filled by the plain version above, without check items.
int BindComboBox(CheckComboBox* box, const QString& SQL, const QString& field,
                 const QVariantList& params)
{
    if (!box) {
        ShowErrorReport(QStringLiteral("BindComboBox"), QStringLiteral("没有下拉框"));
        return 0;
    }
    keepWidthWhateverTheItems(box);
    return bindBox(SQL, field, params, [box](const DbQuery& query, int column) {
        box->clearItems();
        for (int row = 0; column >= 0 && row < query.rowCount(); ++row) {
            const QString text = query.text(row, column);
            box->addCheckItem(text, text);
        }
        box->setItemIndex(box->itemCount() > 0 ? 0 : -1);
    });
}

void SetComboBox(QComboBox* box, const QString& value)
{
    if (!box) {
        ShowErrorReport(QStringLiteral("SetComboBox"), QStringLiteral("没有下拉框"));
        return;
    }
    // Cleared first, so that an empty value with no matching item ends with nothing selected.
    box->setCurrentIndex(-1);
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i) == value) {
            box->setCurrentIndex(i);
            return;
        }
    }
    // With items A and B, the value C selects A.
    if (!value.isEmpty() && box->count() > 0)
        box->setCurrentIndex(0);
}

void SetCheckComboBox(CheckComboBox* box, const QString& text)
{
    if (!box)
        return;
    // Whole names between the box's delimiters: a stored "现金券" is no "现金".
    const QStringList names = box->delimiter().isEmpty()
                                  ? QStringList{text}
                                  : text.split(box->delimiter(), Qt::SkipEmptyParts);
    for (int i = 0; i < box->itemCount(); ++i) {
        const QString description = box->description(i);
        // Sets the item either way, so checks left from an earlier text are cleared. An item
        // without a description ends unchecked.
        box->setChecked(i, !description.isEmpty() && names.contains(description));
    }
}

void BindTableComboBox(const QString& table, const QString& field, QComboBox* box)
{
    // A refused name leaves the box as it was; a null box is reported by BindComboBox.
    if (checkNames(QStringLiteral("BindTableComboBox"), table, field))
        BindComboBox(box, tableSelect(table, field), field);
}

void BindTableComboBox(const QString& table, QComboBox* box)
{
    BindTableComboBox(table, QStringLiteral("Name"), box);
}

void BindTableComboBox(const QString& table, const QString& field, CheckComboBox* box)
{
    if (checkNames(QStringLiteral("BindTableComboBox"), table, field))
        BindComboBox(box, tableSelect(table, field), field);
}

void BindTableComboBox(const QString& table, CheckComboBox* box)
{
    BindTableComboBox(table, QStringLiteral("Name"), box);
}

QStringList GetNameList(const QString& table)
{
    if (!checkNames(QStringLiteral("GetNameList"), table, QStringLiteral("Name")))
        return {};
    // In the order the names were added, on either engine.
    return GetList(QStringLiteral("select Name\r\nfrom %1\r\norder by ID").arg(table));
}
