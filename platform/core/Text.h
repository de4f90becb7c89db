#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace pf {

// The program's one trimming rule: every character with a code from 0 to 32 goes from both
// ends (QString::trimmed would also take Unicode blanks and keep control characters).
inline QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// The same rule on bytes, as a view into the text (no copy: a line may be megabytes).
inline QByteArrayView trimmedView(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

inline QByteArray trimmed(const QByteArray &text)
{
    const QByteArrayView kept = trimmedView(text);
    return text.mid(kept.isEmpty() ? 0 : kept.data() - text.constData(), kept.size());
}

} // namespace pf
