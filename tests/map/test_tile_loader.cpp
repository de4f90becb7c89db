#include "map/TileLoader.h"
#include "tests/map/TileServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTemporaryDir>

namespace pf::map {
namespace {

using pf::test::TileServer;
using pf::test::waitUntil;

constexpr qint64 Day = 24 * 3600 * 1000;
// How much earlier than its end a pause may seem to end, by the loader's and the server's clocks
// and the moment the answer is read; and how much later the next request may come on a busy
// machine.
constexpr qint64 EarlyMs = 300;
constexpr qint64 LateMs = 2500;

// A loader on a disk cache of its own that asks for one tile, one request at a time, so that a
// server's log shows each pause whole: the time between two requests.
struct OneTile
{
    OneTile(const QString &address, int fallbackMs, qint64 capMs)
    {
        TileLoader::Limits limits;
        limits.connections = 1;
        limits.busyPauseMs = fallbackMs;
        limits.longestPauseMs = capMs;
        loader.setLimits(limits);
        loader.setAddressTemplate(address);
        loader.request({{12, 2300, 1100}});
    }
    QTemporaryDir disk;
    TileLoader loader{disk.path()};
};

QByteArray retryAfter(const QString &value)
{
    return "Retry-After: " + value.toLatin1() + "\r\n";
}
// The Retry-After line of a date secs from the answer, in one of HTTP's three forms.
std::function<QByteArray()> dateIn(int secs, const char *format)
{
    return [secs, format] {
        const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(secs);
        QString text = QLocale::c().toString(when, QString::fromLatin1(format));
        // asctime pads a day below 10 with a space, which no format of Qt's does.
        if (text.contains(u'#'))
            text.replace(u'#', QString::number(when.date().day()).rightJustified(2, u' '));
        return retryAfter(text);
    };
}

// A busy server is left alone for the time it asks, written as a delay or as a date in any of
// HTTP's forms; however long it asks, the loader's cap ends the pause; a date already past gives
// the least pause, one second. In each case the pause the loader falls back on for a server that
// names no time is one the server does not ask for, so that falling back shows.
TEST(TileLoader, ABusyServerIsLeftAloneForTheTimeItAsksWithinTheCap)
{
    struct Case
    {
        const char *name;
        std::function<QByteArray()> retryAfter;
        int fallbackMs;
        qint64 capMs;
        qint64 leastMs, mostMs; // the pause asked, to the second the date is written in
    };
    auto fixed = [](const char *value) { return [value] { return retryAfter(value); }; };
    const Case cases[] = {
        {"a delay of 3 s", fixed("3"), 1000, Day, 3000, 3000},
        {"a date 4 s ahead", dateIn(4, "ddd, dd MMM yyyy hh:mm:ss 'GMT'"), 1000, Day, 2000, 4000},
        {"the same, two-digit year", dateIn(4, "dddd, dd-MMM-yy hh:mm:ss 'GMT'"), 1000, Day, 2000,
         4000},
        {"the same, asctime", dateIn(4, "ddd MMM # hh:mm:ss yyyy"), 1000, Day, 2000, 4000},
        {"a date an hour past", dateIn(-3600, "ddd, dd MMM yyyy hh:mm:ss 'GMT'"), 6000, Day, 1000,
         1000},
        {"an hour, over a cap of 3 s", fixed("3600"), 1000, 3000, 3000, 3000},
        // Read and multiplied as it comes, this many seconds wraps round to less than nothing.
        {"2^63 - 1 s, over a cap of 3 s", fixed("9223372036854775807"), 1000, 3000, 3000, 3000},
    };
    // All at once, each its own server and loader: the slowest case sets the time taken.
    std::vector<std::unique_ptr<TileServer>> servers;
    std::vector<std::unique_ptr<OneTile>> loaders;
    for (const Case &c : cases) {
        servers.push_back(std::make_unique<TileServer>(TileServer::Mode::Busy));
        servers.back()->setBusy("429 Too Many Requests", c.retryAfter);
        loaders.push_back(
            std::make_unique<OneTile>(servers.back()->address(), c.fallbackMs, c.capMs));
    }
    waitUntil(
        [&] {
            for (const auto &server : servers)
                if (server->requestTimes().size() < 2)
                    return false;
            return true;
        },
        int(4000 + LateMs + 1000));

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QList<qint64> &times = servers[i]->requestTimes();
        if (times.size() < 2) {
            ADD_FAILURE() << "not asked again once the pause was over";
            continue;
        }
        const qint64 pause = times[1] - times[0];
        EXPECT_GE(pause, c.leastMs - EarlyMs) << "asked again before the pause was over";
        EXPECT_LE(pause, c.mostMs + LateMs) << "left alone for longer than asked";
    }
}

// The tile address answers with a redirect to a server that says it is busy: the address asked
// is left alone for the time asked, not asked again at once because another server said so.
TEST(TileLoader, APauseHoldsForTheAddressAskedWhicheverServerARedirectReached)
{
    TileServer busy(TileServer::Mode::Busy);
    busy.setBusy("503 Service Unavailable", retryAfter("3"));
    TileServer front(TileServer::Mode::Redirect);
    front.setRedirectTo(busy.origin());
    OneTile one(front.address(), 1000, Day);

    ASSERT_TRUE(waitUntil([&] { return !busy.requestTimes().isEmpty(); }));
    const qint64 answered = busy.requestTimes().first();
    EXPECT_TRUE(waitUntil([&] { return one.loader.isPaused(); }, 1000));
    ASSERT_TRUE(waitUntil([&] { return busy.requestTimes().size() >= 2; }, int(3000 + LateMs)))
        << "asked again once the pause was over";

    // Neither server was asked anything meanwhile.
    auto askedMeanwhile = [answered](const TileServer &server) {
        return std::count_if(
            server.requestTimes().cbegin(), server.requestTimes().cend(),
            [answered](qint64 t) { return t > answered && t < answered + 3000 - EarlyMs; });
    };
    EXPECT_EQ(askedMeanwhile(front), 0);
    EXPECT_EQ(askedMeanwhile(busy), 0);
    EXPECT_EQ(front.requestTimes().size(), 2);
}

} // namespace
} // namespace pf::map
