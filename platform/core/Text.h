#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace pf {

// The program's one blank: every character with a code from 0 to 32 (QChar::isSpace would also
// take Unicode blanks and leave control characters).
constexpr bool isBlank(char16_t c)
{
    return c <= 32;
}

constexpr bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

constexpr bool isBlank(QChar c)
{
    return isBlank(c.unicode());
}

// The one trimming rule: blanks go from both ends.
inline QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The same rule on bytes, as a view into the text (no copy: a line may be megabytes).
inline QByteArrayView trimmedView(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

inline QByteArray trimmed(const QByteArray &text)
{
    const QByteArrayView kept = trimmedView(text);
    return text.mid(kept.isEmpty() ? 0 : kept.data() - text.constData(), kept.size());
}

} // namespace pf
