#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class Report;
class PreviewPages;

// Window "打印预览": the prepared pages of a report at 100 %, an outline of the
// pages, and buttons for printing (through the print dialog), page setup, export
// to PDF and zoom. Shown modally; printing from it is a print job like any other,
// so the report's afterPrint runs after each one.
class TfrmPreview : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmPreview(Report& report, QWidget* parent = nullptr);
    ~TfrmPreview() override;

    // Shows the window modally and returns when it is closed (tests: hands it to
    // the preview handler instead).
    static void ShowModal(Report& report, QWidget* parent = nullptr);

    Report& report() { return m_report; }
    int pageCount() const;
    double zoom() const;
    void setZoom(double factor);
    void showPage(int index); // from 0

    // Button handlers.
    void btnPrintClick();
    void btnPageSetupClick();
    void btnExportPdfClick();

    QPushButton* btnPrint;
    QPushButton* btnPageSetup;
    QPushButton* btnExportPdf;
    QComboBox* cbbZoom;
    QTreeWidget* tvOutline;
    QLabel* lblWarning;
    QLabel* lblStatus;
    QScrollArea* sbPages;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void cbbZoomChange();

    Report& m_report;
    PreviewPages* m_pages;
};

// Tests: receives every preview instead of the modal loop; the window is closed
// when the handler returns. An empty handler restores the modal window.
using PreviewHandler = std::function<void(TfrmPreview& preview)>;
void SetPreviewHandler(PreviewHandler handler);
