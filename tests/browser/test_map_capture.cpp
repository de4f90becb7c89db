/*
 * Checks how map values are read out of an HTML page, from the byte search up to a page served
 * over HTTP. The markers are the literal starts of hidden inputs, up to and including the opening
 * quote of the value, so the digits must follow at once. ExtractDigitsAfter is tested alone with
 * hand-made pages, then through mapParamsOfPage on pages from a local server. The choice of
 * coordinate pair for a given box is tested separately, without a page.
 */
#include "browser/MapCapture.h"
#include "platform/core/Error.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/net/HttpWait.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pf;
using pf::test::LocalHttpServer;

namespace {

// Values go in unchecked, so a caller can build a page with an empty, signed or decimal value.
QByteArray mapPage(const QByteArray &north, const QByteArray &east, const QByteArray &scale)
{
    return "<html><form>\n" + kNorthMarker + north + "\">\n" + kEastMarker + east + "\">\n" +
           kScaleMarker + scale + "\">\n</form></html>";
}

} // namespace

TEST(ExtractDigitsAfter, TakesTheDigitsRightAfterTheFirstMarker)
{
    const QByteArray m = kNorthMarker;
    struct Case
    {
        const char *name;
        QByteArray page;
        QByteArray digits;
    };
    // An empty result covers both a missing marker and a marker with no digit right after it.
    // Reading stops at the first non-digit, so 6672000.75 gives 6672000, cut and not rounded. The
    // zero-byte case passes explicit lengths because a plain C string would end at its first zero.
    const QList<Case> cases = {
        {"seven digits", "x" + m + "6672000\" />", "6672000"},
        {"blank first", m + " 6672000\"", ""},
        {"sign first", m + "-6672000\"", ""},
        {"plus first", m + "+6672000\"", ""},
        {"empty value", m + "\"", ""},
        {"decimal point", m + "6672000.75\"", "6672000"},
        {"letters after", m + "123abc\"", "123"},
        {"first of two", m + "111\"" + m + "222\"", "111"},
        {"other case", R"(<INPUT type="hidden" name="n" value="123")", ""},
        {"name in capitals", R"(<input type="hidden" name="N" value="123")", ""},
        {"page ends after marker", "abc" + m, ""},
        {"digits to the end", "abc" + m + "98765", "98765"},
        {"empty page", "", ""},
        {"no marker", "<input type=\"hidden\" name=\"e\" value=\"1\"", ""},
        {"cut marker", m.left(m.size() - 1), ""},
        {"zero bytes around", QByteArray("\0\0", 2) + m + "42" + QByteArray("\0", 1) + "7", "42"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExtractDigitsAfter(c.page, m), c.digits) << c.name;
}

TEST(ExtractDigitsAfter, MarkersAreTheExactHiddenInputStarts)
{
    // The match is byte for byte, so a change of case, spacing or attribute order in the page's
    // HTML would make the search find nothing.
    EXPECT_EQ(kNorthMarker, R"(<input type="hidden" name="n" value=")");
    EXPECT_EQ(kNorthMarker.size(), 37);
    EXPECT_EQ(kEastMarker.size(), 37);
    EXPECT_EQ(kScaleMarker.size(), 41);
    // Each search starts at the beginning of the page: order on the page does not matter.
    const QByteArray page =
        kScaleMarker + "16000\"" + kEastMarker + "3385000\"" + kNorthMarker + "6672000\"";
    EXPECT_EQ(ExtractDigitsAfter(page, kNorthMarker), "6672000");
    EXPECT_EQ(ExtractDigitsAfter(page, kEastMarker), "3385000");
    EXPECT_EQ(ExtractDigitsAfter(page, kScaleMarker), "16000");
}

TEST(CoordinateTarget, CentreModeWinsThenTheLastCornerBox)
{
    // With centre mode off, only the bl_ and tr_ boxes lead to a pair; None, N and E give
    // CoordPair::None.
    const QList<std::tuple<bool, CoordBox, CoordPair>> cases = {
        {true, CoordBox::None, CoordPair::Centre},
        {true, CoordBox::N, CoordPair::Centre},
        {true, CoordBox::bl_E, CoordPair::Centre},
        {true, CoordBox::tr_N, CoordPair::Centre},
        {false, CoordBox::None, CoordPair::None},
        {false, CoordBox::N, CoordPair::None},
        {false, CoordBox::E, CoordPair::None},
        {false, CoordBox::bl_N, CoordPair::BottomLeft},
        {false, CoordBox::bl_E, CoordPair::BottomLeft},
        {false, CoordBox::tr_N, CoordPair::TopRight},
        {false, CoordBox::tr_E, CoordPair::TopRight},
    };
    for (const auto &[centre, box, pair] : cases)
        EXPECT_EQ(coordinateTarget(centre, box), pair)
            << "centre " << centre << " box " << int(box);
}

TEST(CaptureMapParams, DownloadsThePageAndTakesTheThreeValues)
{
    // The space after each path makes the whole path match, not just its start. A path not listed,
    // such as /empty, gets status 200 with an empty body.
    LocalHttpServer server([](const QByteArray &head, LocalHttpServer::Connection &c) {
        QByteArray page;
        if (head.startsWith("GET /map "))
            page = mapPage("6672000", "3385000.5", "16000");
        else if (head.startsWith("GET /noeast "))
            page = mapPage("6672000", "", "16000");
        else if (head.startsWith("GET /signed "))
            page = mapPage("6672000", "3385000", "-16000");
        else if (head.startsWith("GET /gone "))
            return (void)c.send(LocalHttpServer::response("HTTP/1.1 410 Gone", ""));
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", page));
    });
    HttpClient client;
    const MapParams params =
        mapParamsOfPage(pf::test::getBody(client, server.url("/map")), server.url("/map"));
    EXPECT_EQ(params.north, "6672000");
    // The page holds 3385000.5; the digits end at the point.
    EXPECT_EQ(params.east, "3385000");
    EXPECT_EQ(params.scale, "16000");
    EXPECT_EQ(params.scaleEntry(), "1:16000");

    // One unusable value fails the whole page: /noeast has an empty east, /signed has a minus
    // before the scale, and /empty has no markers at all.
    for (const char *path : {"/noeast", "/signed", "/empty"}) {
        const QString url = server.url(QString::fromLatin1(path));
        try {
            mapParamsOfPage(pf::test::getBody(client, url), url);
            ADD_FAILURE() << path << " gave no error";
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), "Could not extract parameters from " + url);
        }
    }
    // An HTTP error must surface as its status line, not as the extraction message that the empty
    // body would otherwise cause.
    try {
        mapParamsOfPage(pf::test::getBody(client, server.url("/gone")), server.url("/gone"));
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), "HTTP/1.1 410 Gone");
    }
}
