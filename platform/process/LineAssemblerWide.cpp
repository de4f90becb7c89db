// The line assembly for processors with 512-bit byte masks: finding control bytes is one
// compare per block, and copying a run is one masked store. Only the functions defined below
// are built for those processors; LineAssembler picks them after asking the processor.

#include "platform/process/LineAssembler.h"

#if defined(__x86_64__) && defined(__GNUC__)

// Every header is read before the target switch, so that no inline function shared with other
// files is built for these processors only.
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,bmi2")
#endif

#include "platform/process/LineKernel.h"

namespace pf {

namespace {

struct WideBlocks
{
    // The mask holds the control bytes and nothing else: a byte is one when looking up its low
    // half in this table gives the byte itself (bytes with the top bit set look up zero).
    static constexpr bool ExactMask = true;
    static quint64 candidates(const char *p)
    {
        struct Table
        {
            alignas(64) char bytes[64];
        };
        static constexpr Table table = [] {
            Table t{};
            for (int i = 0; i < 64; ++i)
                t.bytes[i] = isSpecial(char(i % 16)) ? char(i % 16) : char(0x80);
            return t;
        }();
        const __m512i bytes = _mm512_loadu_si512(p);
        return _mm512_cmpeq_epi8_mask(bytes,
                                      _mm512_shuffle_epi8(_mm512_load_si512(table.bytes), bytes));
    }

    static void store(char *dst, const char *src)
    {
        _mm512_storeu_si512(dst, _mm512_loadu_si512(src));
    }

    // n <= 64; masked-off bytes are neither read nor written.
    static void copy(char *dst, const char *src, qsizetype n)
    {
        const __mmask64 mask = _bzhi_u64(~quint64(0), unsigned(n));
        _mm512_mask_storeu_epi8(dst, mask, _mm512_maskz_loadu_epi8(mask, src));
    }
};

} // namespace

bool LineAssembler::wideBlocksAvailable()
{
    static const bool available = __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512f") &&
                                  __builtin_cpu_supports("bmi2");
    return available;
}

void LineAssembler::feedWideBlocks(const char *p, const char *end)
{
    feedBlocks<WideBlocks>(p, end);
}

} // namespace pf

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace pf {

bool LineAssembler::wideBlocksAvailable()
{
    return false;
}

void LineAssembler::feedWideBlocks(const char *, const char *) {}

} // namespace pf

#endif
