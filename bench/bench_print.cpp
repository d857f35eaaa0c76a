// Time to print a one-page receipt (three guest lines, logo and QR code) with the
// A4 template to a PDF printer:
//  - "whole": PrintReceipt as the history list calls it: template file, the three
//    queries, preparing, rendering, writing the PDF and the after-print update;
//  - "engine": preparing and rendering alone, template and data already loaded.
//
//   bench_print [iterations]     (default 200)

#include "database/DbCreate.h"
#include "printing/PrinterHelper.h"
#include "printing/ReceiptPrinter.h"
#include "printing/Report.h"
#include "printing/SearchFileHelper.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kReceipt = QStringLiteral("NO20240518-0007");

void check(bool ok, const char* what)
{
    if (!ok)
        qFatal("%s failed", what);
}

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

struct Figures
{
    double mean = 0;
    double median = 0;
    double min = 0;
};

Figures measure(int iterations, const std::function<void()>& run)
{
    for (int i = 0; i < 3; ++i)
        run();
    std::vector<double> ms;
    ms.reserve(size_t(iterations));
    QElapsedTimer timer;
    for (int i = 0; i < iterations; ++i) {
        timer.start();
        run();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    Figures f;
    for (double v : ms)
        f.mean += v;
    f.mean /= double(ms.size());
    f.median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    f.min = ms.front();
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int iterations = argc > 1 ? qMax(1, atoi(argv[1])) : 200;

    QTemporaryDir home;
    qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
    QDir(home.path()).mkpath("Data/Template");
    QString error;
    check(CreateDatabase(home.path() + "/Data/Data.dll", kDefaultDbKey, &error),
          "creating the database");
    DBPwdEmpty = false;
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
    const Figures whole = measure(iterations, [&] {
        check(PrintReceipt(kReceipt, false, [&printed] { ++printed; }), "printing");
    });
    check(printed == iterations + 3, "counting print jobs");

    Report report;
    check(report.loadFromFile(CurrentTemplateFile(), &error), "loading the template");
    std::vector<ReportDataset> datasets;
    check(OpenReceiptDatasets(kReceipt, datasets), "opening the datasets");
    for (const ReportDataset& dataset : datasets)
        report.addDataset(dataset);
    const Figures engine = measure(iterations, [&] {
        report.prepare();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        report.setUpPrinter(printer);
        check(report.print(printer), "rendering");
    });
    check(report.prepared().pages.size() == 1, "one page");

    std::printf("one-page A4 receipt to PDF, %d iterations (PDF %lld bytes)\n", iterations,
                static_cast<long long>(QFileInfo(pdf).size()));
    std::printf("  whole PrintReceipt : mean %7.2f ms, median %7.2f ms, min %7.2f ms\n", whole.mean,
                whole.median, whole.min);
    std::printf("  prepare + render   : mean %7.2f ms, median %7.2f ms, min %7.2f ms\n",
                engine.mean, engine.median, engine.min);
    SetPrinterProvider({});
    CloseSharedConnection();
    return 0;
}
