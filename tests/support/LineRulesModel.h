#pragma once

#include <QByteArray>
#include <QList>

namespace pf::test {

// The captured-output line rules applied one byte at a time, without bounds: the plain statement
// of the rules that the fast assembler is checked against (by its tests and its fuzz target).
inline QList<QByteArray> modelLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    QByteArray line;
    qsizetype pos = 0;
    bool open = false; // any byte but a line feed leaves a line that the next line feed ends
    const auto put = [&](char c) {
        if (pos < line.size())
            line[pos] = c;
        else
            line.append(c);
        ++pos;
    };
    for (const char c : bytes) {
        open = true;
        switch (c) {
        case '\n':
            lines.append(line);
            line.clear();
            pos = 0;
            open = false;
            break;
        case '\r':
            pos = 0;
            break;
        case '\t':
            for (int i = 0; i < 8; ++i)
                put(' ');
            break;
        case '\b':
            if (pos > 0)
                --pos;
            break;
        case '\0':
        case '\a':
            put(' ');
            break;
        default:
            put(c);
        }
    }
    if (open)
        lines.append(line);
    return lines;
}

} // namespace pf::test
