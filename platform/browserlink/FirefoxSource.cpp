/*
 * Finds the Firefox profiles in use and gathers the pages their windows show. Profile folders come
 * from the profiles.ini of each root, and a lock test keeps those that are running. For each of
 * them ask() tries a live conversation through BiDiPages if the profile holds a usable server
 * address, and falls back to readSaved() if there is none or the conversation fails. readSaved()
 * waits for a session file fit for the press, then unpacks and parses it. Both routes end in
 * partDone(), which settles that profile's share of the round announced by beginRound() and
 * addParts().
 */
#include "platform/browserlink/FirefoxSource.h"

#include "platform/browserlink/FileLock.h"
#include "platform/browserlink/JsonRpcSocket.h"
#include "platform/files/RegularFile.h"
#include "platform/profile/ProfileFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <lz4.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

// The length is given because the magic ends in a zero byte, which a plain C string conversion
// would drop.
const QByteArray kMozLz4Magic("mozLz40\0", 8);
// Eight bytes of magic and four of size; the LZ4 block starts right after.
constexpr qsizetype kMozLz4HeaderSize = 12;
constexpr qint64 kMaxIniBytes = 1024 * 1024;
constexpr qint64 kMaxServerFileBytes = 64 * 1024;

// The Path (or Default) values of a profiles.ini, resolved against its folder.
QStringList profilesOfIni(const QString &root)
{
    const ProfileFile ini(root + QStringLiteral("/profiles.ini"), ProfileFile::Owner::Anyone,
                          kMaxIniBytes);
    QStringList dirs;
    for (const QString &section : ini.sections()) {
        QString path;
        // Stays true for Install sections, which are not asked for IsRelative; an absolute Default
        // is still recognised by isAbsolutePath below. For a Profile section only an explicit "0"
        // makes the path absolute, so a missing key means relative.
        bool relative = true;
        if (section.startsWith(QLatin1String("Profile"))) {
            path = ini.readString(section, QStringLiteral("Path"), QString());
            relative = ini.readString(section, QStringLiteral("IsRelative"), QString()) !=
                       QLatin1String("0");
        } else if (section.startsWith(QLatin1String("Install"))) {
            path = ini.readString(section, QStringLiteral("Default"), QString());
        }
        if (path.isEmpty())
            continue;
        // With root /home/u/.mozilla/firefox, "ab.default" becomes
        // /home/u/.mozilla/firefox/ab.default. Cleaning gives equal folders equal text, so a
        // profile named by both a Profile and an Install section is listed once.
        const QString dir = QDir::cleanPath(
            relative && !QDir::isAbsolutePath(path) ? root + QLatin1Char('/') + path : path);
        if (!dirs.contains(dir))
            dirs.append(dir);
    }
    return dirs;
}

// The modification time of a path itself (a link is not followed), or invalid.
QDateTime lstatTime(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // Nanoseconds are cut to whole milliseconds: 1,999,999 ns adds 1 ms.
    return QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec)
        .addMSecs(info.st_mtim.tv_nsec / 1000000);
}

