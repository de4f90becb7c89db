// The native-messaging framing that the browser host and Pullfront read from browsers and from
// the local socket: however the bytes are cut into reads, the same frames come out, and every
// message read is framed again into a frame that reads back.
#include "fuzz/FuzzCheck.h"
#include "platform/nativemessaging/Frame.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Small enough that lengths over the limit are common.
constexpr qsizetype kLimit = 2048;

std::vector<pf::Frame> readInPieces(const QByteArray &stream, qsizetype piece)
{
    pf::FrameReader reader(kLimit);
    std::vector<pf::Frame> frames;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.append(stream.mid(at, piece));
        for (pf::Frame f = reader.next(); f.kind != pf::Frame::Kind::Incomplete;
             f = reader.next()) {
            frames.push_back(f);
            if (f.kind == pf::Frame::Kind::TooLarge)
                return frames;
        }
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const std::vector<pf::Frame> whole = readInPieces(stream, qMax<qsizetype>(1, stream.size()));
    const std::vector<pf::Frame> pieces = readInPieces(stream, piece);
    PF_FUZZ_CHECK(whole.size() == pieces.size());
    for (size_t i = 0; i < whole.size() && i < pieces.size(); ++i) {
        PF_FUZZ_CHECK(whole[i].kind == pieces[i].kind);
        PF_FUZZ_CHECK(whole[i].message == pieces[i].message);
        if (whole[i].kind != pf::Frame::Kind::Message)
            continue;
        // What the encoder writes is always a whole, readable frame (too large only when its
        // compact form grew past the reader's limit).
        const QByteArray again = pf::encodeFrame(whole[i].message, kLimit * 64);
        PF_FUZZ_CHECK(!again.isEmpty());
        const std::vector<pf::Frame> reread = readInPieces(again, again.size());
        PF_FUZZ_CHECK(reread.size() == 1);
        PF_FUZZ_CHECK(reread[0].kind == (again.size() - 4 > kLimit ? pf::Frame::Kind::TooLarge
                                                                   : pf::Frame::Kind::Message));
    }
    return 0;
}
