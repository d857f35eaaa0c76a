#include "printing/ReportEngine.h"

#include "printing/ReportText.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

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
                    warn(
                        QStringLiteral("未知的数据集：%1（MasterData 带区）").arg(master->dataset));
                    rows = 0;
                } else {
                    rows = m_datasets[size_t(dataset)].rowCount();
                }
            }
            for (int row = 0; row < rows; ++row) {
                if (dataset >= 0)
                    m_cursors[size_t(dataset)] = row;
                m_line = row + 1;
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
        if (first) {
            if (const ReportBand* title = m_report.band(BandType::ReportTitle)) {
                place(*title, m_y, -1);
                m_y += title->height;
            }
        }
        if (const ReportBand* header = m_report.band(BandType::PageHeader)) {
            place(*header, m_y, -1);
            m_y += header->height;
        }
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
            m_where =
                object.name.isEmpty()
                    ? QStringLiteral("%1 带区第 %2 个对象").arg(BandTypeName(band.type)).arg(i + 1)
                    : object.name;
            if (!object.showIf.isEmpty() && evaluate(object.showIf, object).trimmed().isEmpty())
                continue;
            PreparedItem item;
            item.kind = object.kind;
            item.band = band.type;
            item.row = row;
            item.rect = QRectF(left + object.x, top + object.y, object.width, object.height);
            item.object = object;
            if (object.kind == ObjectKind::Text) {
                item.text = evaluate(object.text, object);
                item.fontSize = object.autoShrink && !item.text.isEmpty()
                                    ? FitFontSize(object, item.text)
                                    : object.fontSize;
            } else if (object.kind == ObjectKind::Picture) {
                item.image = picture(object);
            }
            page().items.push_back(std::move(item));
        }
    }

    int findDataset(const QString& name) const
    {
        for (size_t i = 0; i < m_datasets.size(); ++i) {
            if (m_datasets[i].name().compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        return -1;
    }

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
            warn(QStringLiteral("未知的数据集：[%1]（%2）").arg(part.text, m_where));
            return {};
        }
        const ReportDataset& data = m_datasets[size_t(dataset)];
        const int column = data.fieldIndex(part.field);
        if (column < 0) {
            warn(QStringLiteral("未知的字段：[%1]（%2）").arg(part.text, m_where));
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
                warn(QStringLiteral("无法识别的引用：[%1]（%2）").arg(part.text, m_where));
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
                warn(QStringLiteral("图片来源应为一个字段，如 [s.Logo]：%1（%2）")
                         .arg(object.source, m_where));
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
        const QString cleaned = QDir::cleanPath(name);
        if (m_options.templateFolder.isEmpty() || QDir::isAbsolutePath(cleaned) ||
            cleaned == u".." || cleaned.startsWith(QLatin1String("../"))) {
            warn(QStringLiteral("图片文件须在模板目录中：%1（%2）").arg(name, m_where));
            return {};
        }
        const QString path = QDir(m_options.templateFolder).filePath(cleaned);
        auto cached = m_files.constFind(path);
        if (cached != m_files.constEnd())
            return *cached;
        QImage image(path);
        if (image.isNull())
            warn(QStringLiteral("图片文件无法读取：%1（%2）").arg(name, m_where));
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
