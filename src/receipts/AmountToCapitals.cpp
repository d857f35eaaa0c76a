#include "receipts/AmountToCapitals.h"

#include <cfenv>
#include <cmath>

namespace {

constexpr char16_t kDigits[] = u"零壹贰叁肆伍陆柒捌玖";
constexpr char16_t kUnits[] = u"万仟佰拾亿仟佰拾万仟佰拾元角分";
constexpr int kPositions = 15;

// Applied in this order; the repetition at the end is deliberate: the earlier
// steps leave zeros that only the later ones can fold.
constexpr const char16_t* kFolds[][2] = {
    {u"零元", u"元"}, {u"零拾", u"零"}, {u"零佰", u"零"},   {u"零仟", u"零"}, {u"零万", u"万"},
    {u"零亿", u"亿"}, {u"亿万", u"亿"}, {u"零零零", u"零"}, {u"零零", u"零"}, {u"零万", u"万"},
    {u"零亿", u"亿"}, {u"亿万", u"亿"}, {u"零元", u"元"},
};

} // namespace

QString AmountToCapitals(double amount)
{
    if (std::isnan(amount) || std::isinf(amount))
        return QStringLiteral("金额超出范围");
    if (amount < 0)
        return QStringLiteral("不能为负数");

    // Fen, rounded half to even on the exact product: a double times 100 needs at
    // most 60 significant bits, which the x87 extended format holds.
    static_assert(sizeof(long double) > sizeof(double), "needs an extended long double");
    const long double fen = static_cast<long double>(amount) * 100.0L;
    if (fen >= 1e15L)
        return QStringLiteral("金额超出范围");
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long long n = std::llrintl(fen);
    std::fesetround(mode);
    if (n >= 1000000000000000LL)
        return QStringLiteral("金额超出范围");

    const QString digits = QString::number(n).rightJustified(kPositions, QLatin1Char(' '));
    QString text;
    for (int i = 0; i < kPositions; ++i) {
        const QChar c = digits.at(i);
        if (c == QLatin1Char(' '))
            continue;
        text += QChar(kDigits[c.unicode() - u'0']);
        text += QChar(kUnits[i]);
    }
    for (const auto& fold : kFolds)
        text.replace(QString::fromUtf16(fold[0]), QString::fromUtf16(fold[1]));
    const QString zeroJiao = QStringLiteral("零角");
    const QString zeroFen = QStringLiteral("零分");
    text.replace(zeroJiao, text.contains(zeroFen) ? QStringLiteral("整") : QStringLiteral("零"));
    text.remove(zeroFen);
    return text;
}