// The page on screen in each window of a live Firefox, over WebDriver BiDi. Reports once to
// done; deleting it ends the conversation (a session still opening is ended once it opens).
class BiDiPages : public QObject
{
public:
    using Done = std::function<void(std::optional<QList<BrowserPage>>)>;
    // Starts the chain at once: connect, session.new, then askTree(). A failure at any of these
    // steps reports nullopt. The socket is a child of this object until release() gives it up.
    BiDiPages(const QUrl &address, Done done, QObject *parent)
        : QObject(parent), m_socket(new JsonRpcSocket(this)), m_done(std::move(done))
    {
        m_socket->open(address, [this](bool connected) {
            if (!connected)
                return finish(std::nullopt);
            // Firefox serves one session at a time: one held by another client means no live
            // answer.
            m_opening = m_socket->send(QStringLiteral("session.new"),
                                       QJsonObject{{QStringLiteral("capabilities"), QJsonObject()}},
                                       [this](const std::optional<QJsonObject> &opened) {
                                           // send() returns before any reply can run, so m_opening
                                           // already holds the id when it is reset here. From now
                                           // on release() has to end an open session instead of
                                           // waiting for one.
                                           m_opening = 0;
                                           if (!opened)
                                               return finish(std::nullopt);
                                           m_sessionOpen = true;
                                           askTree();
                                       });
        });
    }
    // Ends the conversation without calling done.
    ~BiDiPages() override { release(); }

private:
    // Sends both questions without waiting in between. Their replies are recorded by separate
    // flags, so the order in which they arrive does not matter.
    void askTree()
    {
        // Which window is the active one, where Firefox tells (it lists private windows too).
        m_socket->send(
            QStringLiteral("browser.getClientWindows"), QJsonObject(),
            [this](const std::optional<QJsonObject> &windows) {
                if (windows) {
                    // Set even if no window turns out to be active: then no page is focused. Only
                    // a failed reply leaves it unset, and the pages keep what document.hasFocus()
                    // said.
                    m_activeWindows.emplace();
                    for (const QJsonValue &window :
                         windows->value(QLatin1String("clientWindows")).toArray())
                        if (window.toObject().value(QLatin1String("active")).toBool())
                            m_activeWindows->insert(
                                window.toObject().value(QLatin1String("clientWindow")).toString());
                }
                m_windowsAnswered = true;
                finishWhenComplete();
            });
        // Depth 0 asks for the tabs themselves without the frames inside them.
        m_socket->send(
            QStringLiteral("browsingContext.getTree"), QJsonObject{{QStringLiteral("maxDepth"), 0}},
            [this](const std::optional<QJsonObject> &tree) {
                if (!tree)
                    return finish(std::nullopt);
                const QJsonArray contexts = tree->value(QLatin1String("contexts")).toArray();
                // Sized once, before any script is sent, because each reply writes to its page by
                // index. m_left is also set to the full count first; with no contexts it is 0 and
                // an empty list can be reported straight away.
                m_pages.resize(contexts.size());
                m_windows.resize(contexts.size());
                m_left = contexts.size();
                for (qsizetype i = 0; i < contexts.size(); ++i) {
                    const QJsonObject context = contexts.at(i).toObject();
                    m_pages[i].url = context.value(QLatin1String("url")).toString();
                    m_pages[i].browser = knownFirefox().name;
                    m_windows[i] = context.value(QLatin1String("clientWindow")).toString();
                    m_socket->send(
                        QStringLiteral("script.evaluate"),
                        QJsonObject{
                            {QStringLiteral("expression"),
                             QStringLiteral("[document.visibilityState, document.hasFocus(), "
                                            "document.title]")},
                            {QStringLiteral("target"),
                             QJsonObject{{QStringLiteral("context"),
                                          context.value(QLatin1String("context"))}}},
                            {QStringLiteral("awaitPromise"), false}},
                        [this, i](const std::optional<QJsonObject> &reply) {
                            // A tab that does not tell stays a possible one.
                            const QJsonArray state = reply ? reply->value(QLatin1String("result"))
                                                                 .toObject()
                                                                 .value(QLatin1String("value"))
                                                                 .toArray()
                                                           : QJsonArray();
                            // BiDi wraps each array element in an object of its own, such as
                            // {"type": "string", "value": "visible"}, so the plain value lies one
                            // level deeper.
                            const auto item = [&](int n) {
                                return state.at(n).toObject().value(QLatin1String("value"));
                            };
                            if (state.size() == 3 && item(0).isString()) {
                                m_pages[i].visible = item(0).toString() == QLatin1String("visible");
                                m_pages[i].focused = item(1).toBool();
                                m_pages[i].title = item(2).toString();
                            }
                            // Counted down for failed replies too; otherwise one silent tab would
                            // hold back the whole answer.
                            --m_left;
                            finishWhenComplete();
                        });
                }
                m_treeAnswered = true;
                finishWhenComplete();
            });
    }

    // Called after each reply; passes only when the tree, the windows and every tab's script have
    // been answered. With three tabs, m_left runs 3, 2, 1, 0 and the last answer of all triggers
    // the report.
    void finishWhenComplete()
    {
        if (!m_treeAnswered || !m_windowsAnswered || m_left > 0)
            return;
        // The window list overrules document.hasFocus(). Every tab of an active window is marked
        // focused, hidden ones included, so visible is still needed to find the one on screen.
        if (m_activeWindows)
            for (qsizetype i = 0; i < m_pages.size(); ++i)
                m_pages[i].focused = m_activeWindows->contains(m_windows.at(i));
        finish(m_pages);
    }

    // May be reached more than once, for example when a closing socket fails several pending
    // replies. m_done is emptied before it is called, so only the first result is reported.
    void finish(std::optional<QList<BrowserPage>> pages)
    {
        release();
        if (Done done = std::exchange(m_done, {}))
            done(std::move(pages));
    }

    // Ends the session so that the next press can open its own; the socket goes by itself.
    void release()
    {
        if (!m_socket)
            return;
        // Cleared first so that a later call, such as the one from the destructor after finish(),
        // does nothing.
        JsonRpcSocket *socket = std::exchange(m_socket, nullptr);
        // A session.new still in flight gets up to 60 s to answer, so that its session can be
        // ended. An open session is ended now, with 1 s for the reply. In both cases the socket
        // moves to the application object and outlives this one. Without a session it is deleted
        // later rather than at once, since this can run inside one of its callbacks.
        if (m_opening)
            socket->abandonAfterReply(m_opening, 60000, QStringLiteral("session.end"));
        else if (m_sessionOpen)
            socket->abandonAfterReply(socket->send(QStringLiteral("session.end"), QJsonObject()),
                                      1000, QString());
        else
            socket->deleteLater();
    }

