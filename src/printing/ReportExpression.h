#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

// The expressions templates write inside square brackets: fields (d.RealTotal),
// the system variables (Page, Line, ...), numbers and 'texts', arithmetic,
// comparisons, and/or/not, and a fixed set of functions (IIF, SUM, COUNT, FORMAT,
// ...). Our own small language: nothing from outside the template runs, and values
// read from datasets are values, never parsed as expressions in turn.

struct ExprNode
{
    enum class Kind
    {
        Literal,  // a number or a text
        Field,    // dataset.field
        Variable, // Date, Time, Page, TotalPages, Line; anything else is unknown
        Unary,    // -x, not x
        Binary,   // x op y
        Call,     // NAME(arguments)
    };
    Kind kind = Kind::Literal;
    QVariant value;  // Literal
    QString dataset; // Field, as written
    QString name;    // Field: the field; Variable and Call: as written; Unary, Binary: the operator
    int position = 0; // where the name or operator starts in the expression text
    int length = 0;   // and how long it is there
    std::vector<ExprNode> args;
};

struct ParsedExpression
{
    ExprNode root;
    QString error;         // empty when the text is an expression
    int errorPosition = -1; // where in the text the error was found
    bool ok() const { return error.isEmpty(); }
};

// Parses the text between the brackets.
ParsedExpression ParseReportExpression(const QString& text);

// The system variables, spelled as documented.
const QStringList& ReportVariables();
// The canonical spelling of a system variable; empty when `name` is none.
QString ReportVariable(const QString& name);

struct ReportFunction
{
    QString name;        // upper case; names match without regard to case
    int minArgs;
    int maxArgs;
    bool aggregate;      // runs over the rows of the master band
    QString signature;   // as the expression builder shows it, e.g. "SUM(表达式)"
    QString description; // one line, for the expression builder
};
const std::vector<ReportFunction>& ReportFunctions();
const ReportFunction* FindReportFunction(const QString& name);

// What is wrong with one name or call of an expression, found without data: a
// function that does not exist, the wrong number of arguments, an aggregate inside
// an aggregate. Fields and variables are checked by the caller, who knows the
// datasets.
struct ExprProblem
{
    enum class Kind
    {
        UnknownFunction,
        BadCall, // arguments, nesting
    };
    Kind kind;
    QString name;    // the function as written
    QString message;
    int position;
    int length;
};
std::vector<ExprProblem> CheckCalls(const ExprNode& root);

// Calls `visit` for every node of the tree, parents first.
void VisitExpression(const ExprNode& root, const std::function<void(const ExprNode&)>& visit);

// Where an expression gets its values.
class ExprContext
{
public:
    virtual ~ExprContext() = default;
    // The value of a field at its dataset's current row; `known` false when the
    // dataset or the field does not exist.
    virtual QVariant field(const ExprNode& node, bool* known) = 0;
    // A system variable; `known` false for any other name.
    virtual QVariant variable(const QString& name, bool* known) = 0;
    // Aggregates: calls `each` once with the cursors on every row the aggregate
    // covers (the master band's rows, of the group or the page where that applies).
    virtual void forEachRow(const std::function<void()>& each) = 0;
};

// The value of an expression: null, a bool, a number (double or integer), a text,
// a date, time or date-time. An unknown function or a failed operation (a text
// divided by a number, division by zero) gives null.
QVariant EvaluateExpression(const ExprNode& node, ExprContext& context);

// Conditions (IIF, and, or, not, showIf): false for null, false, the number 0 and
// empty text; true otherwise.
bool ExpressionIsTrue(const QVariant& value);
// A value as a number: numbers, and texts that are plain numbers; null and empty
// text count as 0 where `emptyIsZero`.
bool ExpressionNumber(const QVariant& value, double* number, bool emptyIsZero = false);
