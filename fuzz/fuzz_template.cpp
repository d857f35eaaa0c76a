// The template reader on any file content. A template it accepts must survive
// being written and read again unchanged (what the designer does on every save),
// and must prepare pages from a small receipt without failing.

#include "FuzzSupport.h"
#include "printing/ReportEngine.h"
#include "printing/ReportTemplate.h"

#include <QDateTime>

namespace {

// The datasets receipt printing attaches: the receipt with one row per guest (d),
// the header settings (s) and the interface texts (t).
std::vector<ReportDataset> receiptData()
{
    // Each row below is filled by walking this list, so a value's position in the row matches its
    // field's position here. Adding a field needs no second edit unless its name ending calls for
    // another type.
    const QStringList receiptFields = {
        QStringLiteral("mReceiptNo"), QStringLiteral("ReceiptDate"), QStringLiteral("Destination"),
        QStringLiteral("StartDate"),  QStringLiteral("Bus"),         QStringLiteral("Grouptype"),
        QStringLiteral("MainName"),   QStringLiteral("MainIDCard"),  QStringLiteral("MainPhone"),
        QStringLiteral("AdultCount"), QStringLiteral("AdultPrice"),  QStringLiteral("ChildCount"),
        QStringLiteral("ChildPrice"), QStringLiteral("HeadCount"),   QStringLiteral("Total"),
        QStringLiteral("RealTotal"),  QStringLiteral("RealTotalBig"), QStringLiteral("Paytype"),
        QStringLiteral("Creator"),    QStringLiteral("mRemark"),     QStringLiteral("Name"),
        QStringLiteral("IDCard"),     QStringLiteral("Phone"),       QStringLiteral("Years"),
        QStringLiteral("dRemark")};
    QList<QVariantList> guests;
    for (int row = 0; row < 3; ++row) {
        QVariantList values;
        for (const QString& field : receiptFields) {
            // The type of a value follows from the end of the field name. Counts and Years give 1,
            // 2 and then a null in the third row, prices and totals give 1005.5, 2011 and 3016.5.
            // RealTotalBig ends in neither Total nor Price, so it falls through to the text
            // branch.
            if (field.endsWith(QLatin1String("Count")) || field == QLatin1String("Years"))
                values << (row == 2 ? QVariant() : QVariant(row + 1));
            else if (field.endsWith(QLatin1String("Price")) || field.endsWith(QLatin1String("Total")))
                values << 1005.5 * (row + 1);
            else if (field.endsWith(QLatin1String("Date")))
                values << QDateTime(QDate(2018, 5, 20), QTime(9, 30));
            else
                values << QStringLiteral("O'Brien 张三 %1").arg(row);
        }
        guests << values;
    }
    std::vector<ReportDataset> datasets;
    datasets.emplace_back(QStringLiteral("d"), receiptFields, guests);
    // One row, with its values in the order of the five field names. Logo holds only the first
    // bytes of a PNG signature and no image, and QRCode is null, so picture fields meet both
    // undecodable and absent data.
    datasets.emplace_back(
        QStringLiteral("s"),
        QStringList{QStringLiteral("Title"), QStringLiteral("Label"), QStringLiteral("Remark"),
                    QStringLiteral("Logo"), QStringLiteral("QRCode")},
        QList<QVariantList>{{QStringLiteral("旅行社收据"), QStringLiteral("标签"),
                             QStringLiteral("备注"), QByteArray("\x89PNG\r\n", 6), QVariant()}});
    // Names and texts grow together in the loop, which keeps the single row as long as the field
    // list. Each text is its own field name.
    QStringList textFields;
    QVariantList texts;
    for (const char* name : {"ReceiptNO", "ReceiptDate", "Destination", "StartDate", "Bus",
                             "Grouptype", "MainName", "MainIDCard", "MainPhone", "AdultCount",
                             "AdultUnitPrice", "ChildCount", "ChildUnitPrice", "HeadCount",
                             "TotalDue", "RealTotal", "RealTotalBig", "Paytype", "Creator",
                             "Remark", "GuestRemark", "BottomRemark", "SerialNo", "Years"}) {
        textFields << QString::fromLatin1(name);
        texts << QString::fromLatin1(name);
    }
    datasets.emplace_back(QStringLiteral("t"), textFields, QList<QVariantList>{texts});
    return datasets;
}

} // namespace

// libFuzzer calls this once before the first input, so the application exists before any report is
// prepared.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReportTemplate first;
    QString error;
    QStringList warnings;
    QStringList lost;
    // Only a refusal ends the run here; whatever lands in warnings or lost, an accepted template
    // goes on to the checks below.
    if (!ReadTemplate(fuzz::Bytes(data, size), first, &error, &warnings, &lost))
        return 0;

    const QByteArray written = WriteTemplate(first);
    ReportTemplate second;
    if (!ReadTemplate(written, second, &error))
        fuzz::Broken("a written template does not read back", error + QLatin1Char('\n') +
                                                                  QString::fromUtf8(written));
    // Compares the two parsed templates rather than the bytes, because the input may be laid out
    // differently from what WriteTemplate produces.
    if (!(second == first))
        fuzz::Broken("a written template reads back differently", QString::fromUtf8(written));
    const QByteArray again = WriteTemplate(second);
    // Comparing the bytes of two writes also catches differences that operator== on the templates
    // does not see.
    if (again != written)
        fuzz::Broken("writing is not stable",
                     QString::fromUtf8(written) + QStringLiteral("\n----\n") + QString::fromUtf8(again));

    // Built once, when the first template gets this far, and shared as const by the later inputs,
    // which saves rebuilding the same rows each time.
    static const std::vector<ReportDataset> datasets = receiptData();
    // The results of this call and of PrepareReport are not examined: here a failure means a
    // crash, not a wrong page.
    CheckTemplate(first, datasets, fuzz::ScratchFolder());
    PrepareOptions options;
    // A fixed time instead of the clock, so that the same input prepares the same report when
    // libFuzzer replays or minimizes it.
    options.now = QDateTime(QDate(2018, 5, 20), QTime(10, 0));
    options.templateFolder = fuzz::ScratchFolder();
    PrepareReport(first, datasets, options);
    return 0;
}
