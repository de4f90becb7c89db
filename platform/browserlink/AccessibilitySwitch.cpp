#include "platform/browserlink/AccessibilitySwitch.h"

#include "platform/files/DurableFile.h"
#include "platform/files/OwnFolder.h"
#include "platform/files/Ownership.h"
#include "platform/files/RegularFile.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {
namespace {

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");
const QString kScreenReaderEnabled = QStringLiteral("ScreenReaderEnabled");
// The bus answers at once; a desktop that does not is treated as one without it.
constexpr int kBusCallMs = 3000;

class SessionAccessibilityBus final : public AccessibilityBus
{
public:
    explicit SessionAccessibilityBus(const QString &address) : m_address(address) {}

    void readEnabled(std::function<void(std::optional<bool>)> done) override
    {
        readStatus(kIsEnabled, std::move(done));
    }

    void readScreenReader(std::function<void(std::optional<bool>)> done) override
    {
        readStatus(kScreenReaderEnabled, std::move(done));
    }

    void writeEnabled(bool on, std::function<void(bool)> done) override
    {
        send(setMessage(on), [done = std::move(done)](const QDBusMessage &reply) {
            done(reply.type() == QDBusMessage::ReplyMessage);
        });
    }

    bool writeEnabledNow(bool on) override
    {
        return session().isConnected() &&
               session().call(setMessage(on), QDBus::Block, kBusCallMs).type() ==
                   QDBusMessage::ReplyMessage;
    }

    void readAddress(std::function<void(QString)> done) override
    {
        send(QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService,
                                            QStringLiteral("GetAddress")),
             [done = std::move(done)](const QDBusMessage &reply) {
                 done(reply.type() == QDBusMessage::ReplyMessage
                          ? reply.arguments().value(0).toString()
                          : QString());
             });
    }

private:
    void readStatus(const QString &property, std::function<void(std::optional<bool>)> done)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties,
                                                          QStringLiteral("Get"));
        get << kStatus << property;
        send(get, [done = std::move(done)](const QDBusMessage &reply) {
            if (reply.type() != QDBusMessage::ReplyMessage)
                return done(std::nullopt);
            done(reply.arguments().value(0).value<QDBusVariant>().variant().toBool());
        });
    }

    // Connected when first used: a program that never presses never touches the bus.
    QDBusConnection &session()
    {
        if (!m_session)
            m_session = m_address.isEmpty()
                            ? QDBusConnection::sessionBus()
                            : QDBusConnection::connectToBus(
                                  m_address, QStringLiteral("pf-session ") + m_address);
        return *m_session;
    }

    // The reply, or an error also when there is no session bus at all: Qt's pending call then
    // never finishes.
    void send(const QDBusMessage &message, std::function<void(const QDBusMessage &)> done)
    {
        if (!session().isConnected()) {
            QTimer::singleShot(0, &m_context, [message, done = std::move(done)] {
                done(message.createErrorReply(QDBusError::Disconnected, QString()));
            });
            return;
        }
        auto *watcher =
            new QDBusPendingCallWatcher(session().asyncCall(message, kBusCallMs), &m_context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context,
                         [watcher, done = std::move(done)] {
                             watcher->deleteLater();
                             done(watcher->reply());
                         });
    }

    static QDBusMessage setMessage(bool on)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(kBusService, kBusPath, kProperties,
                                                          QStringLiteral("Set"));
        set << kStatus << kIsEnabled << QVariant::fromValue(QDBusVariant(on));
        return set;
    }

    QString m_address;
    std::optional<QDBusConnection> m_session;
    QObject m_context; // replies that come after the bus is gone are dropped with it
};

// A marker holds a start time, a few bytes; anything larger is not one.
constexpr qint64 kMarkerBytes = 64;

// When a process started, in clock ticks since boot (field 22 of /proc/<pid>/stat). With the
// pid it tells a holder apart from a later, unrelated process that was given the same pid.
// Empty when there is no such process.
QByteArray processStart(qint64 pid)
{
    if (pid <= 0)
        return {};
    const std::optional<QByteArray> stat =
        readBoundedFile(QStringLiteral("/proc/%1/stat").arg(pid), 4096);
    // The program's name, in parentheses, may hold blanks and parentheses of its own.
    const qsizetype nameEnd = stat ? stat->lastIndexOf(')') : -1;
    if (nameEnd < 0)
        return {};
    // From field 3 on.
    return stat->mid(nameEnd + 2).split(' ').value(19);
}

const QByteArray &ownStart()
{
    static const QByteArray start = processStart(::getpid());
    return start;
}

// A marker is named "<pid>-<n>", n telling the switches of one process apart.
std::optional<qint64> pidOfMarker(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('-'));
    bool pidOk = false, nOk = false;
    const qint64 pid = parts.value(0).toLongLong(&pidOk);
    parts.value(1).toUInt(&nOk);
    if (parts.size() != 2 || !pidOk || !nOk || pid <= 0)
        return std::nullopt;
    return pid;
}

