#include "platform/core/InertText.h"

namespace pf {

QString inertText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // Judged by whole code point, so a format character above U+FFFF (a tag character,
        // say) is seen as one; a half of a pair with no partner is no character at all.
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
        } else if (c.isSurrogate()) {
            continue;
        }
        switch (QChar::category(code)) {
        case QChar::Other_Control:
            if (code == U'\t' || code == U'\n' || code == U'\r')
                out.append(QLatin1Char(' '));
            break;
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            out.append(QLatin1Char(' '));
            break;
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
            break;
        default:
            if (QChar::requiresSurrogates(code)) {
                out.append(QChar::highSurrogate(code));
                out.append(QChar::lowSurrogate(code));
            } else {
                out.append(QChar(code));
            }
            break;
        }
    }
    return out;
}

} // namespace pf
