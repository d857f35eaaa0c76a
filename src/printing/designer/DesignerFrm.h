#pragma once

#include "printing/ReportData.h"
#include "printing/designer/DesignerDocument.h"
#include "printing/designer/NewTemplateDlg.h"

#include <QDialog>

#include <functional>
#include <vector>

class DesignerCanvas;
class ExpressionEdit;
class QAction;
class QPushButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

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
    // `afterPrint` runs after each receipt printed from the designer's preview,
    // which shows `previewReceipt`.
    static void ShowModal(const QString& templatePath, QWidget* parent = nullptr,
                          const std::function<void()>& afterPrint = {},
                          const QString& previewReceipt = {});

    bool loaded() const { return m_loaded; }
    const QString& loadError() const { return m_loadError; }
    DesignerDocument* document() { return m_document; }
    DesignerCanvas* canvas() { return m_canvas; }
    void setAfterPrint(const std::function<void()>& afterPrint) { m_afterPrint = afterPrint; }
    // The receipt the preview shows: the one selected where the designer was
    // opened from. Empty, or no valid receipt: the newest valid receipt.
    void setPreviewReceipt(const QString& receiptNo) { m_previewReceipt = receiptNo; }

    // Button and menu handlers.
    bool btnSaveClick();
    bool btnSaveAsClick();
    void btnPreviewClick();
    void btnCopyClick();
    void btnPasteClick();
    // Another template file of the template folder in place of this one (asks
    // about unsaved changes first).
    bool btnOpenClick();
    // Drops the unsaved changes after asking, and reads the file again.
    bool btnRevertClick();
    // A picture file chosen anywhere is copied into the template folder (under a
    // free name when another file has its name) and the picture shows it.
    bool btnBrowseFileClick();
    // The expression builder on the text, or on the show-if condition.
    void btnExpressionClick();
    void btnShowIfExpressionClick();
    // The field chosen in the field list: into the text being edited in place, or
    // as a new text object in the current band.
    void insertFieldItem(QTreeWidgetItem* item);
    // The datasets and their columns as the field list shows them.
    static QList<QPair<QString, QStringList>> ReadFields();

    QTreeWidget* tvFields;
    QListWidget* lstObjects; // every object, to select those hidden under others
    QTabWidget* tabProperties;
    QListWidget* lstProblems; // load warnings, what a save loses, blank references
    // Object
    QLineEdit* edtName;
    QDoubleSpinBox* spnX;
    QDoubleSpinBox* spnY;
    QDoubleSpinBox* spnWidth;
    QDoubleSpinBox* spnHeight;
    ExpressionEdit* edtText;
    QPushButton* btnExpression;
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
    QCheckBox* chkVertical;
    QDoubleSpinBox* spnPadding;
    QLineEdit* edtShowIf;
    QPushButton* btnShowIfExpression;
    QComboBox* cbbQrLevel;
    QCheckBox* chkFrame[4];
    QDoubleSpinBox* spnLineWidth;
    QComboBox* cbbLineStyle;
    QLineEdit* edtLineColor;
    QLineEdit* edtFill;
    QLineEdit* edtNumberFormat;
    QLineEdit* edtDateFormat;
    QLineEdit* edtSource;
    QLineEdit* edtFile;
    QPushButton* btnBrowseFile;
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
    QLineEdit* edtBandCondition;
    QPushButton* btnConditionExpression;
    QCheckBox* chkCanGrow;
    QCheckBox* chkCanShrink;
    QCheckBox* chkKeepTogether;
    QCheckBox* chkPrintOnFirstPage;
    QCheckBox* chkStartNewPage;
    QComboBox* cbbNewBand;
    QPushButton* btnAddBand;
    QPushButton* btnDeleteBand;
    QPushButton* btnBandUp;
    QPushButton* btnBandDown;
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
    void fillObjectList();
    // Unsaved changes: asks 保存 / 不保存 / 取消; false when the user cancelled or
    // the save failed.
    bool settleChanges();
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
    QString m_previewReceipt;
    QList<PaperChoice> m_papers;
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
