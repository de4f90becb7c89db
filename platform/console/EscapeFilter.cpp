/*
 * Runs a child's output through a state machine and passes whatever is not part of an escape
 * sequence on to a LineAssembler. The state and the text of an open string sequence are members,
 * so a sequence cut at the end of one feed call goes on in the next. finish belongs after the last
 * feed, since feed itself never puts out the held string text.
 */
#include "platform/console/EscapeFilter.h"

#include "platform/process/LineAssembler.h"

#include <cstring>

namespace pf {

namespace {
constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr char kCan = '\x18';
constexpr char kSub = '\x1a';

bool cancels(char c)
{
    return c == kCan || c == kSub;
}
} // namespace

void EscapeFilter::feed(const char *data, qsizetype size, LineAssembler &out)
{
    const char *p = data;
    const char *const end = data + size;
    while (p < end) {
        switch (m_state) {
        case State::Text: {
            const auto *esc = static_cast<const char *>(std::memchr(p, kEsc, size_t(end - p)));
            if (!esc) {
                out.feed(p, end - p);
                return;
            }
            if (esc != p)
                out.feed(p, esc - p);
            m_state = State::Escape;
            p = esc + 1;
            break;
        }
        case State::Escape: {
            const char c = *p++;
            if (c == '[') {
                m_state = State::Csi;
            } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                m_state = State::String;
                m_string.clear();
            } else if (c == kEsc) {
                m_state = State::Escape;
            } else {
                m_state = State::Text; // ESC x, and ESC CAN / ESC SUB alike
            }
            break;
        }
        case State::Csi: {
            const char c = *p++;
            const auto b = static_cast<unsigned char>(c);
            // Bytes that match no branch, such as parameters, are dropped: in ESC [ 3 1 m only the
            // m changes the state.
            if ((b >= 0x40 && b <= 0x7e) || cancels(c))
                m_state = State::Text;
            else if (c == kEsc)
                m_state = State::Escape;
            else if (b < 0x20)
                out.feed(&c, 1);
            break;
        }
        case State::String: {
            // There is room left on entry, because reaching the limit leaves this state at once,
            // so each pass takes input. With 4090 bytes held, at most 6 more are scanned.
            const char *const stop = p + qMin(end - p, kMaxStringLength - m_string.size());
            const char *q = p;
            while (q < stop && *q != kBel && *q != kEsc && !cancels(*q))
                ++q;
            m_string.append(p, q - p);
            p = q;
            if (p < stop) {
                // After an ESC the text is kept, since the output may end right there and finish
                // must still show it.
                m_state = *p++ == kEsc ? State::StringEscape : State::Text;
                if (m_state == State::Text)
                    m_string.clear();
            } else if (m_string.size() == kMaxStringLength) {
                m_state = State::Text; // what follows is shown again
                m_string.clear();
            }
            break;
        }
        case State::StringEscape: {
            // ESC \ ends the string; an ESC followed by anything else starts a new sequence.
            const char c = *p;
            // The byte is only peeked at, so that the Escape state can read it: in ESC ] a ESC [ m
            // the "[" still opens a CSI.
            if (c == '\\') {
                ++p;
                m_state = State::Text;
            } else {
                m_state = State::Escape;
            }
            m_string.clear();
            break;
        }
        }
    }
}

void EscapeFilter::finish(LineAssembler &out)
{
    if (m_state == State::String || m_state == State::StringEscape)
        out.feed(m_string.constData(), m_string.size());
    reset();
}

} // namespace pf
