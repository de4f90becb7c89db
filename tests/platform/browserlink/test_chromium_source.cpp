#include "platform/browserlink/ChromiumSource.h"
#include "platform/browserlink/JsonRpcSocket.h"
#include "tests/platform/browserlink/FakeDevTools.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/SnssWriter.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

TEST(DevToolsActivePort, GivesThePortAndTheBrowserSocketPath)
{
    struct Case
    {
        QByteArray file;
        quint16 port; // 0: refused
        QString path;
    };
    const QList<Case> cases = {
        {"9222\n/devtools/browser/abc-1\n", 9222, "/devtools/browser/abc-1"},
        {"35577\n/devtools/browser/e0\n", 35577, "/devtools/browser/e0"},
        {" 1 \r\n/devtools/browser/x\r\n", 1, "/devtools/browser/x"},
        {"9222\n", 0, {}},
        {"9222\n/devtools/page/abc\n", 0, {}},
        {"9222\n/devtools/browser/x?y\n", 0, {}},
        {"0\n/devtools/browser/x\n", 0, {}},
        {"65536\n/devtools/browser/x\n", 0, {}},
        {"port\n/devtools/browser/x\n", 0, {}},
        {"", 0, {}},
    };
    for (const Case &c : cases) {
        const std::optional<DevToolsEndpoint> endpoint = parseDevToolsActivePort(c.file);
        if (c.port == 0) {
            EXPECT_FALSE(endpoint) << c.file.constData();
            continue;
        }
        ASSERT_TRUE(endpoint) << c.file.constData();
        EXPECT_EQ(endpoint->port, c.port);
        EXPECT_EQ(endpoint->browserPath, c.path);
    }
}

TEST(DevToolsTargetList, KeepsThePagesInOrderWithoutTheBrowsersOwnTools)
{
    const QByteArray list = R"([
        {"type":"service_worker","id":"W","url":"chrome-extension://x/sw.js","title":"sw"},
        {"type":"page","id":"A","url":"http://127.0.0.1/map?a=\"1\"","title":"Map \"1\""},
        {"type":"page","id":"D","url":"devtools://devtools/bundled/devtools_app.html?x","title":"DevTools"},
        {"type":"page","id":"N","url":"chrome://newtab/","title":"New Tab"},
        {"type":"iframe","id":"F","url":"http://x/frame"},
        {"type":"page","url":"http://no-id/"},
        {"type":"page","id":"B","url":"https://older/","title":"Older"}])";
    const std::optional<QList<DevToolsTarget>> targets = pageTargetsOfList(list);
    ASSERT_TRUE(targets);
    QStringList seen;
    for (const DevToolsTarget &t : *targets)
        seen.append(t.id + " " + t.url + " " + t.title);
    EXPECT_EQ(seen, QStringList({"A http://127.0.0.1/map?a=\"1\" Map \"1\"",
                                 "N chrome://newtab/ New Tab", "B https://older/ Older"}));

    for (const QByteArray &bad :
         {QByteArray("garbage"), QByteArray("{\"type\":\"page\"}"), QByteArray("[1, \"x\"")})
        EXPECT_FALSE(pageTargetsOfList(bad)) << bad.constData();
    const std::optional<QList<DevToolsTarget>> none = pageTargetsOfList("[]");
    EXPECT_TRUE(none && none->isEmpty());
}

