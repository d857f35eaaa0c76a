/*
 * Runs the modal window in which a receipt template is edited: a canvas, a field tree, an object
 * list, a problem list and property tabs around one DesignerDocument. Data goes round in a loop:
 * the apply methods read the property widgets and change the document, its signals run the show
 * and fill methods, and those write the document's state back into the widgets. The shared flag
 * m_filling breaks that loop, because many widgets also signal when code sets them. m_fields, read
 * once on construction, feeds the field tree, the expression editors and the template check. Text
 * being edited on the canvas has to be finished before the document is saved, previewed, replaced
 * or closed.
 */
#include "printing/designer/DesignerFrm.h"

#include "ui/AppGlobals.h"
#include "ui/FileDialogHelper.h"
#include "printing/PreviewFrm.h"
#include "printing/ReceiptPrinter.h"
#include "printing/Report.h"
#include "printing/SearchFileHelper.h"
#include "printing/designer/DesignerCanvas.h"
#include "printing/designer/ExpressionEditor.h"
#include "printing/designer/NewTemplateDlg.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The handler lives in a function-local static, created on first use. Returning a reference lets
// SetDesignerHandler replace the very object that ShowModal later calls.
DesignerHandler& designerHandler()
{
    static DesignerHandler handler;
    return handler;
}


// Fields are dragged as the expression they will print.
class FieldTree : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Group headings have no parent item and yield null, so no drag starts from them. Just the
    // first item is used; the others in the list are ignored.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override
    {
        if (items.isEmpty() || !items.first()->parent())
            return nullptr;
        auto* mime = new QMimeData;
        const QString expression = items.first()->data(0, Qt::UserRole).toString();
        // The expression goes out in two formats: the private type marks it as a field, and the
        // plain text lets an ordinary text widget accept the same drop.
        mime->setData(kFieldMimeType, expression.toUtf8());
        mime->setText(expression);
        return mime;
    }
};

// Builds a millimetre box with one decimal and 0.5 steps. Callers that need finer values, such as
// padding and line width, raise the decimals afterwards.
QDoubleSpinBox* mmSpin(double min, double max, const char* name)
{
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(min, max);
    spin->setDecimals(1);
    spin->setSingleStep(0.5);
    spin->setSuffix(QStringLiteral(" mm"));
    // Without keyboard tracking, valueChanged waits until the entry is finished. Typing 125 gives
    // one change instead of three for 1, 12 and 125, each of which would reach the document.
    spin->setKeyboardTracking(false);
    return spin;
}

QLineEdit* lineEdit(const char* name)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QCheckBox* checkBox(const QString& caption, const char* name)
{
    auto* check = new QCheckBox(caption);
    check->setObjectName(QString::fromLatin1(name));
    return check;
}

// A one-line expression cannot be underlined: while its names would print blank
// it turns red, and its tooltip says why.
void markProblems(QLineEdit* edit, const std::vector<ReportDataset>* fields)
{
    // The lambda keeps the pointer and reads the vector anew on each text change, so the vector
    // must outlive the edit and stay at the same address. Each mark adds one tooltip line, made of
    // the marked piece of text and its message; with no marks, both the colour and the tooltip are
    // cleared.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, fields](const QString& text) {
        QStringList found;
        for (const ExpressionHighlighter::Mark& mark : ExpressionHighlighter::Marks(text, fields))
            found << QStringLiteral("%1：%2").arg(text.mid(mark.position, mark.length), mark.message);
        edit->setStyleSheet(found.isEmpty() ? QString() : QStringLiteral("color: #D01010;"));
        edit->setToolTip(found.join(QLatin1Char('\n')));
    });
}

// Gives the spelling that applyObject can read back with QColor::fromString. An invalid colour
// becomes an empty string, an opaque red #FF0000, and a red with alpha 128 #80FF0000, with the
// alpha in front.
QString colorName(const QColor& color)
{
    if (!color.isValid())
        return QString();
    return color.alpha() == 255 ? color.name(QColor::HexRgb).toUpper()
                                : color.name(QColor::HexArgb).toUpper();
}

} // namespace

// Setting an empty handler brings back the normal modal run, since ShowModal tests the handler
// before using it.
void SetDesignerHandler(DesignerHandler handler)
{
    designerHandler() = std::move(handler);
}

