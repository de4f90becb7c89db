// Pullfront's browser extension as a source of Get Params: fake hosts listen on real local
// sockets in a folder of the test, as the hosts that browsers start do, and answer as the test
// says: with windows, garbage, or not at all.

#include "browser/BrowserQuery.h"
#include "platform/browserlink/ExtensionSource.h"
#include "platform/browserlink/KnownBrowsers.h"
#include "platform/nativemessaging/Frame.h"
#include "platform/nativemessaging/LocalChannel.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace pf;
using namespace pf::test;

namespace {

// Base of the window times in the first test. Windows are given as offsets from it and describe()
// takes it off again, so kT + 5000 reads as 5000 in an expected line.
const qint64 kT = 1700000000000LL;

// A browser host: answers every request with `reply` (nothing when empty, the socket stays open).
class FakeHost
{
public:
    // The server listens before the constructor returns, so a source made afterwards finds the
    // socket. Connections are only taken up while the event loop runs.
    FakeHost(const QString &path, QByteArray reply) : m_reply(std::move(reply))
    {
        // Has to come before listen(), which creates the socket with these access rights.
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        EXPECT_TRUE(m_server.listen(path)) << m_server.errorString().toStdString();
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            QLocalSocket *socket = m_server.nextPendingConnection();
            // One reader for each connection, held by the lambda below: a frame may arrive over
            // several readyRead signals, and the part read so far has to survive between them.
            auto reader = std::make_shared<FrameReader>(kMaxFrameRequest);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reader] {
                reader->append(socket->readAll());
                if (reader->next().kind != Frame::Kind::Message)
                    return;
                // Counted before the reply is looked at, so a silent host also shows that it was
                // asked.
                ++requests;
                if (!m_reply.isEmpty())
                    socket->write(m_reply);
            });
        });
    }
    int requests = 0;

private:
    QLocalServer m_server;
    QByteArray m_reply;
};

// The time goes in as a double, the number type of JSON. Milliseconds of this size are far below
// 2^53, so they stay exact.
QJsonObject window(const QString &url, bool focused, qint64 lastFocused, bool minimized = false)
{
    return {{"url", url},
            {"title", "T " + url},
            {"focused", focused},
            {"lastFocused", double(lastFocused)},
            {"minimized", minimized},
            {"private", false}};
}

// Builds the whole frame, length prefix included, so that FakeHost can write it to the socket as
// it is. Garbage replies bypass this and are spelled out byte by byte.
QByteArray answerOf(const QStringList &brands, const QJsonArray &windows)
{
    return encodeFrame(
        {{"brands", QJsonArray::fromStringList(brands)}, {"now", double(kT)}, {"windows", windows}},
        kMaxFrameFromBrowser);
}

// A folder of hosts as the browsers' hosts make it.
struct HostFolder
{
    // The folder has to exist before add() can listen in it. An empty string from
    // preparePrivateDir() means it worked.
    HostFolder()
    {
        EXPECT_TRUE(home.isValid());
        EXPECT_EQ(preparePrivateDir(dir()), QString());
    }
    QString dir() const { return home.path() + "/pullfront-browsers"; }
    // Names the socket by the count before the new host goes in: browser-1.sock, then
    // browser-2.sock. The reference stays good when the vector grows, since the vector holds
    // pointers.
    FakeHost &add(QByteArray reply)
    {
        hosts.push_back(std::make_unique<FakeHost>(
            dir() + QStringLiteral("/browser-%1.sock").arg(hosts.size() + 1), std::move(reply)));
        return *hosts.back();
    }
    BrowserEnvironment env() const
    {
        BrowserEnvironment e;
        e.homeDir = home.path();
        e.hostDir = dir();
        return e;
    }
    // Declared before the hosts so that it is destroyed after them: the servers close their
    // sockets while the folder still exists.
    QTemporaryDir home;
    std::vector<std::unique_ptr<FakeHost>> hosts;
};

// Asks once and runs the event loop until the answer comes, then keeps listening for a second one.
// Returns nullopt if nothing came in 10 seconds, which the caller has to check.
std::optional<SourceAnswer> askOnce(ExtensionSource &source)
{
    std::optional<SourceAnswer> answer;
    // Counted apart from the answer, because a second answer would overwrite the first unnoticed.
    int answers = 0;
    const QMetaObject::Connection c =
        QObject::connect(&source, &BrowserSource::answered, [&](const SourceAnswer &a) {
            answer = a;
            ++answers;
        });
    source.ask(QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(answer.has_value()) << "answers from the event loop, not inside ask()";
    waitUntil([&] { return answer.has_value(); }, 10000);
    // Exactly once: nothing more comes from a late host.
    waitUntil([] { return false; }, 2 * kExtensionAnswerMs);
    EXPECT_EQ(answers, answer ? 1 : 0);
    // The lambda refers to locals of this function and the source outlives them, so the connection
    // must not stay.
    QObject::disconnect(c);
    return answer;
}

QString describe(const BrowserPage &p)
{
    return QStringLiteral("%1 %2 %3%4%5")
        .arg(p.browser, p.url)
        .arg(p.lastActive - kT)
        .arg(p.focused ? " focused" : "", p.visible ? "" : " hidden");
}

} // namespace

