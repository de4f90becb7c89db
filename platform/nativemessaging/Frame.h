#pragma once

// The browsers' native-messaging framing: each message is a 32-bit length in the machine's own
// byte order followed by that many bytes of UTF-8 JSON. The browser host and Pullfront speak it
// on their local socket too, so one reader serves both links.

#include <QByteArray>
#include <QJsonObject>

namespace pf {

// Chrome refuses a message from a host that is larger than 1 MiB.
constexpr qsizetype kMaxFrameToBrowser = 1024 * 1024;
// What a browser or a host may send: the pages of every window, with room for long addresses.
constexpr qsizetype kMaxFrameFromBrowser = 16 * 1024 * 1024;
// What a client of the host may send: a short request.
constexpr qsizetype kMaxFrameRequest = 64 * 1024;

// The frame of a message; empty when its JSON is longer than maxPayload.
QByteArray encodeFrame(const QJsonObject &message, qsizetype maxPayload);

struct Frame
{
    enum class Kind {
        Incomplete, // more bytes are needed
        Message,    // `message` holds the next message
        Invalid,    // a whole frame that is not a JSON object; the stream goes on after it
        TooLarge,   // a length over the limit: the stream cannot be followed any further
    };
    Kind kind = Kind::Incomplete;
    QJsonObject message;
};

// Takes bytes as they arrive, in pieces of any size, and gives the messages in order.
class FrameReader
{
public:
    explicit FrameReader(qsizetype maxPayload) : m_maxPayload(maxPayload) {}

    void append(const QByteArray &bytes);
    // The next frame, or Incomplete. TooLarge stays once seen.
    Frame next();

private:
    qsizetype m_maxPayload;
    QByteArray m_buffer;
    bool m_broken = false;
};

} // namespace pf
