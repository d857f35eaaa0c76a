// The amount in capitals for any double: the raw bits of the input, and the input
// read as text the way an amount typed into the receipt is read.

#include "FuzzSupport.h"
#include "receipts/AmountToCapitals.h"

#include <cmath>
#include <cstring>

namespace {

const QString kAllowed = QStringLiteral("零壹贰叁肆伍陆柒捌玖拾佰仟万亿元角分整");

void check(double amount)
{
    const QString text = AmountToCapitals(amount);
    if (std::isnan(amount) || std::isinf(amount) || amount >= 1e13) {
        if (text != QStringLiteral("金额超出范围"))
            fuzz::Broken("out of range", QString::number(amount, 'g', 17) + QLatin1Char(' ') + text);
        return;
    }
    if (amount < 0) {
        if (text != QStringLiteral("不能为负数"))
            fuzz::Broken("negative", QString::number(amount, 'g', 17) + QLatin1Char(' ') + text);
        return;
    }
    // Just below the limit, rounding to the fen reaches it.
    if (text == QStringLiteral("金额超出范围")) {
        if (amount < 9999999999999.99)
            fuzz::Broken("in range but refused", QString::number(amount, 'g', 17));
        return;
    }
    for (const QChar c : text) {
        if (!kAllowed.contains(c))
            fuzz::Broken("foreign character", QString::number(amount, 'g', 17) + QLatin1Char(' ') + text);
    }
    // Anything that rounds to at least one fen is spelled out; below that, nothing.
    if ((amount >= 0.005 + 1e-9) != !text.isEmpty() && std::fabs(amount - 0.005) > 1e-9)
        fuzz::Broken("empty or not", QString::number(amount, 'g', 17) + QLatin1Char(' ') + text);
    if (!text.isEmpty() && !text.endsWith(QChar(u'整')) && !text.endsWith(QChar(u'分')) &&
        !text.endsWith(QChar(u'角')))
        fuzz::Broken("ending", QString::number(amount, 'g', 17) + QLatin1Char(' ') + text);
    if (text.size() > 30)
        fuzz::Broken("longer than 15 places", QString::number(amount, 'g', 17) + QLatin1Char(' ') + text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= sizeof(double)) {
        double amount;
        std::memcpy(&amount, data, sizeof amount);
        check(amount);
    }
    bool ok = false;
    const double typed = QString::fromUtf8(fuzz::Bytes(data, size)).trimmed().toDouble(&ok);
    if (ok)
        check(typed);
    return 0;
}
