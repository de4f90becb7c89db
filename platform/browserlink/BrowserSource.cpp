/*
 * Supplies the environment the browser readers look into, keeps the count of one gathering round,
 * and lists this machine's sources in a fixed order. A round opens in beginRound(), which drops
 * the previous one and holds a first part of its own. Subclasses then add parts, pages and a
 * problem, and partDone() takes one part off. At zero the answer is settled and emitted. The round
 * object parents the work, so cancel() ends that work by deleting it.
 */
#include "platform/browserlink/BrowserSource.h"

#include "platform/browserlink/AtspiSource.h"
#include "platform/browserlink/ChromiumSource.h"
#include "platform/browserlink/ExtensionSource.h"
#include "platform/browserlink/FirefoxSource.h"
#include "platform/browserlink/KnownBrowsers.h"
#include "platform/nativemessaging/LocalChannel.h"

#include <QDir>
#include <QTimer>

#include <cerrno>
#include <signal.h>

namespace pf {

QString BrowserEnvironment::configHome() const
{
    return xdgConfigHome.isEmpty() ? homeDir + QStringLiteral("/.config") : xdgConfigHome;
}

BrowserEnvironment BrowserEnvironment::system()
{
    BrowserEnvironment env;
    env.homeDir = QDir::homePath();
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and to be ignored.
    if (QDir::isAbsolutePath(xdg))
        env.xdgConfigHome = xdg;
    env.hostDir = browserHostDir();
    env.processAlive = [](qint64 pid) {
        // kill() takes zero and negative numbers for process groups, and a number too wide for
        // pid_t would name another process.
        if (pid <= 0 || pid != qint64(pid_t(pid)))
            return false;
        // Signal 0 tests for existence alone; EPERM means the process is there but belongs to
        // another user.
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
    };
    return env;
}

BrowserSource::BrowserSource(const KnownBrowser *browser, QObject *parent)
    : QObject(parent), m_browser(browser)
{
}

QString BrowserSource::name() const
{
    return m_browser ? m_browser->name : QString();
}

QObject *GatheringSource::beginRound(const QString &browser, int running)
{
    cancel();
    m_round = new QObject(this);
    m_answer = SourceAnswer();
    m_answer.browser = browser;
    m_running = running;
    m_outstanding = 1; // until the asking has returned: no answer from inside ask()
    // The round is the timer's context, so cancel() also drops this pending call.
    QTimer::singleShot(0, m_round, [this] { partDone(); });
    return m_round;
}

void GatheringSource::noteProblem(const QString &problem)
{
    if (m_answer.problem.isEmpty())
        m_answer.problem = problem;
}

void GatheringSource::partDone()
{
    if (--m_outstanding > 0)
        return;
    // Deferred, because the caller may be a child of the round.
    if (m_round)
        m_round->deleteLater();
    m_round = nullptr;
    SourceAnswer answer = std::exchange(m_answer, SourceAnswer());
    answer.settleKind(m_running > 0);
    emit answered(answer);
}

void GatheringSource::cancel()
{
    delete m_round;
    m_round = nullptr;
    m_outstanding = 0;
}

BrowserSources systemBrowserSources(const BrowserEnvironment &env,
                                    AccessibilitySwitch *accessibility, ActivationLog *activations)
{
    BrowserSources sources;
    sources.push_back(std::make_unique<ExtensionSource>(env));
    sources.push_back(std::make_unique<AtspiSource>(accessibility, activations));
    sources.push_back(std::make_unique<FirefoxSource>(env));
    for (const ChromiumBrowser &browser : chromiumFamily(env))
        sources.push_back(std::make_unique<ChromiumSource>(env, browser));
    return sources;
}

} // namespace pf