    JsonRpcSocket *m_socket;
    Done m_done;
    // Id of the session.new awaiting its reply, or 0; real ids start at 1.
    int m_opening = 0;
    bool m_sessionOpen = false;
    bool m_treeAnswered = false;
    bool m_windowsAnswered = false;
    // Tabs whose script has not been answered yet.
    qsizetype m_left = 0;
    QList<BrowserPage> m_pages;
    // The client window of each page, index for index with m_pages.
    QStringList m_windows;
    std::optional<QSet<QString>> m_activeWindows;
};

} // namespace

std::optional<QByteArray> decodeMozLz4(const QByteArray &file, qint64 maxBytes)
{
    if (file.size() < kMozLz4HeaderSize || !file.startsWith(kMozLz4Magic))
        return std::nullopt;
    // Read as unsigned bytes so that values from 0x80 up are not sign-extended. The bytes 00 10 00
    // 00 give 0x1000, or 4096.
    const auto *sizeBytes = reinterpret_cast<const unsigned char *>(file.constData() + 8);
    const quint32 size = quint32(sizeBytes[0]) | quint32(sizeBytes[1]) << 8 |
                         quint32(sizeBytes[2]) << 16 | quint32(sizeBytes[3]) << 24;
    // Checked before allocating: the size field comes from the file.
    if (qint64(size) > maxBytes || size > quint32(INT_MAX))
        return std::nullopt;
    const qint64 packed = file.size() - kMozLz4HeaderSize;
    // LZ4 takes both lengths as int, so the packed length needs the same limit as the unpacked
    // one.
    if (packed > INT_MAX)
        return std::nullopt;
    QByteArray text(qsizetype(size), Qt::Uninitialized);
    const int got = LZ4_decompress_safe(file.constData() + kMozLz4HeaderSize, text.data(),
                                        int(packed), int(size));
    // A shorter result would leave uninitialised bytes at the end of text, so only an exact match
    // is accepted.
    if (got < 0 || quint32(got) != size)
        return std::nullopt;
    return text;
}

std::optional<QUrl> bidiAddressOf(const QByteArray &serverFile)
{
    const QJsonObject server = QJsonDocument::fromJson(serverFile).object();
    const int port = server.value(QLatin1String("ws_port")).toInt(0);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(server.value(QLatin1String("ws_host")).toString(), QUrl::StrictMode);
    url.setPort(port);
    url.setPath(QStringLiteral("/session"));
    // Judged on the host as the address will carry it.
    const QString host = url.host();
    if (!url.isValid() || !(host == QLatin1String("localhost") || QHostAddress(host).isLoopback()))
        return std::nullopt;
    return url;
}

FirefoxSource::FirefoxSource(BrowserEnvironment env, QObject *parent)
    : GatheringSource(&knownFirefox(), parent), m_env(std::move(env))
{
}

FirefoxSource::~FirefoxSource()
{
    // Done here, while m_env, m_clock and m_pressed still exist; they are gone by the time the
    // base destructor runs.
    cancel();
}

// The order matters: profileDirs() keeps it and drops later duplicates.
QStringList FirefoxSource::profileRoots() const
{
    const QString home = m_env.homeDir;
    return {m_env.configHome() + QStringLiteral("/mozilla/firefox"),
            home + QStringLiteral("/.mozilla/firefox"),
            home + QStringLiteral("/snap/firefox/common/.config/mozilla/firefox"),
            home + QStringLiteral("/snap/firefox/common/.mozilla/firefox"),
            home + QStringLiteral("/.var/app/org.mozilla.firefox/config/mozilla/firefox"),
            home + QStringLiteral("/.var/app/org.mozilla.firefox/.mozilla/firefox")};
}

QStringList FirefoxSource::profileDirs() const
{
    // Removes duplicates across roots as well, because ask() counts each entry as a part of its
    // own and would read the same profile twice.
    QStringList dirs;
    for (const QString &root : profileRoots())
        for (const QString &dir : profilesOfIni(root))
            if (!dirs.contains(dir))
                dirs.append(dir);
    return dirs;
}

