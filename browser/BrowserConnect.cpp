/*
 * Connects installed browsers to Pullfront's host program by writing native messaging manifests
 * into the user's browser folders, then describes what is left to do by hand. connectBrowsers
 * drives it: the host program is located, a manifest is built for each detected browser that takes
 * one, the files are written, and the paths written feed the text for the user. Detection works
 * only on the folders passed in BrowserPlaces, and the same check decides both which manifests are
 * made and which browsers the text mentions. Failures to find the host or to write a file surface
 * as Error exceptions.
 */
#include "browser/BrowserConnect.h"

#include "platform/browserlink/KnownBrowsers.h"
#include "platform/core/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace pf {

namespace {

const QString kManifestName = QStringLiteral(PF_BROWSER_HOST_NAME ".json");

// Fills in the template resource for the family; the result is empty when that resource cannot be
// opened.
QByteArray manifestFor(const QString &family, const QString &hostProgram)
{
    QFile templ(QStringLiteral(":/manifests/%1.json.in").arg(family));
    if (!templ.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = templ.readAll();
    // The path goes into a JSON string.
    QByteArray escaped = hostProgram.toUtf8();
    // Backslashes go first: for a path holding a"b this gives a\"b, while the reverse order would
    // double the new backslash and let the quote end the JSON string.
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    // The closing @ is part of each placeholder, so replacing the shorter name leaves
    // @PF_BROWSER_HOST_NAME@ whole for the second step.
    return text.replace("@PF_BROWSER_HOST@", escaped)
        .replace("@PF_BROWSER_HOST_NAME@", PF_BROWSER_HOST_NAME);
}

// The order of the list is the order of preference. The canonical path has no ".." or symbolic
// links left in it; an empty string means that no candidate exists.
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

bool browserInstalled(const KnownBrowser &browser, const BrowserPlaces &places)
{
    // No folders given is no PATH, not the process's own.
    for (const QString &program : browser.programs)
        if (!places.pathDirs.isEmpty() &&
            !QStandardPaths::findExecutable(program, places.pathDirs).isEmpty())
            return true;
    // This returns either way, so userDataDirs has no say for the Firefox family.
    if (browser.family == BrowserFamily::Firefox)
        return QFileInfo(places.homeDir + QStringLiteral("/.mozilla/firefox")).isDir();
    for (const QString &folder : browser.userDataDirs)
        if (QFileInfo(places.configHome + QLatin1Char('/') + folder).isDir())
            return true;
    return false;
}

// Only computes paths and contents; nothing is written to disk here.
QList<HostManifest> userHostManifests(const BrowserPlaces &places, const QString &hostProgram)
{
    QList<HostManifest> manifests;
    for (const KnownBrowser &browser : knownBrowsers()) {
        if (!browserInstalled(browser, places))
            continue;
        // A browser outside the Firefox family without userHosts gets no manifest. One with
        // userHosts must list at least one folder in userDataDirs, since constFirst() needs an
        // element.
        if (browser.family == BrowserFamily::Firefox)
            manifests.append({places.homeDir + QStringLiteral("/.mozilla/native-messaging-hosts/") +
                                  kManifestName,
                              manifestFor(QStringLiteral("firefox"), hostProgram)});
        else if (browser.userHosts)
            manifests.append({places.configHome + QLatin1Char('/') +
                                  browser.userDataDirs.constFirst() +
                                  QStringLiteral("/NativeMessagingHosts/") + kManifestName,
                              manifestFor(QStringLiteral("chromium"), hostProgram)});
    }
    return manifests;
}

// Stops at the first failure by throwing; manifests committed before it stay in place.
QStringList installHostManifests(const QList<HostManifest> &manifests)
{
    QStringList written;
    for (const HostManifest &manifest : manifests) {
        QSaveFile file(manifest.path);
        // The folder must exist before open(), because QSaveFile puts its temporary file beside
        // the target. The target is replaced only by commit(), so a failed write leaves an earlier
        // manifest intact.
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
    // With appDir /opt/pf/bin this tries /opt/pf/browser-extension/host first, then
    // /opt/pf/libexec/pullfront.
    return firstExisting(appDir,
                         {QStringLiteral("../browser-extension/host/pullfront-browser-host"),
                          QStringLiteral("../libexec/pullfront/pullfront-browser-host")});
}

QString findExtensionFolder(const QString &appDir)
{
    // Looks for the manifest rather than the folder, then cuts the last path part:
    // /usr/share/pullfront/browser-extension/manifest.json gives
    // /usr/share/pullfront/browser-extension. An empty result stays empty.
    return firstExisting(appDir,
                         {QStringLiteral("../browser-extension/extension/manifest.json"),
                          QStringLiteral("../share/pullfront/browser-extension/manifest.json")})
        .section(QLatin1Char('/'), 0, -2);
}

QString browserConnectSteps(const BrowserPlaces &places, const QString &extensionFolder,
                            const QStringList &written)
{
    const auto text = [](const char *source) {
        return QCoreApplication::translate("pf::BrowserConnect", source);
    };
    QStringList lines;
    for (const KnownBrowser &browser : knownBrowsers()) {
        if (!browserInstalled(browser, places))
            continue;
        // These branches mirror those in userHostManifests; a change to which browsers get a
        // manifest has to be made in both.
        if (browser.family == BrowserFamily::Firefox)
            // A temporary add-on is gone at Firefox's next start; its accessibility stays.
            lines << text("%1: Get Params reads it through the desktop's accessibility interface; "
                          "nothing is left to do.")
                         .arg(browser.name);
        else if (browser.userHosts)
            lines << text("%1: Get Params reads its saved session, and live through the extension "
                          "once it is loaded: open chrome://extensions, turn on Developer mode, "
                          "choose \"Load unpacked\" and pick the folder %2.")
                         .arg(browser.name, extensionFolder);
        else
            lines << text("%1: Get Params reads its saved session; nothing is left to do.")
                         .arg(browser.name);
    }
    if (lines.isEmpty())
        return text("No browser that Pullfront knows is installed for you.");
    QString steps;
    // The list is empty when the browsers found take no manifest, and the heading is then left
    // out.
    if (!written.isEmpty())
        steps = text("The browsers now know where Pullfront's browser link is:") +
                QLatin1Char('\n') + written.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    steps += lines.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n");
    steps += text("A browser installed as a snap or a flatpak may not be allowed to start programs "
                  "outside its sandbox; Get Params then asks it in its other ways.");
    return steps;
}

QString connectBrowsers(const QString &appDir, const BrowserPlaces &places)
{
    const QString host = findBrowserHost(appDir);
    // Checked before anything is written, so a missing host leaves the browsers' folders
    // untouched.
    if (host.isEmpty())
        throw Error(QCoreApplication::translate(
                        "pf::BrowserConnect",
                        "The browser link program pullfront-browser-host is not beside %1")
                        .arg(appDir));
    const QStringList written = installHostManifests(userHostManifests(places, host));
    return browserConnectSteps(places, findExtensionFolder(appDir), written);
}

} // namespace pf
