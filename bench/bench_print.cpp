// Time to print a one-page receipt (three guest lines, logo and QR code) with the
// A4 template to a PDF printer:
//  - "whole": PrintReceipt as the history list calls it: template file, the three
//    queries, preparing, rendering, writing the PDF and the after-print update;
//  - "engine": preparing and rendering alone, template and data already loaded;
//  - the floor: one empty page written to a PDF by QPrinter, the same device.
// The receipt is added to the database the other benchmarks share, so that its
// queries and update run beside that many receipts.
//
//   QT_QPA_PLATFORM=offscreen bench_print [receipts] [runs]
//                                  (default 100000 receipts, 5 runs; or
//                                   TABIRO_BENCH_RECEIPTS, TABIRO_BENCH_RUNS)
//
// First run (template, pictures and printer set up cold), then the median of
// `runs` more, wall and CPU time. Run it from the build folder (bench-cache/).

#include "database/DbCreate.h"
#include "printing/PrinterHelper.h"
#include "printing/ReceiptPrinter.h"
#include "printing/Report.h"
#include "printing/SearchFileHelper.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include "BenchCache.h"
#include "BenchTiming.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <cstdio>

namespace {

const QString kReceipt = QStringLiteral("NO20240518-0007");

QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

void storePicture(const QString& column, const QColor& color)
{
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if ((x * 7 + y * 13) % 5 < 2)
                painter.fillRect(x * 10, y * 10, 10, 10, color);
    painter.end();
    QByteArray bytes = jpeg(image);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    check(ExecUpdateBlob("update tb_Setting set " + column + "=:" + column, column, &buffer),
          "storing a picture");
}

void seed()
{
    check(ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, "
                     "StartDate, Bus, Grouptype, MainName, MainPhone, MainIDCard, HeadCount, "
                     "AdultCount, ChildCount, AdultPrice, ChildPrice, Total, RealTotal, "
                     "RealTotalBig, Paytype, Remark, Creator, PrintTimes) values (?, ?, ?, ?, ?, "
                     "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                     {"有效",
                      kReceipt,
                      "2024-05-18 09:32:10",
                      "黄山三日游（含门票）",
                      "2024-05-20 07:30:00",
                      "人民广场东门",
                      "散客随团",
                      "王小明",
                      "13812345678",
                      "110101199003071234",
                      3,
                      2,
                      1,
                      1280,
                      640,
                      3200,
                      3000,
                      "叁仟元整",
                      "现金、微信",
                      "请提前15分钟到达集合地点。",
                      "超级管理员"}),
          "inserting the receipt");
    const QStringList names = {"王小明", "李丽", "王乐乐"};
    for (int i = 0; i < names.size(); ++i)
        check(ExecInsert("insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name, Phone, "
                         "IDCard, Remark) values (?, ?, ?, ?, ?, ?, ?)",
                         {i + 1, kReceipt, i < 2 ? "成人" : "儿童", names.at(i), "13900000000",
                          "11010119900307123" + QString::number(i), ""}),
              "inserting a guest line");
    storePicture("Logo", QColor(0x1E, 0x6F, 0xB8));
    storePicture("QRCode", Qt::black);
}

} // namespace

int main(int argc, char* argv[])
{
    const auto [receipts, runs] = bench::arguments(argc, argv, 100000);
    QApplication app(argc, argv);

    const DataHome home(receipts);
    QDir(home.path()).mkpath("Data/Template");
    const QString source = QFileInfo(QStringLiteral(__FILE__))
                               .absoluteDir()
                               .filePath(QStringLiteral("../data/Template/收据A4.fr3"));
    check(QFile::copy(source, home.path() + "/Data/Template/收据A4.fr3"), "copying the template");
    seed();

    const QString pdf = home.path() + "/receipt.pdf";
    SetPrinterProvider([&pdf] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    });

    int printed = 0;
    const bench::Series whole =
        bench::repeat(QStringLiteral("PrintReceipt, whole"), runs, [&](int) {
            return bench::timed([&] {
                check(PrintReceipt(kReceipt, false, [&printed] { ++printed; }), "printing");
            });
        });
    check(printed == runs + 1, "counting print jobs");

    QString error;
    Report report;
    check(report.loadFromFile(CurrentTemplateFile(), &error), "loading the template");
    std::vector<ReportDataset> datasets;
    check(OpenReceiptDatasets(kReceipt, datasets), "opening the datasets");
    for (const ReportDataset& dataset : datasets)
        report.addDataset(dataset);
    const bench::Series engine =
        bench::repeat(QStringLiteral("prepare + render (loaded)"), runs, [&](int) {
            return bench::timed([&] {
                report.prepare();
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(pdf);
                report.setUpPrinter(printer);
                check(report.print(printer), "rendering");
            });
        });
    check(report.prepared().pages.size() == 1, "one page");
    const qint64 bytes = QFileInfo(pdf).size();

    const bench::Series floor =
        bench::repeat(QStringLiteral("floor: an empty PDF page"), runs, [&](int) {
            return bench::timed([&] {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(home.path() + "/empty.pdf");
                QPainter painter;
                check(painter.begin(&printer), "opening the PDF");
                painter.end();
            });
        });

    std::printf("one-page A4 receipt to PDF (%lld bytes) beside %d receipts; first run, then "
                "median of %d\n",
                static_cast<long long>(bytes), receipts, runs);
    bench::Table table("print", QString::number(receipts));
    table.add(whole, &floor);
    table.add(engine, &floor);
    table.addFloor(floor);
    table.print();
    SetPrinterProvider({});
    CloseSharedConnection();
    return 0;
}
