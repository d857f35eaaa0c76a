// A grid layout file on any content, restored onto the history list's kind of
// view. Whatever the file says, the view stays sound (every column placed once,
// one at least visible), and the layout it then stores restores to itself.

#include "FuzzSupport.h"
#include "grids/DataGridView.h"
#include "grids/GridLayoutFile.h"

#include <QFile>

#include <algorithm>
#include <memory>

namespace {

// Builds the same starting view on each call, so two views can differ only through the layout
// restored onto them. The column numbers follow the order of fields: the sum is on 2 (RealTotal),
// the sort on 1 (TourDate), the group on 4 (Paytype), and 5 (IsVoid) starts hidden.
std::unique_ptr<DataGridView> makeView()
{
    auto view = std::make_unique<DataGridView>(QStringLiteral("tvList"));
    const char* const fields[] = {"ReceiptNo", "TourDate", "RealTotal", "GuestName", "Paytype",
                                  "IsVoid"};
    for (const char* field : fields)
        view->addColumn(QString::fromLatin1(field), QString::fromLatin1(field), 80);
    view->setSummary(2, SummaryKind::Sum, QStringLiteral("¥#,##0.00"));
    view->setSortKeys({{1, Qt::DescendingOrder}});
    view->setGroupColumns({4});
    view->setColumnVisible(5, false);
    return view;
}

// Sorts a copy of the column order, which must then read 0, 1, 2 and so on. With six columns,
// 0,1,1,3,4,5 fails at c = 2, where the value is 1. A list that is too short yields -1 from
// value() instead of being read past its end.
void checkSound(const DataGridView& view, const char* when)
{
    QList<int> order = view.columnOrder();
    std::sort(order.begin(), order.end());
    for (int c = 0; c < view.columnCount(); ++c) {
        if (order.value(c, -1) != c)
            fuzz::Broken("columns not placed once each", QString::fromLatin1(when));
    }
    // The loop looks only at the first columnCount() entries, so a surplus one, such as a seventh
    // after 0 to 5, is caught here.
    if (order.size() != view.columnCount())
        fuzz::Broken("columns not placed once each", QString::fromLatin1(when));
    if (view.visibleColumns().isEmpty())
        fuzz::Broken("no visible column", QString::fromLatin1(when));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzz::Broken("stored layout missing");
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = fuzz::ScratchFolder() + QStringLiteral("/input.ini");
    const QString stored = fuzz::ScratchFolder() + QStringLiteral("/stored.ini");
    const QString restored = fuzz::ScratchFolder() + QStringLiteral("/restored.ini");
    fuzz::WriteWhole(input, fuzz::Bytes(data, size));

    QString error;
    const std::unique_ptr<DataGridView> view = makeView();
    // A refused file is a normal outcome for arbitrary bytes and ends the run without checking the
    // view.
    if (!GridLayoutFile::restore(*view, input, &error))
        return 0;
    checkSound(*view, "after the file");

    if (!GridLayoutFile::store(*view, stored, &error))
        fuzz::Broken("store failed", error);
    // A fresh view, so that state left in the first one cannot hide a setting missing from the
    // stored file.
    const std::unique_ptr<DataGridView> second = makeView();
    if (!GridLayoutFile::restore(*second, stored, &error))
        fuzz::Broken("a stored layout does not restore", error);
    checkSound(*second, "after the stored layout");
    if (!GridLayoutFile::store(*second, restored, &error))
        fuzz::Broken("store failed", error);
    // The input itself is not compared, since it may spell the same layout differently from what
    // store writes.
    if (readAll(stored) != readAll(restored))
        fuzz::Broken("a stored layout restores to something else",
                     QString::fromUtf8(readAll(stored)) + QStringLiteral("\n----\n") +
                         QString::fromUtf8(readAll(restored)));
    return 0;
}
