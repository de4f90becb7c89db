#pragma once

// Firefox's mozLz4 container made the way Firefox makes it, for tests and fuzz targets.

#include <QByteArray>

#include <lz4.h>

namespace pf::test {

// "mozLz40\0", the little-endian size (claimedSize when given, else the text's) and one LZ4
// block of the text.
inline QByteArray mozLz4(const QByteArray &text, qint64 claimedSize = -1)
{
    QByteArray block(LZ4_compressBound(int(text.size())), Qt::Uninitialized);
    const int packed =
        LZ4_compress_default(text.constData(), block.data(), int(text.size()), int(block.size()));
    block.truncate(packed > 0 ? packed : 0);
    const quint32 size = quint32(claimedSize < 0 ? text.size() : claimedSize);
    QByteArray file("mozLz40\0", 8);
    for (int shift = 0; shift < 32; shift += 8)
        file.append(char((size >> shift) & 0xff));
    return file + block;
}

} // namespace pf::test