// Whether the process that wrote a marker still runs. The marker is read only as a small regular
// file of the user's own: a FIFO or a link in its place is never opened, so nothing can block.
bool markerLives(const QString &path, qint64 pid)
{
    RegularFile file(QFile::encodeName(path), O_RDONLY, kMarkerBytes, RegularFile::Links::Refuse);
    if (file.state() != RegularFile::State::Open || !ownershipOf(file.info()).isOwn())
        return false;
    const QByteArray start = file.readAll().value_or(QByteArray()).trimmed();
    return !start.isEmpty() && start == processStart(pid);
}

struct Holders
{
    int live = 0;     // markers of live holders
    QStringList dead; // markers of holders that are gone; an empty name: the folder's own path
};

// The markers in the folder besides the one named `own` (none left out when it is empty).
Holders holdersBesides(const QString &folder, const QString &own)
{
    Holders holders;
    struct stat info = {};
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return holders;
    // One marker file at the folder's path was the earlier layout; whatever else stands there
    // is cleared with it.
    if (!S_ISDIR(info.st_mode)) {
        holders.dead.append(QString());
        return holders;
    }
    if (!ownershipOf(info).isOwn())
        return holders;
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const std::optional<qint64> pid = pidOfMarker(name);
        // Not a marker (a write's temporary file), or this switch's own.
        if (!pid || (!own.isEmpty() && name == own))
            continue;
        if (markerLives(folder + QLatin1Char('/') + name, *pid))
            ++holders.live;
        else
            holders.dead.append(name);
    }
    return holders;
}

void removeMarkers(const QString &folder, const QStringList &names)
{
    for (const QString &name : names)
        ::unlink(QFile::encodeName(name.isEmpty() ? folder : folder + QLatin1Char('/') + name)
                     .constData());
}

} // namespace

std::unique_ptr<AccessibilityBus> sessionAccessibilityBus(const QString &sessionAddress)
{
    return std::make_unique<SessionAccessibilityBus>(sessionAddress);
}

QString consentSetting(AccessibilityConsent consent)
{
    switch (consent) {
    case AccessibilityConsent::Yes:
        return QStringLiteral("yes");
    case AccessibilityConsent::No:
        return QStringLiteral("no");
    case AccessibilityConsent::Always:
        return QStringLiteral("always");
    case AccessibilityConsent::Unasked:
        break;
    }
    return {};
}

AccessibilityConsent consentOfSetting(const QString &value)
{
    for (const AccessibilityConsent consent :
         {AccessibilityConsent::Yes, AccessibilityConsent::No, AccessibilityConsent::Always})
        if (value.trimmed().compare(consentSetting(consent), Qt::CaseInsensitive) == 0)
            return consent;
    return AccessibilityConsent::Unasked;
}

