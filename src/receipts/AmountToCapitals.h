#pragma once

#include <QString>

// The amount in Chinese financial capitals as printed on receipts, e.g. 1005.5
// gives "壹仟零伍元伍角". Zero gives empty text, a negative amount "不能为负数",
// and an amount of 10,000,000,000,000 yuan or more (or not a number at all)
// "金额超出范围".
QString AmountToCapitals(double amount);