// Asks what to do with unsaved changes and maps the clicked button to a SaveChoice. Anything other
// than the save and discard buttons counts as Cancel, so an unclear answer does not lose edits.
SaveChoice AskSaveChanges(QWidget* parent)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("模板设计"), kTemplateModifiedQuestion,
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("msgSaveChanges"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    save->setObjectName(QStringLiteral("btnSave"));
    discard->setObjectName(QStringLiteral("btnDiscard"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    box.setDefaultButton(save);
    // Esc and the box's close button act as this button. It is named explicitly because the box
    // holds a destructive button as well, and leaving the question must not discard the design.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return SaveChoice::Save;
    if (box.clickedButton() == discard)
        return SaveChoice::Discard;
    return SaveChoice::Cancel;
}

// Loading comes first and its result is just stored; ShowModal asks for it and reports a failure.
// The widgets must exist before the signals are connected, because the slots write into them.
// Signals from this first load therefore reach no slot, which is why the panels are filled by
// direct calls at the end.
TfrmDesigner::TfrmDesigner(const QString& templatePath, QWidget* parent)
    : QDialog(parent), m_document(new DesignerDocument(this))
{
    setObjectName(QStringLiteral("frmDesigner"));
    setModal(true);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(1280, 860);
    m_loaded = m_document->load(templatePath, &m_loadError);
    // The columns the receipt's datasets have; no receipt is read.
    m_fieldsKnown = OpenReceiptDatasets(QString(), m_fields);
    buildUi();
    connect(m_document, &DesignerDocument::selectionChanged, this, &TfrmDesigner::showSelection);
    // Any change to the document refreshes the panels as a whole, whether it came from the canvas,
    // a property widget or undo. The object list has to be rebuilt too, as its rows refer to
    // objects by position, and positions shift when objects or bands are added, deleted or moved.
    connect(m_document, &DesignerDocument::changed, this, [this] {
        showSelection();
        showPage();
        updateProblems();
        fillObjectList();
    });
    connect(m_document, &DesignerDocument::pathChanged, this, &TfrmDesigner::updateCaption);
    // The undo stack also reports when undoing leads back to the clean state, so the star in the
    // title goes away then, not just after a save.
    connect(m_document->undoStack(), &QUndoStack::cleanChanged, this, &TfrmDesigner::updateCaption);
    m_canvas->setFields(&m_fields);
    fillFieldList();
    fillObjectList();
    showSelection();
    showPage();
    updateCaption();
    updateProblems();
    m_canvas->setFocus();
}

TfrmDesigner::~TfrmDesigner() = default;

// Opens the designer on one template and returns when the work is done. A template that fails to
// load gives an error message and no window. The designer lives on the stack, so a handler must
// not keep the reference it receives beyond its call.
void TfrmDesigner::ShowModal(const QString& templatePath, QWidget* parent,
                             const std::function<void()>& afterPrint,
                             const QString& previewReceipt)
{
    TfrmDesigner designer(templatePath, parent);
    designer.setAfterPrint(afterPrint);
    designer.setPreviewReceipt(previewReceipt);
    if (!designer.loaded()) {
        ShowErrorMessage(TemplateErrorMessage(templatePath, designer.loadError()));
        return;
    }
    // An installed handler takes the place of exec(): it gets the fully built designer, and no
    // modal loop is started here.
    if (designerHandler()) {
        designerHandler()(designer);
        return;
    }
    designer.exec();
}

// Both values go into one arg() call, which replaces the markers in a single pass. A template name
// that itself contains %2 is thus shown as it stands.
void TfrmDesigner::updateCaption()
{
    setWindowTitle(QStringLiteral("模板设计 - %1%2")
                       .arg(m_document->templateName(),
                            m_document->isModified() ? QStringLiteral(" *") : QString()));
}

// Builds the widget tree once, from the constructor. The canvas is created before the actions and
// check boxes that read or drive it, and the widgets get their owners by being put into the
// layouts and splitters.
void TfrmDesigner::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* tools = new QToolBar;
    tools->setObjectName(QStringLiteral("tbDesigner"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(tools);

    m_canvas = new DesignerCanvas(m_document);
    QUndoStack* undo = m_document->undoStack();

    // Creates one toolbar button with its object name, optional shortcut and slot. It holds the
    // variable tools by reference, so pointing tools at another toolbar later sends the following
    // buttons there.
    const auto makeAction = [this, &tools](const QString& caption, const char* name,
                                          const QKeySequence& key, auto slot) {
        QAction* action = tools->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WindowShortcut);
        }
        connect(action, &QAction::triggered, this, slot);
        // The action is added to the dialog as well as to the toolbar, so its shortcut does not
        // depend on the toolbar being visible.
        this->addAction(action);
        return action;
    };
    makeAction(QStringLiteral("保存"), "actSave", QKeySequence::Save, [this] { btnSaveClick(); });
    makeAction(QStringLiteral("另存为"), "actSaveAs", QKeySequence(), [this] { btnSaveAsClick(); });
    makeAction(QStringLiteral("打开"), "actOpen", QKeySequence::Open, [this] { btnOpenClick(); });
    makeAction(QStringLiteral("还原"), "actRevert", QKeySequence(), [this] { btnRevertClick(); });
    makeAction(QStringLiteral("预览"), "actPreview", QKeySequence(Qt::Key_F5),
               [this] { btnPreviewClick(); });
    tools->addSeparator();
    // Undo and redo come from the stack itself: these actions enable and disable themselves as the
    // stack changes and append the command's text to the given caption.
    QAction* undoAction = undo->createUndoAction(this, QStringLiteral("撤销"));
    undoAction->setObjectName(QStringLiteral("actUndo"));
    undoAction->setShortcut(QKeySequence::Undo);
    QAction* redoAction = undo->createRedoAction(this, QStringLiteral("重做"));
    redoAction->setObjectName(QStringLiteral("actRedo"));
    redoAction->setShortcut(QKeySequence::Redo);
    tools->addAction(undoAction);
    tools->addAction(redoAction);
    makeAction(QStringLiteral("复制"), "actCopy", QKeySequence::Copy, [this] { btnCopyClick(); });
    makeAction(QStringLiteral("粘贴"), "actPaste", QKeySequence::Paste,
               [this] { btnPasteClick(); });
    makeAction(QStringLiteral("删除"), "actDelete", QKeySequence::Delete,
               [this] { m_document->deleteSelection(); });
    tools->addSeparator();
    makeAction(QStringLiteral("文本"), "actInsertText", QKeySequence(),
               [this] { m_canvas->beginInsert(ObjectKind::Text); });
    makeAction(QStringLiteral("图片"), "actInsertPicture", QKeySequence(),
               [this] { m_canvas->beginInsert(ObjectKind::Picture); });
    makeAction(QStringLiteral("线"), "actInsertLine", QKeySequence(),
               [this] { m_canvas->beginInsert(ObjectKind::Line); });
    makeAction(QStringLiteral("矩形"), "actInsertRect", QKeySequence(),
               [this] { m_canvas->beginInsert(ObjectKind::Rect); });
    makeAction(QStringLiteral("椭圆"), "actInsertEllipse", QKeySequence(),
               [this] { m_canvas->beginInsert(ObjectKind::Ellipse); });
    makeAction(QStringLiteral("二维码"), "actInsertBarcode", QKeySequence(),
               [this] { m_canvas->beginInsert(ObjectKind::Barcode); });
    // The layout tools on a second row: one row would not fit a laptop's screen.
    auto* layoutTools = new QToolBar;
    layoutTools->setObjectName(QStringLiteral("tbLayout"));
    layoutTools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(layoutTools);
    // From here on makeAction fills the second row, because it captured this variable by
    // reference. The actions added above stay where they are.
    tools = layoutTools;
    makeAction(QStringLiteral("左对齐"), "actAlignLeft", QKeySequence(),
               [this] { m_document->alignSelection(AlignMode::Left); });
    makeAction(QStringLiteral("右对齐"), "actAlignRight", QKeySequence(),
               [this] { m_document->alignSelection(AlignMode::Right); });
    makeAction(QStringLiteral("顶对齐"), "actAlignTop", QKeySequence(),
               [this] { m_document->alignSelection(AlignMode::Top); });
    makeAction(QStringLiteral("底对齐"), "actAlignBottom", QKeySequence(),
               [this] { m_document->alignSelection(AlignMode::Bottom); });
    makeAction(QStringLiteral("同宽"), "actSameWidth", QKeySequence(),
               [this] { m_document->alignSelection(AlignMode::SameWidth); });
    makeAction(QStringLiteral("同高"), "actSameHeight", QKeySequence(),
               [this] { m_document->alignSelection(AlignMode::SameHeight); });
    makeAction(QStringLiteral("水平居中"), "actAlignCenter", QKeySequence(),
               [this] { m_document->alignSelection(AlignMode::Center); });
    makeAction(QStringLiteral("垂直居中"), "actAlignMiddle", QKeySequence(),
               [this] { m_document->alignSelection(AlignMode::Middle); });
    makeAction(QStringLiteral("水平等距"), "actDistributeH", QKeySequence(),
               [this] { m_document->distributeSelection(Qt::Horizontal); });
    makeAction(QStringLiteral("垂直等距"), "actDistributeV", QKeySequence(),
               [this] { m_document->distributeSelection(Qt::Vertical); });
    makeAction(QStringLiteral("带区内水平居中"), "actCenterInBandH", QKeySequence(),
               [this] { m_document->centerInBand(Qt::Horizontal); });
    makeAction(QStringLiteral("带区内垂直居中"), "actCenterInBandV", QKeySequence(),
               [this] { m_document->centerInBand(Qt::Vertical); });
    makeAction(QStringLiteral("置于顶层"), "actBringToFront", QKeySequence(),
               [this] { m_document->bringToFront(); });
    makeAction(QStringLiteral("置于底层"), "actSendToBack", QKeySequence(),
               [this] { m_document->sendToBack(); });
    tools->addSeparator();
    chkSnap = checkBox(QStringLiteral("对齐网格"), "chkSnap");
    // The box takes its state from the canvas before the connection is made, so this setup does
    // not call back into the canvas.
    chkSnap->setChecked(m_canvas->snap());
    connect(chkSnap, &QCheckBox::toggled, this, [this](bool on) {
        m_canvas->setSnap(on);
        m_canvas->viewport()->update();
    });
    tools->addWidget(chkSnap);
    cbbGrid = new QComboBox;
    cbbGrid->setObjectName(QStringLiteral("cbbGrid"));
    // The step travels as item data in millimetres, and the caption is for display alone. Changing
    // the caption's wording therefore cannot break the value read by the slot.
    for (double step : {0.5, 1.0, 2.0, 2.5, 5.0})
        cbbGrid->addItem(QStringLiteral("%1 mm").arg(step), step);
    // Index 1 is the 1 mm step. It is set before the connection, so the canvas is not told and
    // keeps the step it started with; the two defaults have to be kept in agreement.
    cbbGrid->setCurrentIndex(1);
    connect(cbbGrid, &QComboBox::currentIndexChanged, this,
            [this] { m_canvas->setGridStep(cbbGrid->currentData().toDouble()); });
    tools->addWidget(cbbGrid);
    cbbZoom = new QComboBox;
    cbbZoom->setObjectName(QStringLiteral("cbbZoom"));
    // The item data is the zoom factor: 75 becomes 0.75 and 300 becomes 3.0. Index 2 below selects
    // 100 percent, again before the slot is connected.
    for (int percent : {50, 75, 100, 150, 200, 300})
        cbbZoom->addItem(QStringLiteral("%1%").arg(percent), percent / 100.0);
    cbbZoom->setCurrentIndex(2);
    connect(cbbZoom, &QComboBox::currentIndexChanged, this,
            [this] { m_canvas->setZoom(cbbZoom->currentData().toDouble()); });
    tools->addWidget(cbbZoom);

    auto* snapObjects = checkBox(QStringLiteral("吸附对象边缘"), "chkSnapObjects");
    snapObjects->setChecked(m_canvas->snapToObjects());
    connect(snapObjects, &QCheckBox::toggled, this, [this](bool on) { m_canvas->setSnapToObjects(on); });
    tools->addWidget(snapObjects);

    auto* splitter = new QSplitter;
    auto* centre = new QSplitter(Qt::Vertical);
    lstProblems = new QListWidget;
    lstProblems->setObjectName(QStringLiteral("lstProblems"));
    lstProblems->setWordWrap(true);
    lstProblems->setToolTip(QStringLiteral("模板问题；红色对象打印时为空白。点击一行选中其对象。"));
    // Each row carries a band number and an object index. If they name an existing object, it gets
    // selected; a problem of a whole band makes that band current, and a row with a negative band
    // does nothing.
    connect(lstProblems, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const ObjectRef ref{item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toInt()};
        if (m_document->object(ref))
            m_document->setSelection({ref});
        else if (ref.band >= 0)
            m_document->setCurrentBand(ref.band);
    });
    tvFields = new FieldTree;
    tvFields->setObjectName(QStringLiteral("tvFields"));
    tvFields->setHeaderLabel(QStringLiteral("字段（拖到带区上）"));
    tvFields->setDragEnabled(true);
    tvFields->setDragDropMode(QAbstractItemView::DragOnly);
    tvFields->setToolTip(QStringLiteral("拖到带区上，或双击、按 Enter 插入到当前带区（正在编辑文字时插入到光标处）"));
    // Activation covers a double click and, where the platform uses it so, the Enter key; both end
    // in insertFieldItem. Dragging is handled separately by FieldTree.
    connect(tvFields, &QTreeWidget::itemActivated, this, &TfrmDesigner::insertFieldItem);
    // Going to the field list to pick a field does not end the text being edited.
    tvFields->setProperty(kKeepsEditingProperty, true);
    lstObjects = new QListWidget;
    lstObjects->setObjectName(QStringLiteral("lstObjects"));
    lstObjects->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstObjects->setToolTip(QStringLiteral("所有对象；点击选中，也能选中被其他对象盖住的对象"));
    // Rows are also selected by code, in showSelection and fillObjectList. Without the check, each
    // of those steps would send a half-built selection back to the document.
    connect(lstObjects, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_filling)
            return;
        // The whole selection is collected before the document is told, because setSelection can
        // lead back to showSelection, which changes the selected state of these very rows.
        QList<ObjectRef> selection;
        for (QListWidgetItem* item : lstObjects->selectedItems())
            selection << ObjectRef{item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toInt()};
        m_document->setSelection(selection);
    });
    auto* left = new QSplitter(Qt::Vertical);
    left->addWidget(tvFields);
    left->addWidget(lstObjects);
    left->setSizes({520, 240});
    splitter->addWidget(left);
    centre->addWidget(m_canvas);
    centre->addWidget(lstProblems);
    // Extra height goes to the canvas; the problem list keeps its own height and is hidden by
    // updateProblems when it has no rows.
    centre->setStretchFactor(0, 1);
    centre->setStretchFactor(1, 0);
    centre->setSizes({700, 110});
    splitter->addWidget(centre);
    tabProperties = new QTabWidget;
    tabProperties->setObjectName(QStringLiteral("tabProperties"));
    auto* objectScroll = new QScrollArea;
    objectScroll->setWidgetResizable(true);
    objectScroll->setWidget(buildObjectPage());
    // The order of the tabs matters: showSelection enables and disables the object page as widget
    // 0 and the band page as widget 1.
    tabProperties->addTab(objectScroll, QStringLiteral("对象"));
    tabProperties->addTab(buildBandPage(), QStringLiteral("带区"));
    tabProperties->addTab(buildPagePage(), QStringLiteral("页面"));
    splitter->addWidget(tabProperties);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    splitter->setSizes({190, 760, 320});
    layout->addWidget(splitter, 1);
    // Enter belongs to the field list and the editors: no button of the window
    // may take it as its own.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // Push buttons inside a dialog are auto-default from the start, so one of them would react
        // to Enter. The loop has to run after the pages are built and placed, since findChildren
        // sees just the buttons that already belong to the window.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

