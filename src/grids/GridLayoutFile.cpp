/*
 * Writes a view's column layout to an INI file and applies such a file to a view again. Store
 * writes a View section and then one Column section per column; restore parses these, checks that
 * they look like a layout, and matches sections to columns by field name. Widths, visibility and
 * summaries are applied as they are read, while positions, sorting and grouping are collected
 * first, since they depend on the whole set. Free text passes through escape on the way out and
 * unescape on the way in.
 */
#include "grids/GridLayoutFile.h"

#include "grids/DataGridView.h"
#include "storage/FileHelper.h"
#include "storage/IniText.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <map>

namespace {

constexpr int kVersion = 1;

// These names are part of the file format: each must be known to summaryFromName, or a stored
// summary is ignored on restore.
const char* summaryName(SummaryKind kind)
{
    switch (kind) {
    case SummaryKind::Sum:
        return "sum";
    case SummaryKind::Count:
        return "count";
    case SummaryKind::Min:
        return "min";
    case SummaryKind::Max:
        return "max";
    case SummaryKind::Average:
        return "average";
    case SummaryKind::None:
        break;
    }
    return "none";
}

// Leaves *kind untouched for an unknown name, so the caller skips the summary. "none" is a known
// name: it is how a file removes a designed summary.
bool summaryFromName(const QString& name, SummaryKind* kind)
{
    static const QHash<QString, SummaryKind> kinds{
        {QStringLiteral("none"), SummaryKind::None},
        {QStringLiteral("sum"), SummaryKind::Sum},
        {QStringLiteral("count"), SummaryKind::Count},
        {QStringLiteral("min"), SummaryKind::Min},
        {QStringLiteral("max"), SummaryKind::Max},
        {QStringLiteral("average"), SummaryKind::Average},
    };
    const auto it = kinds.find(name.trimmed().toLower());
    if (it == kinds.end())
        return false;
    *kind = *it;
    return true;
}

// Names and keys are lowered by parse, so lookups in restore must use lower-case literals.
struct Section
{
    QString name;                   // lower case
    QHash<QString, QString> values; // lower-case key -> raw value
};

// A key repeated within a section counts at its first appearance.
QList<Section> parse(const QString& text)
{
    QList<Section> sections;
    for (const IniSection& read : IniText::fromText(text).sections()) {
        Section section{read.name.toLower(), {}};
        for (const auto& [key, value] : read.entries)
            if (!section.values.contains(key.toLower()))
                section.values.insert(key.toLower(), value);
        sections.append(section);
    }
    return sections;
}

// False for a missing key, text that is no integer, or a number outside low to high, both ends
// included; *out is then unchanged. The -1 that store writes for an unsorted or ungrouped column
// fails the low bound of 0 and so reads as absent.
bool readInt(const QHash<QString, QString>& values, const QString& key, int low, int high, int* out)
{
    const auto it = values.find(key);
    if (it == values.end())
        return false;
    bool ok = false;
    const int v = it->toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

} // namespace

QString GridLayoutFile::escape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const bool edge = i == 0 || i == value.size() - 1;
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || (edge && c.isSpace()))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Undoes escape. A backslash that starts no valid sequence is kept as it stands.
QString GridLayoutFile::unescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(i + 1);
        if (next == QLatin1Char('\\')) {
            out += next;
            ++i;
        } else if (next == QLatin1Char('u') && i + 5 < value.size()) {
            bool ok = false;
            const ushort code = value.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                // The four digits sit at i+2 to i+5; adding 5 here and 1 in the loop steps past
                // all six characters.
                i += 5;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

bool GridLayoutFile::store(const DataGridView& view, const QString& path, QString* error)
{
    IniText ini;
    QStringList& text = ini.lines;
    text << QStringLiteral("; Tabiro grid layout") << IniText::sectionLine(QStringLiteral("View"));
    text << IniText::entryLine(QStringLiteral("Name"), escape(view.objectName()));
    text << IniText::entryLine(QStringLiteral("Version"), QString::number(kVersion));
    text << IniText::entryLine(QStringLiteral("ColumnCount"), QString::number(view.columnCount()));

    const QList<int>& order = view.columnOrder();
    const QList<DataGridSortKey>& sorting = view.sortKeys();
    for (int c = 0; c < view.columnCount(); ++c) {
        const DataGridColumn& column = view.column(c);
        const auto entry = [&text](const char* key, const QString& value) {
            text << IniText::entryLine(QLatin1String(key), value);
        };
        text << QString() << IniText::sectionLine(QStringLiteral("Column%1").arg(c + 1));
        entry("Field", escape(column.field));
        // The place in the view's order, not the column's index: with an order of 2, 0, 1, column
        // 0 gets position 1.
        entry("Position", QString::number(order.indexOf(c)));
        entry("Width", QString::number(column.width));
        entry("Visible", QString::number(column.visible ? 1 : 0));
        int sortIndex = -1;
        for (int k = 0; k < sorting.size(); ++k) {
            if (sorting[k].column == c)
                sortIndex = k;
        }
        entry("SortIndex", QString::number(sortIndex));
        entry("SortOrder", QLatin1String(sortIndex < 0                                  ? "none"
                                         : sorting[sortIndex].order == Qt::DescendingOrder ? "descending"
                                                                                           : "ascending"));
        entry("GroupIndex", QString::number(view.groupColumns().indexOf(c)));
        entry("Summary", QLatin1String(summaryName(column.summary)));
        entry("SummaryFormat", escape(column.summaryFormat));
    }

    // Whole or not at all, and readable by the user only like the other data files.
    return ReplaceFileAtomically(path, ini.toUtf8(), error);
}

bool GridLayoutFile::restore(DataGridView& view, const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // A layout is a few kilobytes; anything far larger is not one of ours.
    const QByteArray bytes = file.read(4 * 1024 * 1024);
    const QList<Section> sections = parse(QString::fromUtf8(bytes));
    // A stored layout names its view or at least one of the view's columns;
    // a file with neither is not a layout (cut to nothing, overwritten by
    // something else), and the designed layout stays.
    const bool recognised = std::any_of(sections.begin(), sections.end(), [&](const Section& s) {
        return s.name == QLatin1String("view") ||
               (s.name.startsWith(QLatin1String("column")) &&
                view.columnIndex(unescape(s.values.value(QStringLiteral("field")))) >= 0);
    });
    // Nothing in the view has been changed yet, so the designed layout is still whole.
    if (!recognised) {
        *error = QStringLiteral("文件已损坏，不是列表的显示格式；列表按原来的格式显示。");
        return false;
    }

    // A number from the file with what is needed to sort it: key is the stored number, fileOrder
    // breaks ties between equal ones, column is the index in the view.
    struct Placed
    {
        int key;
        int fileOrder;
        int column;
    };
    std::vector<Placed> positions;
    std::vector<std::pair<Placed, Qt::SortOrder>> sorts;
    std::vector<Placed> groups;
    // Marks the columns the file has a section for. It stops repeats in the loop, and afterwards
    // decides which columns keep their present sorting and grouping.
    std::vector<bool> described(view.columnCount(), false);

    // One rearrangement for the whole file, not one per setting.
    view.beginUpdate();
    int fileOrder = 0;
    for (const Section& section : sections) {
        // A search is no part of a layout: a file written by an older copy may
        // still hold one, and it is not applied.
        if (section.name == QLatin1String("view"))
            continue;
        if (!section.name.startsWith(QLatin1String("column")))
            continue;
        // The number in the section's name plays no part: Column3 applies to whichever column has
        // its field now.
        const int c = view.columnIndex(unescape(section.values.value(QStringLiteral("field"))));
        if (c < 0 || described[c])
            continue; // a column that is gone, or said twice
        described[c] = true;
        ++fileOrder;
        const QHash<QString, QString>& v = section.values;
        int number = 0;
        if (readInt(v, QStringLiteral("width"), 0, 10000, &number))
            view.setColumnWidth(c, number);
        if (readInt(v, QStringLiteral("visible"), 0, 1, &number))
            view.setColumnVisible(c, number == 1);
        if (readInt(v, QStringLiteral("position"), 0, 100000, &number))
            positions.push_back({number, fileOrder, c});
        const QString order = v.value(QStringLiteral("sortorder")).trimmed().toLower();
        // Sorting needs both a valid index and a known direction; one without the other is
        // dropped.
        if (readInt(v, QStringLiteral("sortindex"), 0, 100000, &number) &&
            (order == QLatin1String("ascending") || order == QLatin1String("descending")))
            sorts.push_back(
                {{number, fileOrder, c},
                 order == QLatin1String("ascending") ? Qt::AscendingOrder : Qt::DescendingOrder});
        if (readInt(v, QStringLiteral("groupindex"), 0, 100000, &number))
            groups.push_back({number, fileOrder, c});
        // Holds a value only once summaryFromName has answered true. Without a SummaryFormat key
        // the column keeps its present format.
        SummaryKind kind;
        if (v.contains(QStringLiteral("summary")) &&
            summaryFromName(v.value(QStringLiteral("summary")), &kind))
            view.setSummary(c, kind,
                            v.contains(QStringLiteral("summaryformat"))
                                ? unescape(v.value(QStringLiteral("summaryformat")))
                                : view.column(c).summaryFormat);
    }

    // Two columns stored at position 2 stay in the order the file lists them.
    auto byKey = [](const Placed& a, const Placed& b) {
        return a.key != b.key ? a.key < b.key : a.fileOrder < b.fileOrder;
    };
    if (!positions.empty()) {
        std::sort(positions.begin(), positions.end(), byKey);
        // Columns the file does not place keep their current neighbours.
        QList<int> order;
        for (const Placed& p : positions)
            order << p.column;
        // Example: the view's order is 0, 1, 2, 3 and the file places 3, 0, 2. Column 1 stands at
        // index 1 now, so it is inserted there and the order becomes 3, 1, 0, 2. The min keeps the
        // index within a list that may still be shorter than the view's.
        for (const int c : view.columnOrder()) {
            if (!order.contains(c)) {
                const qsizetype at = view.columnOrder().indexOf(c);
                order.insert(std::min(at, order.size()), c);
            }
        }
        view.setColumnOrder(order);
    }
    // Sorting and grouping of the columns the file describes come from the file;
    // columns it does not describe keep theirs.
    {
        std::sort(sorts.begin(), sorts.end(),
                  [&byKey](const auto& a, const auto& b) { return byKey(a.first, b.first); });
        // Keys from the file come first and rank above those of undescribed columns. A described
        // column without a valid sort entry loses its sorting.
        QList<DataGridSortKey> keys;
        for (const auto& s : sorts)
            keys.append({s.first.column, s.second});
        for (const DataGridSortKey& k : view.sortKeys()) {
            if (!described[k.column])
                keys.append(k);
        }
        view.setSortKeys(keys);

        std::sort(groups.begin(), groups.end(), byKey);
        QList<int> grouping;
        for (const Placed& g : groups)
            grouping << g.column;
        // Columns the file does not know keep their grouping, placed after the file's groups.
        for (const int c : view.groupColumns()) {
            if (!described[c])
                grouping << c;
        }
        view.setGroupColumns(grouping);
    }
    // A file may hide every column; the first in order is then shown, so that the list is not left
    // without one.
    if (view.visibleColumns().isEmpty() && view.columnCount() > 0)
        view.setColumnVisible(view.columnOrder().first(), true);
    // Pairs with beginUpdate above; a return added in between would have to call it too.
    view.endUpdate();
    return true;
}
