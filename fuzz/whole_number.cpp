// The whole-number parser of the settings file: any text parses or is refused, and what it
// accepts agrees with a plain reading of the digits.
#include "fuzz/FuzzCheck.h"
#include "platform/core/WholeNumber.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<qint32> number = pf::parseWholeNumber(text);

    // The stored forms of every number read back as that number.
    if (number) {
        PF_FUZZ_CHECK(pf::parseWholeNumber(QString::number(*number)) == number);
        PF_FUZZ_CHECK(pf::parseWholeNumber(QStringLiteral("  ") + QString::number(*number)) ==
                      number);
        const QString hex = QString::number(quint32(*number), 16);
        PF_FUZZ_CHECK(pf::parseWholeNumber(u'$' + hex) == number);
        PF_FUZZ_CHECK(pf::parseWholeNumber(QStringLiteral("0X") + hex.toUpper()) == number);
    }

    // Against Qt's own reading of the text after the leading blanks.
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u' ')
        ++start;
    const QString rest = text.mid(start);
    QString hexDigits;
    if (rest.startsWith(u'$') || rest.startsWith(u'x') || rest.startsWith(u'X'))
        hexDigits = rest.mid(1);
    else if (rest.startsWith(QStringLiteral("0x")) || rest.startsWith(QStringLiteral("0X")))
        hexDigits = rest.mid(2);
    else {
        bool plain = !rest.isEmpty();
        for (qsizetype i = 0; i < rest.size(); ++i) {
            const QChar c = rest.at(i);
            plain = plain && ((c >= u'0' && c <= u'9') || (i == 0 && (c == u'+' || c == u'-')));
        }
        bool ok = false;
        const qlonglong value = plain ? rest.toLongLong(&ok, 10) : 0;
        const bool fits = ok && value >= INT32_MIN && value <= INT32_MAX;
        // Long runs of leading zeros overflow Qt's reading but are a fine number here.
        if (rest.size() < 19)
            PF_FUZZ_CHECK(number.has_value() == fits && (!fits || *number == qint32(value)));
        return 0;
    }
    bool hexPlain = !hexDigits.isEmpty() && hexDigits.size() <= 8;
    for (const QChar c : hexDigits)
        hexPlain = hexPlain && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                                (c >= u'A' && c <= u'F'));
    PF_FUZZ_CHECK(number.has_value() == hexPlain);
    if (hexPlain)
        PF_FUZZ_CHECK(quint32(*number) == hexDigits.toUInt(nullptr, 16));
    return 0;
}
