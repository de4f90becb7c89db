#pragma once

#include <QString>

#include <optional>

namespace pf {

// Whole number as the settings file stores it: optional leading blanks, then decimal digits
// with an optional sign within the 32-bit signed range, or one to eight hexadecimal digits
// after "$", "x", "X", "0x" or "0X" (taken as a 32-bit pattern). Nothing may follow the digits.
std::optional<qint32> parseWholeNumber(const QString &text);

} // namespace pf
