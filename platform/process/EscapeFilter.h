#pragma once

#include <QtGlobal>

namespace pf {

class LineAssembler;

// Drops terminal escape sequences from a child's output before it reaches the line rules:
// CSI (ESC [ ... final byte 0x40-0x7E), string sequences (OSC ESC ], and DCS/SOS/PM/APC) up to
// BEL or ST (ESC \), and any other two-byte ESC x. Control bytes inside a CSI still take effect,
// as on a terminal. Sequences may be split across pieces.
class EscapeFilter
{
public:
    void feed(const char *data, qsizetype size, LineAssembler &out);
    void reset() { m_state = State::Text; }

private:
    enum class State { Text, Escape, Csi, String, StringEscape };
    State m_state = State::Text;
};

} // namespace pf
