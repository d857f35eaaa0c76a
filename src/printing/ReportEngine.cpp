#include "printing/ReportEngine.h"

#include "printing/ReportText.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

#include <algorithm>

namespace {

int findDatasetIn(const std::vector<ReportDataset>& datasets, const QString& name)
{
    for (size_t i = 0; i < datasets.size(); ++i) {
        if (datasets[i].name().compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// A picture file named in a template, as a path below the template folder; empty
// when the name reaches outside it (a template must not read anything else).
QString pictureFilePath(const QString& folder, const QString& name)
{
    const QString cleaned = QDir::cleanPath(name);
    if (folder.isEmpty() || QDir::isAbsolutePath(cleaned) || cleaned == u".." ||
        cleaned.startsWith(QLatin1String("../")))
        return {};
    return QDir(folder).filePath(cleaned);
}

// Room for rounding when a band ends exactly on the limit.
constexpr double kEpsilon = 1e-6;

class Preparer
{
public:
    Preparer(const ReportTemplate& report, const std::vector<ReportDataset>& datasets,
             const PrepareOptions& options, int totalPages)
        : m_report(report), m_datasets(datasets), m_options(options), m_totalPages(totalPages),
          m_cursors(datasets.size(), 0)
    {
        if (!m_options.now.isValid())
            m_options.now = QDateTime::currentDateTime();
    }

    PreparedReport run()
    {
        const ReportPage& page = m_report.page;
        m_out.name = m_report.name;
        m_out.page = page;
        const ReportBand* footer = m_report.band(BandType::PageFooter);
        m_limit = page.layoutHeight() - page.marginBottom - (footer ? footer->height : 0);

        startPage(true);
        if (const ReportBand* master = m_report.band(BandType::MasterData)) {
            int dataset = -1;
            int rows = 1;
            if (!master->dataset.isEmpty()) {
                dataset = findDataset(master->dataset);
                if (dataset < 0) {
                    warn(TemplateFault{TemplateFault::Kind::UnknownDataset,
                                       BandTypeName(master->type) + QStringLiteral(" 带区"),
                                       master->dataset}
                             .text());
                    rows = 0;
                } else {
                    rows = m_datasets[size_t(dataset)].rowCount();
                }
            }
            const ReportBand* footer = m_report.band(BandType::MasterFooter);
            const ReportBand* summary = m_report.band(BandType::ReportSummary);
            const double tail = (footer ? footer->height : 0) + (summary ? summary->height : 0);
            for (int row = 0; row < rows; ++row) {
                if (dataset >= 0)
                    m_cursors[size_t(dataset)] = row;
                m_line = row + 1;
                // The end of a receipt (signature, remarks) never stands on a page
                // without one of its lines: when it does not fit below the last
                // line, that line goes over with it.
                if (row == rows - 1 && tail > 0 && m_flowOnPage &&
                    m_y + master->height + tail > m_limit + kEpsilon &&
                    m_report.page.marginTop + pageTop(false) + master->height + tail <=
                        m_limit + kEpsilon) {
                    finishPage();
                    startPage(false);
                }
                placeFlow(*master, row);
            }
        }
        if (const ReportBand* band = m_report.band(BandType::MasterFooter))
            placeFlow(*band);
        if (const ReportBand* band = m_report.band(BandType::ReportSummary))
            placeFlow(*band);
        finishPage();
        return std::move(m_out);
    }

private:
    PreparedPage& page() { return m_out.pages.back(); }

    void startPage(bool first)
    {
        PreparedPage next;
        next.number = int(m_out.pages.size()) + 1;
        m_out.pages.push_back(std::move(next));
        m_y = m_report.page.marginTop;
        m_flowOnPage = false;
        if (const ReportBand* top =
                m_report.band(first ? BandType::ReportTitle : BandType::ContinuationHeader)) {
            place(*top, m_y, -1);
            m_y += top->height;
        }
        if (const ReportBand* header = m_report.band(BandType::PageHeader)) {
            place(*header, m_y, -1);
            m_y += header->height;
        }
    }

    // The height the bands above the flow take on a page.
    double pageTop(bool first) const
    {
        double height = 0;
        if (const ReportBand* top =
                m_report.band(first ? BandType::ReportTitle : BandType::ContinuationHeader))
            height += top->height;
        if (const ReportBand* header = m_report.band(BandType::PageHeader))
            height += header->height;
        return height;
    }

    void finishPage()
    {
        if (const ReportBand* footer = m_report.band(BandType::PageFooter))
            place(*footer, m_limit, -1);
        if (const ReportBand* overlay = m_report.band(BandType::Overlay))
            place(*overlay, m_report.page.marginTop, -1);
    }

    // A band of the flow moves to a new page when it does not fit; one that does not
    // fit even an empty page is placed all the same rather than never.
    void placeFlow(const ReportBand& band, int row = -1)
    {
        if (m_y + band.height > m_limit + kEpsilon && m_flowOnPage) {
            finishPage();
            startPage(false);
        }
        place(band, m_y, row);
        m_y += band.height;
        m_flowOnPage = true;
    }

    void place(const ReportBand& band, double top, int row)
    {
        const double left = m_report.page.marginLeft;
        for (size_t i = 0; i < band.objects.size(); ++i) {
            const ReportObject& object = band.objects[i];
            m_where = ObjectLabel(band, int(i));
            if (!object.showIf.isEmpty() && evaluate(object.showIf, object).trimmed().isEmpty())
                continue;
            PreparedItem item;
            item.kind = object.kind;
            item.band = band.type;
            item.row = row;
            item.rect = QRectF(left + object.x, top + object.y, object.width, object.height);
            item.object = object;
            if (object.kind == ObjectKind::Text) {
                const FittedText fitted = FitText(object, evaluate(object.text, object));
                item.text = fitted.text;
                item.fontSize = fitted.pointSize;
                item.wrap = fitted.wrap;
            } else if (object.kind == ObjectKind::Picture) {
                item.image = picture(object);
            }
            page().items.push_back(std::move(item));
        }
    }

    int findDataset(const QString& name) const { return findDatasetIn(m_datasets, name); }

    void warn(const QString& message)
    {
        if (!m_out.warnings.contains(message))
            m_out.warnings << message;
    }

    // The value of [dataset.field] at the dataset's current row; null and a warning
    // when the dataset or the field does not exist.
    QVariant fieldValue(const ExprPart& part)
    {
        const int dataset = findDataset(part.dataset);
        if (dataset < 0) {
            warn(TemplateFault{TemplateFault::Kind::UnknownDataset, m_where, part.text, 0, 0}
                     .text());
            return {};
        }
        const ReportDataset& data = m_datasets[size_t(dataset)];
        const int column = data.fieldIndex(part.field);
        if (column < 0) {
            warn(TemplateFault{TemplateFault::Kind::UnknownField, m_where, part.text}.text());
            return {};
        }
        return data.value(m_cursors[size_t(dataset)], column);
    }

    QString evaluate(const QString& text, const ReportObject& object)
    {
        QString out;
        for (const ExprPart& part : ParseExpression(text)) {
            switch (part.kind) {
            case ExprPart::Kind::Literal:
                out += part.text;
                break;
            case ExprPart::Kind::Field:
                out += FormatReportValue(fieldValue(part), object.numberFormat, object.dateFormat);
                break;
            case ExprPart::Kind::Builtin:
                out +=
                    FormatReportValue(builtin(part.text), object.numberFormat, object.dateFormat);
                break;
            case ExprPart::Kind::Unknown:
                warn(TemplateFault{TemplateFault::Kind::UnknownReference, m_where, part.text}
                         .text());
                break;
            }
        }
        return out;
    }

    QVariant builtin(const QString& name) const
    {
        if (name == u"Date")
            return m_options.now.date();
        if (name == u"Time")
            return m_options.now.time();
        if (name == u"Page")
            return m_out.pages.empty() ? 0 : m_out.pages.back().number;
        if (name == u"TotalPages")
            return m_totalPages;
        if (name == u"Line")
            return m_line;
        return {};
    }

    QImage picture(const ReportObject& object)
    {
        if (!object.source.isEmpty()) {
            const std::vector<ExprPart> parts = ParseExpression(object.source);
            if (parts.size() != 1 || parts.front().kind != ExprPart::Kind::Field) {
                warn(TemplateFault{TemplateFault::Kind::BadPictureSource, m_where, object.source}
                         .text());
                return {};
            }
            const QVariant value = fieldValue(parts.front());
            const QByteArray bytes =
                value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
            if (bytes.isEmpty())
                return {};
            QImage image = QImage::fromData(bytes);
            if (image.isNull())
                warn(QStringLiteral("图片无法识别：[%1]（%2）").arg(parts.front().text, m_where));
            return image;
        }
        if (!object.file.isEmpty())
            return fileImage(object.file);
        return {};
    }

    // Only files in the template's folder or below it; a template must not reach
    // anywhere else on the machine.
    QImage fileImage(const QString& name)
    {
        const QString path = pictureFilePath(m_options.templateFolder, name);
        if (path.isEmpty()) {
            warn(TemplateFault{TemplateFault::Kind::PictureOutside, m_where, name}.text());
            return {};
        }
        auto cached = m_files.constFind(path);
        if (cached != m_files.constEnd())
            return *cached;
        QImage image(path);
        if (image.isNull())
            warn(TemplateFault{TemplateFault::Kind::MissingPicture, m_where, name}.text());
        m_files.insert(path, image);
        return image;
    }

    const ReportTemplate& m_report;
    const std::vector<ReportDataset>& m_datasets;
    PrepareOptions m_options;
    int m_totalPages;
    std::vector<int> m_cursors;
    PreparedReport m_out;
    QHash<QString, QImage> m_files;
    QString m_where;
    double m_y = 0;
    double m_limit = 0;
    bool m_flowOnPage = false;
    int m_line = 0;
};

bool usesTotalPages(const ReportTemplate& report)
{
    for (const ReportBand& band : report.bands) {
        for (const ReportObject& object : band.objects) {
            if (UsesTotalPages(object.text) || UsesTotalPages(object.showIf))
                return true;
        }
    }
    return false;
}

} // namespace

QString TemplateFault::text() const
{
    switch (kind) {
    case Kind::UnknownDataset:
        return index < 0 ? QStringLiteral("未知的数据集：%1（%2）").arg(name, object)
                         : QStringLiteral("未知的数据集：[%1]（%2）").arg(name, object);
    case Kind::UnknownField:
        return QStringLiteral("未知的字段：[%1]（%2）").arg(name, object);
    case Kind::UnknownReference:
        return QStringLiteral("无法识别的引用：[%1]（%2）").arg(name, object);
    case Kind::BadPictureSource:
        return QStringLiteral("图片来源应为一个字段，如 [s.Logo]：%1（%2）").arg(name, object);
    case Kind::PictureOutside:
        return QStringLiteral("图片文件须在模板目录中：%1（%2）").arg(name, object);
    case Kind::MissingPicture:
        return QStringLiteral("图片文件无法读取：%1（%2）").arg(name, object);
    }
    return {};
}

QString TemplateFault::problem() const
{
    switch (kind) {
    case Kind::UnknownDataset:
        return index < 0 ? QStringLiteral("未知的数据集 %1").arg(name)
                         : QStringLiteral("未知的数据集 [%1]").arg(name);
    case Kind::UnknownField:
        return QStringLiteral("未知的字段 [%1]").arg(name);
    case Kind::UnknownReference:
        return QStringLiteral("无法识别的引用 [%1]").arg(name);
    case Kind::BadPictureSource:
        return QStringLiteral("图片来源不是一个字段：%1").arg(name);
    case Kind::PictureOutside:
        return QStringLiteral("图片文件不在模板目录中：%1").arg(name);
    case Kind::MissingPicture:
        return QStringLiteral("图片文件不存在或无法读取：%1").arg(name);
    }
    return {};
}

QString ObjectLabel(const ReportBand& band, int index)
{
    const QString& name = band.objects[size_t(index)].name;
    return name.isEmpty()
               ? QStringLiteral("%1 带区第 %2 个对象").arg(BandTypeName(band.type)).arg(index + 1)
               : name;
}

std::vector<TemplateFault> CheckTemplate(const ReportTemplate& report,
                                         const std::vector<ReportDataset>& datasets,
                                         const QString& templateFolder)
{
    std::vector<TemplateFault> faults;
    auto add = [&faults](TemplateFault fault) {
        if (std::find(faults.begin(), faults.end(), fault) == faults.end())
            faults.push_back(std::move(fault));
    };
    using Kind = TemplateFault::Kind;
    for (int b = 0; b < int(report.bands.size()); ++b) {
        const ReportBand& band = report.bands[size_t(b)];
        if (band.type == BandType::MasterData && !band.dataset.isEmpty() &&
            findDatasetIn(datasets, band.dataset) < 0)
            add({Kind::UnknownDataset, BandTypeName(band.type) + QStringLiteral(" 带区"),
                 band.dataset, b, -1});
        for (int i = 0; i < int(band.objects.size()); ++i) {
            const ReportObject& object = band.objects[size_t(i)];
            const QString where = ObjectLabel(band, i);
            auto checkField = [&](const ExprPart& part) {
                const int dataset = findDatasetIn(datasets, part.dataset);
                if (dataset < 0)
                    add({Kind::UnknownDataset, where, part.text, b, i});
                else if (datasets[size_t(dataset)].fieldIndex(part.field) < 0)
                    add({Kind::UnknownField, where, part.text, b, i});
            };
            auto checkExpression = [&](const QString& text) {
                for (const ExprPart& part : ParseExpression(text)) {
                    if (part.kind == ExprPart::Kind::Field)
                        checkField(part);
                    else if (part.kind == ExprPart::Kind::Unknown)
                        add({Kind::UnknownReference, where, part.text, b, i});
                }
            };
            if (object.kind == ObjectKind::Text)
                checkExpression(object.text);
            checkExpression(object.showIf);
            if (object.kind != ObjectKind::Picture)
                continue;
            if (!object.source.isEmpty()) {
                const std::vector<ExprPart> parts = ParseExpression(object.source);
                if (parts.size() != 1 || parts.front().kind != ExprPart::Kind::Field)
                    add({Kind::BadPictureSource, where, object.source, b, i});
                else
                    checkField(parts.front());
            } else if (!object.file.isEmpty()) {
                const QString path = pictureFilePath(templateFolder, object.file);
                if (templateFolder.isEmpty())
                    continue;
                if (path.isEmpty())
                    add({Kind::PictureOutside, where, object.file, b, i});
                else if (!QImageReader(path).canRead())
                    add({Kind::MissingPicture, where, object.file, b, i});
            }
        }
    }
    return faults;
}

std::vector<const PreparedItem*> PreparedReport::itemsNamed(const QString& name) const
{
    std::vector<const PreparedItem*> found;
    for (const PreparedPage& p : pages) {
        for (const PreparedItem& item : p.items) {
            if (item.object.name == name)
                found.push_back(&item);
        }
    }
    return found;
}

PreparedReport PrepareReport(const ReportTemplate& report,
                             const std::vector<ReportDataset>& datasets,
                             const PrepareOptions& options)
{
    PrepareOptions fixed = options;
    if (!fixed.now.isValid())
        fixed.now = QDateTime::currentDateTime();
    PreparedReport prepared = Preparer(report, datasets, fixed, 0).run();
    // Band heights do not depend on texts, so the first pass already knows the
    // page count; only templates that print it need the second.
    if (usesTotalPages(report))
        prepared = Preparer(report, datasets, fixed, int(prepared.pages.size())).run();
    return prepared;
}
