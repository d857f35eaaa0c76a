/*
 * Turns the text of an expression into a tree, checks the function calls in it and works out its
 * value against a context the caller supplies. Parser reads the text once, one token ahead, with
 * parse functions that call each other from the loosest operator down to the tightest; the first
 * error ends the parse and is returned with its position. Evaluator walks the finished tree, asks
 * the ExprContext for fields, variables and rows, and answers null where a call or an operand of
 * arithmetic cannot be used. CheckCalls and Evaluator look functions up in the same table, so they
 * agree on names and argument counts. Number, text and emptiness rules sit in shared helpers,
 * which keeps operators, functions and conditions consistent.
 */
#include "printing/ReportExpression.h"

#include "grids/DisplayFormat.h"
#include "printing/ReportData.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

// ------------------------------------------------------------------ tokens

struct Token
{
    enum class Kind
    {
        // Past the last character. Calling next() again gives End again, so a parse function may
        // look at the token without checking for the end first.
        End,
        Number,
        Text,
        Name,
        Symbol, // + - * / & = <> != < > <= >= ( ) , .
    };
    Kind kind = Kind::End;
    QString text; // the name or symbol as written; the text's value
    double number = 0;
    // Index of the token's first character in the expression text; it is copied into nodes and
    // errors so that a message can point at the place.
    int position = 0;
    // Length as written, which for a text differs from the length of its value: 'it''s' is 7 long
    // and its value has 4 characters.
    int length = 0;
};

// Parsing, checking, evaluating and freeing an expression each recurse once per
// level, so a template must not be able to nest deeper than this (a real one
// nests a few levels) and exhaust the stack.
constexpr int kMaxDepth = 100;

// Letters of any script count, so a Chinese dataset or field name needs no quoting. A digit cannot
// start a name; next() takes it as a number first.
bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Recursive descent, loosest first: OR, AND, NOT, one comparison, &, + and -, * and /, sign,
// primary. So 1 + 2 & 'a' = '3a' groups as ((1 + 2) & 'a') = '3a'. Each parse function expects
// m_token to be its first token and, on success, leaves m_token on the first token it did not use
// and m_height at the height of the tree in `out`. On failure it returns false with m_error set,
// and `out` may be half built, so callers must drop it.
class Parser
{
public:
    explicit Parser(const QString& text) : m_text(text) {}

    ParsedExpression parse()
    {
        ParsedExpression result;
        if (!next()) {
            result.error = m_error;
            result.errorPosition = m_errorPosition;
            return result;
        }
        // Caught before parseOr, which would call the expression incomplete; an empty one gets a
        // message of its own.
        if (m_token.kind == Token::Kind::End) {
            result.error = QStringLiteral("方括号中没有内容");
            result.errorPosition = 0;
            return result;
        }
        ExprNode root;
        if (!parseOr(root)) {
            result.error = m_error;
            result.errorPosition = m_errorPosition;
            return result;
        }
        // parseOr stops at the first token it cannot use, so leftovers must be refused here or
        // they would be dropped silently: `1 2` would otherwise print as 1.
        if (m_token.kind != Token::Kind::End) {
            result.error = QStringLiteral("“%1”之前缺少运算符").arg(m_token.text);
            result.errorPosition = m_token.position;
            return result;
        }
        result.root = std::move(root);
        return result;
    }

private:
    // Keeps the first message only, the one nearest the cause, and returns false so that a caller
    // can report and give up in one statement.
    bool fail(const QString& message, int position)
    {
        if (m_error.isEmpty()) {
            m_error = message;
            m_errorPosition = position;
        }
        return false;
    }

