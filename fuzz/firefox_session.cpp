// The Firefox session store: any file unpacks or is refused within its limit, a packed text
// unpacks to itself, and any text is read as a session or refused.
#include "fuzz/FuzzCheck.h"
#include "platform/browserlink/FirefoxServer.h"

#include <QByteArray>

#include <lz4.h>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray packMozLz4(const QByteArray &text)
{
    QByteArray file("mozLz40\0", 8);
    const quint32 size = quint32(text.size());
    for (int shift = 0; shift < 32; shift += 8)
        file.append(char((size >> shift) & 0xff));
    QByteArray block(LZ4_compressBound(int(text.size())), Qt::Uninitialized);
    const int packed = LZ4_compress_default(text.constData(), block.data(), int(text.size()),
                                            int(block.size()));
    PF_FUZZ_CHECK(packed > 0 || text.isEmpty());
    return file + block.left(packed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    // The bytes as a session file, with a small limit so that size fields are tested against it.
    constexpr qint64 limit = 1 << 16;
    const std::optional<QByteArray> text = pf::decodeMozLz4(input, limit);
    if (text) {
        PF_FUZZ_CHECK(text->size() <= limit);
        const auto *sizeBytes = reinterpret_cast<const unsigned char *>(input.constData() + 8);
        const quint32 declared = quint32(sizeBytes[0]) | quint32(sizeBytes[1]) << 8 |
                                 quint32(sizeBytes[2]) << 16 | quint32(sizeBytes[3]) << 24;
        PF_FUZZ_CHECK(quint32(text->size()) == declared);
        (void)pf::selectedPageOfSession(*text);
    }

    // The bytes as the unpacked text.
    const QByteArray packed = packMozLz4(input);
    const std::optional<QByteArray> unpacked = pf::decodeMozLz4(packed, limit);
    PF_FUZZ_CHECK(unpacked && *unpacked == input);
    // One byte less than the text needs is refused.
    if (!input.isEmpty())
        PF_FUZZ_CHECK(!pf::decodeMozLz4(packed, input.size() - 1));
    // A cut block is refused, never read past.
    if (packed.size() > 12)
        PF_FUZZ_CHECK(!pf::decodeMozLz4(packed.left(packed.size() - 1), limit));

    (void)pf::selectedPageOfSession(input);
    return 0;
}