// Builds one form shared by all kinds of object. showSelection fills it and enables what fits the
// selected kind, and nearly every editor ends in applyObject, which reads the form as a whole. The
// connections to applyObject are made last, so that setting up the widgets does not trigger them.
QWidget* TfrmDesigner::buildObjectPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    edtName = lineEdit("edtName");
    // Negative positions are allowed, so an object that starts left of or above its band's corner
    // can still be shown and edited.
    spnX = mmSpin(-1000, 10000, "spnX");
    spnY = mmSpin(-1000, 10000, "spnY");
    // A line may run left or upwards and then has a negative width or height. These ranges allow
    // for that; showSelection raises the minimum to 0 for the other kinds.
    spnWidth = mmSpin(-10000, 10000, "spnWidth");
    spnHeight = mmSpin(-10000, 10000, "spnHeight");
    // The editor receives the address of m_fields, the same vector that the highlighter and the
    // expression dialog use, so the vector must not be replaced by another object.
    edtText = new ExpressionEdit(&m_fields);
    edtText->setObjectName(QStringLiteral("edtText"));
    edtText->setPlaceholderText(QStringLiteral("文字，或 [d.MainName] 这样的字段；可以多行"));
    edtText->setFixedHeight(72);
    btnExpression = new QPushButton(QStringLiteral("表达式…"));
    btnExpression->setObjectName(QStringLiteral("btnExpression"));
    connect(btnExpression, &QPushButton::clicked, this, &TfrmDesigner::btnExpressionClick);
    cbbFont = new QFontComboBox;
    cbbFont->setObjectName(QStringLiteral("cbbFont"));
    lblFontNote = new QLabel;
    lblFontNote->setObjectName(QStringLiteral("lblFontNote"));
    lblFontNote->setTextFormat(Qt::PlainText);
    lblFontNote->setWordWrap(true);
    lblFontNote->setStyleSheet(QStringLiteral("color: #B00000;"));
    lblFontNote->hide();
    spnFontSize = new QDoubleSpinBox;
    spnFontSize->setObjectName(QStringLiteral("spnFontSize"));
    spnFontSize->setRange(1, 500);
    spnFontSize->setDecimals(1);
    spnFontSize->setSuffix(QStringLiteral(" pt"));
    spnFontSize->setKeyboardTracking(false);
    chkBold = checkBox(QStringLiteral("粗体"), "chkBold");
    chkItalic = checkBox(QStringLiteral("斜体"), "chkItalic");
    chkUnderline = checkBox(QStringLiteral("下划线"), "chkUnderline");
    auto* styles = new QHBoxLayout;
    styles->addWidget(chkBold);
    styles->addWidget(chkItalic);
    styles->addWidget(chkUnderline);
    edtColor = lineEdit("edtColor");
    cbbAlign = new QComboBox;
    cbbAlign->setObjectName(QStringLiteral("cbbAlign"));
    // The order of the entries is part of the data: showSelection sets the index from the enum
    // value and applyObject casts the index back. The same holds for the vertical alignment, line
    // style and error correction boxes, so entries may not be reordered or inserted without
    // changing the enums.
    cbbAlign->addItems({QStringLiteral("左"), QStringLiteral("居中"), QStringLiteral("右"),
                        QStringLiteral("两端")});
    cbbVAlign = new QComboBox;
    cbbVAlign->setObjectName(QStringLiteral("cbbVAlign"));
    cbbVAlign->addItems({QStringLiteral("上"), QStringLiteral("中"), QStringLiteral("下")});
    chkWrap = checkBox(QStringLiteral("自动换行"), "chkWrap");
    chkShrink = checkBox(QStringLiteral("缩小字体以适应"), "chkShrink");
    chkVertical = checkBox(QStringLiteral("竖排"), "chkVertical");
    auto* textOptions = new QHBoxLayout;
    textOptions->addWidget(chkWrap);
    textOptions->addWidget(chkShrink);
    textOptions->addWidget(chkVertical);
    spnPadding = mmSpin(0, 100, "spnPadding");
    // Paddings are small, so the box gets two decimals. With the single decimal of mmSpin, 0.25 mm
    // could neither be typed nor shown exactly, and applyObject would store the rounded value.
    spnPadding->setDecimals(2);
    spnPadding->setSingleStep(0.1);
    edtShowIf = lineEdit("edtShowIf");
    edtShowIf->setPlaceholderText(QStringLiteral("总是打印；或如 [d.ChildCount > 0]"));
    // The check runs on textChanged, so the colour follows the typing, while the value itself
    // reaches the document later, on editingFinished.
    markProblems(edtShowIf, &m_fields);
    btnShowIfExpression = new QPushButton(QStringLiteral("…"));
    btnShowIfExpression->setObjectName(QStringLiteral("btnShowIfExpression"));
    btnShowIfExpression->setMaximumWidth(32);
    connect(btnShowIfExpression, &QPushButton::clicked, this, &TfrmDesigner::btnShowIfExpressionClick);
    auto* showIfRow = new QHBoxLayout;
    showIfRow->addWidget(edtShowIf, 1);
    showIfRow->addWidget(btnShowIfExpression);
    cbbQrLevel = new QComboBox;
    cbbQrLevel->setObjectName(QStringLiteral("cbbQrLevel"));
    cbbQrLevel->addItems({QStringLiteral("L（7%）"), QStringLiteral("M（15%）"),
                          QStringLiteral("Q（25%）"), QStringLiteral("H（30%）")});
    // Left, top, right, bottom: the position in this array is the bit number in an object's frame
    // value, giving 1, 2, 4 and 8. The captions below and the loops in showSelection and
    // applyObject rely on this order.
    const char* frameNames[] = {"chkFrameLeft", "chkFrameTop", "chkFrameRight", "chkFrameBottom"};
    const QString frameCaptions[] = {QStringLiteral("左"), QStringLiteral("上"),
                                     QStringLiteral("右"), QStringLiteral("下")};
    auto* frames = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        chkFrame[i] = checkBox(frameCaptions[i], frameNames[i]);
        frames->addWidget(chkFrame[i]);
    }
    spnLineWidth = mmSpin(0, 50, "spnLineWidth");
    spnLineWidth->setDecimals(2);
    spnLineWidth->setSingleStep(0.1);
    cbbLineStyle = new QComboBox;
    cbbLineStyle->setObjectName(QStringLiteral("cbbLineStyle"));
    cbbLineStyle->addItems(
        {QStringLiteral("实线"), QStringLiteral("虚线"), QStringLiteral("点线")});
    edtLineColor = lineEdit("edtLineColor");
    edtLineColor->setPlaceholderText(QStringLiteral("#000000"));
    edtFill = lineEdit("edtFill");
    edtFill->setPlaceholderText(QStringLiteral("透明；或 #EFEFEF"));
    edtNumberFormat = lineEdit("edtNumberFormat");
    edtNumberFormat->setPlaceholderText(QStringLiteral("例如 ¥#,##0.00"));
    edtDateFormat = lineEdit("edtDateFormat");
    edtDateFormat->setPlaceholderText(QStringLiteral("例如 yyyy-MM-dd HH:mm"));
    edtSource = lineEdit("edtSource");
    edtSource->setPlaceholderText(QStringLiteral("[s.Logo]"));
    edtFile = lineEdit("edtFile");
    edtFile->setPlaceholderText(QStringLiteral("模板目录中的图片文件"));
    btnBrowseFile = new QPushButton(QStringLiteral("浏览…"));
    btnBrowseFile->setObjectName(QStringLiteral("btnBrowseFile"));
    connect(btnBrowseFile, &QPushButton::clicked, this, &TfrmDesigner::btnBrowseFileClick);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(edtFile, 1);
    fileRow->addWidget(btnBrowseFile);
    chkStretch = checkBox(QStringLiteral("拉伸"), "chkStretch");

    form->addRow(QStringLiteral("名称"), edtName);
    form->addRow(QStringLiteral("左 X"), spnX);
    form->addRow(QStringLiteral("上 Y"), spnY);
    form->addRow(QStringLiteral("宽"), spnWidth);
    form->addRow(QStringLiteral("高"), spnHeight);
    form->addRow(QStringLiteral("文字/表达式"), edtText);
    form->addRow(QString(), btnExpression);
    form->addRow(QStringLiteral("字体"), cbbFont);
    form->addRow(QString(), lblFontNote);
    form->addRow(QStringLiteral("字号"), spnFontSize);
    form->addRow(QString(), styles);
    form->addRow(QStringLiteral("颜色"), edtColor);
    form->addRow(QStringLiteral("水平对齐"), cbbAlign);
    form->addRow(QStringLiteral("垂直对齐"), cbbVAlign);
    form->addRow(QString(), textOptions);
    form->addRow(QStringLiteral("内边距"), spnPadding);
    form->addRow(QStringLiteral("打印条件"), showIfRow);
    form->addRow(QStringLiteral("纠错等级"), cbbQrLevel);
    form->addRow(QStringLiteral("边框"), frames);
    form->addRow(QStringLiteral("线宽"), spnLineWidth);
    form->addRow(QStringLiteral("线型"), cbbLineStyle);
    form->addRow(QStringLiteral("线颜色"), edtLineColor);
    form->addRow(QStringLiteral("填充"), edtFill);
    form->addRow(QStringLiteral("数字格式"), edtNumberFormat);
    form->addRow(QStringLiteral("日期格式"), edtDateFormat);
    form->addRow(QStringLiteral("图片来源"), edtSource);
    form->addRow(QStringLiteral("图片文件"), fileRow);
    form->addRow(QString(), chkStretch);

    for (QDoubleSpinBox* spin :
         {spnX, spnY, spnWidth, spnHeight, spnFontSize, spnLineWidth, spnPadding})
        connect(spin, &QDoubleSpinBox::valueChanged, this, &TfrmDesigner::applyObject);
    // Line edits apply on editingFinished, so a half-typed colour or condition is not sent to the
    // document. This signal does not fire on setText, which is why the expression buttons call
    // applyObject or applyBand themselves.
    for (QLineEdit* edit : {edtName, edtColor, edtFill, edtNumberFormat, edtDateFormat, edtSource,
                            edtFile, edtShowIf, edtLineColor})
        connect(edit, &QLineEdit::editingFinished, this, &TfrmDesigner::applyObject);
    connect(edtText, &ExpressionEdit::editingFinished, this, &TfrmDesigner::applyObject);
    // Cancelling simply refills the form from the document, which still holds the text from before
    // the edit.
    connect(edtText, &ExpressionEdit::cancelled, this, &TfrmDesigner::showSelection);
    // Check boxes signal as soon as they change, also when showSelection sets them; applyObject
    // tells the two apart by m_filling.
    for (QCheckBox* check : {chkBold, chkItalic, chkUnderline, chkWrap, chkShrink, chkVertical,
                             chkStretch, chkFrame[0], chkFrame[1], chkFrame[2], chkFrame[3]})
        connect(check, &QCheckBox::toggled, this, &TfrmDesigner::applyObject);
    for (QComboBox* combo : {cbbAlign, cbbVAlign, cbbLineStyle, cbbQrLevel})
        connect(combo, &QComboBox::currentIndexChanged, this, &TfrmDesigner::applyObject);
    connect(cbbFont, &QFontComboBox::currentFontChanged, this, &TfrmDesigner::applyObject);
    return page;
}

