#pragma once

#include "platform/browserlink/SavedRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pf {

enum class BrowserFamily { Firefox, Chromium };

// A browser Pullfront knows. The table is written once, in KnownBrowsers.cmake, for the program
// and for the package.
struct KnownBrowser
{
    QString name; // in messages, and the name() of its sources
    BrowserFamily family;
    QStringList brands;       // the names its copy of the extension reports it by
    QStringList userDataDirs; // Chromium family: under the configuration home
    QStringList snapDirs;     // under the home folder
    QStringList flatpakDirs;  // under ~/.var/app
    QStringList programs;     // its program's names on PATH
    // Reads a host's manifest from NativeMessagingHosts in its first user data folder.
    bool userHosts;
    QString systemHosts; // its folder under /etc with native-messaging-hosts; empty: none
    SaveDelays saveDelays;
};

// Every browser Pullfront knows: Firefox first, then the Chromium family.
const QList<KnownBrowser> &knownBrowsers();
const KnownBrowser &knownFirefox();
// The browser an extension reports by a brand (or by its own name); null for one not known.
const KnownBrowser *knownBrowserOfBrand(const QString &brand);

} // namespace pf
