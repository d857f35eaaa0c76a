#pragma once

#include "printing/designer/DesignerDocument.h"

#include <QDialog>

#include <functional>

class DesignerCanvas;
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTreeWidget;

// Window "模板设计": the visual designer of one template file. Modal; saving writes
// the file in place (atomically), "另存为" writes a new template into the template
// folder. Closing with unsaved changes asks whether to save them.
class TfrmDesigner : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDesigner(const QString& templatePath, QWidget* parent = nullptr);
    ~TfrmDesigner() override;

    // Opens the designer modally (tests: hands it to the designer handler instead).
    static void ShowModal(const QString& templatePath, QWidget* parent = nullptr);

    bool loaded() const { return m_loaded; }
    const QString& loadError() const { return m_loadError; }
    DesignerDocument* document() { return m_document; }
    DesignerCanvas* canvas() { return m_canvas; }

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
    // Object
    QLineEdit* edtName;
    QDoubleSpinBox* spnX;
    QDoubleSpinBox* spnY;
    QDoubleSpinBox* spnWidth;
    QDoubleSpinBox* spnHeight;
    QLineEdit* edtText;
    QFontComboBox* cbbFont;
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

    DesignerDocument* m_document;
    DesignerCanvas* m_canvas = nullptr;
    bool m_loaded = false;
    QString m_loadError;
    bool m_filling = false;
};

// Tests: receives every designer instead of the modal loop. An empty handler
// restores the modal window.
using DesignerHandler = std::function<void(TfrmDesigner& designer)>;
void SetDesignerHandler(DesignerHandler handler);

inline const QString kTemplateModifiedQuestion = QStringLiteral("模板已修改，是否保存？");