// Builds the form for the current band, plus the controls that add, delete and move bands. The
// property editors go through applyBand, while the buttons call the document directly and are
// enabled or disabled by showSelection.
QWidget* TfrmDesigner::buildBandPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    lblBand = new QLabel;
    lblBand->setObjectName(QStringLiteral("lblBand"));
    spnBandHeight = mmSpin(0, 5000, "spnBandHeight");
    edtBandDataset = lineEdit("edtBandDataset");
    edtBandCondition = lineEdit("edtBandCondition");
    markProblems(edtBandCondition, &m_fields);
    edtBandCondition->setPlaceholderText(QStringLiteral("分组依据，如 [d.Years]"));
    chkCanGrow = checkBox(QStringLiteral("可扩展（换行的文字需要时变高）"), "chkCanGrow");
    chkCanShrink = checkBox(QStringLiteral("可收缩（底部空白的对象不占位置）"), "chkCanShrink");
    chkKeepTogether = checkBox(QStringLiteral("保持在同一页"), "chkKeepTogether");
    chkPrintOnFirstPage = checkBox(QStringLiteral("在第一页打印"), "chkPrintOnFirstPage");
    chkStartNewPage = checkBox(QStringLiteral("从新页开始"), "chkStartNewPage");
    form->addRow(QStringLiteral("带区"), lblBand);
    form->addRow(QStringLiteral("高度"), spnBandHeight);
    form->addRow(QStringLiteral("数据集"), edtBandDataset);
    btnConditionExpression = new QPushButton(QStringLiteral("…"));
    btnConditionExpression->setObjectName(QStringLiteral("btnConditionExpression"));
    btnConditionExpression->setMaximumWidth(32);
    auto* conditionRow = new QHBoxLayout;
    conditionRow->addWidget(edtBandCondition, 1);
    conditionRow->addWidget(btnConditionExpression);
    form->addRow(QStringLiteral("分组条件"), conditionRow);
    connect(btnConditionExpression, &QPushButton::clicked, this, [this] {
        QString text = edtBandCondition->text();
        if (!EditExpression(this, &m_fields, &text))
            return;
        // Text set by code does not raise editingFinished, so the new condition has to be applied
        // explicitly in the next step.
        edtBandCondition->setText(text.trimmed());
        applyBand();
    });
    for (QCheckBox* check :
         {chkCanGrow, chkCanShrink, chkKeepTogether, chkPrintOnFirstPage, chkStartNewPage}) {
        form->addRow(QString(), check);
        connect(check, &QCheckBox::toggled, this, &TfrmDesigner::applyBand);
    }
    auto* hint = new QLabel(QStringLiteral("拖动带区下边线也可改变高度。"));
    hint->setWordWrap(true);
    form->addRow(hint);

    cbbNewBand = new QComboBox;
    cbbNewBand->setObjectName(QStringLiteral("cbbNewBand"));
    // The captions are looked up by type. A type without an entry still appears in the box, but
    // with an empty caption in front of its BandTypeName.
    const QHash<BandType, QString> captions = {
        {BandType::ReportTitle, QStringLiteral("报表标题")},
        {BandType::ContinuationHeader, QStringLiteral("续页标题")},
        {BandType::PageHeader, QStringLiteral("页眉")},
        {BandType::ColumnHeader, QStringLiteral("列标题")},
        {BandType::GroupHeader, QStringLiteral("分组页眉")},
        {BandType::MasterData, QStringLiteral("主数据")},
        {BandType::GroupFooter, QStringLiteral("分组页脚")},
        {BandType::MasterFooter, QStringLiteral("主数据页脚")},
        {BandType::ReportSummary, QStringLiteral("报表汇总")},
        {BandType::PageFooter, QStringLiteral("页脚")},
        {BandType::Overlay, QStringLiteral("覆盖层")},
    };
    // The type itself is kept as item data, so the order of the list is free and need not follow
    // the enum's values.
    for (BandType type : AllBandTypes())
        cbbNewBand->addItem(QStringLiteral("%1 %2").arg(captions.value(type), BandTypeName(type)),
                            int(type));
    btnAddBand = new QPushButton(QStringLiteral("添加带区"));
    btnAddBand->setObjectName(QStringLiteral("btnAddBand"));
    btnDeleteBand = new QPushButton(QStringLiteral("删除带区"));
    btnDeleteBand->setObjectName(QStringLiteral("btnDeleteBand"));
    btnBandUp = new QPushButton(QStringLiteral("上移"));
    btnBandUp->setObjectName(QStringLiteral("btnBandUp"));
    btnBandDown = new QPushButton(QStringLiteral("下移"));
    btnBandDown->setObjectName(QStringLiteral("btnBandDown"));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(cbbNewBand, 1);
    addRow->addWidget(btnAddBand);
    auto* bandButtons = new QHBoxLayout;
    bandButtons->addWidget(btnDeleteBand);
    bandButtons->addWidget(btnBandUp);
    bandButtons->addWidget(btnBandDown);
    form->addRow(QStringLiteral("新带区"), addRow);
    form->addRow(QString(), bandButtons);
    // A negative result from addBand means no band was added, and the user is told that the
    // template already has one of this type.
    connect(btnAddBand, &QPushButton::clicked, this, [this] {
        const BandType type = BandType(cbbNewBand->currentData().toInt());
        if (m_document->addBand(type) < 0)
            ShowNoticeMessage(QStringLiteral("模板中已有带区 %1。").arg(BandTypeName(type)));
    });
    // An empty band is deleted at once; one with objects needs a confirmation that names their
    // number. The range check covers the state where no band is current.
    connect(btnDeleteBand, &QPushButton::clicked, this, [this] {
        const int band = m_document->currentBand();
        const auto& bands = m_document->reportTemplate().bands;
        if (band < 0 || band >= int(bands.size()))
            return;
        if (!bands[band].objects.empty() &&
            !AskConfirmation(QStringLiteral("带区 %1 中有 %2 个对象，一并删除吗？")
                                 .arg(BandTypeName(bands[band].type))
                                 .arg(bands[band].objects.size())))
            return;
        m_document->deleteBand(band);
    });
    // The direction is -1 for up and 1 for down. showSelection disables the button that would move
    // the first band up or the last one down.
    connect(btnBandUp, &QPushButton::clicked, this,
            [this] { m_document->moveBand(m_document->currentBand(), -1); });
    connect(btnBandDown, &QPushButton::clicked, this,
            [this] { m_document->moveBand(m_document->currentBand(), 1); });
    connect(spnBandHeight, &QDoubleSpinBox::valueChanged, this, &TfrmDesigner::applyBand);
    connect(edtBandDataset, &QLineEdit::editingFinished, this, &TfrmDesigner::applyBand);
    connect(edtBandCondition, &QLineEdit::editingFinished, this, &TfrmDesigner::applyBand);
    return page;
}

