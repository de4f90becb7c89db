// The browser host as browsers start it: the test plays the browser on its standard input and
// output, and asks it over its socket as Pullfront does.

#include "browser-extension/host/HostRelay.h"
#include "platform/nativemessaging/Frame.h"
#include "platform/nativemessaging/HostQuery.h"
#include "platform/nativemessaging/LocalChannel.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace pf;
using namespace pf::test;

namespace {

constexpr uid_t kOtherUid = 65534; // nobody

QByteArray header(quint32 length)
{
    QByteArray bytes(sizeof length, Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

QByteArray request(const QString &type)
{
    return encodeFrame({{"type", type}}, kMaxFrameRequest);
}

// In a forked child: become another user but keep the right to pass file permissions, so that
// only the socket's own check of the peer can stop it. Plain system calls only.
bool becomeOtherUser()
{
    if (::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
        return false;
    __user_cap_header_struct head = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
    return ::syscall(SYS_capset, &head, data) == 0;
}

bool fillAddress(sockaddr_un *address, const QByteArray &path)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address->sun_path))
        return false;
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Within 5 s: 1 bytes came, 0 the other side closed or reset the connection, -1 nothing came.
int waitForBytes(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return -1;
    char c;
    return ::read(fd, &c, 1) > 0 ? 1 : 0;
}

// The host with a runtime folder of its own; the test is its browser.
class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        m_dir = m_runtime.path() + "/pullfront-browsers";
    }

    void TearDown() override
    {
        if (m_host.state() != QProcess::NotRunning) {
            m_host.kill();
            m_host.waitForFinished();
        }
    }

    // fdLimit: the host's limit of open file descriptors (RLIMIT_NOFILE), 0 to leave it.
    void startHost(rlim_t fdLimit = 0)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        m_host.setProcessEnvironment(env);
        m_host.setChildProcessModifier([fdLimit] {
            const rlimit limit = {fdLimit, fdLimit};
            if (fdLimit)
                ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        QObject::connect(&m_host, &QProcess::readyReadStandardOutput, [this] {
            m_fromHost.append(m_host.readAllStandardOutput());
            for (Frame f = m_fromHost.next(); f.kind != Frame::Kind::Incomplete;
                 f = m_fromHost.next()) {
                if (f.kind != Frame::Kind::Message)
                    ++m_badFrames;
                else if (m_onRequest)
                    m_onRequest(f.message);
                else
                    m_requests.append(f.message);
                if (f.kind == Frame::Kind::TooLarge)
                    return;
            }
        });
        // As browsers start it: the manifest's path and the extension's id.
        m_host.start(PF_BROWSER_HOST, {"/manifest.json", "browser@pullfront.example"});
        ASSERT_TRUE(m_host.waitForStarted());
        m_socket = m_dir + QStringLiteral("/browser-%1.sock").arg(m_host.processId());
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(m_socket); }))
            << m_host.readAllStandardError().toStdString();
    }

    static QByteArray pagesAnswer(const QJsonValue &id, const QString &url)
    {
        return encodeFrame({{"id", id},
                            {"brands", QJsonArray{"Firefox"}},
                            {"windows", QJsonArray{QJsonObject{{"url", url}, {"focused", true}}}}},
                           kMaxFrameFromBrowser);
    }

    static QString firstUrl(const QJsonObject &answer)
    {
        return answer.value("windows").toArray().at(0).toObject().value("url").toString();
    }

    QList<QJsonObject> ask(int timeoutMs = 5000)
    {
        BrowserHostQuery query;
        QSignalSpy done(&query, &BrowserHostQuery::finished);
        query.start(m_dir, QDeadlineTimer(timeoutMs));
        EXPECT_TRUE(done.wait(timeoutMs + 2000));
        return done.isEmpty() ? QList<QJsonObject>()
                              : done.first().first().value<QList<QJsonObject>>();
    }

    QTemporaryDir m_runtime;
    QString m_dir;
    QString m_socket;
    QProcess m_host;
    FrameReader m_fromHost{kMaxFrameToBrowser};
    std::function<void(const QJsonObject &)> m_onRequest;
    QList<QJsonObject> m_requests;
    int m_badFrames = 0;
};

} // namespace