    // Reads the next token into m_token.
    bool next()
    {
        const int n = int(m_text.size());
        while (m_at < n && m_text.at(m_at).isSpace())
            ++m_at;
        m_token = Token();
        m_token.position = m_at;
        if (m_at >= n) {
            m_token.kind = Token::Kind::End;
            return true;
        }
        const QChar c = m_text.at(m_at);
        // Only ASCII digits make a number, because isDigit alone also accepts the digits of other
        // scripts. There is no sign and no exponent: -5 is a symbol and a number, and 1e5 is the
        // number 1 followed by the name e5, which parse() refuses.
        if (c.isDigit() && c.unicode() < 128) {
            int end = m_at;
            while (end < n && m_text.at(end).unicode() < 128 && m_text.at(end).isDigit())
                ++end;
            // The point belongs to the number only when a digit follows it. 1.5 is one token,
            // while `1.` gives the number 1 and then the symbol `.`.
            if (end < n && m_text.at(end) == QLatin1Char('.') && end + 1 < n &&
                m_text.at(end + 1).unicode() < 128 && m_text.at(end + 1).isDigit()) {
                ++end;
                while (end < n && m_text.at(end).unicode() < 128 && m_text.at(end).isDigit())
                    ++end;
            }
            m_token.kind = Token::Kind::Number;
            m_token.text = m_text.mid(m_at, end - m_at);
            m_token.number = m_token.text.toDouble();
            m_token.length = end - m_at;
            m_at = end;
            return true;
        }
        // Either quote opens a text and only the same one closes it, so "it's" needs no doubling.
        // A missing end is reported at the opening quote, since the scan itself has run to the end
        // of the text.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            QString value;
            int at = m_at + 1;
            for (;;) {
                if (at >= n)
                    return fail(QStringLiteral("文字缺少结尾的引号 %1").arg(c), m_at);
                if (m_text.at(at) == c) {
                    // A doubled quote stands for the quote itself.
                    if (at + 1 < n && m_text.at(at + 1) == c) {
                        value += c;
                        at += 2;
                        continue;
                    }
                    break;
                }
                value += m_text.at(at);
                ++at;
            }
            m_token.kind = Token::Kind::Text;
            m_token.text = value;
            m_token.length = at + 1 - m_at;
            m_at = at + 1;
            return true;
        }
        if (isNameStart(c)) {
            int end = m_at;
            while (end < n && isNamePart(m_text.at(end)))
                ++end;
            m_token.kind = Token::Kind::Name;
            m_token.text = m_text.mid(m_at, end - m_at);
            m_token.length = end - m_at;
            m_at = end;
            return true;
        }
        // Tried before the single characters; otherwise <= would be read as < and then =, and the
        // comparison would fail at its second half.
        static const char* const twoChar[] = {"<>", "!=", "<=", ">="};
        for (const char* symbol : twoChar) {
            if (m_text.mid(m_at, 2) == QLatin1String(symbol)) {
                m_token.kind = Token::Kind::Symbol;
                m_token.text = QString::fromLatin1(symbol);
                m_token.length = 2;
                m_at += 2;
                return true;
            }
        }
        if (QStringLiteral("+-*/&=<>(),.").contains(c)) {
            m_token.kind = Token::Kind::Symbol;
            m_token.text = QString(c);
            m_token.length = 1;
            ++m_at;
            return true;
        }
        return fail(QStringLiteral("不能识别的字符“%1”").arg(c), m_at);
    }

    // Runs `parse` one level further down; refused below kMaxDepth levels.
    template <typename Parse>
    bool nested(int position, Parse&& parse)
    {
        if (m_nesting >= kMaxDepth)
            return fail(QStringLiteral("表达式嵌套太深"), position);
        ++m_nesting;
        const bool ok = parse();
        --m_nesting;
        return ok;
    }

    // The height of a new node over operands of `height`; refused above kMaxDepth.
    bool grow(int* height, int operand, int position)
    {
        *height = std::max(*height, operand) + 1;
        // Chains lean to the left, so every further operand adds a level: 1+2+3 has height 3, and
        // a chain of 101 plain operands is refused. Without this the tree would be parsed in a
        // loop but evaluated and freed by recursion that deep.
        return *height <= kMaxDepth || fail(QStringLiteral("表达式嵌套太深"), position);
    }

    bool isSymbol(const char* symbol) const
    {
        return m_token.kind == Token::Kind::Symbol && m_token.text == QLatin1String(symbol);
    }
    // AND, OR and NOT arrive as Name tokens, and are recognised here in any letter case.
    bool isWord(const char* word) const
    {
        return m_token.kind == Token::Kind::Name &&
               m_token.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // Position and length are those of the operator, not of the whole operation, so that is what a
    // message about this node marks.
    ExprNode binary(const Token& op, ExprNode left, ExprNode right, const QString& name)
    {
        ExprNode node;
        node.kind = ExprNode::Kind::Binary;
        node.name = name;
        node.position = op.position;
        node.length = op.length;
        node.args.push_back(std::move(left));
        node.args.push_back(std::move(right));
        return node;
    }

    bool parseOr(ExprNode& out)
    {
        if (!parseAnd(out))
            return false;
        // Saved at once, because parsing the right operand overwrites m_height. The same holds in
        // the other operator loops below.
        int height = m_height;
        while (isWord("or")) {
            const Token op = m_token;
            ExprNode right;
            if (!next() || !parseAnd(right) || !grow(&height, m_height, op.position))
                return false;
            // `out` is moved into the new node as its left operand before the result is assigned
            // back, so a OR b OR c becomes (a OR b) OR c.
            out = binary(op, std::move(out), std::move(right), QStringLiteral("OR"));
        }
        m_height = height;
        return true;
    }

    bool parseAnd(ExprNode& out)
    {
        if (!parseNot(out))
            return false;
        int height = m_height;
        while (isWord("and")) {
            const Token op = m_token;
            ExprNode right;
            if (!next() || !parseNot(right) || !grow(&height, m_height, op.position))
                return false;
            out = binary(op, std::move(out), std::move(right), QStringLiteral("AND"));
        }
        m_height = height;
        return true;
    }

    // Binds looser than a comparison: NOT a = b means NOT (a = b). The operand is parsed by
    // parseNot again, which allows NOT NOT a; since that is recursion, it goes through nested().
    // After a comparison sign NOT is refused by parsePrimary, so a = NOT b needs brackets.
    bool parseNot(ExprNode& out)
    {
        if (isWord("not")) {
            ExprNode node;
            node.kind = ExprNode::Kind::Unary;
            node.name = QStringLiteral("NOT");
            node.position = m_token.position;
            node.length = m_token.length;
            ExprNode operand;
            int height = 0;
            if (!next() || !nested(node.position, [&] { return parseNot(operand); }) ||
                !grow(&height, m_height, node.position))
                return false;
            node.args.push_back(std::move(operand));
            out = std::move(node);
            m_height = height;
            return true;
        }
        return parseComparison(out);
    }

    bool parseComparison(ExprNode& out)
    {
        if (!parseConcat(out))
            return false;
        // An `if` and a return rather than a loop, so comparisons do not chain: in 1 < 2 < 3 the
        // second < is left over and parse() refuses it. Brackets make it possible.
        for (const char* symbol : {"=", "<>", "!=", "<", ">", "<=", ">="}) {
            if (isSymbol(symbol)) {
                const Token op = m_token;
                int height = m_height;
                ExprNode right;
                if (!next() || !parseConcat(right) || !grow(&height, m_height, op.position))
                    return false;
                // Both spellings of "not equal" are stored as <>, the only one the evaluator
                // knows.
                out = binary(op, std::move(out), std::move(right),
                             op.text == u"!=" ? QStringLiteral("<>") : op.text);
                m_height = height;
                return true;
            }
        }
        return true;
    }

    // Looser than + and -, so sums are worked out before they are joined: 'Total ' & 1 + 2 joins
    // the text with 3.
    bool parseConcat(ExprNode& out)
    {
        if (!parseAdditive(out))
            return false;
        int height = m_height;
        while (isSymbol("&")) {
            const Token op = m_token;
            ExprNode right;
            if (!next() || !parseAdditive(right) || !grow(&height, m_height, op.position))
                return false;
            out = binary(op, std::move(out), std::move(right), op.text);
        }
        m_height = height;
        return true;
    }

    bool parseAdditive(ExprNode& out)
    {
        if (!parseTerm(out))
            return false;
        int height = m_height;
        // The loop groups from the left, which matters for subtraction: 10 - 4 - 3 is (10 - 4) - 3
        // = 3, not 9.
        while (isSymbol("+") || isSymbol("-")) {
            const Token op = m_token;
            ExprNode right;
            if (!next() || !parseTerm(right) || !grow(&height, m_height, op.position))
                return false;
            out = binary(op, std::move(out), std::move(right), op.text);
        }
        m_height = height;
        return true;
    }

    bool parseTerm(ExprNode& out)
    {
        if (!parseUnary(out))
            return false;
        int height = m_height;
        // From the left as well: 8 / 4 / 2 is (8 / 4) / 2 = 1.
        while (isSymbol("*") || isSymbol("/")) {
            const Token op = m_token;
            ExprNode right;
            if (!next() || !parseUnary(right) || !grow(&height, m_height, op.position))
                return false;
            out = binary(op, std::move(out), std::move(right), op.text);
        }
        m_height = height;
        return true;
    }

    // A sign binds tighter than * and /, and may follow another operator, as in 2 * -3. It
    // recurses for repeated signs, hence nested().
    bool parseUnary(ExprNode& out)
    {
        if (isSymbol("-") || isSymbol("+")) {
            const Token op = m_token;
            ExprNode operand;
            if (!next() || !nested(op.position, [&] { return parseUnary(operand); }))
                return false;
            // A plus sign leaves no node, and the height stays that of the operand. The value is
            // therefore not turned into a number: +'a' is still the text a.
            if (op.text == u"+") {
                out = std::move(operand);
                return true;
            }
            ExprNode node;
            node.kind = ExprNode::Kind::Unary;
            node.name = op.text;
            node.position = op.position;
            node.length = op.length;
            node.args.push_back(std::move(operand));
            out = std::move(node);
            int height = 0;
            if (!grow(&height, m_height, op.position))
                return false;
            m_height = height;
            return true;
        }
        return parsePrimary(out);
    }

    bool parsePrimary(ExprNode& out)
    {
        // A copy, because next() overwrites m_token while the name and position are still needed
        // below.
        const Token token = m_token;
        switch (token.kind) {
        case Token::Kind::End:
            return fail(QStringLiteral("表达式不完整"), token.position);
        case Token::Kind::Number:
            out = ExprNode();
            out.kind = ExprNode::Kind::Literal;
            out.value = token.number;
            out.position = token.position;
            out.length = token.length;
            m_height = 1;
            return next();
        case Token::Kind::Text:
            out = ExprNode();
            out.kind = ExprNode::Kind::Literal;
            out.value = token.text;
            out.position = token.position;
            out.length = token.length;
            m_height = 1;
            return next();
        case Token::Kind::Symbol:
            // Brackets only steer the grouping and add no node, so the height stays that of the
            // inner expression. They do count as a nesting level, since parseOr is entered again.
            if (token.text == u"(") {
                if (!next() || !nested(token.position, [&] { return parseOr(out); }))
                    return false;
                if (!isSymbol(")"))
                    return fail(QStringLiteral("缺少右括号“)”"), m_token.position);
                return next();
            }
            return fail(QStringLiteral("“%1”不能在这里").arg(token.text), token.position);
        case Token::Kind::Name:
            break;
        }
        // Tested before the next token is read, while m_token is still the name. Only the first
        // name is tested, so a field called And can be written as d.And.
        if (isWord("and") || isWord("or") || isWord("not"))
            return fail(QStringLiteral("“%1”不能在这里").arg(token.text), token.position);
        if (!next())
            return false;
        if (isSymbol(".")) {
            if (!next())
                return false;
            if (m_token.kind != Token::Kind::Name)
                return fail(QStringLiteral("“%1.”后缺少字段名").arg(token.text), m_token.position);
            out = ExprNode();
            out.kind = ExprNode::Kind::Field;
            out.dataset = token.text;
            out.name = m_token.text;
            out.position = token.position;
            // Covers the reference from the dataset to the end of the field name, with any spaces
            // around the point.
            out.length = m_token.position + m_token.length - token.position;
            m_height = 1;
            return next();
        }
        if (isSymbol("(")) {
            out = ExprNode();
            out.kind = ExprNode::Kind::Call;
            out.name = token.text;
            out.position = token.position;
            // Only the function's name is marked, not its arguments.
            out.length = token.length;
            if (!next())
                return false;
            // Each argument passes through grow(), so the height rises with their number too:
            // three plain arguments take it from 1 to 4.
            int height = 1;
            if (isSymbol(")")) {
                m_height = height;
                return next();
            }
            for (;;) {
                ExprNode argument;
                if (!nested(token.position, [&] { return parseOr(argument); }) ||
                    !grow(&height, m_height, token.position))
                    return false;
                out.args.push_back(std::move(argument));
                if (isSymbol(")")) {
                    m_height = height;
                    return next();
                }
                if (!isSymbol(","))
                    return fail(QStringLiteral("%1( 的参数之间缺少逗号，或缺少右括号").arg(token.text),
                                m_token.position);
                // After a comma an argument must follow: F(a,) goes back to parseOr, which refuses
                // the closing bracket.
                if (!next())
                    return false;
            }
        }
        // A bare name. The token after it was already read to look for a point or a bracket, so
        // there is no next() here as in the other cases. Whether the name means anything is not
        // decided by the parser.
        out = ExprNode();
        out.kind = ExprNode::Kind::Variable;
        out.name = token.text;
        out.position = token.position;
        out.length = token.length;
        m_height = 1;
        return true;
    }

    // A reference, not a copy: the text must outlive the parser.
    const QString& m_text;
    // Index of the first character not yet read, just after m_token.
    int m_at = 0;
    Token m_token;
    QString m_error;
    int m_errorPosition = -1;
    int m_nesting = 0; // levels of brackets, calls and prefix operators open
    int m_height = 0;  // of the tree the last parse function built
};