// Builds the page form. The paper box lists m_papers in order, followed by one entry for a custom
// size, so the custom entry's index equals the number of papers; showPage and applyPage both use
// that.
QWidget* TfrmDesigner::buildPagePage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    cbbPaper = new QComboBox;
    cbbPaper->setObjectName(QStringLiteral("cbbPaper"));
    m_papers = PaperChoices();
    for (const PaperChoice& paper : std::as_const(m_papers))
        cbbPaper->addItem(paper.name);
    cbbPaper->addItem(QStringLiteral("自定义"));
    spnPaperWidth = mmSpin(10, 5000, "spnPaperWidth");
    spnPaperHeight = mmSpin(10, 5000, "spnPaperHeight");
    cbbOrientation = new QComboBox;
    cbbOrientation->setObjectName(QStringLiteral("cbbOrientation"));
    cbbOrientation->addItems({QStringLiteral("纵向"), QStringLiteral("横向")});
    // The order left, top, right, bottom is repeated in showPage and applyPage, which address the
    // margin boxes by index. A change here has to be made in all three places.
    const char* marginNames[] = {"spnMarginLeft", "spnMarginTop", "spnMarginRight",
                                 "spnMarginBottom"};
    const QString marginCaptions[] = {QStringLiteral("左边距"), QStringLiteral("上边距"),
                                      QStringLiteral("右边距"), QStringLiteral("下边距")};
    form->addRow(QStringLiteral("纸张"), cbbPaper);
    form->addRow(QStringLiteral("宽"), spnPaperWidth);
    form->addRow(QStringLiteral("高"), spnPaperHeight);
    form->addRow(QStringLiteral("方向"), cbbOrientation);
    for (int i = 0; i < 4; ++i) {
        spnMargin[i] = mmSpin(0, 1000, marginNames[i]);
        form->addRow(marginCaptions[i], spnMargin[i]);
        connect(spnMargin[i], &QDoubleSpinBox::valueChanged, this, &TfrmDesigner::applyPage);
    }
    // For a listed paper, the two size boxes are set under m_filling. Otherwise each setValue
    // would run applyPage by itself; this way one choice leads to one page change.
    connect(cbbPaper, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling)
            return;
        if (index >= 0 && index < int(m_papers.size())) {
            m_filling = true;
            spnPaperWidth->setValue(m_papers[index].width);
            spnPaperHeight->setValue(m_papers[index].height);
            m_filling = false;
        }
        applyPage();
    });
    for (QDoubleSpinBox* spin : {spnPaperWidth, spnPaperHeight})
        connect(spin, &QDoubleSpinBox::valueChanged, this, &TfrmDesigner::applyPage);
    connect(cbbOrientation, &QComboBox::currentIndexChanged, this, &TfrmDesigner::applyPage);
    return page;
}

// Returns each dataset's name with its field names, in query order and without repeats. The
// comparison ignores case, so ID and id from two joined tables give one entry. If the datasets
// cannot be opened, the list is empty.
QList<QPair<QString, QStringList>> TfrmDesigner::ReadFields()
{
    QList<QPair<QString, QStringList>> result;
    std::vector<ReportDataset> datasets;
    // No receipt number: the queries answer their columns and no rows.
    if (!OpenReceiptDatasets(QString(), datasets))
        return result;
    for (const ReportDataset& dataset : datasets) {
        QStringList fields;
        for (const QString& field : dataset.fields()) {
            // "select m.*, d.*" repeats some names; the first one is what prints.
            if (!fields.contains(field, Qt::CaseInsensitive))
                fields << field;
        }
        result.append({dataset.name(), fields});
    }
    return result;
}

// Builds the tree from m_fields, so no query runs here. If the fields could not be read, m_fields
// may have nothing to list, and the system variables are still added.
void TfrmDesigner::fillFieldList()
{
    tvFields->clear();
    // Known datasets get a longer caption; any other appears under its plain name, through the
    // default argument of value() below.
    const QHash<QString, QString> captions = {{QStringLiteral("s"), QStringLiteral("s 表头设置")},
                                              {QStringLiteral("t"), QStringLiteral("t 界面文字")},
                                              {QStringLiteral("d"), QStringLiteral("d 单据")}};
    QList<QPair<QString, QStringList>> lists;
    for (const ReportDataset& dataset : m_fields) {
        QStringList fields;
        for (const QString& field : dataset.fields()) {
            if (!fields.contains(field, Qt::CaseInsensitive))
                fields << field;
        }
        lists.append({dataset.name(), fields});
    }
    for (const auto& [name, fields] : lists) {
        auto* top = new QTreeWidgetItem(tvFields, {captions.value(name, name)});
        // A heading is enabled but neither selectable nor draggable, and it carries no expression.
        // That empty value is what makes insertFieldItem ignore a double click on it.
        top->setFlags(Qt::ItemIsEnabled);
        for (const QString& field : fields) {
            auto* item = new QTreeWidgetItem(top, {field});
            // The stored data is what will be printed: field MainName of dataset d becomes
            // [d.MainName]. Dragging and activating an item both read this value, not the visible
            // caption.
            item->setData(0, Qt::UserRole, QStringLiteral("[%1.%2]").arg(name, field));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
        top->setExpanded(name == QStringLiteral("d"));
    }
    for (const QString& builtin :
         {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Page"),
          QStringLiteral("TotalPages"), QStringLiteral("Line")}) {
        // The first variable creates the heading and the remaining ones find it again as the last
        // top-level item, compared by caption. This works because nothing else is appended to the
        // tree in between.
        QTreeWidgetItem* top =
            tvFields->topLevelItemCount() > 0 &&
                    tvFields->topLevelItem(tvFields->topLevelItemCount() - 1)->text(0) ==
                        QStringLiteral("系统变量")
                ? tvFields->topLevelItem(tvFields->topLevelItemCount() - 1)
                : new QTreeWidgetItem(tvFields, {QStringLiteral("系统变量")});
        top->setFlags(Qt::ItemIsEnabled);
        auto* item = new QTreeWidgetItem(top, {builtin});
        item->setData(0, Qt::UserRole, QStringLiteral("[%1]").arg(builtin));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    }
}

// Writes the selected object and the current band into the property widgets and brings the object
// list in line with the selection. The object page is usable just with exactly one object
// selected; with none or several it is disabled and keeps the values shown before.
void TfrmDesigner::showSelection()
{
    // The flag is a plain bool, not a counter. A fill method called from inside another would
    // clear it too early, and an early return before the end would leave it set and silence the
    // apply methods.
    m_filling = true;
    const QList<ObjectRef>& selection = m_document->selection();
    const ReportObject* o = selection.size() == 1 ? m_document->object(selection.first()) : nullptr;
    tabProperties->widget(0)->setEnabled(o != nullptr);
    if (!o)
        lblFontNote->hide();
    if (o) {
        const bool text = o->kind == ObjectKind::Text;
        const bool picture = o->kind == ObjectKind::Picture;
        const bool barcode = o->kind == ObjectKind::Barcode;
        const bool boxed = text || picture || barcode;
        edtName->setText(o->name);
        spnX->setValue(o->x);
        spnY->setValue(o->y);
        const bool line = o->kind == ObjectKind::Line;
        // The minimum must be set before the value. If a box was shown before, its minimum of 0
        // would turn a line's width of -30 into 0, and the next edit would store that.
        spnWidth->setMinimum(line ? -10000 : 0);
        spnHeight->setMinimum(line ? -10000 : 0);
        spnWidth->setValue(o->width);
        spnHeight->setValue(o->height);
        edtText->setText(o->text);
        cbbFont->setCurrentFont(QFont(o->fontFamily));
        // Remembers the family the box really shows, which differs from the template's family when
        // that one is not installed. applyObject compares with this value to tell a user's choice
        // from a substitute.
        m_shownFont = cbbFont->currentFont().family();
        const bool installed = QFontDatabase::hasFamily(o->fontFamily);
        lblFontNote->setText(installed ? QString()
                                       : QStringLiteral("本机未安装字体“%1”；除非另选字体，模板中仍保留它。")
                                             .arg(o->fontFamily));
        // The note appears for text objects alone; for the other kinds the font box is disabled
        // and the family has no bearing on the form.
        lblFontNote->setVisible(text && !installed);
        spnFontSize->setValue(o->fontSize);
        chkBold->setChecked(o->bold);
        chkItalic->setChecked(o->italic);
        chkUnderline->setChecked(o->underline);
        edtColor->setText(colorName(o->color));
        cbbAlign->setCurrentIndex(int(o->align));
        cbbVAlign->setCurrentIndex(int(o->valign));
        chkWrap->setChecked(o->wordWrap);
        chkShrink->setChecked(o->autoShrink);
        chkVertical->setChecked(o->vertical);
        spnPadding->setValue(o->padding);
        edtShowIf->setText(o->showIf);
        cbbQrLevel->setCurrentIndex(int(o->qrLevel));
        edtLineColor->setText(colorName(o->lineColor));
        // One bit per side: a frame value of 5 is 1 + 4 and checks left and right.
        for (int i = 0; i < 4; ++i)
            chkFrame[i]->setChecked(o->frame & (1 << i));
        spnLineWidth->setValue(o->lineWidth);
        cbbLineStyle->setCurrentIndex(int(o->lineStyle));
        edtFill->setText(colorName(o->fill));
        edtNumberFormat->setText(o->numberFormat);
        edtDateFormat->setText(o->dateFormat);
        edtSource->setText(o->source);
        edtFile->setText(o->file);
        chkStretch->setChecked(o->stretch);
        // The groups below have to match the kind checks in applyObject, which decides by kind
        // what it writes back. Name, position, size, print condition and line settings are not
        // switched here, as they apply to each kind.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 cbbFont, spnFontSize, chkBold, chkItalic, chkUnderline, cbbAlign, cbbVAlign,
                 chkWrap, chkShrink, chkVertical, spnPadding})
            w->setEnabled(text);
        // A barcode's content is an expression like a text's, printed as numbers and
        // dates print.
        for (QWidget* w : std::initializer_list<QWidget*>{edtText, btnExpression, edtNumberFormat,
                                                          edtDateFormat, edtColor})
            w->setEnabled(text || barcode);
        cbbQrLevel->setEnabled(barcode);
        for (QWidget* w : std::initializer_list<QWidget*>{edtSource, edtFile, btnBrowseFile,
                                                          chkStretch})
            w->setEnabled(picture);
        for (QCheckBox* check : chkFrame)
            check->setEnabled(boxed);
        edtFill->setEnabled(!line);
    }
    // The band part does not depend on the object part: a band can be current while no object is
    // selected, so it is filled separately.
    const int band = m_document->currentBand();
    const auto& bands = m_document->reportTemplate().bands;
    tabProperties->widget(1)->setEnabled(band >= 0 && band < int(bands.size()));
    if (band >= 0 && band < int(bands.size())) {
        lblBand->setText(BandTypeName(bands[band].type));
        spnBandHeight->setValue(bands[band].height);
        edtBandDataset->setText(bands[band].dataset);
        // This is more than appearance: applyBand writes the dataset just when the edit is
        // enabled, and does the same for the group condition. A band of another type thus keeps
        // whatever it has stored there.
        edtBandDataset->setEnabled(bands[band].type == BandType::MasterData);
        const ReportBand& b = bands[band];
        edtBandCondition->setText(b.condition);
        edtBandCondition->setEnabled(b.type == BandType::GroupHeader);
        btnConditionExpression->setEnabled(b.type == BandType::GroupHeader);
        chkCanGrow->setChecked(b.canGrow);
        chkCanShrink->setChecked(b.canShrink);
        chkKeepTogether->setChecked(b.keepTogether);
        chkPrintOnFirstPage->setChecked(b.printOnFirstPage);
        chkStartNewPage->setChecked(b.startNewPage);
        // The first-page option is offered for the page header, column header, page footer and
        // overlay. For other bands the box shows the stored value, and applyBand writes the same
        // value back.
        const bool pageBand = b.type == BandType::PageHeader || b.type == BandType::ColumnHeader ||
                              b.type == BandType::PageFooter || b.type == BandType::Overlay;
        chkPrintOnFirstPage->setEnabled(pageBand);
        chkKeepTogether->setEnabled(b.type == BandType::GroupHeader ||
                                    b.type == BandType::MasterData);
        // Positions count from 0: with three bands, band 0 can go down only, band 1 both ways and
        // band 2 up only.
        btnBandUp->setEnabled(band > 0);
        btnBandDown->setEnabled(band + 1 < int(bands.size()));
    }
    btnDeleteBand->setEnabled(band >= 0 && band < int(bands.size()));
    // The object list follows the selection.
    for (int i = 0; i < lstObjects->count(); ++i) {
        QListWidgetItem* item = lstObjects->item(i);
        const ObjectRef ref{item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toInt()};
        item->setSelected(selection.contains(ref));
    }
    m_filling = false;
    m_canvas->viewport()->update();
}

