/*
 * Lets the user edit report text whose square-bracketed parts are expressions, and checks those
 * parts while typing. Marks() examines a single line; the highlighter paints its findings, and
 * ExpressionEdit::problems() turns the same findings into tooltip text, so the two agree.
 * EditExpression() is the way in: it builds the dialog, runs it or hands it to an installed
 * handler, and copies the text back only after acceptance. In the dialog, activating a tree row
 * passes the expression stored on it to insertExpression(). The dataset list is held by pointer
 * throughout, so it must outlive the editors.
 */
#include "printing/designer/ExpressionEditor.h"

#include "printing/ReportExpression.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// The setter and EditExpression() share this one static. It starts empty, which EditExpression()
// takes to mean the ordinary modal loop.
std::function<void(ExpressionBuilder&)>& builderHandler()
{
    static std::function<void(ExpressionBuilder&)> handler;
    return handler;
}

// The result points into the vector, so it holds only while the vector is unchanged. A null list
// is not tested here: the caller must have done so. If two names differ only in case, the first
// one wins.
const ReportDataset* datasetNamed(const std::vector<ReportDataset>* fields, const QString& name)
{
    for (const ReportDataset& dataset : *fields) {
        if (dataset.name().compare(name, Qt::CaseInsensitive) == 0)
            return &dataset;
    }
    return nullptr;
}

} // namespace

ExpressionHighlighter::ExpressionHighlighter(QTextDocument* document,
                                             const std::vector<ReportDataset>* fields)
    : QSyntaxHighlighter(document), m_fields(fields)
{}

// Positions come out relative to the line: the part's offset plus the position inside the
// expression. A name at position 2 of a part starting at 6 is marked at 8.
std::vector<ExpressionHighlighter::Mark>
ExpressionHighlighter::Marks(const QString& line, const std::vector<ReportDataset>* fields)
{
    std::vector<Mark> marks;
    for (const ExprPart& part : ParseExpression(line)) {
        if (part.kind != ExprPart::Kind::Expression)
            continue;
        const ParsedExpression& parsed = *part.parsed;
        // A part that does not parse gets one mark over its whole text, and the checks of calls
        // and names are skipped for it. The width is at least 1, since a mark of length 0 would
        // underline nothing; the cast gives std::max two arguments of the same type.
        if (!parsed.ok()) {
            marks.push_back({part.offset, std::max(1, int(part.text.size())), parsed.error});
            continue;
        }
        for (const ExprProblem& problem : CheckCalls(parsed.root))
            marks.push_back({part.offset + problem.position, std::max(1, problem.length),
                             problem.message});
        // Names are checked by walking the whole tree, so one expression can yield several marks,
        // in addition to those from the call check.
        VisitExpression(parsed.root, [&](const ExprNode& node) {
            const int at = part.offset + node.position;
            if (node.kind == ExprNode::Kind::Variable && ReportVariable(node.name).isEmpty()) {
                marks.push_back({at, node.length, QStringLiteral("无法识别的名称 %1").arg(node.name)});
            } else if (node.kind == ExprNode::Kind::Field && fields && !fields->empty()) {
                // A field gets at most one mark: when its dataset is unknown, the field name is
                // not looked up at all.
                const ReportDataset* dataset = datasetNamed(fields, node.dataset);
                if (!dataset)
                    marks.push_back({at, node.length,
                                     QStringLiteral("没有数据集 %1").arg(node.dataset)});
                else if (dataset->fieldIndex(node.name) < 0)
                    marks.push_back({at, node.length,
                                     QStringLiteral("数据集 %1 没有字段 %2")
                                         .arg(dataset->name(), node.name)});
            }
        });
    }
    return marks;
}

// Qt passes one block without its line break, so the positions from Marks() can be used as they
// are. problems() splits the text at line breaks to check the same units.
void ExpressionHighlighter::highlightBlock(const QString& text)
{
    QTextCharFormat bad;
    bad.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    bad.setUnderlineColor(QColor(0xD0, 0x10, 0x10));
    bad.setForeground(QColor(0xD0, 0x10, 0x10));
    for (const Mark& mark : Marks(text, m_fields))
        setFormat(mark.position, mark.length, bad);
}

ExpressionEdit::ExpressionEdit(const std::vector<ReportDataset>* fields, QWidget* parent)
    : QPlainTextEdit(parent), m_fields(fields)
{
    // Tab leaves the editor instead of typing a tab character, and so ends the edit through
    // focusOutEvent().
    setTabChangesFocus(true);
    // The document is the highlighter's parent and deletes it, so no pointer is kept.
    new ExpressionHighlighter(document(), fields);
    // Runs after each change of the text: the tooltip shows the problems, or the usage hint when
    // there are none.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        const QStringList found = problems();
        setToolTip(found.isEmpty() ? QStringLiteral("文字，或 [d.MainName]、[SUM(d.RealTotal)] 这样的表达式；Ctrl+Enter 结束")
                                   : found.join(QLatin1Char('\n')));
    });
}