namespace {

SourceAnswer askOnce(ChromiumSource &source)
{
    std::optional<SourceAnswer> answer;
    QObject listener; // the connection ends with this call, before `answer` goes out of scope
    QObject::connect(&source, &BrowserSource::answered, &listener,
                     [&](const SourceAnswer &a) { answer = a; });
    source.ask(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(pf::test::waitUntil([&] { return answer.has_value(); }, 10000));
    return answer.value_or(SourceAnswer());
}

// A home with a Chromium profile folder for its session files; pid 4242 is the Chromium that runs.
struct SessionHome
{
    SessionHome()
    {
        env.homeDir = home.path();
        env.xdgConfigHome = home.path() + "/config";
        env.processAlive = [](qint64 pid) { return pid == 4242; };
        dir = env.xdgConfigHome + "/chromium";
    }
    // The lock a running Chromium on this host holds.
    bool lockAsRunning() const
    {
        const QByteArray lock = (QHostInfo::localHostName() + "-4242").toUtf8();
        return ::symlink(lock.constData(), QFile::encodeName(dir + "/SingletonLock")) == 0;
    }

    QTemporaryDir home;
    BrowserEnvironment env;
    QString dir;
};

} // namespace

TEST(ChromiumSource, ReadsTheOpenProfilesSessionFilesWhenNoDevToolsListens)
{
    SessionHome home;
    BrowserEnvironment &env = home.env;
    const QString &dir = home.dir;
    QDir().mkpath(dir + "/Default/Sessions");
    QDir().mkpath(dir + "/Profile 1/Sessions");
    QDir().mkpath(dir + "/Profile 2/Sessions");
    // Profile 2 is not open: its file is the last run's.
    pf::test::writeFile(dir + "/Local State",
                        R"({"profile":{"last_active_profiles":["Default","Profile 1"]}})");
    pf::test::writeFile(dir + "/Default/Sessions/Session_13300000000000000",
                        pf::test::SnssWriter().window(1, 1, "https://old/", "").bytes());
    pf::test::writeFile(dir + "/Default/Sessions/Session_13400000000000000",
                        pf::test::SnssWriter().window(1, 1, "https://map/", "Map").bytes());
    pf::test::writeFile(dir + "/Profile 1/Sessions/Session_13400000000000000",
                        pf::test::SnssWriter().window(4, 7, "https://other/", "").bytes());
    pf::test::writeFile(dir + "/Profile 2/Sessions/Session_13400000000000000",
                        pf::test::SnssWriter().window(1, 1, "https://closed/", "").bytes());
    // The older file is older on disk, too.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD,
                          QFile::encodeName(dir + "/Default/Sessions/Session_13300000000000000"),
                          times, 0),
              0);

    const ChromiumBrowser chromium{"Chromium", {dir}};
    ChromiumSource source(env, chromium);
    source.setClock([] { return QDateTime::currentDateTimeUtc().addSecs(60); });
    EXPECT_EQ(askOnce(source).kind, SourceAnswer::Kind::NotRunning);

    ASSERT_TRUE(home.lockAsRunning());

    // Nobody listens on a port of a server that has gone; a plain HTTP server is no DevTools:
    // the session files answer, in the same way as without the file.
    quint16 closedPort = 0;
    {
        pf::test::LocalHttpServer gone(
            [](const QByteArray &, pf::test::LocalHttpServer::Connection &) {});
        closedPort = gone.port();
    }
    pf::test::LocalHttpServer plain(
        [](const QByteArray &, pf::test::LocalHttpServer::Connection &c) {
            c.send(pf::test::LocalHttpServer::response("HTTP/1.1 404 Not Found", ""));
        });
    QElapsedTimer clock;
    clock.start();
    for (const quint16 port : {quint16(0), closedPort, plain.port()}) {
        if (port)
            pf::test::writeFile(dir + "/DevToolsActivePort",
                                QByteArray::number(port) + "\n/devtools/browser/x\n");
        const SourceAnswer answer = askOnce(source);
        ASSERT_EQ(answer.kind, SourceAnswer::Kind::Pages) << port;
        ASSERT_EQ(answer.pages.size(), 2) << port;
        EXPECT_EQ(answer.pages[0].url, "https://map/");
        EXPECT_EQ(answer.pages[0].title, "Map");
        EXPECT_EQ(answer.pages[0].browser, "Chromium");
        EXPECT_TRUE(answer.pages[0].savedAt.isValid());
        EXPECT_EQ(answer.pages[1].url, "https://other/");
    }
    // A FIFO in place of a file is never opened, so nothing waits for a writer.
    QFile::remove(dir + "/DevToolsActivePort");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/DevToolsActivePort").constData(), 0600), 0);
    ASSERT_EQ(
        ::mkfifo(
            QFile::encodeName(dir + "/Profile 1/Sessions/Session_13500000000000000").constData(),
            0600),
        0);
    const SourceAnswer answer = askOnce(source);
    EXPECT_EQ(answer.kind, SourceAnswer::Kind::Pages);
    EXPECT_LT(clock.elapsed(), 8000);

    // Garbage where the session file should be: a message about this browser.
    pf::test::writeFile(dir + "/Default/Sessions/Session_13600000000000000", "garbage");
    QFile::remove(dir + "/Profile 1/Sessions/Session_13400000000000000");
    QFile::remove(dir + "/Profile 1/Sessions/Session_13500000000000000");
    const SourceAnswer garbage = askOnce(source);
    EXPECT_EQ(garbage.kind, SourceAnswer::Kind::Unreadable);
    EXPECT_EQ(garbage.problem, "Chromium runs, but its record of its tabs cannot be read.");
}