// Writes the page settings into the page form. The paper is not stored by name in the form's logic
// but found again by its size, so a custom size equal to a listed paper is shown as that paper.
void TfrmDesigner::showPage()
{
    m_filling = true;
    const ReportPage& page = m_document->reportTemplate().page;
    // Starts at the index of the custom entry, which stays if no paper matches. With 8 listed
    // papers this is index 8.
    int paper = int(m_papers.size());
    for (int i = 0; i < int(m_papers.size()); ++i) {
        // Exact comparison of doubles works here because applyPage copies a listed paper's size
        // unchanged from m_papers instead of reading it back from the boxes.
        if (m_papers[i].width == page.width && m_papers[i].height == page.height)
            paper = i;
    }
    cbbPaper->setCurrentIndex(paper);
    // Sizes are typed only for a custom paper; listed papers fix them.
    spnPaperWidth->setEnabled(paper == int(m_papers.size()));
    spnPaperHeight->setEnabled(paper == int(m_papers.size()));
    spnPaperWidth->setValue(page.width);
    spnPaperHeight->setValue(page.height);
    cbbOrientation->setCurrentIndex(page.landscape ? 1 : 0);
    const double margins[] = {page.marginLeft, page.marginTop, page.marginRight, page.marginBottom};
    for (int i = 0; i < 4; ++i)
        spnMargin[i]->setValue(margins[i]);
    m_filling = false;
}

// Carries the object form into the document. The method does not know which editor changed, so it
// reads all that belong to the object's kind and hands over the result in a single changeObject
// call.
void TfrmDesigner::applyObject()
{
    if (m_filling || m_document->selection().size() != 1)
        return;
    const ObjectRef ref = m_document->selection().first();
    const ReportObject* current = m_document->object(ref);
    if (!current)
        return;
    // Works on a copy, for two reasons: properties that do not belong to this kind keep their
    // values, and the template itself changes just through the document.
    ReportObject o = *current;
    const QString name = edtName->text().trimmed();
    // A blank name is ignored and the old one stays.
    if (!name.isEmpty())
        o.name = name;
    o.x = spnX->value();
    o.y = spnY->value();
    o.width = spnWidth->value();
    o.height = spnHeight->value();
    if (o.kind == ObjectKind::Text || o.kind == ObjectKind::Barcode) {
        // The text is taken as typed, with its blanks and line breaks, whereas the print
        // condition, source and file name further down are trimmed.
        o.text = edtText->text();
        // An entry that cannot be read as a colour, an empty one included, leaves the colour as it
        // was. The fill colour below treats an empty entry differently.
        const QColor color = QColor::fromString(edtColor->text().trimmed());
        if (color.isValid())
            o.color = color;
        o.numberFormat = edtNumberFormat->text();
        o.dateFormat = edtDateFormat->text();
    }
    if (o.kind == ObjectKind::Barcode)
        o.qrLevel = QrLevel(cbbQrLevel->currentIndex());
    o.showIf = edtShowIf->text().trimmed();
    if (const QColor lineColor = QColor::fromString(edtLineColor->text().trimmed());
        lineColor.isValid())
        o.lineColor = lineColor;
    if (o.kind == ObjectKind::Text) {
        // The font box offers installed families only: a family that is not
        // installed here stays as written unless the user picks another.
        const QString picked = cbbFont->currentFont().family();
        // The comparison is with the family that was shown, not with the one in the template. If
        // the template names a missing family A and the box fell back to B, editing the font size
        // sees B equal to B and keeps A; picking C stores C.
        if (picked != m_shownFont)
            o.fontFamily = picked;
        o.fontSize = spnFontSize->value();
        o.bold = chkBold->isChecked();
        o.italic = chkItalic->isChecked();
        o.underline = chkUnderline->isChecked();
        o.align = HAlign(cbbAlign->currentIndex());
        o.valign = VAlign(cbbVAlign->currentIndex());
        o.wordWrap = chkWrap->isChecked();
        o.autoShrink = chkShrink->isChecked();
        o.vertical = chkVertical->isChecked();
        o.padding = spnPadding->value();
    }
    if (o.kind == ObjectKind::Text || o.kind == ObjectKind::Picture ||
        o.kind == ObjectKind::Barcode) {
        int frame = FrameNone;
        // Rebuilds the frame value from the four boxes: left and bottom checked give 1 | 8 = 9.
        for (int i = 0; i < 4; ++i) {
            if (chkFrame[i]->isChecked())
                frame |= 1 << i;
        }
        o.frame = frame;
    }
    if (o.kind == ObjectKind::Picture) {
        o.source = edtSource->text().trimmed();
        o.file = edtFile->text().trimmed();
        o.stretch = chkStretch->isChecked();
    }
    o.lineWidth = spnLineWidth->value();
    o.lineStyle = LineStyle(cbbLineStyle->currentIndex());
    if (o.kind != ObjectKind::Line) {
        // Three cases: an empty entry means no fill and is stored as an invalid colour, a readable
        // colour is stored, and anything else keeps the previous fill.
        const QString fill = edtFill->text().trimmed();
        const QColor color = QColor::fromString(fill);
        if (fill.isEmpty())
            o.fill = QColor();
        else if (color.isValid())
            o.fill = color;
    }
    if (!m_document->changeObject(ref, o))
        showSelection(); // put back what an unusable entry changed
}

// Carries the page form into the document. If setPage refuses the values, the form is filled again
// from the page that is still in force.
void TfrmDesigner::applyPage()
{
    if (m_filling)
        return;
    ReportPage page = m_document->reportTemplate().page;
    const int paper = cbbPaper->currentIndex();
    const bool custom = paper >= int(m_papers.size());
    // A listed paper's size comes from m_papers and not from the boxes, which round to one
    // decimal. showPage needs the unrounded values to recognise the paper again.
    page.width = custom ? spnPaperWidth->value() : m_papers[paper].width;
    page.height = custom ? spnPaperHeight->value() : m_papers[paper].height;
    page.landscape = cbbOrientation->currentIndex() == 1;
    page.marginLeft = spnMargin[0]->value();
    page.marginTop = spnMargin[1]->value();
    page.marginRight = spnMargin[2]->value();
    page.marginBottom = spnMargin[3]->value();
    if (!m_document->setPage(page))
        showPage();
}