// Loads text from the program, without the textChanged signal that typing causes.
void ExpressionEdit::setText(const QString& text)
{
    // Replacing the text with itself would still reset the cursor and the undo history.
    if (text == toPlainText())
        return;
    // Blocks the signals of the widget, not those of the document, so the highlighter still sees
    // the new text. The tooltip handler does not run, which is why the tooltip is set by hand
    // below.
    const QSignalBlocker block(this);
    setPlainText(text);
    const QStringList found = problems();
    setToolTip(found.join(QLatin1Char('\n')));
}

// One entry per mark, so a wrong name used twice is listed twice. Each entry begins with the
// marked piece of text, followed by the message.
QStringList ExpressionEdit::problems() const
{
    QStringList found;
    for (const QString& line : toPlainText().split(QLatin1Char('\n'))) {
        for (const ExpressionHighlighter::Mark& mark : ExpressionHighlighter::Marks(line, m_fields))
            found << QStringLiteral("%1：%2").arg(line.mid(mark.position, mark.length), mark.message);
    }
    return found;
}

// The cursor counts as inside brackets when the last "[" before it comes after the last "]". In
// "[a + " that is 0 against -1, so inside; in "[a] " it is 0 against 2, so outside; with no
// brackets it is -1 against -1, also outside.
void ExpressionEdit::insertExpression(const QString& expression)
{
    QTextCursor cursor = textCursor();
    const QString before = toPlainText().left(cursor.position());
    QString inner = expression;
    // The list's entries arrive with brackets. They are taken off first, so that the same entry
    // serves both cases below.
    if (inner.startsWith(QLatin1Char('[')) && inner.endsWith(QLatin1Char(']')))
        inner = inner.mid(1, inner.size() - 2);
    const bool inside = before.lastIndexOf(QLatin1Char('[')) > before.lastIndexOf(QLatin1Char(']'));
    cursor.insertText(inside ? inner : QLatin1Char('[') + inner + QLatin1Char(']'));
    // A call's arguments go between its brackets.
    if (inner.endsWith(QLatin1String("()"))) {
        // Outside brackets "[SUM()]" was inserted and two steps left pass "]" and ")"; inside,
        // "SUM()" needs one step. Either way the cursor ends between the parentheses.
        cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, inside ? 1 : 2);
    }
    // textCursor() returned a copy, so the move has no visible effect until it is set back.
    setTextCursor(cursor);
    setFocus();
}

void ExpressionEdit::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    const QWidget* to = QApplication::focusWidget();
    // The property may sit on a container, so the new focus widget and its parents are all asked.
    // Without a focus widget the loop does not run and the edit finishes.
    for (; to; to = to->parentWidget()) {
        if (to->property(kKeepsEditingProperty).toBool())
            return;
    }
    emit editingFinished();
}

