#include "platform/process/LineAssembler.h"
#include "platform/process/LineKernel.h"

#include <algorithm>
#include <cstring>


namespace pf {

namespace {

// Next byte that is not simply written (LF, CR, TAB, BS, NUL, BEL), or end.
const char *findSpecial(const char *p, const char *end)
{
    for (; end - p >= Block; p += Block) {
        for (quint64 mask = PlainBlocks::candidates(p); mask != 0; mask &= mask - 1) {
            const int i = __builtin_ctzll(mask);
            if (isSpecial(p[i]))
                return p + i;
        }
    }
    for (; p < end; ++p) {
        if (isSpecial(*p))
            return p;
    }
    return end;
}

} // namespace

LineAssembler &LineAssembler::operator=(LineAssembler &&other) noexcept
{
    if (this == &other)
        return *this;
    m_text = std::move(other.m_text);
    m_ends = std::move(other.m_ends);
    m_endCount = std::exchange(other.m_endCount, 0);
    m_lineStart = std::exchange(other.m_lineStart, 0);
    m_pos = std::exchange(other.m_pos, 0);
    m_extent = std::exchange(other.m_extent, 0);
    m_open = std::exchange(other.m_open, false);
    m_maxLines = other.m_maxLines;
    m_maxLineLength = other.m_maxLineLength;
    return *this;
}

void LineAssembler::feed(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    // The block-wise path keeps the write position within the written part of the line, which
    // a cut line does not.
    if (m_maxLineLength == 0 && m_pos <= m_extent) {
#ifndef PF_LINES_PLAIN_ONLY
        if (wideBlocksAvailable()) {
            feedWideBlocks(data, data + size);
            return;
        }
#endif
        feedBlocks<PlainBlocks>(data, data + size);
    } else
        feedBounded(data, size);
}

// Byte rules with the line length cap: the position may move past the last kept byte.
void LineAssembler::feedBounded(const char *data, qsizetype size)
{
    const char *p = data;
    const char *const end = data + size;
    while (p < end) {
        const char *special = findSpecial(p, end);
        if (special != p)
            writeBounded(p, special - p);
        if (special == end)
            break;
        switch (*special) {
        case '\n':
            endLine();
            break;
        case '\r':
            m_pos = 0;
            m_open = true;
            break;
        case '\t':
            writeBounded(Blanks, 8);
            break;
        case '\b':
            if (m_pos > 0)
                --m_pos;
            m_open = true;
            break;
        default: // NUL, BEL
            writeBounded(Blanks, 1);
            break;
        }
        p = special + 1;
    }
}

void LineAssembler::writeBounded(const char *data, qsizetype size)
{
    m_open = true;
    qsizetype keep = size;
    if (m_maxLineLength > 0)
        keep = qBound<qsizetype>(0, m_maxLineLength - m_pos, size);
    if (keep > 0) {
        m_text.reserve(m_lineStart + m_pos + keep);
        std::memcpy(writeAt(), data, size_t(keep));
        m_extent = qMax(m_extent, m_pos + keep);
    }
    m_pos += size;
}

void LineAssembler::endLine()
{
    m_ends.reserve((m_endCount + 1) * qsizetype(sizeof(qsizetype)));
    ends()[m_endCount++] = m_lineStart + m_extent;
    m_lineStart += m_extent;
    m_pos = 0;
    m_extent = 0;
    m_open = false;
    if (m_maxLines > 0 && completedCount() > 2 * m_maxLines)
        dropOldLines();
}

void LineAssembler::dropOldLines()
{
    const qsizetype drop = completedCount() - m_maxLines;
    shiftOut(ends()[drop - 1], drop);
}

// Moves the kept bytes to the front within the same allocation, so a bounded assembler reuses
// its memory instead of touching fresh pages.
void LineAssembler::shiftOut(qsizetype bytes, qsizetype lines)
{
    // Only empty lines dropped: nothing moves, and the buffer may not even exist yet.
    if (bytes > 0)
        std::memmove(m_text.data(), m_text.data() + bytes, size_t(m_lineStart + m_extent - bytes));
    qsizetype *e = ends();
    m_endCount -= lines;
    for (qsizetype i = 0; i < m_endCount; ++i)
        e[i] = e[i + lines] - bytes;
    m_lineStart -= bytes;
}

QByteArrayView LineAssembler::completedLine(qsizetype index) const
{
    const qsizetype begin = index == 0 ? 0 : ends()[index - 1];
    return QByteArrayView(m_text.data() + begin, ends()[index] - begin);
}

QByteArrayView LineAssembler::openLine() const
{
    return QByteArrayView(m_text.data() + m_lineStart, m_extent);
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
    if (m_endCount > 0)
        shiftOut(m_lineStart, m_endCount);
}

void LineAssembler::clear()
{
    // Keeps the allocation for the next use.
    m_endCount = 0;
    m_lineStart = 0;
    m_pos = 0;
    m_extent = 0;
    m_open = false;
}

} // namespace pf