// Carries the band form into the document. Height and dataset have setters of their own; the
// remaining properties go in together as one changed copy of the band.
void TfrmDesigner::applyBand()
{
    if (m_filling)
        return;
    const int band = m_document->currentBand();
    m_document->setBandHeight(band, spnBandHeight->value());
    // The edit is disabled for bands without a dataset of their own, and also when the whole page
    // is disabled, so nothing is written in either case.
    if (edtBandDataset->isEnabled())
        m_document->setBandDataset(band, edtBandDataset->text().trimmed());
    const auto& bands = m_document->reportTemplate().bands;
    if (band < 0 || band >= int(bands.size()))
        return;
    // The copy is made after the two setters above. One taken earlier would hold the old height
    // and dataset, and changeBand would put them back.
    ReportBand changed = bands[band];
    if (edtBandCondition->isEnabled())
        changed.condition = edtBandCondition->text().trimmed();
    changed.canGrow = chkCanGrow->isChecked();
    changed.canShrink = chkCanShrink->isChecked();
    changed.keepTogether = chkKeepTogether->isChecked();
    changed.printOnFirstPage = chkPrintOnFirstPage->isChecked();
    changed.startNewPage = chkStartNewPage->isChecked();
    m_document->changeBand(band, changed);
}

// Returns true if saving may go on: either nothing would be lost, or the user accepted the listed
// losses. It must be asked before writing, as the file's extra content is gone afterwards.
bool TfrmDesigner::confirmLosses()
{
    const QStringList& lost = m_document->lostOnSave();
    if (lost.isEmpty())
        return true;
    return AskConfirmation(QStringLiteral("保存后，模板文件中的以下内容将不再保留：\n%1\n是否仍然保存？")
                               .arg(lost.join(QLatin1Char('\n'))));
}

// Rebuilds the problem list from three sources: faults found in the current design, content that
// saving would drop, and warnings from reading the file. Objects with faults are also handed to
// the canvas to be marked.
void TfrmDesigner::updateProblems()
{
    lstProblems->clear();
    QList<ObjectRef> marked;
    // Appends one row and stores the position that the click handler reads. Losses and warnings
    // pass no position, since they are not tied to an object.
    auto add = [this](const QString& text, ObjectRef ref = {}) {
        auto* item = new QListWidgetItem(text, lstProblems);
        item->setData(Qt::UserRole, ref.band);
        item->setData(Qt::UserRole + 1, ref.index);
        return item;
    };
    // Without the list of columns, names in expressions could not be checked against anything, so
    // the check is left out and just the losses and warnings are shown.
    if (m_fieldsKnown) {
        const std::vector<TemplateFault> faults =
            CheckTemplate(m_document->reportTemplate(), m_fields,
                          QFileInfo(m_document->path()).absolutePath());
        for (const TemplateFault& fault : faults) {
            QListWidgetItem* item =
                add(QStringLiteral("打印时为空白：") + fault.text(), {fault.band, fault.index});
            item->setForeground(kMarkedColor);
            const ObjectRef ref{fault.band, fault.index};
            // One object can have several faults: each gets its own row, but the object is marked
            // once. A negative index stands for no single object, so such a fault is listed
            // without a mark.
            if (fault.index >= 0 && !marked.contains(ref))
                marked << ref;
        }
    }
    for (const QString& lost : m_document->lostOnSave())
        add(QStringLiteral("保存时不能保留：") + lost);
    for (const QString& warning : m_document->loadWarnings())
        add(QStringLiteral("读取时：") + warning);
    // The marks are passed on even when there are none, which removes those of faults that have
    // been corrected.
    m_canvas->setMarked(marked);
    lstProblems->setVisible(lstProblems->count() > 0);
}

// Returns true only if the file was written. settleChanges depends on this: a refused loss
// question or a failed write keeps the window open and the edits in place.
bool TfrmDesigner::btnSaveClick()
{
    // What is being typed in place belongs to the design that is saved.
    m_canvas->finishEdit(true);
    if (!confirmLosses())
        return false;
    QString error;
    if (!m_document->save(&error)) {
        ShowErrorMessage(QStringLiteral("模板保存失败：\n%1\n%2")
                             .arg(QDir::toNativeSeparators(m_document->path()), error));
        return false;
    }
    return true;
}