void ExpressionEdit::keyPressEvent(QKeyEvent* event)
{
    // Control is tested as a bit and not by equality, because Enter on the keypad carries a keypad
    // modifier as well. Returning early keeps the line break out of the text; plain Enter goes on
    // to the base class and starts a new line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ControlModifier)) {
        emit editingFinished();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit cancelled();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// The list is dereferenced here, so `fields` must not be null, although Marks() would accept that.
ExpressionBuilder::ExpressionBuilder(const std::vector<ReportDataset>* fields, const QString& text,
                                     QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgExpression"));
    setWindowTitle(QStringLiteral("表达式"));
    resize(720, 480);
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter;
    tvItems = new QTreeWidget;
    tvItems->setObjectName(QStringLiteral("tvItems"));
    tvItems->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("说明")});
    tvItems->setColumnWidth(0, 220);
    const QHash<QString, QString> captions = {{QStringLiteral("s"), QStringLiteral("表头设置")},
                                              {QStringLiteral("t"), QStringLiteral("界面文字")},
                                              {QStringLiteral("d"), QStringLiteral("单据与游客")}};
    // Group rows are enabled but not selectable, and hold no expression, so insertItem() ignores
    // them.
    auto addGroup = [this](const QString& caption) {
        auto* top = new QTreeWidgetItem(tvItems, {caption});
        top->setFlags(Qt::ItemIsEnabled);
        return top;
    };
    for (const ReportDataset& dataset : *fields) {
        QTreeWidgetItem* top = addGroup(QStringLiteral("数据集 %1").arg(dataset.name()));
        top->setText(1, captions.value(dataset.name()));
        QStringList seen;
        // A field name that recurs, in whatever case, is listed once, under its first spelling.
        for (const QString& field : dataset.fields()) {
            if (seen.contains(field, Qt::CaseInsensitive))
                continue;
            seen << field;
            auto* item = new QTreeWidgetItem(top, {field});
            item->setData(0, Qt::UserRole, QStringLiteral("[%1.%2]").arg(dataset.name(), field));
        }
        top->setExpanded(dataset.name() == u"d");
    }
    QTreeWidgetItem* variables = addGroup(QStringLiteral("系统变量"));
    // Matched with ReportVariables() by position, so both must keep the same order. A variable
    // beyond the end of this list gets an empty description.
    const QStringList meanings = {QStringLiteral("打印日期"), QStringLiteral("打印时间"),
                                  QStringLiteral("页码"), QStringLiteral("总页数"),
                                  QStringLiteral("主数据的行号")};
    for (int i = 0; i < ReportVariables().size(); ++i) {
        auto* item = new QTreeWidgetItem(variables, {ReportVariables().at(i), meanings.value(i)});
        item->setData(0, Qt::UserRole, QStringLiteral("[%1]").arg(ReportVariables().at(i)));
    }
    variables->setExpanded(true);
    QTreeWidgetItem* functions = addGroup(QStringLiteral("函数"));
    for (const ReportFunction& function : ReportFunctions()) {
        auto* item = new QTreeWidgetItem(functions, {function.signature, function.description});
        item->setToolTip(1, function.description);
        // Stored as for example "[SUM()]"; the closing "()" is what makes insertExpression() put
        // the cursor between the parentheses.
        item->setData(0, Qt::UserRole, QStringLiteral("[%1()]").arg(function.name));
    }
    functions->setExpanded(true);
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* hint = new QLabel(QStringLiteral(
        "双击左边的项目（或选中后按 Enter）插入到光标处。方括号中可以计算，例如\n"
        "[d.AdultCount + d.ChildCount]　[SUM(d.RealTotal)]　[IIF(d.ChildCount > 0, '含儿童', '')]\n"
        "红色波浪线标出打印时为空白的名称。"));
    hint->setWordWrap(true);
    edtExpression = new ExpressionEdit(fields);
    edtExpression->setObjectName(QStringLiteral("edtExpression"));
    // Unlike setText(), this lets textChanged through, so the handler in ExpressionEdit sets the
    // first tooltip.
    edtExpression->setPlainText(text);
    rightLayout->addWidget(hint);
    rightLayout->addWidget(edtExpression, 1);
    splitter->addWidget(tvItems);
    splitter->addWidget(right);
    splitter->setSizes({330, 390});
    layout->addWidget(splitter, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    // Enter in the list inserts; it must not press OK.
    buttons->button(QDialogButtonBox::Ok)->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tvItems, &QTreeWidget::itemActivated, this, &ExpressionBuilder::insertItem);
    // Until the user moves the cursor, insertions go to the end of the existing text.
    edtExpression->moveCursor(QTextCursor::End);
}

QString ExpressionBuilder::text() const
{
    return edtExpression->text();
}

void ExpressionBuilder::keyPressEvent(QKeyEvent* event)
{
    // Enter in the list has inserted its item (and moved to the text): it must not
    // also press OK. A focused button still answers to it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !qobject_cast<QPushButton*>(focusWidget())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A null item and a group row both give an empty string, and nothing is inserted.
void ExpressionBuilder::insertItem(QTreeWidgetItem* item)
{
    const QString expression = item ? item->data(0, Qt::UserRole).toString() : QString();
    if (!expression.isEmpty())
        edtExpression->insertExpression(expression);
}

// Replaces the previous handler; an empty function brings the modal loop back.
void SetExpressionBuilderHandler(std::function<void(ExpressionBuilder&)> handler)
{
    builderHandler() = std::move(handler);
}

// `text` is both input and output and must not be null. It keeps its old value unless the dialog
// was accepted.
bool EditExpression(QWidget* parent, const std::vector<ReportDataset>* fields, QString* text)
{
    ExpressionBuilder builder(fields, *text, parent);
    if (builderHandler()) {
        builderHandler()(builder);
    } else {
        builder.exec();
    }
    // Both routes leave their answer in result(). A handler that returns without closing the
    // dialog counts as a cancel, because the result starts out as Rejected.
    if (builder.result() != QDialog::Accepted)
        return false;
    *text = builder.text();
    return true;
}
