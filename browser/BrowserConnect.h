#pragma once

// "Connect browsers…": for a Pullfront that was not installed from the package, the browsers of
// this user are told where its browser host is (native-messaging manifests in each browser's
// folder for the user), and the user is told how to load the extension.

#include <QByteArray>
#include <QList>
#include <QString>

namespace pf {

struct KnownBrowser;

struct HostManifest
{
    QString path;        // where the browser family looks for it
    QByteArray contents; // the manifest, naming the host program and the extension allowed
};

// Where this user's browsers are looked for: the home folder, the configuration home and the
// folders of PATH.
struct BrowserPlaces
{
    QString homeDir;
    QString configHome;
    QStringList pathDirs;
};

// Whether a known browser is installed for this user: its program on PATH or its configuration
// folder present.
bool browserInstalled(const KnownBrowser &browser, const BrowserPlaces &places);

// The manifests for this user's installed browsers: Firefox, and each of the Chromium family
// that reads them from its user data folder.
QList<HostManifest> userHostManifests(const BrowserPlaces &places, const QString &hostProgram);

// Writes each manifest, making its folder; the paths written. Throws Error when one cannot be
// written.
QStringList installHostManifests(const QList<HostManifest> &manifests);

// The host program and the extension's folder beside a build or an installation of the program
// in appDir; empty when not found.
QString findBrowserHost(const QString &appDir);
QString findExtensionFolder(const QString &appDir);

// For each installed browser, how Get Params reaches it, with the one step left where one is.
QString browserConnectSteps(const BrowserPlaces &places, const QString &extensionFolder,
                            const QStringList &written);

// "Connect browsers…" for the program in appDir: finds the host, writes the manifests of the
// installed browsers and gives the text to show. Throws Error when the host is missing or a
// manifest cannot be written.
QString connectBrowsers(const QString &appDir, const BrowserPlaces &places);

} // namespace pf
