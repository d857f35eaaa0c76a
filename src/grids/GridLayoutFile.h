#pragma once

#include <QString>

class DataGridView;

// A view's layout as an INI file: the find text, and per column its place,
// width, visibility, sorting, grouping and footer summary. Columns are named by
// their field, so a file outlives changes to the designed columns.
class GridLayoutFile
{
public:
    // Replaces the file as a whole; it is never left half written.
    static bool store(const DataGridView& view, const QString& path, QString* error);
    // Applies what the file says and can be understood; anything else keeps the
    // view as it is. A missing file is no error and changes nothing.
    static bool restore(DataGridView& view, const QString& path, QString* error);

    static QString escape(const QString& value);
    static QString unescape(const QString& value);
};
