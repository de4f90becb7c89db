#pragma once

// The block-wise assembly of unbounded lines, shared by the plain build and the one for
// processors with 512-bit byte masks. Only LineAssembler's own sources include this; everything
// here has internal linkage so that the two builds never exchange code.

#include "platform/process/LineAssembler.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pf {

namespace {

constexpr unsigned SpecialMask =
    (1u << 0) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 13);

constexpr bool isSpecial(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b <= 13 && ((SpecialMask >> b) & 1u);
}

constexpr int Block = 64;
// A block of input may grow eightfold (all TABs) and is stored whole once more after its last
// control byte.
constexpr qsizetype BlockRoom = 8 * Block + Block;

constexpr char Blanks[] = "        ";

// Operations on 64-byte blocks with nothing beyond SSE2, which every x86-64 has.
struct PlainBlocks
{
    // Bit i set when byte i of the 64 at p is <= 13: every control byte the rules know is
    // among them, and the few others that are (rare in output) are sorted out one by one.
    static constexpr bool ExactMask = false;
    static quint64 candidates(const char *p)
    {
#ifdef __SSE2__
        const __m128i limit = _mm_set1_epi8(13);
        auto part = [&](int k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
            return quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v))));
        };
        return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
#else
        quint64 mask = 0;
        for (int i = 0; i < Block; ++i)
            mask |= quint64(static_cast<unsigned char>(p[i]) <= 13) << i;
        return mask;
#endif
    }

    static void store(char *dst, const char *src) { std::memcpy(dst, src, Block); }

    // Exact copy of n <= 64 bytes without a library call: two overlapping moves of the largest
    // power of two that fits, as the runs between control bytes are short.
    static void copy(char *dst, const char *src, qsizetype n)
    {
        auto move = [&](auto chunk, qsizetype at) {
            decltype(chunk) v;
            std::memcpy(&v, src + at, sizeof v);
            std::memcpy(dst + at, &v, sizeof v);
        };
        struct Bytes16
        {
            char b[16];
        };
        struct Bytes32
        {
            char b[32];
        };
        if (n >= 32) {
            move(Bytes32{}, 0);
            move(Bytes32{}, n - 32);
        } else if (n >= 16) {
            move(Bytes16{}, 0);
            move(Bytes16{}, n - 16);
        } else if (n >= 8) {
            move(quint64{}, 0);
            move(quint64{}, n - 8);
        } else if (n >= 4) {
            move(quint32{}, 0);
            move(quint32{}, n - 4);
        } else if (n > 0) {
            dst[0] = src[0];
            dst[n / 2] = src[n / 2];
            dst[n - 1] = src[n - 1];
        }
    }
};

} // namespace

// Works through the input 64 bytes at a time. While the write position is at the end of the
// open line, a whole block is stored there at once and its control bytes are then dealt with
// in order, each followed by storing the rest of the block where it now belongs; bytes past the
// line's end are scratch, overwritten later. Behind the end of the line (after CR or BS) bytes
// are copied exactly. Every store may read up to 64 bytes past its block, so the last two
// blocks go through a padded copy.
template <class Blocks>
void LineAssembler::feedBlocks(const char *p, const char *end)
{
    for (; end - p >= 2 * Block; p += Block)
        assembleBlock<Blocks>(p, Block);
    alignas(Block) char tail[3 * Block] = {};
    const qsizetype rest = end - p;
    std::memcpy(tail, p, size_t(rest));
    for (qsizetype at = 0; at < rest; at += Block)
        assembleBlock<Blocks>(tail + at, int(qMin<qsizetype>(Block, rest - at)));
}

// Writes at most 64 bytes at the position, inside the line or at its end.
template <class Blocks>
inline void LineAssembler::overwrite(char *line, qsizetype &pos, qsizetype &extent,
                                     const char *data, qsizetype size)
{
    Blocks::copy(line + pos, data, size);
    pos += size;
    extent = qMax(extent, pos);
}

// The state lives in locals while the block is worked on: every byte stored through a char
// pointer could otherwise change the members, and they would be read again after each store.
template <class Blocks>
inline void LineAssembler::assembleBlock(const char *block, int length)
{
    m_text.reserve(m_lineStart + m_extent + BlockRoom);
    char *line = m_text.data() + m_lineStart;
    qsizetype pos = m_pos;
    qsizetype extent = m_extent;
    bool open = m_open;

    quint64 mask = Blocks::candidates(block);
    if (length < Block)
        mask &= (quint64(1) << length) - 1;

    int i = 0; // first byte of the block not yet accounted for
    bool atEnd = pos == extent;
    if (atEnd)
        Blocks::store(line + pos, block);
    for (; mask != 0; mask &= mask - 1) {
        const int j = __builtin_ctzll(mask);
        const char c = block[j];
        if constexpr (!Blocks::ExactMask) {
            if (!isSpecial(c))
                continue;
        }
        if (atEnd) {
            pos += j - i;
            extent = pos;
        } else {
            overwrite<Blocks>(line, pos, extent, block + i, j - i);
        }
        switch (c) {
        case '\n':
            m_extent = extent;
            endLine();
            line = m_text.data() + m_lineStart;
            pos = 0;
            extent = 0;
            break;
        case '\r':
            pos = 0;
            break;
        case '\t':
            overwrite<Blocks>(line, pos, extent, Blanks, 8);
            break;
        case '\b':
            if (pos > 0)
                --pos;
            break;
        default: // NUL, BEL
            overwrite<Blocks>(line, pos, extent, Blanks, 1);
            break;
        }
        open = c != '\n';
        i = j + 1;
        atEnd = pos == extent;
        if (atEnd)
            Blocks::store(line + pos, block + i);
    }
    if (i < length) {
        if (atEnd) {
            pos += length - i;
            extent = pos;
        } else {
            overwrite<Blocks>(line, pos, extent, block + i, length - i);
        }
        open = true;
    }
    m_pos = pos;
    m_extent = extent;
    m_open = open;
}

} // namespace pf
