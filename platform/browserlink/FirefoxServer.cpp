/*
 * Finds the profiles of a running Firefox and gathers its open pages, live over WebDriver BiDi
 * where a profile offers it, else from the session store on disk. Control starts in attach, which
 * collects profile folders from the profiles.ini files, keeps the running ones and returns a
 * reader that holds just that list. The reader goes through the profiles in turn and merges their
 * pages into one answer. Throughout, an empty optional means that nothing was learned, while an
 * empty list is a real answer.
 */
#include "platform/browserlink/FirefoxServer.h"

#include "platform/browserlink/BoundedFile.h"
#include "platform/browserlink/JsonRpcSocket.h"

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

// The length is given because the magic ends in a zero byte, which a plain C string would drop.
// These 8 bytes and the 4 of the size make up the 12-byte header.
const QByteArray kMozLz4Magic("mozLz40\0", 8);
constexpr qsizetype kMozLz4HeaderSize = 12;
constexpr qint64 kMaxIniBytes = 1024 * 1024;
constexpr qint64 kMaxServerFileBytes = 64 * 1024;

// The Path (or Default) values of a profiles.ini, resolved against its folder.
QStringList profilesOfIni(const QString &root)
{
    const std::optional<QByteArray> ini =
        readRegularFile(root + QStringLiteral("/profiles.ini"), kMaxIniBytes);
    if (!ini)
        return {};
    QStringList dirs;
    QString section;
    bool relative = true;
    QString path;
    // A section is resolved only once it is complete, since Path and IsRelative may come in either
    // order. With root "/r", Path=abc gives "/r/abc"; an absolute path is kept whatever IsRelative
    // says.
    const auto flush = [&] {
        if (!path.isEmpty()) {
            const QString dir = QDir::cleanPath(
                relative && !QDir::isAbsolutePath(path) ? root + QLatin1Char('/') + path : path);
            // An Install section usually names a folder that a Profile section has listed already.
            if (!dirs.contains(dir))
                dirs.append(dir);
        }
        // Reset so that an IsRelative=0 does not carry over into the next section; Install
        // sections rely on the default here, as IsRelative is read only under Profile.
        relative = true;
        path.clear();
    };
    for (const QByteArray &raw : ini->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            flush();
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (section.startsWith(QLatin1String("Profile"))) {
            if (key == QLatin1String("Path"))
                path = value;
            else if (key == QLatin1String("IsRelative"))
                relative = value != QLatin1String("0");
        } else if (section.startsWith(QLatin1String("Install")) &&
                   key == QLatin1String("Default")) {
            // Default counts only under Install, where it holds a folder; in a Profile section it
            // is a mere flag and is ignored.
            path = value;
        }
    }
    // The last section has no header after it to trigger this.
    flush();
    return dirs;
}

// The modification time of a path itself (a link is not followed), or invalid.
QDateTime lstatTime(const QString &path)
{
    // Firefox's lock is a link whose target is "address:+pid" and not a file, so following it
    // would fail; the link's own time tells when it was made.
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec)
        .addMSecs(info.st_mtim.tv_nsec / 1000000);
}

QDeadlineTimer earlier(QDeadlineTimer a, int ms)
{
    // A timer that never expires reports the largest possible deadline, so the comparison holds
    // for it too and the limit of ms wins.
    const QDeadlineTimer b(ms);
    return a.deadline() < b.deadline() ? a : b;
}

