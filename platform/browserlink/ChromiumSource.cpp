/*
 * Finds the pages of one Chromium family browser without blocking the thread that asks. ask()
 * picks the user data folders with a running browser and tries DevTools where a port file is
 * present; a folder that gives no live answer falls through to readSaved(), which waits for the
 * browser's save and replays the newest session file of each profile on a worker thread. Each
 * running folder is one part of the round kept by the base class, and readSaved() splits that part
 * up by profile. All work hangs below the round object, so cancelling the round drops the answers
 * still to come.
 */
#include "platform/browserlink/ChromiumSource.h"

#include "platform/browserlink/JsonRpcSocket.h"
#include "platform/browserlink/KnownBrowsers.h"
#include "platform/browserlink/Snss.h"
#include "platform/files/RegularFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QtConcurrentRun>

#include <memory>

#include <unistd.h>

namespace pf {

namespace {

// Bounds on what is read into memory from the browser's files and its endpoint; input beyond them
// counts as unreadable.
constexpr qint64 kMaxPortFileBytes = 4096;
constexpr qint64 kMaxListBytes = JsonRpcSocket::kMaxMessageBytes;
constexpr qint64 kMaxLocalStateBytes = 8 * 1024 * 1024;
// The family appends a save to its session file one command per write, and a save read between
// two of them lacks its later commands (a tab opened in front without its selection reads as the
// tab before it). On a loaded machine the writes of one save were seen spread over 23 ms.
constexpr qint64 kSaveSettleMs = 200;

// The pages of a browser started with remote debugging: the target list over HTTP, then each
// tab asked over one socket whether it is on screen. Reports once to done.
class DevToolsPages : public QObject
{
public:
    using Done = std::function<void(std::optional<QList<BrowserPage>>)>;
    // The request starts right here, and the object lives on as a child of the round. Done
    // receives nothing when the list or the socket fails, which is the caller's cue to use the
    // saved record.
    DevToolsPages(const QString &browserName, const DevToolsEndpoint &endpoint, Done done,
                  QObject *parent)
        : QObject(parent), m_browserName(browserName), m_endpoint(endpoint), m_done(std::move(done))
    {
        // Loopback traffic must bypass any proxy set for the application.
        m_manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(endpoint.port)));
        // With redirects left unfollowed, the list can come from the loopback endpoint alone.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_manager.get(request);
        reply->setParent(this);
        connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
            // abort() brings on the finished signal with an error set, so an oversized list takes
            // the same way out as a failed request.
            if (received > kMaxListBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            const std::optional<QList<DevToolsTarget>> targets =
                reply->error() == QNetworkReply::NoError ? pageTargetsOfList(reply->readAll())
                                                         : std::nullopt;
            if (!targets)
                return finish(std::nullopt);
            askTabs(*targets);
        });
    }

