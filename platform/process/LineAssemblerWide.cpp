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
    static quint64 lowBytes(const char *p)
    {
        return _mm512_cmple_epu8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(13));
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