// ------------------------------------------------------------------ values

bool isEmptyValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().isEmpty();
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().isEmpty();
    return false;
}

// Sums and products of money in binary floating point leave tails
// (0.1 + 0.2 = 0.30000000000000004); fifteen digits are more than any amount has.
double cleaned(double value)
{
    // An overflowed result stays infinite; ExpressionNumber refuses it when it becomes an operand.
    if (!std::isfinite(value))
        return value;
    return QString::number(value, 'g', 15).toDouble();
}

// The one text form behind &, the joining +, text comparison and the text functions, so a value
// reads the same in all of them.
QString textOf(const QVariant& value)
{
    return FormatReportValue(value, QString(), QString());
}

// A date without a time becomes midnight, which makes it equal to a timestamp of that day at
// 00:00:00. Texts are accepted in two layouts only, with surrounding spaces ignored; other types
// clear *ok.
QDateTime dateTimeOf(const QVariant& value, bool* ok)
{
    *ok = true;
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    case QMetaType::QString: {
        const QString t = value.toString().trimmed();
        QDateTime stamp = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!stamp.isValid()) {
            const QDate date = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
            if (date.isValid())
                stamp = QDateTime(date, QTime(0, 0));
        }
        *ok = stamp.isValid();
        return stamp;
    }
    default:
        *ok = false;
        return {};
    }
}