private:
    void askTabs(const QList<DevToolsTarget> &targets)
    {
        m_socket = new JsonRpcSocket(this);
        // Sized once, before any tab is asked. Replies may then come in any order, each writing to
        // its own index, and the pages keep the order of the list.
        m_pages.resize(targets.size());
        for (qsizetype i = 0; i < targets.size(); ++i) {
            m_pages[i].url = targets.at(i).url;
            m_pages[i].title = targets.at(i).title;
            m_pages[i].browser = m_browserName;
        }
        m_socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2")
                                .arg(m_endpoint.port)
                                .arg(m_endpoint.browserPath)),
                       [this, targets](bool connected) {
                           if (!connected)
                               return finish(std::nullopt);
                           // The count has to stand before the first tab is asked, since each
                           // tab's outcome lowers it.
                           m_left = targets.size();
                           // Without tabs no reply would ever call tabDone(), so the empty answer
                           // goes out here. It is still an answer, and the saved record is not
                           // consulted.
                           if (m_left == 0)
                               return finish(m_pages);
                           // Sent all at once: a tab that hangs costs its own answer only.
                           for (qsizetype i = 0; i < targets.size(); ++i)
                               attach(i, targets.at(i).id);
                       });
    }

    // Takes one tab through attach, evaluate and detach, each step sent from the reply to the one
    // before. Every way through ends in one tabDone(): at once when there is no session, otherwise
    // after the evaluation has answered or failed.
    void attach(qsizetype i, const QString &targetId)
    {
        m_socket->send(
            QStringLiteral("Target.attachToTarget"),
            QJsonObject{{QStringLiteral("targetId"), targetId}, {QStringLiteral("flatten"), true}},
            [this, i](const std::optional<QJsonObject> &attached) {
                const QString session =
                    attached ? attached->value(QLatin1String("sessionId")).toString() : QString();
                // The page keeps its defaults, visible and not focused, when the tab cannot be
                // attached.
                if (session.isEmpty())
                    return tabDone();
                m_socket->send(
                    QStringLiteral("Runtime.evaluate"),
                    QJsonObject{{QStringLiteral("expression"),
                                 QStringLiteral("[document.visibilityState, document.hasFocus()]")},
                                {QStringLiteral("returnByValue"), true}},
                    [this, i, session](const std::optional<QJsonObject> &result) {
                        // A tab that does not tell stays a possible one: better to ask the user
                        // than to drop the page that is on screen.
                        const QJsonArray state = result ? result->value(QLatin1String("result"))
                                                              .toObject()
                                                              .value(QLatin1String("value"))
                                                              .toArray()
                                                        : QJsonArray();
                        // A usable reply holds two values, such as ["hidden", false], which marks
                        // a tab behind another.
                        if (state.size() == 2 && state.at(0).isString()) {
                            m_pages[i].visible = state.at(0).toString() == QLatin1String("visible");
                            m_pages[i].focused = state.at(1).toBool();
                        }
                        // Sent ahead of tabDone(), because the last tab's tabDone() reports the
                        // result and ends the work. No reply is awaited.
                        m_socket->send(QStringLiteral("Target.detachFromTarget"),
                                       QJsonObject{{QStringLiteral("sessionId"), session}});
                        tabDone();
                    },
                    session);
            });
    }

    void tabDone()
    {
        if (--m_left == 0)
            finish(m_pages);
    }

    void finish(std::optional<QList<BrowserPage>> pages)
    {
        // The callback is moved out before it runs, so a second call finds it empty and does
        // nothing. This keeps the report to one even if a failure follows the result.
        if (Done done = std::exchange(m_done, {}))
            done(std::move(pages));
    }

    QString m_browserName;
    DevToolsEndpoint m_endpoint;
    // Empty once the result has been reported.
    Done m_done;
    QNetworkAccessManager m_manager;
    JsonRpcSocket *m_socket = nullptr;
    QList<BrowserPage> m_pages;
    // Tabs whose outcome is still open.
    qsizetype m_left = 0;
};

} // namespace

// Expects the port on the first line and the socket path on the second; further lines are ignored.
// "0" or "70000" as the port gives nothing, as does a file with one line, whose path reads as
// empty.
std::optional<DevToolsEndpoint> parseDevToolsActivePort(const QByteArray &file)
{
    const QList<QByteArray> lines = file.split('\n');
    bool ok = false;
    const uint port = lines.value(0).trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    const QByteArray path = lines.value(1).trimmed();
    // The check pins the path to the browser's own socket, as opposed to that of a single page,
    // and keeps a query or fragment out of the address built from it.
    if (!path.startsWith("/devtools/browser/") || path.contains('?') || path.contains('#'))
        return std::nullopt;
    return DevToolsEndpoint{quint16(port), QString::fromUtf8(path)};
}

