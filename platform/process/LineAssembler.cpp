#include "platform/process/LineAssembler.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pf {

namespace {

constexpr unsigned SpecialMask =
    (1u << 0) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 13);

inline bool isSpecial(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b <= 13 && ((SpecialMask >> b) & 1u);
}

// Next byte that is not simply written (LF, CR, TAB, BS, NUL, BEL), or end. Output is mostly
// plain text, so the scan looks at 16 bytes at a time for anything <= 13 and only checks such
// candidates one by one.
const char *findSpecial(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i limit = _mm_set1_epi8(13);
    auto lowBytes = [&](const char *at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        return _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
    };
    while (end - p >= 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(lowBytes(p), lowBytes(p + 16)),
                                         _mm_or_si128(lowBytes(p + 32), lowBytes(p + 48)));
        if (_mm_movemask_epi8(any) != 0)
            break;
        p += 64;
    }
    while (end - p >= 16) {
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(lowBytes(p)));
        while (mask != 0) {
            const int i = __builtin_ctz(mask);
            if (isSpecial(p[i]))
                return p + i;
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        if (isSpecial(*p))
            return p;
    }
    return end;
}

constexpr char Blanks[] = "        ";

} // namespace

void LineAssembler::feed(const char *data, qsizetype size)
{
    const char *p = data;
    const char *const end = data + size;
    while (p < end) {
        const char *special = findSpecial(p, end);
        if (special != p)
            write(p, special - p);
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
            write(Blanks, 8);
            break;
        case '\b':
            if (m_pos > 0)
                --m_pos;
            m_open = true;
            break;
        default: // NUL, BEL
            write(Blanks, 1);
            break;
        }
        p = special + 1;
    }
}

void LineAssembler::write(const char *data, qsizetype size)
{
    m_open = true;
    qsizetype keep = size;
    if (m_maxLineLength > 0)
        keep = qBound<qsizetype>(0, m_maxLineLength - m_pos, size);
    if (keep > 0) {
        const qsizetype at = m_lineStart + m_pos;
        if (at + keep > m_text.size())
            growTo(at + keep);
        std::memcpy(m_text.data() + at, data, size_t(keep));
    }
    m_pos += size;
}

// Every growth goes through here: geometric, because a plain append may reallocate to the
// exact size, and without the general insert path, which costs more than the copy itself for
// the short pieces between control bytes.
void LineAssembler::growTo(qsizetype size)
{
    if (size > m_text.capacity())
        m_text.reserve(qMax(size, qMax<qsizetype>(2 * m_text.capacity(), 4096)));
    m_text.resize(size);
}

void LineAssembler::endLine()
{
    m_ends.append(m_text.size());
    m_lineStart = m_text.size();
    m_pos = 0;
    m_open = false;
    if (m_maxLines > 0 && m_ends.size() > 2 * m_maxLines)
        dropOldLines();
}

void LineAssembler::dropOldLines()
{
    const qsizetype drop = m_ends.size() - m_maxLines;
    shiftOut(m_ends.at(drop - 1), drop);
}

// Moves the kept bytes to the front within the same allocation, so a bounded assembler reuses
// its memory instead of touching fresh pages.
void LineAssembler::shiftOut(qsizetype bytes, qsizetype lines)
{
    const qsizetype rest = m_text.size() - bytes;
    char *text = m_text.data();
    std::memmove(text, text + bytes, size_t(rest));
    m_text.resize(rest);
    std::copy(m_ends.cbegin() + lines, m_ends.cend(), m_ends.begin());
    m_ends.resize(m_ends.size() - lines);
    for (qsizetype &e : m_ends)
        e -= bytes;
    m_lineStart -= bytes;
}

QByteArrayView LineAssembler::completedLine(qsizetype index) const
{
    const qsizetype begin = index == 0 ? 0 : m_ends.at(index - 1);
    return QByteArrayView(m_text.constData() + begin, m_ends.at(index) - begin);
}

QByteArrayView LineAssembler::openLine() const
{
    return QByteArrayView(m_text.constData() + m_lineStart, m_text.size() - m_lineStart);
}

QList<QByteArray> LineAssembler::lines() const
{
    QList<QByteArray> result;
    result.reserve(m_ends.size() + 1);
    for (qsizetype i = 0; i < m_ends.size(); ++i)
        result.append(completedLine(i).toByteArray());
    if (m_open)
        result.append(openLine().toByteArray());
    return result;
}

void LineAssembler::discardCompleted()
{
    if (!m_ends.isEmpty())
        shiftOut(m_lineStart, m_ends.size());
}

void LineAssembler::clear()
{
    // Keeps the allocation for the next use.
    m_text.resize(0);
    m_ends.resize(0);
    m_lineStart = 0;
    m_pos = 0;
    m_open = false;
}

} // namespace pf
