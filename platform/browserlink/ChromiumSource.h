#pragma once

#include "platform/browserlink/BrowserSource.h"
#include "platform/browserlink/SavedRecord.h"

#include <QStringList>

#include <optional>

namespace pf {

// One browser of the Chromium family: its name in messages, the user data folders where its
// kinds of installation (deb, snap, flatpak) keep their profiles, and the delays of its saves.
struct ChromiumBrowser
{
    QString name;
    QStringList userDataDirs;
    SaveDelays saveDelays{3000, 250};
};

// The Chromium family of the known browsers, each with its folders under the configuration home
// and in its snap and flatpak places.
QList<ChromiumBrowser> chromiumFamily(const BrowserEnvironment &env);

// A Chromium-family browser: asked live over its DevTools protocol when it was started with
// remote debugging, else read from the session files of its open profiles once they are current
// for the press.
class ChromiumSource : public GatheringSource
{
    Q_OBJECT

public:
    ChromiumSource(BrowserEnvironment env, ChromiumBrowser browser, QObject *parent = nullptr);
    ~ChromiumSource() override;

    // The folder runs while its SingletonLock names a live process of this host ("host-pid"); a
    // flatpak's process lives in a namespace of its own, so there the link alone tells.
    bool isRunning(const QString &userDataDir) const;
    // The profile folders that hold session files: those the browser lists as open in its
    // "Local State", else every one.
    static QStringList openProfiles(const QString &userDataDir);
    // The session file written last in a profile, or empty.
    static QString currentSessionFile(const QString &profileDir);

    void ask(const QDateTime &pressed) override;

    void setClock(RecordWait::Clock clock) { m_clock = std::move(clock); }

private:
    void readSaved(const QString &userDataDir);

    BrowserEnvironment m_env;
    ChromiumBrowser m_browser;
    RecordWait::Clock m_clock = &QDateTime::currentDateTimeUtc;
    QDateTime m_pressed;
};

// A DevToolsActivePort file: the port and the path of the browser's socket.
struct DevToolsEndpoint
{
    quint16 port = 0;
    QString browserPath; // "/devtools/browser/<id>"
};
std::optional<DevToolsEndpoint> parseDevToolsActivePort(const QByteArray &file);

// A tab as the DevTools endpoint lists it.
struct DevToolsTarget
{
    QString id;
    QString url;
    QString title;
};
// The page targets of a /json/list answer in the order given, which puts the tab activated last
// first. The browser's own tools (devtools://) are left out. Nothing when the answer is no list.
std::optional<QList<DevToolsTarget>> pageTargetsOfList(const QByteArray &json);

} // namespace pf