// Entries without an id are dropped because attaching needs one. A missing title or address does
// no harm and stays empty.
std::optional<QList<DevToolsTarget>> pageTargetsOfList(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<DevToolsTarget> targets;
    for (const QJsonValue &value : doc.array()) {
        const QJsonObject target = value.toObject();
        if (target.value(QLatin1String("type")).toString() != QLatin1String("page"))
            continue;
        const QString id = target.value(QLatin1String("id")).toString();
        const QString url = target.value(QLatin1String("url")).toString();
        if (id.isEmpty() || url.startsWith(QLatin1String("devtools:"), Qt::CaseInsensitive))
            continue;
        targets.append({id, url, target.value(QLatin1String("title")).toString()});
    }
    return targets;
}

// Turns the known folders into full paths, with those under the configuration home first, then
// snap, then Flatpak. With the home /home/u and no other configuration home, a folder "x" becomes
// /home/u/.config/x in the first group and /home/u/.var/app/x in the last.
QList<ChromiumBrowser> chromiumFamily(const BrowserEnvironment &env)
{
    const QString config = env.configHome() + QLatin1Char('/');
    const QString home = env.homeDir + QLatin1Char('/');
    const QString flatpak = home + QStringLiteral(".var/app/");
    QList<ChromiumBrowser> family;
    for (const KnownBrowser &known : knownBrowsers()) {
        if (known.family != BrowserFamily::Chromium)
            continue;
        ChromiumBrowser browser{known.name, {}, known.saveDelays};
        for (const QString &dir : known.userDataDirs)
            browser.userDataDirs.append(config + dir);
        for (const QString &dir : known.snapDirs)
            browser.userDataDirs.append(home + dir);
        for (const QString &dir : known.flatpakDirs)
            browser.userDataDirs.append(flatpak + dir);
        family.append(browser);
    }
    return family;
}

// The base class is initialised before the members, so the name is read from the browser before it
// is moved away.
ChromiumSource::ChromiumSource(BrowserEnvironment env, ChromiumBrowser browser, QObject *parent)
    : GatheringSource(knownBrowserNamed(browser.name), parent), m_env(std::move(env)),
      m_browser(std::move(browser))
{
}

// Ends the round while the members still exist. Left to the QObject destructor, the round's
// children would outlive the members that their callbacks use.
ChromiumSource::~ChromiumSource()
{
    cancel();
}