// Two askers at once each get the answer to their own request, past a frame the host cannot
// read; an answer of a mebibyte arrives whole. The folder and the socket are the user's alone,
// and a socket left by a host that no longer runs is cleared away.
TEST_F(HostTest, RelaysEachAnswerToWhoAsked)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(m_dir).constData(), 0700), 0);
    const QString stale = m_dir + "/browser-2147483646.sock";
    writeFile(stale, "");
    startHost();
    EXPECT_FALSE(QFile::exists(stale));

    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(m_dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(m_socket).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);

    const QString longUrl = "http://127.0.0.1/" + QString(1024 * 1024, QLatin1Char('a'));
    m_onRequest = [&](const QJsonObject &request) {
        EXPECT_EQ(request.value("type").toString(), "pages");
        const QJsonValue id = request.value("id");
        const QString url =
            id.toInteger() == 1 ? longUrl : "http://127.0.0.1/" + QString::number(id.toInteger());
        m_host.write(header(7) + "{broken");
        m_host.write(pagesAnswer(id, url));
    };
    BrowserHostQuery first;
    BrowserHostQuery second;
    QSignalSpy firstDone(&first, &BrowserHostQuery::finished);
    QSignalSpy secondDone(&second, &BrowserHostQuery::finished);
    first.start(m_dir, QDeadlineTimer(5000));
    second.start(m_dir, QDeadlineTimer(5000));
    ASSERT_TRUE(waitUntil([&] { return !firstDone.isEmpty() && !secondDone.isEmpty(); }));
    QStringList urls;
    for (QSignalSpy *spy : {&firstDone, &secondDone}) {
        const auto answers = spy->first().first().value<QList<QJsonObject>>();
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers[0].value("brands").toArray(), QJsonArray{"Firefox"});
        urls.append(firstUrl(answers[0]));
    }
    urls.sort();
    EXPECT_EQ(urls, QStringList({"http://127.0.0.1/2", longUrl}));
    EXPECT_EQ(m_host.state(), QProcess::Running);
}

// A request the host does not know, or no JSON at all, is answered with an error and never
// reaches the browser.
TEST_F(HostTest, RefusesUnknownRequests)
{
    startHost();
    QLocalSocket client;
    client.connectToServer(m_socket);
    ASSERT_TRUE(client.waitForConnected());
    FrameReader replies(kMaxFrameFromBrowser);
    for (const QByteArray &bytes : {request("history"), header(3) + "{{{"}) {
        client.write(bytes);
        Frame reply;
        ASSERT_TRUE(waitUntil([&] {
            replies.append(client.readAll());
            reply = replies.next();
            return reply.kind != Frame::Kind::Incomplete;
        }));
        EXPECT_EQ(reply.kind, Frame::Kind::Message);
        EXPECT_FALSE(reply.message.value("error").toString().isEmpty());
    }
    EXPECT_TRUE(m_requests.isEmpty());
    EXPECT_EQ(m_badFrames, 0);
}

// The host ends with its browser: when the browser closes the link, and when it sends a length
// no message can have. Either way its socket goes with it.
TEST_F(HostTest, EndsWithTheBrowser)
{
    struct Case
    {
        const char *name;
        std::function<void(QProcess &)> browser;
        int exitCode;
    };
    const Case cases[] = {
        {"browser closes", [](QProcess &p) { p.closeWriteChannel(); }, 0},
        {"length 0xFFFFFFFF", [](QProcess &p) { p.write(header(0xFFFFFFFFu) + "{}"); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startHost();
        c.browser(m_host);
        ASSERT_TRUE(m_host.waitForFinished(5000));
        EXPECT_EQ(m_host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_host.exitCode(), c.exitCode);
        EXPECT_FALSE(QFile::exists(m_socket));
        QObject::disconnect(&m_host, nullptr, nullptr, nullptr);
    }
}

// Each side checks who is at the other end. A process of another user that gets past the file
// permissions (here with the capability to override them) is still refused: the host drops its
// connection unanswered, and Pullfront sends nothing to its socket.
TEST_F(HostTest, OtherUsersAreRefusedBothWays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    startHost();

    const QByteArray hostPath = QFile::encodeName(m_socket);
    const QByteArray pagesRequest = request("pages");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sockaddr_un address;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (!becomeOtherUser() || !fillAddress(&address, hostPath) ||
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(2);
        // The host may have closed before the request goes out: that is a refusal too.
        if (::send(fd, pagesRequest.constData(), size_t(pagesRequest.size()), MSG_NOSIGNAL) < 0)
            ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 3);
        ::_exit(waitForBytes(fd) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2/3: could not connect as another user; 1: answered";
    EXPECT_TRUE(m_requests.isEmpty());

    // A socket of another user in the folder.
    const QByteArray strangerPath = QFile::encodeName(m_dir + "/browser-1.sock");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sockaddr_un address;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (!becomeOtherUser() || !fillAddress(&address, strangerPath) ||
            ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(fd, 4) != 0)
            ::_exit(2);
        (void)!::write(ready[1], "r", 1);
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            ::_exit(4);
        const int peer = ::accept(fd, nullptr, nullptr);
        ::_exit(waitForBytes(peer) == 0 ? 0 : 1);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the other user's listener did not start";
    ::close(ready[0]);
    m_onRequest = [&](const QJsonObject &r) {
        m_host.write(pagesAnswer(r.value("id"), "http://h/"));
    };
    const QList<QJsonObject> answers = ask();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(firstUrl(answers[0]), "http://h/");
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: Pullfront sent its request to another user";
}

// No folder, or one that others can open, is not asked.
TEST_F(HostTest, AnUnsafeFolderIsNotAsked)
{
    startHost();
    m_onRequest = [&](const QJsonObject &r) {
        m_host.write(pagesAnswer(r.value("id"), "http://h/"));
    };
    ASSERT_EQ(ask().size(), 1);
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir).constData(), 0755), 0);
    EXPECT_TRUE(ask().isEmpty());
    EXPECT_TRUE(m_requests.isEmpty());
}

