#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <sys/fsuid.h>
#include <unistd.h>

namespace pf::test {

QString fixturesDir()
{
    return QStringLiteral(PF_FIXTURES_DIR);
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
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
