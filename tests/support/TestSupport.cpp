/*
 * Gives tests a private environment, an event-driven wait and small file helpers. Child processes
 * inherit the variables set here, so they belong in place before the application object or a
 * helper program starts.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <sys/fsuid.h>
#include <unistd.h>

namespace pf::test {

QString fixturesDir()
{
    return QStringLiteral(PF_FIXTURES_DIR);
}

void useOwnHome(const QString &home)
{
    const QString run = home + QStringLiteral("/run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home + QStringLiteral("/.local/state")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        qunsetenv(name);
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // The predicate is asked once more after the deadline, so a result that came during the
        // last sleep still counts. With a timeout of 0 it is asked twice and no events run.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QString fakeScript()
{
    return fixturesDir() + QStringLiteral("/fake_tilepull.py");
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// The effective id stays 0, which is how the destructor knows to restore the ids. Leaving
// file-system uid 0 also drops the capabilities that override permission bits; Linux does this for
// the calling thread only.
AsNobody::AsNobody()
{
    if (::geteuid() == 0) {
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
}

AsNobody::~AsNobody()
{
    if (::geteuid() == 0) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
}

} // namespace pf::test