// A minimised window's page is read from the session file, but not as a page on screen; the
// window shown beside it is.
TEST(ChromiumSource, AMinimisedWindowsPageIsNotOnScreen)
{
    SessionHome home;
    BrowserEnvironment &env = home.env;
    const QString &dir = home.dir;
    QDir().mkpath(dir + "/Default/Sessions");
    pf::test::writeFile(dir + "/Local State",
                        R"({"profile":{"last_active_profiles":["Default"]}})");
    ASSERT_TRUE(home.lockAsRunning());
    pf::test::writeFile(dir + "/Default/Sessions/Session_13400000000000000",
                        pf::test::SnssWriter()
                            .window(1, 11, "https://minimised/", "Min")
                            .windowBounds(1, 2)
                            .window(2, 21, "https://shown/", "Shown")
                            .windowBounds(2, 1)
                            .bytes());

    ChromiumSource source(env, ChromiumBrowser{"Chromium", {dir}});
    source.setClock([] { return QDateTime::currentDateTimeUtc().addSecs(60); });
    const SourceAnswer answer = askOnce(source);
    ASSERT_EQ(answer.kind, SourceAnswer::Kind::Pages);
    QStringList read;
    for (const BrowserPage &page : answer.pages)
        read << page.url + (page.visible ? " on screen" : " not on screen");
    read.sort();
    EXPECT_EQ(read, QStringList({"https://minimised/ not on screen", "https://shown/ on screen"}));
}

// Chromium appends a save one command per write. A save seen after its first writes (a tab
// opened in front, not yet selected) is not read until it has been left alone: the page read is
// the new tab's, never the one the new tab covers.
TEST(ChromiumSource, ASaveIsReadOnlyOnceItsWritesHaveSettled)
{
    SessionHome home;
    BrowserEnvironment &env = home.env;
    const QString &dir = home.dir;
    const QString file = dir + "/Default/Sessions/Session_13400000000000000";
    QDir().mkpath(dir + "/Default/Sessions");
    ASSERT_TRUE(home.lockAsRunning());
    pf::test::writeFile(file, pf::test::SnssWriter().window(1, 11, "https://m/", "M").bytes());
    const auto append = [&](const pf::test::SnssWriter &commands) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(commands.bytes().mid(8)), commands.bytes().size() - 8);
    };

    // Any write after the press counts; the clock stands still until the test moves it, so the
    // settling is the only thing that can hold the read back.
    ChromiumSource source(env, ChromiumBrowser{"Chromium", {dir}, SaveDelays{60000, 0}});
    const QDateTime pressed = QDateTime::currentDateTimeUtc();
    QDateTime now = pressed;
    source.setClock([&] { return now; });
    std::optional<SourceAnswer> answer;
    QObject listener;
    QObject::connect(&source, &BrowserSource::answered, &listener,
                     [&](const SourceAnswer &a) { answer = a; });
    source.ask(pressed);
    ASSERT_TRUE(pf::test::waitUntil(
        [&] { return QDateTime::currentDateTimeUtc() > pressed.addMSecs(20); }, 3000));

    append(pf::test::SnssWriter()
               .tabWindow(1, 12)
               .tabIndex(12, 1)
               .navigation(12, 0, "https://r/", "R")
               .selectedNavigation(12, 0));
    EXPECT_FALSE(pf::test::waitUntil([&] { return answer.has_value(); }, 400))
        << "read half written: " << answer->pages.value(0).url.toStdString();

    append(pf::test::SnssWriter().selectedTab(1, 1));
    now = QDateTime::currentDateTimeUtc().addSecs(1);
    ASSERT_TRUE(pf::test::waitUntil([&] { return answer.has_value(); }, 5000));
    ASSERT_EQ(answer->kind, SourceAnswer::Kind::Pages);
    ASSERT_EQ(answer->pages.size(), 1);
    EXPECT_EQ(answer->pages[0].url, "https://r/");
}

