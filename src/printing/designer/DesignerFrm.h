#pragma once

#include "printing/ReportData.h"
#include "printing/designer/DesignerDocument.h"

#include <QDialog>

#include <functional>
#include <vector>

class DesignerCanvas;
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTreeWidget;

// Window "模板设计": the visual designer of one template file. Modal; saving writes
// the file in place (atomically), "另存为" writes a new template into the template
// folder. Closing with unsaved changes asks 保存 / 不保存 / 取消. What the file holds
// beyond the designer's model (comments, unknown elements and attributes) is saved
// again; what cannot be is listed, and a save asks first. Objects that would print
// blank are drawn in red and listed with the load warnings under the page.
class TfrmDesigner : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDesigner(const QString& templatePath, QWidget* parent = nullptr);
    ~TfrmDesigner() override;

    // Opens the designer modally (tests: hands it to the designer handler instead).
    // `afterPrint` runs after each receipt printed from the designer's preview.
    static void ShowModal(const QString& templatePath, QWidget* parent = nullptr,
                          const std::function<void()>& afterPrint = {});

    bool loaded() const { return m_loaded; }
    const QString& loadError() const { return m_loadError; }
    DesignerDocument* document() { return m_document; }
    DesignerCanvas* canvas() { return m_canvas; }
    void setAfterPrint(const std::function<void()>& afterPrint) { m_afterPrint = afterPrint; }

    // Button and menu handlers.
    bool btnSaveClick();
    bool btnSaveAsClick();
    void btnPreviewClick();
    void btnCopyClick();
    void btnPasteClick();
    // The datasets and their columns as the field list shows them.
    static QList<QPair<QString, QStringList>> ReadFields();

    QTreeWidget* tvFields;
    QTabWidget* tabProperties;
    QListWidget* lstProblems; // load warnings, what a save loses, blank references
    // Object
    QLineEdit* edtName;
    QDoubleSpinBox* spnX;
    QDoubleSpinBox* spnY;
    QDoubleSpinBox* spnWidth;
    QDoubleSpinBox* spnHeight;
    QLineEdit* edtText;
    QFontComboBox* cbbFont;
    QLabel* lblFontNote; // the template's font is not installed here
    QDoubleSpinBox* spnFontSize;
    QCheckBox* chkBold;
    QCheckBox* chkItalic;
    QCheckBox* chkUnderline;
    QLineEdit* edtColor;
    QComboBox* cbbAlign;
    QComboBox* cbbVAlign;
    QCheckBox* chkWrap;
    QCheckBox* chkShrink;
    QCheckBox* chkFrame[4];
    QDoubleSpinBox* spnLineWidth;
    QComboBox* cbbLineStyle;
    QLineEdit* edtFill;
    QLineEdit* edtNumberFormat;
    QLineEdit* edtDateFormat;
    QLineEdit* edtSource;
    QLineEdit* edtFile;
    QCheckBox* chkStretch;
    // Page
    QComboBox* cbbPaper;
    QDoubleSpinBox* spnPaperWidth;
    QDoubleSpinBox* spnPaperHeight;
    QComboBox* cbbOrientation;
    QDoubleSpinBox* spnMargin[4];
    // Band
    QLabel* lblBand;
    QDoubleSpinBox* spnBandHeight;
    QLineEdit* edtBandDataset;
    // Tools
    QCheckBox* chkSnap;
    QComboBox* cbbGrid;
    QComboBox* cbbZoom;

public slots:
    void reject() override;

private:
    void buildUi();
    QWidget* buildObjectPage();
    QWidget* buildPagePage();
    QWidget* buildBandPage();
    void fillFieldList();
    void showSelection();
    void showPage();
    void applyObject();
    void applyPage();
    void applyBand();
    void updateCaption();
    void updateProblems();
    // A save writes what the model holds: asks first when that loses part of the file.
    bool confirmLosses();

    DesignerDocument* m_document;
    DesignerCanvas* m_canvas = nullptr;
    bool m_loaded = false;
    QString m_loadError;
    bool m_filling = false;
    QString m_shownFont; // the family the font box showed for the selected object
    std::vector<ReportDataset> m_fields; // columns of "s", "t" and "d", no rows
    bool m_fieldsKnown = false;
    std::function<void()> m_afterPrint;
};

// The question asked when a changed design is closed.
enum class SaveChoice
{
    Save,
    Discard,
    Cancel, // also Escape and closing the question
};
// A question box (object name "msgSaveChanges") with the buttons 保存 ("btnSave"),
// 不保存 ("btnDiscard") and 取消 ("btnCancel"); Escape answers 取消.
SaveChoice AskSaveChanges(QWidget* parent);

// Tests: receives every designer instead of the modal loop. An empty handler
// restores the modal window.
using DesignerHandler = std::function<void(TfrmDesigner& designer)>;
void SetDesignerHandler(DesignerHandler handler);

inline const QString kTemplateModifiedQuestion = QStringLiteral("模板已修改，是否保存？");
