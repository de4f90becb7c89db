#pragma once

#include <QtGlobal>

namespace pf {

class LineAssembler;

// Drops terminal escape sequences from a child's output before it reaches the line rules:
// CSI (ESC [ ... final byte 0x40-0x7E), string sequences (OSC ESC ], and DCS/SOS/PM/APC) up to
// BEL or ST (ESC \), and any other two-byte ESC x. Control bytes inside a CSI still take effect,
// as on a terminal. Sequences may be split across pieces.
//
// As on a terminal, CAN or SUB cancels a sequence (and is dropped). A string sequence also ends
// after MaxStringLength bytes: a stray ESC ] must not hide the rest of the output, a traceback
// included.
class EscapeFilter
{
public:
    static constexpr qsizetype MaxStringLength = 4096;

    void feed(const char *data, qsizetype size, LineAssembler &out);
    void reset()
    {
        m_state = State::Text;
        m_stringLength = 0;
    }

private:
    enum class State { Text, Escape, Csi, String, StringEscape };
    State m_state = State::Text;
    qsizetype m_stringLength = 0;
};

} // namespace pf
