/*
 * Splits the input at control bytes: runs of plain bytes are written whole, and a control byte
 * moves the position, writes blanks or ends the line. The text holds no line feeds; m_ends marks
 * where each completed line stops, and the open line starts where the last of them stops. m_pos
 * and m_extent count from that start, so removing old lines from the front leaves both as they
 * are.
 */
#include "platform/process/LineAssembler.h"

#include <algorithm>
#include <cstring>

namespace pf {

namespace {

// The bytes with a rule of their own: NUL, BEL, BS, TAB, LF, CR.
bool isControl(char c)
{
    switch (c) {
    case '\0':
    case '\a':
    case '\b':
    case '\t':
    case '\n':
    case '\r':
        return true;
    default:
        return false;
    }
}

constexpr char kBlanks[] = "        ";

} // namespace

LineAssembler &LineAssembler::operator=(LineAssembler &&other) noexcept
{
    if (this == &other)
        return *this;
    m_text = std::exchange(other.m_text, {});
    m_ends = std::exchange(other.m_ends, {});
    m_lineStart = std::exchange(other.m_lineStart, 0);
    m_pos = std::exchange(other.m_pos, 0);
    m_extent = std::exchange(other.m_extent, 0);
    m_open = std::exchange(other.m_open, false);
    // The bounds are copied, not taken, so the moved-from assembler is empty but keeps its limits.
    m_maxLines = other.m_maxLines;
    m_maxLineLength = other.m_maxLineLength;
    return *this;
}

void LineAssembler::feed(const char *data, qsizetype size)
{
    const char *p = data;
    const char *const end = data + std::max<qsizetype>(size, 0);
    while (p < end) {
        const char *control = std::find_if(p, end, isControl);
        if (control != p)
            write(p, control - p);
        if (control == end)
            break;
        switch (*control) {
        case '\n':
            endLine();
            break;
        case '\r':
            // m_extent stays, so "abc\rX" ends up as "Xbc".
            m_pos = 0;
            m_open = true;
            break;
        case '\t':
            write(kBlanks, 8);
            break;
        case '\b':
            if (m_pos > 0)
                --m_pos;
            m_open = true;
            break;
        default: // NUL, BEL
            write(kBlanks, 1);
            break;
        }
        p = control + 1;
    }
}

// Bytes at the position, overwriting or extending the open line; with a length cap the position
// may move past the last kept byte.
void LineAssembler::write(const char *data, qsizetype size)
{
    m_open = true;
    qsizetype keep = size;
    // With a cap of 10, position 8 and 5 bytes, 2 are kept and the position becomes 13; from there
    // the room is negative and is bounded to 0.
    if (m_maxLineLength > 0)
        keep = qBound<qsizetype>(0, m_maxLineLength - m_pos, size);
    if (keep > 0) {
        const qsizetype at = m_lineStart + m_pos;
        if (at + keep > m_text.size())
            m_text.resize(at + keep);
        std::memcpy(m_text.data() + at, data, size_t(keep));
        m_extent = std::max(m_extent, m_pos + keep);
    }
    m_pos += size;
}

void LineAssembler::endLine()
{
    m_ends.push_back(m_lineStart + m_extent);
    m_lineStart += m_extent;
    m_pos = 0;
    m_extent = 0;
    m_open = false;
    // Dropping in batches keeps the cost per line constant.
    if (m_maxLines > 0 && completedCount() > 2 * m_maxLines) {
        // With a maximum of 1000, the 2001st completed line drops the oldest 1001 at once.
        const qsizetype drop = completedCount() - m_maxLines;
        shiftOut(m_ends[size_t(drop - 1)], drop);
    }
}

// `bytes` must be the end offset of the last dropped line, or the remaining offsets no longer
// match the text.
void LineAssembler::shiftOut(qsizetype bytes, qsizetype lines)
{
    m_text.remove(0, bytes);
    m_ends.erase(m_ends.begin(), m_ends.begin() + lines);
    for (qsizetype &end : m_ends)
        end -= bytes;
    m_lineStart -= bytes;
}

QByteArrayView LineAssembler::completedLine(qsizetype index) const
{
    const qsizetype begin = index == 0 ? 0 : m_ends[size_t(index - 1)];
    return QByteArrayView(m_text.constData() + begin, m_ends[size_t(index)] - begin);
}

QByteArrayView LineAssembler::openLine() const
{
    return QByteArrayView(m_text.constData() + m_lineStart, m_extent);
}

QList<QByteArray> LineAssembler::lines() const
{
    QList<QByteArray> result;
    result.reserve(lineCount());
    for (qsizetype i = 0; i < lineCount(); ++i)
        result.append(line(i).toByteArray());
    return result;
}

void LineAssembler::discardCompleted()
{
    // m_lineStart equals the last end, so exactly the completed lines go.
    if (!m_ends.empty())
        shiftOut(m_lineStart, completedCount());
}

void LineAssembler::clear()
{
    LineAssembler empty;
    // The assignment below takes over the bounds too, so they are set here first.
    empty.m_maxLines = m_maxLines;
    empty.m_maxLineLength = m_maxLineLength;
    *this = std::move(empty);
}

} // namespace pf