bool FirefoxSource::isRunning(const QString &profileDir) const
{
    // The lock on .parentlock is the one that holds across process namespaces (flatpak).
    if (const std::optional<bool> locked =
            isLockedByOther(profileDir + QStringLiteral("/.parentlock")))
        return *locked;
    // Reached only if the test on .parentlock gave no answer. The target of the link is text
    // rather than a real file, so it is read with readlink and never opened.
    const QByteArray lock = QFile::encodeName(profileDir + QStringLiteral("/lock"));
    char target[512];
    const ssize_t n = ::readlink(lock.constData(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    // readlink adds no terminating zero; the length has to come from n.
    const QByteArray text(target, n);
    const qsizetype plus = text.lastIndexOf('+');
    if (plus < 0)
        return false;
    bool ok = false;
    const qint64 pid = text.mid(plus + 1).toLongLong(&ok);
    return ok && pid > 0 && m_env.processAlive && m_env.processAlive(pid);
}

QString FirefoxSource::sessionFile(const QString &profileDir)
{
    return profileDir + QStringLiteral("/sessionstore-backups/recovery.jsonlz4");
}

void FirefoxSource::ask(const QDateTime &pressed)
{
    m_pressed = pressed;
    // Collected before anything is asked, since the round is told the number of parts up front.
    QStringList running;
    for (const QString &dir : profileDirs())
        if (isRunning(dir))
            running.append(dir);
    QObject *round = beginRound(knownFirefox().name, int(running.size()));
    addParts(int(running.size()));
    for (const QString &dir : std::as_const(running)) {
        // The file alone does not prove that a server is listening: if the connection fails,
        // BiDiPages reports nullopt and the profile is read from its session store.
        const std::optional<QByteArray> serverFile =
            readBoundedFile(dir + QStringLiteral("/WebDriverBiDiServer.json"), kMaxServerFileBytes);
        const std::optional<QUrl> address = serverFile ? bidiAddressOf(*serverFile) : std::nullopt;
        if (!address) {
            readSaved(dir);
            continue;
        }
        // A live answer where the remote protocol is on; the session store otherwise.
        new BiDiPages(
            *address,
            [this, dir](std::optional<QList<BrowserPage>> pages) {
                // An empty list is still an answer and is taken as such; only nullopt leads to the
                // session store.
                if (!pages)
                    return readSaved(dir);
                addPages(*pages);
                partDone();
            },
            round);
    }
}

// Returns at once; the reading happens when the wait reports ready. The wait belongs to the
// current round, and the file's write time is looked up afresh then.
void FirefoxSource::readSaved(const QString &dir)
{
    const QString file = sessionFile(dir);
    auto *wait = new RecordWait(
        m_pressed, knownFirefox().saveDelays, [file] { return fileWriteTime(file); },
        {dir, QFileInfo(file).path(), file}, m_clock, round());
    connect(wait, &RecordWait::ready, this, [this, dir, file] {
        // The session store is first written some seconds after the start: a file older than
        // this run's lock is the last run's.
        const QDateTime written = fileWriteTime(file);
        // The time of the lock stands for the start of this run. If neither lock gives a time, the
        // file is accepted whatever its age. With a lock from 10:00 and a file from 09:58, the
        // file is taken for the last run's and not read.
        QDateTime started = lstatTime(dir + QStringLiteral("/lock"));
        if (!started.isValid())
            started = lstatTime(dir + QStringLiteral("/.parentlock"));
        std::optional<QList<BrowserPage>> pages;
        if (written.isValid() && !(started.isValid() && written < started)) {
            // Text that does not compress grows slightly when packed: 64 MiB can take up to
            // 67,372,052 bytes, plus the 12 of the header. A limit of 64 MiB on the file itself
            // could refuse a text that is still allowed.
            const std::optional<QByteArray> bytes =
                readBoundedFile(file, LZ4_compressBound(int(kMaxSessionBytes)) + kMozLz4HeaderSize);
            const std::optional<QByteArray> text = bytes ? decodeMozLz4(*bytes) : std::nullopt;
            pages = text ? pagesOfSession(*text) : std::nullopt;
            // Covers a file that cannot be read within the limit, a failed unpacking and a text
            // that does not parse.
            if (!pages)
                noteProblem(QCoreApplication::translate(
                    "pf::BrowserSource", "Firefox runs, but the record of its tabs is damaged."));
        } else {
            noteProblem(QCoreApplication::translate(
                "pf::BrowserSource", "Firefox runs, but has not saved its tabs since it started."));
        }
        if (pages) {
            // For a save at 100,000 ms the limit is 98,000: a lastActive of 98,500 becomes 0, one
            // of 97,000 stays.
            for (BrowserPage &page : *pages) {
                page.savedAt = written;
                // Firefox saves the moment of the save itself as the lastAccessed of the tab each
                // window shows (seen with firefox-esr 153: equal to the write time to the
                // millisecond, also for a window another browser had taken the focus from), so
                // such a time says nothing of when the window was used.
                if (page.lastActive >= written.toMSecsSinceEpoch() - kSaveMomentMs)
                    page.lastActive = 0;
            }
            addPages(*pages);
        }
        // Needed with or without pages, so that this profile's part is closed after a problem too.
        partDone();
    });
    // Announced before start(), so that the notice cannot come after the wait's own result.
    emit waiting(knownFirefox().name, wait->until());
    wait->start();
}

} // namespace pf