// Saves under a new name inside the template folder. The path is put together anew from the
// folder, the bare name and the extension, so a name chosen with or without the extension gives
// the same file.
bool TfrmDesigner::btnSaveAsClick()
{
    m_canvas->finishEdit(true);
    // The folder is joined to the name without a separator here and below, so it has to end with
    // one.
    const QString folder = TemplateFolder();
    const QString chosen =
        GetSaveFileName(this, QStringLiteral("模板另存为"), folder + m_document->templateName(),
                        QStringLiteral("模板 (*.fr3)"), QStringLiteral("fr3"));
    if (chosen.isEmpty())
        return false;
    QString name = QFileInfo(chosen).fileName();
    if (name.endsWith(kTemplateExtension))
        name.chop(kTemplateExtension.size());
    // Only files in the template folder are templates the menu can offer.
    if (QFileInfo(QFileInfo(chosen).absolutePath()) != QFileInfo(QDir(folder).absolutePath()) ||
        name.trimmed().isEmpty()) {
        ShowNoticeMessage(
            QStringLiteral("模板只能保存在模板目录中：\n%1").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    // Asked after the place and name have been accepted, so nobody has to confirm losses for a
    // save that is then refused.
    if (!confirmLosses())
        return false;
    QDir().mkpath(folder);
    QString error;
    const QString path = folder + name + kTemplateExtension;
    if (!m_document->saveAs(path, &error)) {
        ShowErrorMessage(
            QStringLiteral("模板保存失败：\n%1\n%2").arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    return true;
}

// Previews the design as it is in memory, unsaved edits included, with the data of a real receipt.
// A failure to open the datasets ends the method without a preview.
void TfrmDesigner::btnPreviewClick()
{
    m_canvas->finishEdit(true);
    // The receipt given by the caller is used just if it exists and is active. Otherwise the
    // newest active one is taken, and with no such receipt the number ends up empty, so the layout
    // is shown without rows.
    QString receiptNo = m_previewReceipt.trimmed();
    if (receiptNo.isEmpty() ||
        !Exists(QStringLiteral("select 1 from tb_ReceiptMain where Status = ? and ReceiptNO = ?"),
                {StatusActive, receiptNo})) {
        // Nothing selected: the newest valid receipt shows the layout with real data.
        receiptNo = GetList(QStringLiteral("select ReceiptNO from tb_ReceiptMain where Status = ? "
                                           "order by ReceiptDate desc, id desc limit 1"),
                            {StatusActive})
                        .value(0);
    }
    std::vector<ReportDataset> datasets;
    if (!OpenReceiptDatasets(receiptNo, datasets))
        return;
    Report report;
    // The report gets the template's own folder as well as the design, the same folder that
    // btnBrowseFileClick copies pictures into.
    report.setTemplate(m_document->reportTemplate(), QFileInfo(m_document->path()).absolutePath());
    for (const ReportDataset& dataset : datasets)
        report.addDataset(dataset);
    // A receipt printed from here is printed like any other, and counted.
    if (datasets.back().rowCount() > 0) {
        // Set only when the last dataset has rows, so printing an empty layout is not counted. The
        // receipt number is captured by value, which makes the callback independent of this
        // method's local variable.
        report.afterPrint = [this, receiptNo] {
            // The print is recorded before the caller is notified, so a list refreshed by
            // m_afterPrint can already show the new count.
            RecordPrint(receiptNo);
            if (m_afterPrint)
                m_afterPrint();
        };
    }
    report.prepare();
    TfrmPreview::ShowModal(report, this);
}

void TfrmDesigner::btnCopyClick()
{
    const QByteArray copied = m_document->copySelection();
    if (copied.isEmpty())
        return;
    // The clipboard takes ownership of the mime data. It holds the designer's own format and no
    // plain text, so pasting into a text field inserts nothing.
    auto* mime = new QMimeData;
    mime->setData(kObjectsMimeType, copied);
    QApplication::clipboard()->setMimeData(mime);
}

// Pastes objects that were copied in the designer's own format and ignores other clipboard
// contents. The last argument is twice the grid step, so 2 with a grid of 1 mm.
void TfrmDesigner::btnPasteClick()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(kObjectsMimeType))
        return;
    m_document->paste(mime->data(kObjectsMimeType), m_document->currentBand(),
                      m_canvas->gridStep() * 2);
}

// Returns true if the current design may be left or replaced. Discard changes nothing in the
// document here; it is the caller that then closes the window or loads another file.
bool TfrmDesigner::settleChanges()
{
    if (!m_document->isModified())
        return true;
    switch (AskSaveChanges(this)) {
    case SaveChoice::Cancel:
        return false;
    case SaveChoice::Save:
        return btnSaveClick(); // on failure the edits stay; the user can try again
    case SaveChoice::Discard:
        return true;
    }
    // Reached just by a value outside the listed choices, which is treated like Cancel.
    return false;
}

// Esc and the window's close button both arrive here, because QDialog turns a close into a reject.
// The text being edited is finished first, since until then the document may not count as modified
// and no question would be asked.
void TfrmDesigner::reject()
{
    m_canvas->finishEdit(true);
    if (!settleChanges())
        return;
    QDialog::reject();
}

// Opens another template in the same window. The choice of file comes before the question about
// unsaved changes, so cancelling the file dialog or picking a file outside the template folder
// leaves the design untouched and asks nothing.
bool TfrmDesigner::btnOpenClick()
{
    m_canvas->finishEdit(true);
    const QString folder = TemplateFolder();
    const QString chosen = GetOpenFileName(this, QStringLiteral("打开模板"), folder,
                                           QStringLiteral("模板 (*.fr3)"));
    if (chosen.isEmpty())
        return false;
    // Templates are the files of the template folder; saving writes where it opened.
    if (QFileInfo(QFileInfo(chosen).absolutePath()) != QFileInfo(QDir(folder).absolutePath())) {
        ShowNoticeMessage(
            QStringLiteral("只能打开模板目录中的模板：\n%1").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    if (!settleChanges())
        return false;
    // A file the reader refuses leaves this design open as it was.
    QString error;
    if (!m_document->load(chosen, &error)) {
        ShowErrorMessage(TemplateErrorMessage(chosen, error));
        return false;
    }
    return true;
}

// Reads the template again from disk. With no edits and nothing that saving would lose, there is
// nothing to bring back and the method returns false.
bool TfrmDesigner::btnRevertClick()
{
    m_canvas->finishEdit(true);
    if (!m_document->isModified() && m_document->lostOnSave().isEmpty())
        return false;
    if (m_document->isModified() &&
        !AskConfirmation(QStringLiteral("放弃所有未保存的修改，还原为上次保存的模板吗？")))
        return false;
    QString error;
    // A template that has no file yet gets its own message here instead of the read error that
    // reverting would produce.
    if (!QFileInfo::exists(m_document->path())) {
        ShowNoticeMessage(QStringLiteral("模板还没有保存过，无法还原。"));
        return false;
    }
    if (!m_document->revert(&error)) {
        ShowErrorMessage(TemplateErrorMessage(m_document->path(), error));
        return false;
    }
    return true;
}

// Assigns a picture file to the selected picture object. The template stores a bare file name, so
// a picture from elsewhere is first copied into the folder of the template.
bool TfrmDesigner::btnBrowseFileClick()
{
    if (m_document->selection().size() != 1)
        return false;
    const ObjectRef ref = m_document->selection().first();
    const ReportObject* current = m_document->object(ref);
    if (!current || current->kind != ObjectKind::Picture)
        return false;
    const QString chosen =
        GetOpenFileName(this, QStringLiteral("选择图片"), QString(),
                        QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif)"));
    if (chosen.isEmpty())
        return false;
    // The dialog filters by file name alone; this looks at the file itself, so a renamed document
    // is turned down before anything is copied.
    if (!QImageReader(chosen).canRead()) {
        ShowNoticeMessage(QStringLiteral("无法识别为图片：\n%1").arg(QDir::toNativeSeparators(chosen)));
        return false;
    }
    const QDir folder(QFileInfo(m_document->path()).absolutePath());
    const QFileInfo source(chosen);
    QString name;
    if (QFileInfo(source.absolutePath()) == QFileInfo(folder.absolutePath())) {
        name = source.fileName(); // already in the template folder
    } else {
        QFile in(chosen);
        if (!in.open(QIODevice::ReadOnly)) {
            ShowErrorMessage(QStringLiteral("图片无法读取：\n%1").arg(QDir::toNativeSeparators(chosen)));
            return false;
        }
        const QByteArray bytes = in.readAll();
        // Another picture of the same name is never overwritten: the copy takes a
        // free name; the same picture again is used as it is.
        const QString base = source.completeBaseName();
        const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
        // Tries logo.png, then logo-2.png, logo-3.png and so on, until a name is free or its file
        // has the same content. An existing file that cannot be read counts as a different one,
        // and the search goes on.
        for (int n = 1;; ++n) {
            const QString candidate = n == 1 ? base + suffix : QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix);
            QFile existing(folder.filePath(candidate));
            if (!existing.exists()) {
                QDir().mkpath(folder.absolutePath());
                // A write goes through a buffer, so the flush is needed to notice a full disk. On
                // failure the partial copy is removed; otherwise it would hold the name and a
                // second attempt would end up as logo-2.png.
                if (!existing.open(QIODevice::WriteOnly) || existing.write(bytes) != bytes.size() ||
                    !existing.flush()) {
                    existing.close();
                    existing.remove();
                    ShowErrorMessage(QStringLiteral("图片无法复制到模板目录：\n%1")
                                         .arg(QDir::toNativeSeparators(folder.absolutePath())));
                    return false;
                }
                name = candidate;
                break;
            }
            // Equal SHA-256 hashes mean the same picture is already there, so choosing it
            // repeatedly does not fill the folder with copies.
            if (existing.open(QIODevice::ReadOnly) &&
                QCryptographicHash::hash(existing.readAll(), QCryptographicHash::Sha256) ==
                    QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)) {
                name = candidate;
                break;
            }
        }
    }
    ReportObject changed = *current;
    changed.file = name;
    // Choosing a file replaces the picture's earlier origin, so the expression in source is
    // cleared along with setting the file name.
    changed.source.clear();
    m_document->changeObject(ref, changed);
    // The check also takes the template's folder, and a copy made here changes that folder even if
    // the object's file name stays the same. The list is therefore refreshed directly, without
    // relying on a change signal.
    updateProblems();
    return true;
}

// Edits the object's text in the expression dialog. A cancelled dialog changes nothing; an
// accepted one sets the form and then applies it, just as if the text had been typed. The text is
// not trimmed, as blanks may be meant to print.
void TfrmDesigner::btnExpressionClick()
{
    if (m_document->selection().size() != 1)
        return;
    QString text = edtText->text();
    if (!EditExpression(this, &m_fields, &text))
        return;
    edtText->setText(text);
    applyObject();
}

// Does the same for the print condition, but trims the result, since blanks around a condition
// carry no meaning and applyObject removes them as well.
void TfrmDesigner::btnShowIfExpressionClick()
{
    if (m_document->selection().size() != 1)
        return;
    QString text = edtShowIf->text();
    if (!EditExpression(this, &m_fields, &text))
        return;
    edtShowIf->setText(text.trimmed());
    applyObject();
}

// Inserts the field of an activated tree item. If text is being edited on the canvas, the
// expression goes into that editor; otherwise a new object is placed in the current band. Without
// a current band nothing happens.
void TfrmDesigner::insertFieldItem(QTreeWidgetItem* item)
{
    const QString expression = item ? item->data(0, Qt::UserRole).toString() : QString();
    if (expression.isEmpty())
        return;
    // The editor can still be open at this point because the field tree carries the property that
    // keeps an edit alive when the focus moves there.
    if (ExpressionEdit* editor = m_canvas->editor()) {
        editor->insertExpression(expression);
        return;
    }
    const int band = m_document->currentBand();
    const auto& bands = m_document->reportTemplate().bands;
    if (band < 0 || band >= int(bands.size()))
        return;
    // The first free place, row by row from the band's top-left corner, so that
    // fields inserted one after another do not cover each other or what is there.
    const ReportPage& page = m_document->reportTemplate().page;
    // The width between the margins decides how many places a row has. With 190 mm, boxes 40 mm
    // wide fit at x = 0, 40, 80 and 120; one at 160 would end at 200 and is not tried.
    const double width = page.layoutWidth() - page.marginLeft - page.marginRight;
    const QSizeF size(40, 6);
    QPointF at(0, 0);
    bool found = false;
    // Rows are tried as long as they fit into the band: a height of 15 gives y = 0 and 6. The
    // maximum with the box height ensures that even a band 4 mm high has its first row tried.
    for (double y = 0; !found && y + size.height() <= std::max(bands[band].height, size.height());
         y += size.height()) {
        for (double x = 0; !found && x + size.width() <= width; x += size.width()) {
            const QRectF box(QPointF(x, y), size);
            bool free = true;
            // Boxes that merely touch do not intersect in QRectF, so fields can be placed edge to
            // edge.
            for (const ReportObject& o : bands[band].objects)
                free = free && !box.intersects(ObjectBox(o));
            if (free) {
                at = box.topLeft();
                found = true;
            }
        }
    }
    // Also reached when the page is narrower than one box and no place was tried. The field then
    // goes to x = 0, at the lower edge of the lowest object.
    if (!found) {
        // A full band: below its lowest object (objects may reach beyond their band).
        for (const ReportObject& o : bands[band].objects)
            at.setY(std::max(at.y(), ObjectBox(o).bottom()));
    }
    m_document->insertField(band, at, expression);
}

// Rebuilds the list in the order of bands and their objects. Clearing it and selecting rows both
// raise itemSelectionChanged, so m_filling is set to keep the document's selection from being
// overwritten on the way.
void TfrmDesigner::fillObjectList()
{
    m_filling = true;
    lstObjects->clear();
    const auto& bands = m_document->reportTemplate().bands;
    const QList<ObjectRef>& selection = m_document->selection();
    for (int b = 0; b < int(bands.size()); ++b) {
        for (int i = 0; i < int(bands[b].objects.size()); ++i) {
            const ReportObject& o = bands[b].objects[i];
            // The row shows the object's text, or its file if there is no text, or its source if
            // there is neither. Line breaks become blanks and 30 characters are kept, so each
            // object stays on one row.
            QString what = o.text.isEmpty() ? (o.file.isEmpty() ? o.source : o.file) : o.text;
            what.replace(QLatin1Char('\n'), QLatin1Char(' '));
            auto* item = new QListWidgetItem(
                QStringLiteral("%1 · %2  %3").arg(BandTypeName(bands[b].type), ObjectLabel(bands[b], i),
                                                 what.left(30)),
                lstObjects);
            // Band and index are positions, not lasting identities. They hold until the next
            // change to the document, after which this list is built again.
            item->setData(Qt::UserRole, b);
            item->setData(Qt::UserRole + 1, i);
            item->setSelected(selection.contains(ObjectRef{b, i}));
        }
    }
    m_filling = false;
}