// The page on screen in each window of a live Firefox, over WebDriver BiDi.
std::optional<QList<BrowserPage>> pagesOverBiDi(const QUrl &address, QDeadlineTimer deadline,
                                                const CancelToken *cancel)
{
    JsonRpcSocket socket(cancel);
    if (!socket.open(address, earlier(deadline, FirefoxServer::kConnectTimeoutMs)))
        return std::nullopt;
    // Firefox serves one session at a time: one held by another client means no live answer.
    // It ends a session when its socket closes, but not one that opens after the close, so a
    // late opening is waited for out of sight.
    const int opening = socket.send(QStringLiteral("session.new"),
                                    QJsonObject{{QStringLiteral("capabilities"), QJsonObject()}});
    if (!socket.waitFor(opening, deadline)) {
        socket.closeAfterReply(opening, 60000, QStringLiteral("session.end"));
        return std::nullopt;
    }
    // Stays empty if the tree request fails; the session is still ended below and the caller turns
    // to the session file.
    std::optional<QList<BrowserPage>> pages;
    // Which window is the active one, where Firefox tells (it lists private windows too).
    const int windowsId = socket.send(QStringLiteral("browser.getClientWindows"), QJsonObject());
    if (const std::optional<QJsonObject> tree =
            socket.call(QStringLiteral("browsingContext.getTree"),
                        QJsonObject{{QStringLiteral("maxDepth"), 0}}, deadline)) {
        // A depth of 0 asks for the top-level contexts alone, which are the tabs without their
        // frames.
        const QJsonArray contexts = tree->value(QLatin1String("contexts")).toArray();
        // Holds one request id per context in the same order, so ids.at(i) belongs to
        // contexts.at(i) below.
        QList<int> ids;
        for (const QJsonValue &context : contexts)
            ids.append(socket.send(
                QStringLiteral("script.evaluate"),
                QJsonObject{{QStringLiteral("expression"),
                             QStringLiteral("[document.visibilityState, document.hasFocus(), "
                                            "document.title]")},
                            {QStringLiteral("target"),
                             QJsonObject{{QStringLiteral("context"),
                                          context.toObject().value(QLatin1String("context"))}}},
                            {QStringLiteral("awaitPromise"), false}}));
        // Empty when Firefox did not answer, and then document.hasFocus() decides; an answered but
        // empty set means that no window is active, and then no page is focused.
        std::optional<QSet<QString>> activeWindows;
        if (const std::optional<QJsonObject> windows = socket.waitFor(windowsId, deadline)) {
            activeWindows.emplace();
            for (const QJsonValue &window :
                 windows->value(QLatin1String("clientWindows")).toArray())
                if (window.toObject().value(QLatin1String("active")).toBool())
                    activeWindows->insert(
                        window.toObject().value(QLatin1String("clientWindow")).toString());
        }
        // Set before the loop so that a browser without tabs still counts as a live answer.
        pages.emplace();
        for (qsizetype i = 0; i < contexts.size(); ++i) {
            const QJsonObject context = contexts.at(i).toObject();
            BrowserPage page;
            page.url = context.value(QLatin1String("url")).toString();
            page.browser = QStringLiteral("Firefox");
            // A tab that does not tell stays a possible one (see the Chromium side).
            if (const std::optional<QJsonObject> reply = socket.waitFor(ids.at(i), deadline)) {
                const QJsonArray state = reply->value(QLatin1String("result"))
                                             .toObject()
                                             .value(QLatin1String("value"))
                                             .toArray();
                // BiDi wraps each element of the returned array as an object with a type and a
                // value; this takes out the value.
                const auto item = [&](int n) {
                    return state.at(n).toObject().value(QLatin1String("value"));
                };
                if (state.size() == 3 && item(0).isString()) {
                    page.visible = item(0).toString() == QLatin1String("visible");
                    page.focused = item(1).toBool();
                    page.title = item(2).toString();
                }
            }
            // The window's state replaces the page's own, so all tabs of an active window become
            // focused, hidden ones too. Only together with visible does it point to the tab on
            // screen.
            if (activeWindows)
                page.focused = activeWindows->contains(
                    context.value(QLatin1String("clientWindow")).toString());
            pages->append(page);
        }
    }
    // Ended at once so that the next press can open its own.
    socket.call(QStringLiteral("session.end"), QJsonObject(), earlier(deadline, 1000));
    return pages;
}

} // namespace

std::optional<QByteArray> decodeMozLz4(const QByteArray &file, qint64 maxBytes)
{
    if (file.size() < kMozLz4HeaderSize || !file.startsWith(kMozLz4Magic))
        return std::nullopt;
    const auto *sizeBytes = reinterpret_cast<const unsigned char *>(file.constData() + 8);
    // Put together byte by byte, so the result does not depend on the machine's byte order: 00 01
    // 00 00 gives 256. The unsigned bytes keep values from 0x80 up from turning negative.
    const quint32 size = quint32(sizeBytes[0]) | quint32(sizeBytes[1]) << 8 |
                         quint32(sizeBytes[2]) << 16 | quint32(sizeBytes[3]) << 24;
    // Checked before allocating: the size field comes from the file.
    if (qint64(size) > maxBytes || size > quint32(INT_MAX))
        return std::nullopt;
    // LZ4 takes its lengths as int, so both sizes must fit before the casts below.
    const qint64 packed = file.size() - kMozLz4HeaderSize;
    if (packed > INT_MAX)
        return std::nullopt;
    QByteArray text(qsizetype(size), Qt::Uninitialized);
    const int got = LZ4_decompress_safe(file.constData() + kMozLz4HeaderSize, text.data(),
                                        int(packed), int(size));
    // A block that unpacks to fewer bytes than announced is refused, so no uninitialized rest of
    // the buffer gets out.
    if (got < 0 || quint32(got) != size)
        return std::nullopt;
    return text;
}

std::optional<QUrl> bidiAddressOf(const QByteArray &serverFile)
{
    const QJsonObject server = QJsonDocument::fromJson(serverFile).object();
    // Text that is no JSON object, or has no ws_port, ends up as port 0 and is refused.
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
    if (!url.isValid() ||
        !(host == QLatin1String("localhost") || QHostAddress(host).isLoopback()))
        return std::nullopt;
    return url;
}

FirefoxServer::FirefoxServer(BrowserEnvironment env) : m_env(std::move(env)) {}

