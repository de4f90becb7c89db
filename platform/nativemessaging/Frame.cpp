/*
 * Turns JSON objects into length-prefixed frames and cuts a byte stream back into them. Bytes pile
 * up in append, and next takes at most one frame off the front per call, so several frames that
 * came together need several calls. A length over the limit ends the reader for good, since the
 * start of the following frame is then unknown.
 */
#include "platform/nativemessaging/Frame.h"

#include <QJsonDocument>

#include <cstring>

namespace pf {

namespace {
constexpr qsizetype kHeader = sizeof(quint32);
}

QByteArray encodeFrame(const QJsonObject &message, qsizetype maxPayload)
{
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (json.size() > maxPayload)
        return {};
    const quint32 length = quint32(json.size());
    QByteArray frame(kHeader, Qt::Uninitialized);
    std::memcpy(frame.data(), &length, kHeader);
    return frame + json;
}

void FrameReader::append(const QByteArray &bytes)
{
    if (!m_broken)
        m_buffer += bytes;
}

Frame FrameReader::next()
{
    if (m_broken)
        return {Frame::Kind::TooLarge, {}};
    if (m_buffer.size() < kHeader)
        return {};
    quint32 length = 0;
    std::memcpy(&length, m_buffer.constData(), kHeader);
    // Checked before the payload is awaited, so the buffer never fills towards an oversized
    // length.
    if (quint64(length) > quint64(m_maxPayload)) {
        m_broken = true;
        m_buffer.clear();
        return {Frame::Kind::TooLarge, {}};
    }
    if (m_buffer.size() - kHeader < qsizetype(length))
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.mid(kHeader, length), &error);
    // Removed before the result is looked at, so Invalid too leaves the buffer at the next frame;
    // a length of 5 takes 9 bytes off.
    m_buffer.remove(0, kHeader + length);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {Frame::Kind::Invalid, {}};
    return {Frame::Kind::Message, doc.object()};
}

} // namespace pf