// Idle connections never make the host deaf: 100 of them, with the host's descriptors limited to
// 64 (as the system may) and to 16 (so that it runs out of them), and Pullfront still gets its
// answer. The oldest idle connections are the ones dropped.
TEST_F(HostTest, ManyIdleConnectionsLeaveItReachable)
{
    // A sanitizer's own checks need descriptors too (UndefinedBehaviorSanitizer tests whether
    // memory can be read through a pipe), so a sanitized host that has run out of them reports
    // every virtual call as invalid: there only the limit it never reaches is tried.
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;
#elif defined(__has_feature)
    const bool sanitized = __has_feature(address_sanitizer);
#else
    const bool sanitized = false;
#endif
    std::vector<rlim_t> limits{64};
    if (!sanitized)
        limits.push_back(16);
    for (const rlim_t limit : limits) {
        SCOPED_TRACE(limit);
        startHost(limit);
        const QByteArray path = QFile::encodeName(m_socket);
        std::vector<int> idle;
        for (int i = 0; i < 100; ++i) {
            sockaddr_un address;
            ASSERT_TRUE(fillAddress(&address, path));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            // The host takes them off its queue as it goes; a full queue only makes this wait.
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0)
                << i << ": " << std::strerror(errno);
            idle.push_back(fd);
        }
        m_onRequest = [&](const QJsonObject &r) {
            m_host.write(pagesAnswer(r.value("id"), "http://live/"));
        };
        const QList<QJsonObject> answers = ask();
        ASSERT_EQ(answers.size(), 1) << m_host.readAllStandardError().toStdString();
        EXPECT_EQ(firstUrl(answers[0]), "http://live/");
        EXPECT_EQ(waitForBytes(idle.front()), 0) << "the oldest idle connection stays open";
        EXPECT_EQ(m_host.state(), QProcess::Running);
        for (const int fd : idle)
            ::close(fd);
        m_onRequest = nullptr;
        m_host.closeWriteChannel();
        ASSERT_TRUE(m_host.waitForFinished(5000));
        QObject::disconnect(&m_host, nullptr, nullptr, nullptr);
    }
}

// A host that can no longer be reached (its socket file removed, as a clean-up of the runtime
// folder does) ends, so that the extension starts a new one.
TEST_F(HostTest, EndsWhenItsSocketIsGone)
{
    startHost();
    ASSERT_TRUE(QFile::remove(m_socket));
    ASSERT_TRUE(m_host.waitForFinished(3 * pf::HostRelay::kListenerCheckMs + 2000));
    EXPECT_EQ(m_host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_host.exitCode(), 1);
}

// The check of who is at the other end, without a second user: each side is told to serve a
// user id that is not this process's, and so meets "another user". The host drops the
// connection unanswered and tells its browser nothing; Pullfront sends nothing to the host.
TEST_F(HostTest, PeersOfAnotherUserAreRefusedBothWaysWithoutRoot)
{
    const uid_t someoneElse = ::geteuid() + 1;
    int fromBrowser[2], toBrowser[2];
    ASSERT_EQ(::pipe2(fromBrowser, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toBrowser, O_CLOEXEC | O_NONBLOCK), 0);
    {
        pf::HostRelay relay(fromBrowser[0], toBrowser[1], m_dir, someoneElse);
        QString error;
        ASSERT_TRUE(relay.start(&error)) << error.toStdString();
        sockaddr_un address;
        ASSERT_TRUE(fillAddress(&address, QFile::encodeName(relay.socketPath())));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        const QByteArray pagesRequest = request("pages");
        ::send(fd, pagesRequest.constData(), size_t(pagesRequest.size()), MSG_NOSIGNAL);
        // The host runs in this process: its event loop turns while the test waits.
        char c;
        ssize_t got = -1;
        EXPECT_TRUE(waitUntil([&] {
            got = ::read(fd, &c, 1);
            return got >= 0 || errno != EAGAIN;
        }));
        EXPECT_LE(got, 0) << "answered another user";
        ::close(fd);
        EXPECT_EQ(::read(toBrowser[0], &c, 1), -1) << "the browser was asked for another user";
    }
    for (const int fd : {fromBrowser[0], fromBrowser[1], toBrowser[0], toBrowser[1]})
        ::close(fd);

    startHost();
    BrowserHostQuery query;
    query.setUser(someoneElse);
    QSignalSpy done(&query, &BrowserHostQuery::finished);
    query.start(m_dir, QDeadlineTimer(2000));
    ASSERT_TRUE(done.wait(5000));
    EXPECT_TRUE(done.first().first().value<QList<QJsonObject>>().isEmpty());
    EXPECT_TRUE(m_requests.isEmpty()) << "Pullfront asked a host of another user";
}
