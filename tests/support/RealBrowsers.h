#pragma once

// Real browsers from the distribution for tests: an X server of their own (Xvfb), Chromium and
// Firefox ESR started with fresh profiles and every network feature that would leave the machine
// switched off. Each process runs in a process group of its own, which goes down with the object.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace pf::test {

// A started program; its whole process group is stopped on destruction.
class BrowserProcess
{
public:
    BrowserProcess() = default;
    ~BrowserProcess();
    BrowserProcess(const BrowserProcess &) = delete;
    BrowserProcess &operator=(const BrowserProcess &) = delete;

    // False when the program could not be started.
    bool start(const QString &program, const QStringList &arguments,
               const QStringList &extraEnvironment = {});
    void stop();
    bool running() const;
    QByteArray output();

private:
    std::unique_ptr<QProcess> m_process;
};

// An X display of its own: Xvfb on the first free number.
class VirtualDisplay
{
public:
    // Empty name when Xvfb is missing or did not come up.
    bool start();
    QString name() const { return m_name; }

private:
    BrowserProcess m_server;
    QString m_name;
};

// A D-Bus session bus of its own: Firefox hands a command line to its running instance over it.
class SessionBus
{
public:
    bool start();
    QString address() const { return m_address; }

private:
    BrowserProcess m_daemon;
    QString m_address;
};

// Empty when found, else why the test cannot run (for GTEST_SKIP).
QString missingProgram(const QString &path);

inline const QString kChromium = QStringLiteral("/usr/bin/chromium");
inline const QString kFirefox = QStringLiteral("/usr/bin/firefox-esr");
inline const QString kXvfb = QStringLiteral("/usr/bin/Xvfb");
inline const QString kDbusDaemon = QStringLiteral("/usr/bin/dbus-daemon");

// Arguments of a Chromium with remote debugging on a free port, the given user data folder and
// nothing that reaches the network; --headless when no display is given.
QStringList chromiumArguments(const QString &userDataDir, bool headless, const QStringList &urls);

// Writes a Firefox profile folder whose preferences keep the browser off the network and save
// its open tabs every saveIntervalMs.
void writeFirefoxProfile(const QString &profileDir, int saveIntervalMs);

} // namespace pf::test
