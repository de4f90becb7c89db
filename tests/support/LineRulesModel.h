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

// What the escape filter hands on to the line rules, one byte at a time: CSI sequences, string
// sequences (ESC ] P X ^ _) up to BEL, ST, CAN, SUB or maxStringLength bytes, and any other
// ESC x are dropped; control bytes inside a CSI are kept, CAN and SUB cancel a sequence. bytes
// are the whole output, so a string sequence still open at their end shows as text.
inline QByteArray modelFiltered(const QByteArray &bytes, qsizetype maxStringLength)
{
    enum class State { Text, Escape, Csi, String, StringEscape };
    State state = State::Text;
    QByteArray string; // the open string sequence's text
    QByteArray out;
    const auto escape = [&](char c) {
        if (c == '[') {
            state = State::Csi;
        } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
            state = State::String;
            string.clear();
        } else {
            state = c == '\x1b' ? State::Escape : State::Text;
        }
    };
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool cancel = c == '\x18' || c == '\x1a';
        switch (state) {
        case State::Text:
            if (c == '\x1b')
                state = State::Escape;
            else
                out.append(c);
            break;
        case State::Escape:
            escape(c);
            break;
        case State::Csi:
            if ((b >= 0x40 && b <= 0x7e) || cancel)
                state = State::Text;
            else if (c == '\x1b')
                state = State::Escape;
            else if (b < 0x20)
                out.append(c);
            break;
        case State::String:
            if (c == '\a' || cancel)
                state = State::Text;
            else if (c == '\x1b')
                state = State::StringEscape;
            else if (string.append(c).size() == maxStringLength)
                state = State::Text;
            break;
        case State::StringEscape:
            if (c == '\\')
                state = State::Text;
            else
                escape(c);
            break;
        }
    }
    // A string still open at the end of the output was none: its text is shown.
    if (state == State::String || state == State::StringEscape)
        out.append(string);
    return out;
}

} // namespace pf::test