AccessibilitySwitch::AccessibilitySwitch(std::unique_ptr<AccessibilityBus> bus,
                                         QString markerFolder, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_folder(std::move(markerFolder))
{
    static std::atomic<unsigned> switches = 0;
    m_markerName = QStringLiteral("%1-%2").arg(qint64(::getpid())).arg(switches++);
}

AccessibilitySwitch::~AccessibilitySwitch() = default;

void AccessibilitySwitch::restoreAfterKill()
{
    whenIdle([this] {
        // A marker at this switch's own name is from an earlier process that had the same pid.
        const Holders holders = holdersBesides(m_folder, QString());
        if (holders.dead.isEmpty())
            return;
        // A live Pullfront puts it back when it closes.
        if (holders.live > 0)
            return removeMarkers(m_folder, holders.dead);
        putBackAfterKill(holders.dead);
    });
}

// The setting keeps no history: whether someone else switched it off and on again since the
// killed run cannot be seen. A screen reader is what needs it, and it says so: with one on, the
// setting is left on. Found off, someone switched it off since, and it stays so.
void AccessibilitySwitch::putBackAfterKill(const QStringList &dead)
{
    m_busy = true;
    m_bus->readScreenReader([this, dead](std::optional<bool> screenReader) {
        if (screenReader.value_or(false)) {
            removeMarkers(m_folder, dead);
            return finishStep();
        }
        m_bus->readEnabled([this, dead](std::optional<bool> on) {
            if (!on) // no bus to ask: the next start tries again
                return finishStep();
            if (!*on) {
                removeMarkers(m_folder, dead);
                return finishStep();
            }
            // Always wants it on for this run: it is taken over rather than switched off and on.
            if (m_consent == AccessibilityConsent::Always && !m_closed && writeMarker()) {
                m_held = true;
                QStringList gone = dead;
                gone.removeAll(m_markerName);
                removeMarkers(m_folder, gone);
                return finishStep();
            }
            m_bus->writeEnabled(false, [this, dead](bool ok) {
                // Failed: the markers stay, and the next start tries again.
                if (ok)
                    removeMarkers(m_folder, dead);
                finishStep();
            });
        });
    });
}

void AccessibilitySwitch::switchOnAtStart(std::function<void()> switchedOn)
{
    if (m_consent != AccessibilityConsent::Always)
        return;
    // Through acquire, as a press would; nothing is owed back.
    acquire(this, [switchedOn = std::move(switchedOn)](Access access, bool switchedNow) {
        if (access == Access::On && switchedNow && switchedOn)
            switchedOn();
    });
}

void AccessibilitySwitch::acquire(QObject *context, Acquired done)
{
    const QPointer<QObject> guard(context);
    // Everything answers from the event loop, also what is known at once.
    whenIdle([this, guard, done = std::move(done)] {
        if (!guard)
            return;
        // Read also while held: someone may have switched it off meanwhile.
        m_busy = true;
        m_bus->readEnabled([this, guard, done](std::optional<bool> on) {
            if (guard)
                answerAcquire(on, guard, done);
            finishStep();
        });
    });
}

void AccessibilitySwitch::answerAcquire(std::optional<bool> on, const QPointer<QObject> &context,
                                        const Acquired &done)
{
    if (m_closed)
        return;
    if (!on)
        return done(Access::Unavailable, false);
    const bool allowed =
        m_consent == AccessibilityConsent::Yes || m_consent == AccessibilityConsent::Always;
    if (*on) {
        // On by another Pullfront: held by this one too, so that the first to close does not
        // switch it off under the other's press.
        if (allowed && !m_held && holdersBesides(m_folder, m_markerName).live > 0 && writeMarker())
            m_held = true;
        return done(Access::On, false);
    }
    if (m_held || allowed)
        return whenIdle([this, context, done] { switchOn(context, done); });
    done(m_consent == AccessibilityConsent::No ? Access::Refused : Access::NeedsConsent, false);
}

void AccessibilitySwitch::switchOn(const QPointer<QObject> &context, const Acquired &done)
{
    if (m_closed)
        return;
    // Written first: a run killed from here on is set right at the next start.
    if (!writeMarker()) {
        if (context)
            done(Access::Unavailable, false);
        return;
    }
    m_busy = true;
    m_bus->writeEnabled(true, [this, context, done](bool ok) {
        if (ok) {
            // Held until close, also when the user that asked is gone by now.
            m_held = true;
            if (context)
                done(Access::On, true);
        } else {
            if (!m_held)
                removeMarker();
            if (context)
                done(Access::Unavailable, false);
        }
        finishStep();
    });
}

void AccessibilitySwitch::answer(AccessibilityConsent consent)
{
    if (consent != AccessibilityConsent::Unasked && consent != m_consent) {
        m_consent = consent;
        emit consentChanged(consent);
    }
    emit consentAnswered(consent);
}

void AccessibilitySwitch::shutdown()
{
    // Sent at once: nothing that is still on its way is waited for.
    m_closed = true;
    m_afterBusy.clear();
    struct stat info = {};
    const QString marker = m_folder + QLatin1Char('/') + m_markerName;
    // No marker: this run never switched it on, nor holds it.
    if (m_folder.isEmpty() || ::lstat(QFile::encodeName(marker).constData(), &info) != 0)
        return;
    m_held = false;
    // The last holder to close puts it back.
    if (holdersBesides(m_folder, m_markerName).live > 0)
        return removeMarker();
    // Failed: the marker stays, and the next start tries again.
    if (m_bus->writeEnabledNow(false))
        removeMarker();
}

void AccessibilitySwitch::whenIdle(std::function<void()> step)
{
    if (m_closed)
        return;
    m_afterBusy.push_back(std::move(step));
    if (m_afterBusy.size() == 1)
        QTimer::singleShot(0, this, &AccessibilitySwitch::runIdleSteps);
}

void AccessibilitySwitch::finishStep()
{
    m_busy = false;
    runIdleSteps();
}

void AccessibilitySwitch::runIdleSteps()
{
    // One switch at a time: a step that starts one waits for its answer before the next.
    while (!m_busy && !m_afterBusy.empty()) {
        std::function<void()> step = std::move(m_afterBusy.front());
        m_afterBusy.erase(m_afterBusy.begin());
        step();
    }
}

bool AccessibilitySwitch::writeMarker()
{
    if (m_folder.isEmpty() || ownStart().isEmpty())
        return false;
    const OwnFolder folder = openOwnFolder(QFile::encodeName(m_folder), ::geteuid());
    if (folder.result != OwnFolder::Result::Open)
        return false;
    ::close(folder.fd);
    const QString marker = m_folder + QLatin1Char('/') + m_markerName;
    // Whatever stands at the name is replaced by a new file, never written through.
    ::unlink(QFile::encodeName(marker).constData());
    DurableWrite how;
    how.ownOnly = true;
    return !replaceFile(marker, ownStart() + '\n', how);
}

void AccessibilitySwitch::removeMarker()
{
    ::unlink(QFile::encodeName(m_folder + QLatin1Char('/') + m_markerName).constData());
}

} // namespace pf
