// Chromium-family session files: any bytes give the pages or nothing, never more pages than the
// log has commands, and a log cut anywhere still reads.
#include "fuzz/FuzzCheck.h"
#include "platform/browserlink/Snss.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QList<pf::SnssWindowPage>> pages = pf::pagesOfSnss(file);
    if (!pages)
        return 0;
    PF_FUZZ_CHECK(file.startsWith("SNSS"));
    // Each window needs at least one command of its own.
    PF_FUZZ_CHECK(pages->size() <= file.size() / 3);
    // The browser may be writing the last command: a cut log reads as far as it is whole.
    PF_FUZZ_CHECK(pf::pagesOfSnss(file.left(file.size() - 1)).has_value() || file.size() <= 8);
    return 0;
}