TEST(ExtensionSource, AnswersWithEveryConnectedBrowsersWindowsOrLeavesItToTheOtherSources)
{
    struct Case
    {
        const char *name;
        QList<QByteArray> hosts; // each host's reply; empty: silent
        bool folder = true;
        QStringList pages; // describe() of each page in order; empty: NotRunning
    };
    // The three times set the rules of order against each other: b has the focus and comes first
    // although min is later (5000 against 9000), and min comes before a although it is minimized
    // (9000 against 1000).
    const QByteArray firefox =
        answerOf({"Firefox"},
                 {window("http://ff/a", false, kT + 1000), window("http://ff/b", true, kT + 5000),
                  window("http://ff/min", false, kT + 9000, true)});
    // The garbage replies carry an explicit size because their length prefix contains zero bytes,
    // where a plain literal would end. The first announces 5 bytes and brings 5, so the frame is
    // complete and only its JSON is broken; "[]" is valid JSON but not an object. In the case of
    // two browsers, "Google Chrome" wins over the "Chromium" listed beside it, and the made-up
    // brands are passed over.
    const QList<Case> cases = {
        {"no folder", {}, false, {}},
        {"no host", {}, true, {}},
        {"a host answers",
         {firefox},
         true,
         {"Firefox http://ff/b 5000 focused", "Firefox http://ff/min 9000 hidden",
          "Firefox http://ff/a 1000"}},
        {"a host silent past the time", {QByteArray()}, true, {}},
        {"a garbage frame", {QByteArray("\x05\0\0\0{]\"x ", 9)}, true, {}},
        {"a length no host may send", {QByteArray("\xff\xff\xff\xff{}", 6)}, true, {}},
        {"a browser without windows", {answerOf({"Firefox"}, {})}, true, {}},
        {"one silent, one garbage, one answers",
         {QByteArray(), QByteArray("\x02\0\0\0[]", 6), firefox},
         true,
         {"Firefox http://ff/b 5000 focused", "Firefox http://ff/min 9000 hidden",
          "Firefox http://ff/a 1000"}},
        {"two browsers: the focused window, then by when each last had the focus",
         {answerOf({"Not)A;Brand", "Chromium"}, {window("http://cr/", false, kT + 7000)}),
          answerOf({"Chromium", "Not_A Brand", "Google Chrome"},
                   {window("http://gc/", false, kT + 8000)}),
          answerOf({"Firefox"}, {window("http://ff/", false, kT + 2000)})},
         true,
         {"Chrome http://gc/ 8000", "Chromium http://cr/ 7000", "Firefox http://ff/ 2000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder folder;
        BrowserEnvironment env = folder.env();
        // Points at a folder that was never made, while the real one stays empty.
        if (!c.folder)
            env.hostDir = folder.home.path() + "/missing";
        for (const QByteArray &reply : c.hosts)
            folder.add(reply);
        ExtensionSource source(env);
        const std::optional<SourceAnswer> answer = askOnce(source);
        ASSERT_TRUE(answer.has_value());
        // Silent and garbage hosts are asked too, and none is asked again after a bad reply.
        for (const auto &host : folder.hosts)
            EXPECT_EQ(host->requests, 1);
        QStringList got;
        for (const BrowserPage &p : answer->pages) {
            got.append(describe(p));
            EXPECT_TRUE(p.isLive());
            // Each title is made from its own address, so this shows that the two stay together
            // when pages are sorted across hosts.
            EXPECT_EQ(p.title, "T " + p.url);
        }
        EXPECT_EQ(got, c.pages);
        // A host that is silent, sends garbage or has no windows counts the same as no browser at
        // all.
        EXPECT_EQ(answer->kind,
                  c.pages.isEmpty() ? SourceAnswer::Kind::NotRunning : SourceAnswer::Kind::Pages);
    }
}

TEST(ExtensionSource, CancelledItSaysNothing)
{
    // The host stays silent, so without the cancel the source would answer NotRunning once its
    // time is up. The wait of three times kExtensionAnswerMs reaches well past that moment.
    HostFolder folder;
    folder.add(QByteArray());
    ExtensionSource source(folder.env());
    bool answered = false;
    QObject::connect(&source, &BrowserSource::answered, [&] { answered = true; });
    source.ask(QDateTime::currentDateTimeUtc());
    source.cancel();
    EXPECT_FALSE(waitUntil([&] { return answered; }, 3 * kExtensionAnswerMs));
}

namespace {

// A saved-record source of one browser: says it waits for the browser to save, then answers
// with what it saved after delayMs (never, when negative).
class SavedSource : public BrowserSource
{
public:
    SavedSource(const QString &browser, QString url, int delayMs)
        : BrowserSource(knownBrowserNamed(browser)), m_url(std::move(url)), m_delayMs(delayMs)
    {
        setObjectName(browser);
        // One answer for each ask(); a repeating timer would go on answering.
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            SourceAnswer a;
            a.kind = SourceAnswer::Kind::Pages;
            a.browser = objectName();
            BrowserPage p;
            p.url = m_url;
            p.browser = objectName();
            // Stamped when the timer fires, so this page counts as used just now and beats a live
            // window last used 20 seconds ago.
            p.lastActive = QDateTime::currentMSecsSinceEpoch();
            p.savedAt = QDateTime::currentDateTimeUtc();
            a.pages = {p};
            emit answered(a);
        });
    }
    void ask(const QDateTime &) override
    {
        // Sent from inside ask(), before any answer, and also when no answer will ever come. The
        // end it names is 22 seconds away, longer than the test is ready to wait.
        emit waiting(objectName(), QDateTime::currentDateTimeUtc().addMSecs(22000));
        if (m_delayMs >= 0)
            m_timer.start(m_delayMs);
    }
    void cancel() override
    {
        // Counts every call, so the test can tell one cancel from none or from two.
        ++cancelled;
        m_timer.stop();
    }
    int cancelled = 0;

private:
    QString m_url;
    int m_delayMs;
    QTimer m_timer;
};

} // namespace