// Judges by the lock, a symbolic link whose target is text of the form host-pid and names no real
// file. It is therefore read with readlink(); following it would fail.
bool ChromiumSource::isRunning(const QString &userDataDir) const
{
    const QByteArray lock = QFile::encodeName(userDataDir + QStringLiteral("/SingletonLock"));
    char target[512];
    // readlink() writes no terminating zero, so its return value is the length used below.
    const ssize_t n = ::readlink(lock.constData(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    // A Flatpak browser counts processes in a namespace of its own, and its pid means nothing out
    // here. The link's presence has to do.
    if (userDataDir.startsWith(m_env.homeDir + QStringLiteral("/.var/app/")))
        return true;
    const QByteArray text(target, n);
    // Host names may contain dashes themselves: "my-pc-4711" has to split into "my-pc" and 4711.
    const qsizetype dash = text.lastIndexOf('-');
    // A home folder shared between machines can hold the lock of a browser on another host, whose
    // pid must not be looked up here.
    if (dash < 0 || text.left(dash) != QHostInfo::localHostName().toUtf8())
        return false;
    bool ok = false;
    const qint64 pid = text.mid(dash + 1).toLongLong(&ok);
    return ok && pid > 0 && m_env.processAlive && m_env.processAlive(pid);
}

// Prefers the profiles the browser lists as last active, and falls back to every subfolder when
// the list is missing, unreadable or empty. Either way a folder counts as a profile when it has a
// Sessions folder, so the fallback passes over caches and the like.
QStringList ChromiumSource::openProfiles(const QString &userDataDir)
{
    QStringList names;
    if (const std::optional<QByteArray> state =
            readBoundedFile(userDataDir + QStringLiteral("/Local State"), kMaxLocalStateBytes))
        for (const QJsonValue &name : QJsonDocument::fromJson(*state)
                                          .object()
                                          .value(QLatin1String("profile"))
                                          .toObject()
                                          .value(QLatin1String("last_active_profiles"))
                                          .toArray())
            if (const QString n = name.toString();
                !n.isEmpty() && !n.contains(QLatin1Char('/')) && n != QLatin1String(".."))
                names.append(n);
    if (names.isEmpty())
        names = QDir(userDataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QStringList profiles;
    // Opera keeps its one profile in the user data folder itself.
    if (QFileInfo(userDataDir + QStringLiteral("/Sessions")).isDir())
        profiles.append(userDataDir);
    for (const QString &name : names)
        if (QFileInfo(userDataDir + QLatin1Char('/') + name + QStringLiteral("/Sessions")).isDir())
            profiles.append(userDataDir + QLatin1Char('/') + name);
    return profiles;
}

// QDir::Time sorts the newest first. The result is empty when the profile has no session file, and
// callers have to expect that.
QString ChromiumSource::currentSessionFile(const QString &profileDir)
{
    const QFileInfoList files =
        QDir(profileDir + QStringLiteral("/Sessions"))
            .entryInfoList({QStringLiteral("Session_*")}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.constFirst().filePath();
}

void ChromiumSource::ask(const QDateTime &pressed)
{
    m_pressed = pressed;
    QStringList running;
    for (const QString &dir : m_browser.userDataDirs)
        if (isRunning(dir))
            running.append(dir);
    // Counts the folders before any is asked: with none running, the round's own part is the last
    // one and the answer says that the browser does not run.
    QObject *round = beginRound(m_browser.name, int(running.size()));
    // Two running folders make three parts in all, one of them held by the round itself.
    // readSaved() may finish its part at once, and the round's own part keeps the answer from
    // going out inside this loop.
    addParts(int(running.size()));
    for (const QString &dir : std::as_const(running)) {
        const std::optional<QByteArray> file =
            readBoundedFile(dir + QStringLiteral("/DevToolsActivePort"), kMaxPortFileBytes);
        const std::optional<DevToolsEndpoint> endpoint =
            file ? parseDevToolsActivePort(*file) : std::nullopt;
        if (!endpoint) {
            readSaved(dir);
            continue;
        }
        // A stale file of an earlier run with remote debugging: nobody listens there, and the
        // session files answer.
        new DevToolsPages(
            m_browser.name, *endpoint,
            [this, dir](std::optional<QList<BrowserPage>> pages) {
                // The folder's part is not done yet; it passes to readSaved(), which ends it in
                // place of this callback.
                if (!pages)
                    return readSaved(dir);
                addPages(*pages);
                partDone();
            },
            round);
    }
}

// Called with one open part for the folder and answers for exactly that part, however many
// profiles there are.
void ChromiumSource::readSaved(const QString &userDataDir)
{
    const QStringList profiles = openProfiles(userDataDir);
    if (profiles.isEmpty()) {
        noteProblem(QCoreApplication::translate("pf::BrowserSource",
                                                "%1 runs, but keeps no record of its tabs that "
                                                "Pullfront can read.")
                        .arg(m_browser.name));
        return partDone();
    }
    // The folder's part serves for the first profile, so three profiles add two more. Zero
    // profiles would take one away, which is why that case has returned above.
    addParts(int(profiles.size()) - 1);
    // The reads end in any order; their pages are handed on in the profiles' order, so that the
    // answer does not depend on which thread finished first.
    using Pages = std::optional<QList<BrowserPage>>;
    // Holds a slot for each profile and the index of the next one to hand on. It is shared because
    // every profile's callback keeps its own copy of settle.
    auto inOrder =
        std::make_shared<std::pair<QList<Pages>, qsizetype>>(QList<Pages>(profiles.size()), 0);
    auto settle = [this, inOrder](qsizetype index, const QList<BrowserPage> &pages) {
        auto &[ready, next] = *inOrder;
        ready[index] = pages;
        // If profile 1 settles first, its pages wait in slot 1 while slot 0 is empty. Once profile
        // 0 settles, the loop hands on both and ends two parts.
        for (; next < ready.size() && ready[next]; ++next) {
            addPages(*ready[next]);
            partDone();
        }
    };
    // A copy, so the settle time added here does not alter the browser's own delays.
    SaveDelays delays = m_browser.saveDelays;
    delays.settleMs = kSaveSettleMs;
    for (qsizetype index = 0; index < profiles.size(); ++index) {
        const QString &profile = profiles.at(index);
        const QString sessions = profile + QStringLiteral("/Sessions");
        // The callback looks for the newest session file each time it is called, since the browser
        // may begin another one during the wait.
        auto *wait = new RecordWait(
            m_pressed, delays, [profile] { return fileWriteTime(currentSessionFile(profile)); },
            {sessions, currentSessionFile(profile)}, m_clock, round());
        // Connected before start(), so that a signal sent from within it would be received as
        // well.
        connect(wait, &RecordWait::ready, this, [this, profile, index, settle] {
            // Looked up again after the wait, as the newest file may be a different one by now.
            const QString path = currentSessionFile(profile);
            // Taken before the read: if the browser appends meanwhile, the pages are dated too
            // early rather than too late.
            const QDateTime written = fileWriteTime(path);
            // Read and replayed on a worker thread: a large (or crafted) file never holds up the
            // window, and Esc ends the press meanwhile; the round's end drops the answer.
            using Windows = std::optional<QList<SnssWindowPage>>;
            // As a child of the round the watcher goes when the round goes, and its finished
            // signal with it. The worker may still run to its end, but nobody receives the result.
            auto *reading = new QFutureWatcher<Windows>(round());
            connect(reading, &QFutureWatcherBase::finished, this,
                    [this, reading, written, index, settle] {
                        reading->deleteLater();
                        const Windows windows = reading->result();
                        if (!windows) {
                            noteProblem(QCoreApplication::translate(
                                            "pf::BrowserSource",
                                            "%1 runs, but its record of its tabs cannot be read.")
                                            .arg(m_browser.name));
                            // An empty list fills the slot, where an empty optional would leave it
                            // open and hold back all later profiles and the answer. Pages of other
                            // profiles still count, and the problem matters only if none are
                            // found.
                            return settle(index, {});
                        }
                        // Both clocks are read once, next to each other, so that all windows of
                        // the file are converted against the same moment.
                        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
                        // Chromium's ticks and Qt's timers both read the system's monotonic clock.
                        const qint64 nowMono = QDeadlineTimer::current().deadline();
                        QList<BrowserPage> pages;
                        for (const SnssWindowPage &window : *windows) {
                            BrowserPage page;
                            page.url = window.url;
                            page.title = window.title;
                            page.browser = m_browser.name;
                            // A window in the record stands for its page on screen unless it was
                            // minimised.
                            page.visible = !window.minimised;
                            page.focused = window.activeWindow;
                            page.lastActive =
                                chromiumTimeToEpochMs(window.lastActiveRaw, nowMs, nowMono);
                            // A valid time here marks the page as read from the record and not
                            // asked live.
                            page.savedAt = written;
                            pages.append(page);
                        }
                        settle(index, pages);
                    });
            // Set after the finished signal is connected, so a read that ends quickly is not
            // missed. The worker captures nothing but the path, by value, and so does not depend
            // on this object still being alive.
            reading->setFuture(QtConcurrent::run([path]() -> Windows {
                // A profile without a session file takes the same way as an unreadable one.
                const std::optional<QByteArray> bytes =
                    path.isEmpty() ? std::nullopt : readBoundedFile(path, kMaxSnssBytes);
                return bytes ? pagesOfSnss(*bytes) : std::nullopt;
            }));
        });
        // Announced before the wait starts, so the countdown is known before any result of it can
        // arrive.
        emit waiting(m_browser.name, wait->until());
        wait->start();
    }
}

} // namespace pf
