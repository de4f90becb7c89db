#include "browser/BrowserConnect.h"

#include "platform/browserlink/KnownBrowsers.h"
#include "platform/core/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pf {

namespace {

const QString kManifestName = QStringLiteral("example.pullfront.browser.json");

QByteArray manifestFor(const QString &family, const QString &hostProgram)
{
    QFile templ(QStringLiteral(":/manifests/%1.json.in").arg(family));
    if (!templ.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = templ.readAll();
    // The path goes into a JSON string.
    QByteArray escaped = hostProgram.toUtf8();
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return text.replace("@PF_BROWSER_HOST@", escaped);
}

QString firstExisting(const QString &appDir, const QStringList &relatives)
{
    for (const QString &relative : relatives) {
        const QFileInfo candidate(appDir + QLatin1Char('/') + relative);
        if (candidate.exists())
            return candidate.canonicalFilePath();
    }
    return {};
}

} // namespace

QList<HostManifest> userHostManifests(const QString &homeDir, const QString &configHome,
                                      const QString &hostProgram)
{
    QList<HostManifest> manifests;
    const QByteArray firefox = manifestFor(QStringLiteral("firefox"), hostProgram);
    const QByteArray chromium = manifestFor(QStringLiteral("chromium"), hostProgram);
    manifests.append(
        {homeDir + QStringLiteral("/.mozilla/native-messaging-hosts/") + kManifestName, firefox});
    for (const KnownBrowser &browser : knownBrowsers())
        if (browser.family == BrowserFamily::Chromium && browser.userHosts)
            manifests.append({configHome + QLatin1Char('/') + browser.userDataDirs.constFirst() +
                                  QStringLiteral("/NativeMessagingHosts/") + kManifestName,
                              chromium});
    return manifests;
}

QStringList installHostManifests(const QList<HostManifest> &manifests)
{
    QStringList written;
    for (const HostManifest &manifest : manifests) {
        QSaveFile file(manifest.path);
        if (!QDir().mkpath(QFileInfo(manifest.path).path()) || !file.open(QIODevice::WriteOnly) ||
            file.write(manifest.contents) < 0 || !file.commit())
            throw Error(QCoreApplication::translate("pf::BrowserConnect", "Could not write %1: %2")
                            .arg(manifest.path, file.errorString()));
        written.append(manifest.path);
    }
    return written;
}

QString findBrowserHost(const QString &appDir)
{
    return firstExisting(appDir,
                         {QStringLiteral("../browser-extension/host/pullfront-browser-host"),
                          QStringLiteral("../libexec/pullfront/pullfront-browser-host")});
}

QString findExtensionFolder(const QString &appDir)
{
    return firstExisting(appDir,
                         {QStringLiteral("../browser-extension/extension/manifest.json"),
                          QStringLiteral("../share/pullfront/browser-extension/manifest.json")})
        .section(QLatin1Char('/'), 0, -2);
}

QString browserConnectSteps(const QString &extensionFolder, const QStringList &written)
{
    QString steps =
        QCoreApplication::translate("pf::BrowserConnect",
                                    "The browsers now know where Pullfront's browser link is:") +
        QLatin1Char('\n') + written.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    steps +=
        QCoreApplication::translate("pf::BrowserConnect",
                                    "Load the extension once in each browser from the folder %1:")
            .arg(extensionFolder) +
        QStringLiteral("\n\n");
    QStringList chromiumFamily;
    for (const KnownBrowser &browser : knownBrowsers())
        if (browser.family == BrowserFamily::Chromium && browser.userHosts)
            chromiumFamily.append(browser.name);
    steps += QCoreApplication::translate(
                 "pf::BrowserConnect",
                 "%1: open chrome://extensions, turn on Developer mode, choose \"Load unpacked\" "
                 "and pick the folder.")
                 .arg(chromiumFamily.join(QStringLiteral(", "))) +
             QStringLiteral("\n\n");
    steps +=
        QCoreApplication::translate(
            "pf::BrowserConnect",
            "Firefox: open about:debugging, choose This Firefox, \"Load Temporary Add-on…\" and "
            "pick manifest.json in the folder. Firefox forgets it when it closes; Debian's "
            "firefox-esr with Pullfront's package loads it by itself.") +
        QStringLiteral("\n\n");
    steps += QCoreApplication::translate(
        "pf::BrowserConnect",
        "A browser installed as a snap or a flatpak may not be allowed to start programs "
        "outside its sandbox; Get Params then asks it in its other ways.");
    return steps;
}

} // namespace pf