// The press through the extension and the saved records of two browsers. What the extension
// answered live settles its browser at once; a browser it does not speak for is still waited for.
TEST(ExtensionSource, ALiveAnswerSettlesThePressForItsBrowserAndTheWindowUsedLastWins)
{
    // The real time rather than kT, because SavedSource stamps its page with the real clock and
    // the two have to be comparable.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    struct Case
    {
        const char *name;
        QList<QByteArray> hosts;
        QString page;           // the page read
        bool chromiumCancelled; // its saved record no longer waited for
    };
    const QList<Case> cases = {
        {"both browsers live: Chromium used last",
         {answerOf({"Firefox"}, {window("http://ff/", false, now - 20000)}),
          answerOf({"Chromium"}, {window("http://cr/", false, now - 5000)})},
         QString::fromUtf8("T http://cr/ \xe2\x80\x94 http://cr/ (Chromium, live)"),
         true},
        {"both browsers live: Firefox has the focus",
         {answerOf({"Firefox"}, {window("http://ff/", true, now)}),
          answerOf({"Chromium"}, {window("http://cr/", false, now - 5000)})},
         QString::fromUtf8("T http://ff/ \xe2\x80\x94 http://ff/ (Firefox, live)"),
         true},
        {"only Firefox live: Chromium's saved record is still read, and it was used last",
         {answerOf({"Firefox"}, {window("http://ff/", false, now - 20000)})},
         "http://cr-saved/ (Chromium, saved 0 s ago)",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder folder;
        for (const QByteArray &reply : c.hosts)
            folder.add(reply);
        BrowserSources sources;
        sources.push_back(std::make_unique<ExtensionSource>(folder.env()));
        // This record never answers, so the press can only end if the live Firefox answer stops
        // the wait for it. Chromium's comes after 600 ms, which leaves the live answers time to
        // arrive first.
        auto firefox = std::make_unique<SavedSource>("Firefox", "http://ff-saved/", -1);
        auto chromium = std::make_unique<SavedSource>("Chromium", "http://cr-saved/", 600);
        // Taken before the moves below. The query owns the sources from then on, so these pointers
        // are good only as long as it lives.
        SavedSource *firefoxSaved = firefox.get();
        SavedSource *chromiumSaved = chromium.get();
        sources.push_back(std::move(firefox));
        sources.push_back(std::move(chromium));
        BrowserQuery query(std::move(sources));
        std::optional<QueryOutcome> outcome;
        QObject::connect(&query, &BrowserQuery::finished,
                         [&](const QueryOutcome &o) { outcome = o; });
        query.start();
        // Far less than the Firefox record's save delay, which the press never waits for.
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, kLiveAnswerMs));
        ASSERT_EQ(outcome->kind, QueryOutcome::Kind::Page) << outcome->message.toStdString();
        // The text names the browser and tells live from saved, so one comparison checks which
        // source won as well as which page.
        EXPECT_EQ(describePage(outcome->page, QDateTime::currentDateTimeUtc()), c.page);
        // Firefox answers live in each case, so its saved record is dropped every time, and
        // exactly once.
        EXPECT_EQ(firefoxSaved->cancelled, 1);
        // Where Chromium is not live, its record ends by answering, and a source that has answered
        // is not cancelled afterwards.
        EXPECT_EQ(chromiumSaved->cancelled, c.chromiumCancelled ? 1 : 0);
    }
}
