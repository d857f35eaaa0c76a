#pragma once

#include "printing/ReportData.h"
#include "printing/ReportEngine.h"
#include "printing/ReportTemplate.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QPrinter;

// One report as the program uses it: a template loaded from its file, the
// datasets attached to it, the pages prepared from both, and the printing of those
// pages. The preview window works on one of these.
class Report
{
public:
    // Forgets the template, the datasets and the prepared pages.
    void clear();

    // A file that cannot be read or is no template leaves the report empty and
    // answers false with the reason.
    bool loadFromFile(const QString& path, QString* error);
    void setTemplate(const ReportTemplate& report, const QString& folder = QString());
    const ReportTemplate& reportTemplate() const { return m_template; }
    const QString& fileName() const { return m_fileName; }
    // Page setup: the new page applies from the next prepare().
    void setPage(const ReportPage& page) { m_template.page = page; }

    void clearDatasets() { m_datasets.clear(); }
    void addDataset(const ReportDataset& dataset) { m_datasets.push_back(dataset); }
    const std::vector<ReportDataset>& datasets() const { return m_datasets; }

    // Discards the pages prepared before.
    void prepare(const QDateTime& now = QDateTime());
    bool isPrepared() const { return m_prepared; }
    const PreparedReport& prepared() const { return m_pages; }
    // References that would print blank (unknown datasets and fields, missing
    // pictures), checked when the pages are prepared. Direct printing refuses a
    // report that has any.
    const std::vector<TemplateFault>& faults() const { return m_faults; }
    // What the reader did not know, the faults, and what else preparing could not
    // resolve; each once.
    QStringList warnings() const;

    // The report's paper on the printer, and the document name.
    void setUpPrinter(QPrinter& printer) const;
    // One print job of the prepared pages. afterPrint runs once when the job has
    // completed, whatever the number of copies; not at all when it failed.
    bool print(QPrinter& printer, QString* error = nullptr);
    bool exportPdf(const QString& path, QString* error = nullptr) const;

    std::function<void()> afterPrint;
    // What the document is called when saved as a file (a receipt: its number).
    QString documentName;

private:
    ReportTemplate m_template;
    QString m_fileName;
    QString m_folder;
    QStringList m_loadWarnings;
    std::vector<ReportDataset> m_datasets;
    PreparedReport m_pages;
    std::vector<TemplateFault> m_faults;
    bool m_prepared = false;
};
