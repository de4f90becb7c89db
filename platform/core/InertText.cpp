#include "platform/core/InertText.h"

namespace pf {

QString inertText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.category()) {
        case QChar::Other_Control:
            if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                out.append(QLatin1Char(' '));
            break;
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            out.append(QLatin1Char(' '));
            break;
        case QChar::Other_Format:
            break;
        case QChar::Other_Surrogate:
            // Kept whole pairs only (QString's category of a lone half is Other_Surrogate).
            out.append(c);
            break;
        default:
            out.append(c);
            break;
        }
    }
    return out;
}

} // namespace pf