QStringList FirefoxServer::profileRoots() const
{
    // The order matters: it sets the order of the profiles and so that of the pages in the answer.
    // A root without a readable profiles.ini adds nothing.
    const QString home = m_env.homeDir;
    return {m_env.configHome() + QStringLiteral("/mozilla/firefox"),
            home + QStringLiteral("/.mozilla/firefox"),
            home + QStringLiteral("/snap/firefox/common/.config/mozilla/firefox"),
            home + QStringLiteral("/snap/firefox/common/.mozilla/firefox"),
            home + QStringLiteral("/.var/app/org.mozilla.firefox/config/mozilla/firefox"),
            home + QStringLiteral("/.var/app/org.mozilla.firefox/.mozilla/firefox")};
}

QStringList FirefoxServer::profileDirs() const
{
    QStringList dirs;
    for (const QString &root : profileRoots())
        for (const QString &dir : profilesOfIni(root))
            if (!dirs.contains(dir))
                dirs.append(dir);
    return dirs;
}

bool FirefoxServer::isRunning(const QString &profileDir) const
{
    // The lock on .parentlock is the one that holds across process namespaces (flatpak).
    if (const std::optional<bool> locked =
            isLockedByOther(profileDir + QStringLiteral("/.parentlock")))
        return *locked;
    // Reached only when the lock query gave no answer; a clear "not locked" has already returned
    // false above.
    const QByteArray lock = QFile::encodeName(profileDir + QStringLiteral("/lock"));
    char target[512];
    // readlink adds no terminating zero, so the text is built from the returned length.
    const ssize_t n = ::readlink(lock.constData(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    const QByteArray text(target, n);
    const qsizetype plus = text.lastIndexOf('+');
    if (plus < 0)
        return false;
    bool ok = false;
    const qint64 pid = text.mid(plus + 1).toLongLong(&ok);
    // Without a processAlive function the profile counts as not running.
    return ok && pid > 0 && m_env.processAlive && m_env.processAlive(pid);
}

QString FirefoxServer::sessionFile(const QString &profileDir)
{
    return profileDir + QStringLiteral("/sessionstore-backups/recovery.jsonlz4");
}

WindowInfoServer::PageReader FirefoxServer::attach(QDeadlineTimer, const CancelToken *)
{
    QStringList running;
    for (const QString &dir : profileDirs())
        if (isRunning(dir))
            running.append(dir);
    if (running.isEmpty())
        return {};
    // The list is copied into the reader, which does not refer to this object and so does not
    // depend on its lifetime. Which profiles run is settled here and not asked again.
    return [running](QDeadlineTimer deadline,
                     const CancelToken *cancel) -> std::optional<BrowserAnswer> {
        // Remains empty if none of the running profiles could be read, which differs from an
        // answer that holds no pages.
        std::optional<BrowserAnswer> all;
        for (const QString &dir : running) {
            const std::optional<QByteArray> serverFile = readRegularFile(
                dir + QStringLiteral("/WebDriverBiDiServer.json"), kMaxServerFileBytes);
            if (const std::optional<QUrl> address =
                    serverFile ? bidiAddressOf(*serverFile) : std::nullopt) {
                if (const auto pages = pagesOverBiDi(*address, deadline, cancel)) {
                    if (!all)
                        all.emplace();
                    all->pages += *pages;
                    // Live pages are current, so the session file of this profile is not
                    // consulted.
                    continue;
                }
            }
            // The session store is written some seconds after a change, and first some seconds
            // after the start: a file older than this run's lock is the last run's.
            const QFileInfo session(sessionFile(dir));
            QDateTime started = lstatTime(dir + QStringLiteral("/lock"));
            if (!started.isValid())
                started = lstatTime(dir + QStringLiteral("/.parentlock"));
            // With a lock made at 10:00:00, a file from 09:58:00 is the last run's and one from
            // 10:00:15 is used. If neither lock has a time, the file is taken as it is.
            if (!session.isFile() || (started.isValid() && session.lastModified() < started)) {
                if (!all)
                    all.emplace();
                // The flag belongs to the whole answer, which may still hold pages of other
                // profiles.
                all->notSavedYet = true;
                continue;
            }
            // The limit is the most that kMaxSessionBytes of text can take when LZ4 cannot shrink
            // it, plus the header: 269488160 + 12 bytes for 256 MiB.
            const std::optional<QByteArray> file = readRegularFile(
                session.filePath(), LZ4_compressBound(int(kMaxSessionBytes)) + kMozLz4HeaderSize);
            const std::optional<QByteArray> text = file ? decodeMozLz4(*file) : std::nullopt;
            std::optional<QList<BrowserPage>> pages = text ? pagesOfSession(*text) : std::nullopt;
            // A damaged or unreadable store is passed over without creating an answer, so other
            // profiles can still supply one.
            if (!pages)
                continue;
            // Stamps the pages with the time of the save, as they show the state at that moment;
            // live pages get no such time here.
            for (BrowserPage &page : *pages)
                page.savedAt = session.lastModified();
            if (!all)
                all.emplace();
            all->pages += *pages;
        }
        return all;
    };
}

} // namespace pf
