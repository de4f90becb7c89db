#pragma once

#include <QByteArray>

namespace pf {

class LineAssembler;

// Drops terminal escape sequences from a child's output before it reaches the line rules:
// CSI (ESC [ ... final byte 0x40-0x7E), string sequences (OSC ESC ], and DCS/SOS/PM/APC) up to
// BEL or ST (ESC \), and any other two-byte ESC x. Control bytes inside a CSI still take effect,
// as on a terminal. Sequences may be split across pieces.
//
// As on a terminal, CAN or SUB cancels a sequence (and is dropped). A string sequence also ends
// after kMaxStringLength bytes: a stray ESC ] must not hide the rest of the output, a traceback
// included. For the same reason a string still open when the output ends was no sequence: its
// text is shown then (finish).
class EscapeFilter
{
public:
    static constexpr qsizetype kMaxStringLength = 4096;

    void feed(const char *data, qsizetype size, LineAssembler &out);
    // The output has ended: the text of a string sequence left open goes out as text.
    void finish(LineAssembler &out);
    void reset()
    {
        m_state = State::Text;
        m_string.clear();
    }

private:
    enum class State { Text, Escape, Csi, String, StringEscape };
    State m_state = State::Text;
    QByteArray m_string; // the open string sequence's text so far, at most kMaxStringLength
};

} // namespace pf
