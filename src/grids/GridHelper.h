#pragma once

#include "storage/DbHelper.h"
#include "storage/SqlIdentifier.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QComboBox;
class CheckComboBox;
class DataGrid;
class DataGridView;
struct SheetFigures;

// The grid and combo operations of the list windows. They keep no state: the
// windows own the views, queries and boxes they pass in. Failures are reported
// through ShowErrorReport with the operation's name as the method.

// Runs the query through GetQuery and shows its rows in the view, whose designed
// columns stay as they are. A failing query is reported once (by GetQuery) and
// leaves the view empty.
void BindcxGrid(DataGridView* view, DbQuery& query, const QString& SQL,
                const QVariantList& params = {});

// Layout files, one per view: Data/Grid/<view name>.ini. Store re-creates each
// file; restore applies what it can read and leaves the rest as designed.
QString GridLayoutFolder();
QString GridLayoutPath(const QString& viewName);
void StorecxGridStyle(const QList<DataGridView*>& views);
void RestorecxGridStyle(const QList<DataGridView*>& views);
// Deletes every stored layout and says so; a missing folder is an error.
void DeleteAllcxGridStyle();

// Asks for a file (proposing baseName + "（导出日期yyyy-MM-dd）.xls") and writes
// everything the grid shows, detail rows included, as .xls or .xlsx by the
// chosen extension. An export that takes longer than kExportProgressDelayMs
// shows a modal progress window ("dlgExportProgress") that can cancel it.
inline constexpr int kExportProgressDelayMs = 300;
void ExportcxGrid(const QString& baseName, DataGrid* grid, bool openAfterExport);
// The same; an .xlsx file also gets the sheets of figures (an .xls file only the rows).
void ExportcxGrid(const QString& baseName, DataGrid* grid, bool openAfterExport,
                  const QList<SheetFigures>& figures);

// Fill a box with the named field of every row, first item selected; the answer
// is the number of rows read (0 after a failure).
int BindComboBox(QComboBox* box, const QString& SQL, const QString& field,
                 const QVariantList& params = {});
int BindComboBox(CheckComboBox* box, const QString& SQL, const QString& field,
                 const QVariantList& params = {});

// Selects the first item equal to the value; when none is, a non-empty value
// selects the first item and an empty one leaves nothing selected.
void SetComboBox(QComboBox* box, const QString& value);
// Checks each item whose description is one of the names the text holds between
// the box's delimiters, unchecks the others.
void SetCheckComboBox(CheckComboBox* box, const QString& text);

// select * from <table> order by <field>, bound to the box. Table and field must
// be plain names (letters, digits, underscores).
void BindTableComboBox(const QString& table, const QString& field, QComboBox* box);
void BindTableComboBox(const QString& table, QComboBox* box);
void BindTableComboBox(const QString& table, const QString& field, CheckComboBox* box);
void BindTableComboBox(const QString& table, CheckComboBox* box);

// The Name column of every row of a table, in result order.
QStringList GetNameList(const QString& table);
