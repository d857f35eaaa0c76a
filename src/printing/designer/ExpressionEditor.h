#pragma once

#include "printing/ReportData.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// Marks, while the user types, what in a text's brackets would print blank: a
// dataset or field the receipt does not have, an unknown name or function, an
// expression that does not parse. Marked with a red wavy underline; the tooltip of
// the editor says why.
class ExpressionHighlighter : public QSyntaxHighlighter
{
public:
    ExpressionHighlighter(QTextDocument* document, const std::vector<ReportDataset>* fields);

    // The problems of one line of text, as (position, length, message).
    struct Mark
    {
        int position;
        int length;
        QString message;
    };
    static std::vector<Mark> Marks(const QString& line, const std::vector<ReportDataset>* fields);

protected:
    void highlightBlock(const QString& text) override;

private:
    const std::vector<ReportDataset>* m_fields;
};

// A widget with this property set true takes the focus from an ExpressionEdit
// without finishing it (the field list, whose fields go into the text).
inline constexpr char kKeepsEditingProperty[] = "keepsExpressionEditing";

// A text with expressions, several lines when it needs them. Finishing (focus
// leaving it, or Ctrl+Enter) reports the text like QLineEdit's editingFinished, so
// that each edit becomes one undo step.
class ExpressionEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ExpressionEdit(const std::vector<ReportDataset>* fields, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);
    // Inserts a field, variable or call at the cursor: bracketed unless the cursor
    // already stands inside brackets.
    void insertExpression(const QString& expression);
    // What the marks say, one line each; empty when nothing is marked.
    QStringList problems() const;

signals:
    void editingFinished();
    void cancelled(); // Escape

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const std::vector<ReportDataset>* m_fields;
};

// "表达式" dialog: the datasets with their fields, the system variables and the
// functions, each inserted into the text at the cursor by double-click or Enter.
class ExpressionBuilder : public QDialog
{
    Q_OBJECT

public:
    ExpressionBuilder(const std::vector<ReportDataset>* fields, const QString& text,
                      QWidget* parent = nullptr);
    QString text() const;

    QTreeWidget* tvItems;
    ExpressionEdit* edtExpression;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void insertItem(QTreeWidgetItem* item);
};

// Tests: receives each expression builder instead of its modal loop; it answers
// by accepting or rejecting the dialog.
void SetExpressionBuilderHandler(std::function<void(ExpressionBuilder&)> handler);
// Opens the builder modally on `text`; answers true with the new text when accepted.
bool EditExpression(QWidget* parent, const std::vector<ReportDataset>* fields, QString* text);
