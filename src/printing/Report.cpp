/*
 * Carries a template through layout to a printer or a PDF. Loading or setting a template discards
 * the earlier pages and faults; prepare() rebuilds both from the template and the datasets, and
 * print() and exportPdf() output the stored pages. Datasets must be added after loadFromFile(),
 * which drops them.
 */
#include "printing/Report.h"

#include "printing/ReportRender.h"

#include <QFileInfo>
#include <QPrinter>

void Report::clear()
{
    m_template = ReportTemplate();
    m_fileName.clear();
    m_folder.clear();
    m_loadWarnings.clear();
    m_datasets.clear();
    m_pages = PreparedReport();
    m_faults.clear();
    m_prepared = false;
}

bool Report::loadFromFile(const QString& path, QString* error)
{
    clear();
    ReportTemplate loaded;
    QStringList warnings;
    // On failure the report stays empty, as clear() has already run.
    if (!LoadTemplateFile(path, loaded, error, &warnings))
        return false;
    // setTemplate() blanks the file name and load warnings, so both are set after it.
    setTemplate(loaded, QFileInfo(path).absolutePath());
    m_fileName = path;
    m_loadWarnings = warnings;
    return true;
}

void Report::setTemplate(const ReportTemplate& report, const QString& folder)
{
    m_template = report;
    m_folder = folder;
    m_fileName.clear();
    m_loadWarnings.clear();
    m_pages = PreparedReport();
    m_faults.clear();
    m_prepared = false;
}

void Report::prepare(const QDateTime& now)
{
    PrepareOptions options;
    options.now = now;
    options.templateFolder = m_folder;
    m_pages = PrepareReport(m_template, m_datasets, options);
    m_faults = CheckTemplate(m_template, m_datasets, m_folder);
    m_prepared = true;
}

QStringList Report::warnings() const
{
    QStringList all = m_loadWarnings;
    for (const TemplateFault& fault : m_faults)
        all << fault.text();
    all << m_pages.warnings;
    all.removeDuplicates();
    return all;
}

void Report::setUpPrinter(QPrinter& printer) const
{
    ApplyPageToPrinter(printer, m_template.page);
    // An unnamed template loaded from a.b.fr3 gives the job name "a.b".
    printer.setDocName(m_template.name.isEmpty() ? QFileInfo(m_fileName).completeBaseName()
                                                 : m_template.name);
}

bool Report::print(QPrinter& printer, QString* error)
{
    if (!m_prepared)
        prepare();
    if (!PrintPrepared(m_pages, printer, error))
        return false;
    // A failed job returns above, so it never runs the callback.
    if (afterPrint)
        afterPrint();
    return true;
}

bool Report::exportPdf(const QString& path, QString* error) const
{
    // Being const, this cannot prepare on demand as print() does; call prepare() first.
    return ExportPdf(m_pages, path, error);
}