namespace {

// The pages that the Chromium family's source reads for an environment.
QList<BrowserPage> chromiumPages(const BrowserEnvironment &env)
{
    ChromiumSource source(env, ChromiumBrowser{"Chromium", {env.xdgConfigHome + "/chromium"}});
    return askOnce(source).pages;
}

// Commands to a real browser for a test, each waited for.
std::optional<QJsonObject> rpcCall(JsonRpcSocket &socket, const QString &method,
                                   const QJsonObject &params, int ms)
{
    std::optional<std::optional<QJsonObject>> reply;
    socket.send(method, params, [&](const std::optional<QJsonObject> &r) { reply = r; });
    pf::test::waitUntil([&] { return reply.has_value(); }, ms);
    return reply.value_or(std::nullopt);
}

// A home whose Chromium runs (its lock names this process) and listens where the file says.
struct ChromiumHome
{
    QTemporaryDir home;
    BrowserEnvironment env = BrowserEnvironment::system();

    explicit ChromiumHome(const QByteArray &activePortFile)
    {
        env.homeDir = home.path();
        env.xdgConfigHome = home.path() + "/config";
        QDir().mkpath(env.xdgConfigHome + "/chromium");
        const QByteArray lock =
            (QHostInfo::localHostName() + "-" + QString::number(::getpid())).toUtf8();
        ::symlink(lock.constData(),
                  QFile::encodeName(env.xdgConfigHome + "/chromium/SingletonLock").constData());
        pf::test::writeFile(env.xdgConfigHome + "/chromium/DevToolsActivePort", activePortFile);
    }
};

const QString kRecording = pf::test::fixturesDir() + "/devtools_chromium.json";

} // namespace