// -1, 0 or 1: numbers as numbers, dates as dates, everything else as text.
int compareValues(const QVariant& a, const QVariant& b)
{
    const bool aEmpty = isEmptyValue(a);
    const bool bEmpty = isEmptyValue(b);
    double x = 0;
    double y = 0;
    // One empty side counts as 0, so an empty field equals 0 and is less than 5. Two empty sides
    // skip this step and are compared further down. Against a text that is no number an empty
    // value is compared as text.
    if (!(aEmpty && bEmpty) && ExpressionNumber(a, &x, true) && ExpressionNumber(b, &y, true))
        return x < y ? -1 : (x > y ? 1 : 0);
    bool aDate = false;
    bool bDate = false;
    const QDateTime da = dateTimeOf(a, &aDate);
    const QDateTime db = dateTimeOf(b, &bDate);
    if (aDate && bDate)
        return da < db ? -1 : (da > db ? 1 : 0);
    const int c = textOf(a).compare(textOf(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Made anew for each evaluation. Bad input gives a null value instead of an error, since faults in
// calls are reported by CheckCalls.
class Evaluator
{
public:
    explicit Evaluator(ExprContext& context) : m_context(context) {}

    QVariant eval(const ExprNode& node)
    {
        switch (node.kind) {
        case ExprNode::Kind::Literal:
            return node.value;
        case ExprNode::Kind::Field: {
            // Required by the interface but not used here: whatever the context returns for an
            // unknown reference is the value.
            bool known = false;
            return m_context.field(node, &known);
        }
        case ExprNode::Kind::Variable: {
            bool known = false;
            return m_context.variable(node.name, &known);
        }
        case ExprNode::Kind::Unary: {
            const QVariant operand = eval(node.args.at(0));
            if (node.name == u"NOT")
                return !ExpressionIsTrue(operand);
            double x = 0;
            // An empty operand counts as 0; a text that is no number gives null.
            if (!ExpressionNumber(operand, &x, true))
                return {};
            return cleaned(-x);
        }
        case ExprNode::Kind::Binary:
            return binary(node);
        case ExprNode::Kind::Call:
            return call(node);
        }
        return {};
    }

private:
    QVariant binary(const ExprNode& node)
    {
        const QString& op = node.name;
        // AND and OR come before the operands are evaluated below, so the right side is left alone
        // when the left one decides.
        if (op == u"AND")
            return ExpressionIsTrue(eval(node.args[0])) && ExpressionIsTrue(eval(node.args[1]));
        if (op == u"OR")
            return ExpressionIsTrue(eval(node.args[0])) || ExpressionIsTrue(eval(node.args[1]));
        const QVariant a = eval(node.args[0]);
        const QVariant b = eval(node.args[1]);
        if (op == u"&")
            return textOf(a) + textOf(b);
        if (op == u"=")
            return compareValues(a, b) == 0;
        if (op == u"<>")
            return compareValues(a, b) != 0;
        if (op == u"<")
            return compareValues(a, b) < 0;
        if (op == u">")
            return compareValues(a, b) > 0;
        if (op == u"<=")
            return compareValues(a, b) <= 0;
        if (op == u">=")
            return compareValues(a, b) >= 0;
        double x = 0;
        double y = 0;
        // Empty counts as 0 in arithmetic: an empty field + 3 is 3. For + this also decides
        // between adding and joining: 'No.' + 3 has a side that is no number and becomes text,
        // while & joins in every case.
        const bool numbers = ExpressionNumber(a, &x, true) && ExpressionNumber(b, &y, true);
        if (op == u"+") {
            if (numbers)
                return cleaned(x + y);
            return textOf(a) + textOf(b); // texts are joined
        }
        if (!numbers)
            return {};
        if (op == u"-")
            return cleaned(x - y);
        if (op == u"*")
            return cleaned(x * y);
        // Division by zero, and so by an empty value, gives null rather than infinity.
        if (op == u"/")
            return y == 0 ? QVariant() : QVariant(cleaned(x / y));
        return {};
    }

    // Evaluates the argument once for each row the context steps through, then picks the result by
    // name. For rows holding 10, blank and 30, COUNT(x) is 2, SUM 40, AVG 20, MIN 10 and MAX 30,
    // while COUNT() without an argument is 3. With no numbers at all SUM is 0 and AVG, MIN and MAX
    // are null.
    QVariant aggregate(const ExprNode& node, const QString& name)
    {
        // An aggregate inside another would start a second pass over the rows during the first, so
        // it gives null; CheckCalls reports it.
        if (m_inAggregate)
            return {};
        m_inAggregate = true;
        double sum = 0;
        int count = 0;
        int numbers = 0;
        double low = 0;
        double high = 0;
        const ExprNode* argument = node.args.empty() ? nullptr : &node.args.front();
        m_context.forEachRow([&] {
            if (!argument) {
                ++count;
                return;
            }
            const QVariant value = eval(*argument);
            // Counts texts too, whereas the block below takes numbers only; that is why AVG
            // divides by `numbers` and not by `count`.
            if (!isEmptyValue(value))
                ++count;
            double x = 0;
            if (!isEmptyValue(value) && ExpressionNumber(value, &x)) {
                sum += x;
                low = numbers == 0 ? x : std::min(low, x);
                high = numbers == 0 ? x : std::max(high, x);
                ++numbers;
            }
        });
        m_inAggregate = false;
        if (name == u"COUNT")
            return count;
        if (name == u"SUM")
            return cleaned(sum);
        if (numbers == 0)
            return {};
        if (name == u"AVG")
            return cleaned(sum / numbers);
        if (name == u"MIN")
            return low;
        return high;
    }

    QVariant call(const ExprNode& node)
    {
        const ReportFunction* function = FindReportFunction(node.name);
        const int count = int(node.args.size());
        // The branches below index node.args without checking, so this test must come first and
        // the table's minimum must cover what each branch reads.
        if (!function || count < function->minArgs || count > function->maxArgs)
            return {};
        const QString& name = function->name;
        if (function->aggregate)
            return aggregate(node, name);
        // Must stand before `first` is evaluated: only the condition and the chosen branch are
        // worked out.
        if (name == u"IIF")
            return ExpressionIsTrue(eval(node.args[0])) ? eval(node.args[1]) : eval(node.args[2]);
        const QVariant first = eval(node.args[0]);
        // The one pattern is passed for both format parameters, as it may be a number or a date
        // pattern.
        if (name == u"FORMAT")
            return FormatReportValue(first, textOf(eval(node.args[1])), textOf(eval(node.args[1])));
        if (name == u"ROUND" || name == u"ABS") {
            double x = 0;
            if (!ExpressionNumber(first, &x, true))
                return {};
            if (name == u"ABS")
                return std::abs(x);
            double places = 0;
            if (count > 1 && !ExpressionNumber(eval(node.args[1]), &places, true))
                return {};
            // The product is cleaned before rounding because 1.005 * 100 is 100.49999999999999 in
            // binary, which would round down; cleaned it is 100.5, rounds to 101 and gives 1.01.
            // Negative places round before the point: ROUND(1250, -2) is 1300. Places beyond 10
            // either way are cut to 10.
            const double scale = std::pow(10.0, std::clamp(std::round(places), -10.0, 10.0));
            // Half away from zero, as amounts are rounded on paper.
            return cleaned(std::round(cleaned(x * scale)) / scale);
        }
        const QString text = textOf(first);
        if (name == u"LEN")
            return int(text.size());
        if (name == u"TRIM")
            return text.trimmed();
        if (name == u"UPPER")
            return text.toUpper();
        if (name == u"LOWER")
            return text.toLower();
        if (name == u"LEFT" || name == u"RIGHT") {
            // A negative count gives an empty text, and one past the end the whole text:
            // LEFT('abc', 10) is abc.
            double n = 0;
            if (!ExpressionNumber(eval(node.args[1]), &n, true))
                return {};
            // Clamped before the conversion: a count beyond any text (1e23) has no
            // integer of its own.
            const qsizetype length =
                qsizetype(std::clamp(std::round(n), 0.0, double(text.size())));
            return name == u"LEFT" ? text.left(length) : text.right(length);
        }
        return {};
    }

    ExprContext& m_context;
    // Set while forEachRow runs, to catch an aggregate at any depth below the argument.
    bool m_inAggregate = false;
};

} // namespace

// The parser lives only for this statement, so its reference to `text` stays valid throughout.
ParsedExpression ParseReportExpression(const QString& text)
{
    return Parser(text).parse();
}

const QStringList& ReportVariables()
{
    static const QStringList names = {QStringLiteral("Date"), QStringLiteral("Time"),
                                      QStringLiteral("Page"), QStringLiteral("TotalPages"),
                                      QStringLiteral("Line")};
    return names;
}

// Returns the spelling from the list whatever case was written, so totalpages gives TotalPages; a
// null string means there is no such variable.
QString ReportVariable(const QString& name)
{
    for (const QString& variable : ReportVariables()) {
        if (variable.compare(name, Qt::CaseInsensitive) == 0)
            return variable;
    }
    return {};
}

// Name, least and greatest number of arguments, whether it is an aggregate, then the signature and
// help text. Names must be upper case, as the evaluator compares them exactly. A new entry also
// needs its branch in Evaluator::call or aggregate(): without one a plain function yields null,
// and an aggregate falls through to the MAX result.
const std::vector<ReportFunction>& ReportFunctions()
{
    static const std::vector<ReportFunction> functions = {
        {QStringLiteral("SUM"), 1, 1, true, QStringLiteral("SUM(表达式)"),
         QStringLiteral("主数据各行的合计，如 SUM(d.RealTotal)")},
        {QStringLiteral("COUNT"), 0, 1, true, QStringLiteral("COUNT(表达式)"),
         QStringLiteral("主数据的行数；有参数时只数其值不为空的行，如 COUNT(d.Name)")},
        {QStringLiteral("AVG"), 1, 1, true, QStringLiteral("AVG(表达式)"),
         QStringLiteral("主数据各行数值的平均值")},
        {QStringLiteral("MIN"), 1, 1, true, QStringLiteral("MIN(表达式)"),
         QStringLiteral("主数据各行数值中最小的")},
        {QStringLiteral("MAX"), 1, 1, true, QStringLiteral("MAX(表达式)"),
         QStringLiteral("主数据各行数值中最大的")},
        {QStringLiteral("IIF"), 3, 3, false, QStringLiteral("IIF(条件, 成立时, 不成立时)"),
         QStringLiteral("按条件取两个值之一，如 IIF(d.ChildCount > 0, '含儿童', '')")},
        {QStringLiteral("FORMAT"), 2, 2, false, QStringLiteral("FORMAT(值, '格式')"),
         QStringLiteral("按数字格式（¥#,##0.00）或日期格式（yyyy年M月d日）显示")},
        {QStringLiteral("ROUND"), 1, 2, false, QStringLiteral("ROUND(数, 小数位)"),
         QStringLiteral("四舍五入到指定的小数位（默认 0）")},
        {QStringLiteral("ABS"), 1, 1, false, QStringLiteral("ABS(数)"), QStringLiteral("绝对值")},
        {QStringLiteral("LEFT"), 2, 2, false, QStringLiteral("LEFT(文字, 个数)"),
         QStringLiteral("开头的几个字符")},
        {QStringLiteral("RIGHT"), 2, 2, false, QStringLiteral("RIGHT(文字, 个数)"),
         QStringLiteral("末尾的几个字符")},
        {QStringLiteral("LEN"), 1, 1, false, QStringLiteral("LEN(文字)"),
         QStringLiteral("字符个数")},
        {QStringLiteral("TRIM"), 1, 1, false, QStringLiteral("TRIM(文字)"),
         QStringLiteral("去掉首尾空格")},
        {QStringLiteral("UPPER"), 1, 1, false, QStringLiteral("UPPER(文字)"),
         QStringLiteral("字母变大写")},
        {QStringLiteral("LOWER"), 1, 1, false, QStringLiteral("LOWER(文字)"),
         QStringLiteral("字母变小写")},
    };
    return functions;
}

// The pointer leads into the static table and stays valid for the rest of the program; null means
// the name is unknown.
const ReportFunction* FindReportFunction(const QString& name)
{
    for (const ReportFunction& function : ReportFunctions()) {
        if (function.name.compare(name, Qt::CaseInsensitive) == 0)
            return &function;
    }
    return nullptr;
}

// Visits a node before its arguments, and those from left to right, which is the order in which
// they are written for calls. The recursion is as deep as the tree, which the parser keeps within
// kMaxDepth.
void VisitExpression(const ExprNode& root, const std::function<void(const ExprNode&)>& visit)
{
    visit(root);
    for (const ExprNode& child : root.args)
        VisitExpression(child, visit);
}

// Lists problems instead of stopping at the first, with at most one for each call. Arguments of a
// faulty call are checked as well: SUM(MAX(x), 1) reports the argument count of SUM and the MAX
// inside it.
std::vector<ExprProblem> CheckCalls(const ExprNode& root)
{
    std::vector<ExprProblem> problems;
    std::function<void(const ExprNode&, bool)> walk = [&](const ExprNode& node, bool inAggregate) {
        bool aggregate = inAggregate;
        if (node.kind == ExprNode::Kind::Call) {
            const ReportFunction* function = FindReportFunction(node.name);
            const int count = int(node.args.size());
            if (!function) {
                problems.push_back({ExprProblem::Kind::UnknownFunction, node.name,
                                    QStringLiteral("未知的函数 %1").arg(node.name), node.position,
                                    node.length});
            } else if (count < function->minArgs || count > function->maxArgs) {
                // One number where the count is fixed, else a range: "1 到 2" for ROUND.
                const QString wanted =
                    function->minArgs == function->maxArgs
                        ? QString::number(function->minArgs)
                        : QStringLiteral("%1 到 %2").arg(function->minArgs).arg(function->maxArgs);
                problems.push_back({ExprProblem::Kind::BadCall, node.name,
                                    QStringLiteral("%1 需要 %2 个参数，写了 %3 个")
                                        .arg(function->name, wanted)
                                        .arg(count),
                                    node.position, node.length});
            } else if (function->aggregate && inAggregate) {
                problems.push_back({ExprProblem::Kind::BadCall, node.name,
                                    QStringLiteral("%1 不能写在另一个汇总函数里").arg(function->name),
                                    node.position, node.length});
            }
            // Once set it holds for everything below, so the MAX in SUM(ABS(MAX(x))) is found
            // although ABS stands between.
            aggregate = inAggregate || (function && function->aggregate);
        }
        for (const ExprNode& child : node.args)
            walk(child, aggregate);
    };
    walk(root, false);
    return problems;
}

QVariant EvaluateExpression(const ExprNode& node, ExprContext& context)
{
    return Evaluator(context).eval(node);
}

// Used for IIF, NOT, AND and OR. Empty values and the number 0 are false, also when the 0 is a
// text that ParseNumber reads as zero; any other text is true, even 'false', and so is a date.
bool ExpressionIsTrue(const QVariant& value)
{
    if (isEmptyValue(value))
        return false;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    double x = 0;
    if (ExpressionNumber(value, &x))
        return x != 0;
    return true;
}

// Empty values set *number to 0, and `emptyIsZero` decides whether that counts as success:
// arithmetic wants it, while a truth test does not. Booleans and dates are no numbers; for them
// *number is left untouched, so callers set it beforehand.
bool ExpressionNumber(const QVariant& value, double* number, bool emptyIsZero)
{
    if (!value.isValid() || value.isNull()) {
        *number = 0;
        return emptyIsZero;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        *number = value.toDouble();
        // Infinity and NaN are refused, which keeps them out of further sums and comparisons of
        // numbers.
        return std::isfinite(*number);
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text.trimmed().isEmpty()) {
            *number = 0;
            return emptyIsZero;
        }
        return ParseNumber(text, number);
    }
    default:
        return false;
    }
}
