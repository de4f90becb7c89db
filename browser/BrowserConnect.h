#pragma once

// "Connect browsers…": for a Pullfront that was not installed from the package, the browsers of
// this user are told where its browser host is (native-messaging manifests in each browser's
// folder for the user), and the user is told how to load the extension.

#include <QByteArray>
#include <QList>
#include <QString>

namespace pf {

struct HostManifest
{
    QString path;        // where the browser family looks for it
    QByteArray contents; // the manifest, naming the host program and the extension allowed
};

// The manifests for this user: Firefox, and each known browser of the Chromium family that reads
// them from its user data folder.
QList<HostManifest> userHostManifests(const QString &homeDir, const QString &configHome,
                                      const QString &hostProgram);

// Writes each manifest, making its folder; the paths written. Throws Error when one cannot be
// written.
QStringList installHostManifests(const QList<HostManifest> &manifests);

// The host program and the extension's folder beside a build or an installation of the program
// in appDir; empty when not found.
QString findBrowserHost(const QString &appDir);
QString findExtensionFolder(const QString &appDir);

// What the user does in each browser to load the extension from `extensionFolder`.
QString browserConnectSteps(const QString &extensionFolder, const QStringList &written);

} // namespace pf
