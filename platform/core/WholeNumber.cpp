/*
 * Parses the text in one pass, choosing hexadecimal or decimal by the first characters after the
 * blanks, and gives nullopt instead of a partial value when the form is broken.
 */
#include "platform/core/WholeNumber.h"

#include <limits>

namespace pf {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

std::optional<qint32> parseWholeNumber(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == u' ')
        ++i;
    if (i == n)
        return std::nullopt;

    qsizetype hexStart = -1;
    if (text.at(i) == u'$' || text.at(i) == u'x' || text.at(i) == u'X')
        hexStart = i + 1;
    else if (text.at(i) == u'0' && i + 1 < n && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X'))
        hexStart = i + 2;
    if (hexStart >= 0) {
        const qsizetype digits = n - hexStart;
        // Eight digits fill 32 bits exactly, so the unsigned value below cannot overflow;
        // "$FFFFFFFF" comes out as -1.
        if (digits < 1 || digits > 8)
            return std::nullopt;
        quint32 value = 0;
        for (qsizetype k = hexStart; k < n; ++k) {
            const int d = hexDigit(text.at(k));
            if (d < 0)
                return std::nullopt;
            value = value * 16 + static_cast<quint32>(d);
        }
        return static_cast<qint32>(value);
    }

    bool negative = false;
    // A sign is taken only on the decimal path, so "-$1F" fails at the "$".
    if (text.at(i) == u'+' || text.at(i) == u'-') {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == n)
        return std::nullopt;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        value = value * 10 + (u - '0');
        // 2147483648 must pass here so that "-2147483648" can be built; without the minus the last
        // range check rejects it. Stopping early also keeps a long run of digits from overflowing
        // the 64-bit value.
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return std::nullopt;
    return static_cast<qint32>(value);
}

} // namespace pf