// One window of a real Chromium on an X display: map A on screen, map B in a tab behind it.
// Replayed from its recorded replies (kRecording), the reading tells the two apart.
// A large (here crafted) session file is read off the window's thread: the press gives its page
// when let be, and a cancel while the file is read (Esc) ends it with no answer.
TEST(ChromiumSource, ALargeSessionFileIsReadWhileThePressCanBeCancelled)
{
    SessionHome home;
    BrowserEnvironment &env = home.env;
    const QString &dir = home.dir;
    QDir().mkpath(dir + "/Default/Sessions");
    pf::test::writeFile(dir + "/Default/Sessions/Session_13400000000000000",
                        pf::test::SnssWriter::pruneBomb(100000, 1000, 5000));
    ASSERT_TRUE(home.lockAsRunning());
    ChromiumSource source(env, ChromiumBrowser{"Chromium", {dir}});
    source.setClock([] { return QDateTime::currentDateTimeUtc().addSecs(60); });

    const SourceAnswer whole = askOnce(source);
    ASSERT_EQ(whole.pages.size(), 1);
    EXPECT_EQ(whole.pages[0].url, "https://p/5000");

    bool answered = false;
    QObject listener;
    QObject::connect(&source, &BrowserSource::answered, &listener, [&] { answered = true; });
    source.ask(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(pf::test::waitUntil(
        [&] { return source.findChild<QFutureWatcherBase *>() != nullptr || answered; }));
    ASSERT_FALSE(answered) << "the file was read before the window could turn";
    source.cancel();
    EXPECT_FALSE(pf::test::waitUntil([&] { return answered; }, 1500));
}

TEST(ChromiumSource, TellsTheTabOnScreenFromTheTabBehindAsARecordedChromiumAnswered)
{
    const QJsonObject recording = QJsonDocument::fromJson(pf::test::readFile(kRecording)).object();
    ASSERT_FALSE(recording.isEmpty()) << kRecording.toStdString();
    pf::test::FakeDevTools chromium(recording);
    ChromiumHome home(chromium.activePortFile());

    QStringList read;
    for (const BrowserPage &page : chromiumPages(home.env))
        read << QStringLiteral("%1 \"%2\" %3 %4 %5")
                    .arg(page.browser, page.title, page.url,
                         page.visible ? QStringLiteral("visible") : QStringLiteral("hidden"),
                         page.focused ? QStringLiteral("focused") : QStringLiteral("unfocused"));
    // In the browser's order: the tab opened last comes first, though it is not on screen.
    EXPECT_EQ(read.join('\n').toStdString(),
              "Chromium \"Map B\" http://127.0.0.1:8000/b hidden unfocused\n"
              "Chromium \"Map A\" http://127.0.0.1:8000/a visible focused");
    // A request the recording lacks means the requests changed: record again (below).
    EXPECT_TRUE(chromium.unanswered().isEmpty()) << chromium.unanswered().join('\n').toStdString();
}

// Makes kRecording from the Chromium of this machine, through the code's own requests. Run by
// hand after the requests change: test_chromium_source --gtest_also_run_disabled_tests
// --gtest_filter='*RecordTheReplies*'
TEST(ChromiumSource, DISABLED_RecordTheRepliesOfTheRealChromium)
{
    using namespace pf::test;
    VirtualDisplay display;
    ASSERT_TRUE(display.start());
    LocalHttpServer pages([](const QByteArray &head, LocalHttpServer::Connection &c) {
        const char name = head.size() > 5 ? head.at(5) : 'x';
        c.send(LocalHttpServer::response(
            "HTTP/1.1 200 OK",
            "<html><head><title>Map " + QByteArray(1, char(name - 32)) + "</title></head></html>",
            "Content-Type: text/html\r\n"));
    });
    QTemporaryDir home;
    const QString dataDir = home.path() + "/chromium";
    BrowserProcess browser;
    ASSERT_TRUE(browser.start(kChromium, chromiumArguments(dataDir, false, {pages.url("/a")}),
                              {"DISPLAY=" + display.name(), "HOME=" + home.path()}));
    ASSERT_TRUE(
        waitUntil([&] { return QFileInfo(dataDir + "/DevToolsActivePort").size() > 0; }, 30000));
    const std::optional<DevToolsEndpoint> real =
        parseDevToolsActivePort(readFile(dataDir + "/DevToolsActivePort"));
    ASSERT_TRUE(real);

    // Map B opened in a tab behind map A; both loaded.
    JsonRpcSocket control;
    std::optional<bool> connected;
    control.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(real->port).arg(real->browserPath)),
                 [&](bool ok) { connected = ok; });
    ASSERT_TRUE(waitUntil([&] { return connected.has_value(); }, 10000) && *connected);
    ASSERT_TRUE(rpcCall(control, "Target.createTarget",
                        {{"url", pages.url("/b")}, {"background", true}}, 10000));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto targets = rpcCall(control, "Target.getTargets", {}, 5000);
            int maps = 0;
            for (const QJsonValue &t :
                 targets ? targets->value("targetInfos").toArray() : QJsonArray())
                maps += t["title"].toString().startsWith("Map ") ? 1 : 0;
            return maps == 2;
        },
        30000));

    FakeDevTools recorder(real->port, real->browserPath);
    ChromiumHome reader(recorder.activePortFile());
    const QList<BrowserPage> read = chromiumPages(reader.env);
    ASSERT_EQ(read.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return recorder.pendingReplies() == 0; }, 10000));

    // Fixed ports, so that the expected addresses are literals.
    QString text = QString::fromUtf8(QJsonDocument(recorder.recording()).toJson());
    text.replace(QStringLiteral("127.0.0.1:%1").arg(pages.port()), "127.0.0.1:8000");
    text.replace(QStringLiteral("127.0.0.1:%1").arg(real->port), "127.0.0.1:9222");
    writeFile(kRecording, text.toUtf8());
}
