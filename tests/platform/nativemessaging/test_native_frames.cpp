// The native-messaging framing, fed the way pipes and sockets deliver: whole, in pieces, several
// frames at once, and frames a browser or another program should never send.

#include "platform/nativemessaging/Frame.h"
#include "platform/nativemessaging/HostQuery.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using namespace pf;

namespace {

QByteArray header(quint32 length)
{
    QByteArray bytes(sizeof length, Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

QByteArray frame(const QByteArray &payload)
{
    return header(quint32(payload.size())) + payload;
}

using Kind = Frame::Kind;

struct Case
{
    const char *name;
    QByteArray stream;
    qsizetype pieceSize; // bytes handed over at a time; 0: all at once
    std::vector<Kind> expected;
};

// Everything the reader gives for a stream handed over in pieces, Incomplete left out.
std::vector<Frame> readAll(const QByteArray &stream, qsizetype pieceSize, qsizetype limit)
{
    FrameReader reader(limit);
    std::vector<Frame> frames;
    const qsizetype step = pieceSize > 0 ? pieceSize : qMax<qsizetype>(1, stream.size());
    for (qsizetype at = 0; at < stream.size(); at += step) {
        reader.append(stream.mid(at, step));
        for (Frame f = reader.next(); f.kind != Kind::Incomplete; f = reader.next()) {
            frames.push_back(f);
            if (f.kind == Kind::TooLarge)
                return frames;
        }
    }
    return frames;
}

} // namespace

TEST(NativeFrames, TableOfStreams)
{
    const QByteArray a = frame(R"({"type":"pages","id":1})");
    const QByteArray b = frame(R"({"windows":[{"url":"http://x/ä"}]})");
    const std::vector<Case> cases = {
        {"one frame", a, 0, {Kind::Message}},
        {"one byte at a time", a + b, 1, {Kind::Message, Kind::Message}},
        {"the header split", a, 3, {Kind::Message}},
        {"two frames in one read", a + b, 0, {Kind::Message, Kind::Message}},
        {"invalid JSON, then the stream goes on",
         frame("{\"type\":") + a,
         0,
         {Kind::Invalid, Kind::Message}},
        {"an array is not a message", frame("[1,2]") + a, 5, {Kind::Invalid, Kind::Message}},
        {"length 0", header(0) + a, 0, {Kind::Invalid, Kind::Message}},
        {"length 0xFFFFFFFF", header(0xFFFFFFFFu) + a, 0, {Kind::TooLarge}},
        {"length 0xFFFFFFFF in pieces", header(0xFFFFFFFFu) + a, 2, {Kind::TooLarge}},
        {"a partial frame gives nothing yet", a.left(a.size() - 1), 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Frame> frames = readAll(c.stream, c.pieceSize, kMaxFrameFromBrowser);
        std::vector<Kind> kinds;
        for (const Frame &f : frames)
            kinds.push_back(f.kind);
        EXPECT_EQ(kinds, c.expected);
    }
    const std::vector<Frame> twoFrames = readAll(a + b, 1, kMaxFrameFromBrowser);
    ASSERT_EQ(twoFrames.size(), 2u);
    EXPECT_EQ(twoFrames[0].message.value("id").toInt(), 1);
    EXPECT_EQ(twoFrames[1].message.value("windows").toArray().at(0).toObject().value("url"),
              QStringLiteral("http://x/ä"));
}

TEST(NativeFrames, TooLargeStaysAndDropsLaterBytes)
{
    FrameReader reader(10);
    reader.append(frame("{\"a\":\"0123456789\"}"));
    EXPECT_EQ(reader.next().kind, Kind::TooLarge);
    reader.append(frame("{}"));
    EXPECT_EQ(reader.next().kind, Kind::TooLarge);
}

// Chrome takes at most 1 MiB from a host: a message of exactly that size is framed and read back
// whole, one byte more is refused when framing.
TEST(NativeFrames, OneMebibyteMessage)
{
    const QByteArray wrapper = R"({"u":""})";
    QJsonObject big{{"u", QString(kMaxFrameToBrowser - wrapper.size(), QLatin1Char('x'))}};
    const QByteArray encoded = encodeFrame(big, kMaxFrameToBrowser);
    ASSERT_EQ(encoded.size(), kMaxFrameToBrowser + 4);
    const std::vector<Frame> frames = readAll(encoded, 65536, kMaxFrameToBrowser);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, Kind::Message);
    EXPECT_EQ(frames[0].message, big);

    big["u"] = big["u"].toString() + QLatin1Char('x');
    EXPECT_TRUE(encodeFrame(big, kMaxFrameToBrowser).isEmpty());
    // A reader with the 1 MiB limit refuses the longer frame as it arrives.
    const QByteArray longer = frame(QJsonDocument(big).toJson(QJsonDocument::Compact));
    const std::vector<Frame> refused = readAll(longer, 4096, kMaxFrameToBrowser);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].kind, Kind::TooLarge);
}

// The extension's numbers are doubles: a last-focus time that no date can hold counts as unknown
// (and is never converted out of range), so such a window goes after those with a known time.
TEST(HostAnswers, LastFocusedOutOfRangeIsUnknown)
{
    QJsonArray windows;
    const QList<std::pair<const char *, QJsonValue>> times = {{"http://huge/", 1e300},
                                                              {"http://negative/", -1e300},
                                                              {"http://text/", "soon"},
                                                              {"http://known/", 1.7e12},
                                                              {"http://beyond-dates/", 8.7e15}};
    for (const auto &[url, time] : times)
        windows.append(QJsonObject{{"url", url}, {"lastFocused", time}});
    const QList<HostPage> pages =
        pagesFromAnswers({QJsonObject{{"brands", QJsonArray{"Firefox"}}, {"windows", windows}}});
    ASSERT_EQ(pages.size(), 5);
    EXPECT_EQ(pages[0].url, "http://known/");
    EXPECT_EQ(pages[0].lastFocused, qint64(1.7e12));
    for (qsizetype i = 1; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].lastFocused, 0) << pages[i].url.toStdString();
}
