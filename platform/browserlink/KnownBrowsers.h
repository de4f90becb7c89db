#pragma once

#include "platform/browserlink/SavedRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pf {

enum class BrowserFamily { Firefox, Chromium };

// A browser Pullfront knows. The package's install rules keep a copy of the system-wide host
// folders (platform/browserlink/KnownBrowsers.cmake); test_known_browsers holds the two equal.
struct KnownBrowser
{
    // What a browser lacks is left out of its entry in the table, hence the defaults.
    QString name; // in messages, and the name() of its sources
    BrowserFamily family;
    QStringList brands;            // the names its copy of the extension reports it by
    QStringList userDataDirs = {}; // Chromium family: under the configuration home
    QStringList snapDirs = {};     // under the home folder
    QStringList flatpakDirs = {};  // under ~/.var/app
    QStringList programs = {};     // its program's names on PATH
    // Reads a host's manifest from NativeMessagingHosts in its first user data folder.
    bool userHosts = false;
    QString systemHosts = {}; // its folder under /etc with native-messaging-hosts; empty: none
    SaveDelays saveDelays;
};

// Every browser Pullfront knows: Firefox first, then the Chromium family.
const QList<KnownBrowser> &knownBrowsers();
const KnownBrowser &knownFirefox();
// The browser an extension reports by the brands it names; null when they name none known.
const KnownBrowser *knownBrowserOfBrands(const QStringList &brands);
// The browser of that name in the table; null when there is none.
const KnownBrowser *knownBrowserNamed(const QString &name);

} // namespace pf
