// "Connect browsers…" for a build not installed from the package: the host and the extension are
// found beside the program, and each browser family's manifest for the user names that host and
// only Pullfront's extension.

#include "browser/BrowserConnect.h"
#include "platform/browserlink/KnownBrowsers.h"
#include "platform/core/Error.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pf;
using namespace pf::test;

namespace {

void touch(const QString &path)
{
    QDir().mkpath(path.section('/', 0, -2));
    writeFile(path, "");
}

} // namespace

TEST(BrowserConnect, FindsTheHostAndTheExtensionInABuildAndInAnInstallation)
{
    QTemporaryDir build;
    touch(build.path() + "/browser-extension/host/pullfront-browser-host");
    touch(build.path() + "/browser-extension/extension/manifest.json");
    touch(build.path() + "/app/pullfront");
    EXPECT_EQ(findBrowserHost(build.path() + "/app"),
              build.path() + "/browser-extension/host/pullfront-browser-host");
    EXPECT_EQ(findExtensionFolder(build.path() + "/app"),
              build.path() + "/browser-extension/extension");

    QTemporaryDir prefix;
    touch(prefix.path() + "/libexec/pullfront/pullfront-browser-host");
    touch(prefix.path() + "/share/pullfront/browser-extension/manifest.json");
    touch(prefix.path() + "/bin/pullfront");
    EXPECT_EQ(findBrowserHost(prefix.path() + "/bin"),
              prefix.path() + "/libexec/pullfront/pullfront-browser-host");
    EXPECT_EQ(findExtensionFolder(prefix.path() + "/bin"),
              prefix.path() + "/share/pullfront/browser-extension");

    QTemporaryDir empty;
    touch(empty.path() + "/bin/pullfront");
    EXPECT_TRUE(findBrowserHost(empty.path() + "/bin").isEmpty());
    EXPECT_TRUE(findExtensionFolder(empty.path() + "/bin").isEmpty());
}

// Every folder under `root`, relative to it.
QStringList foldersUnder(const QString &root)
{
    QStringList folders;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next().mid(root.size() + 1);
    folders.sort();
    return folders;
}

// Only Chromium on PATH: its manifest alone, naming the host (a path with a quote and a
// backslash stays one JSON string) and only Pullfront's extension, and no folder of a browser
// that is not there.
TEST(BrowserConnect, WritesTheManifestOnlyOfTheBrowsersInstalled)
{
    QTemporaryDir home;
    const QString bin = home.path() + "/bin";
    touch(bin + "/chromium");
    QFile::setPermissions(bin + "/chromium", QFile::ReadOwner | QFile::ExeOwner);
    const BrowserPlaces places{home.path(), home.path() + "/.config", {bin}};
    const QString host = "/opt/odd \"name\\/pullfront-browser-host";
    const QStringList written = installHostManifests(userHostManifests(places, host));
    const QString manifestPath =
        home.path() + "/.config/chromium/NativeMessagingHosts/" PF_BROWSER_HOST_NAME ".json";
    ASSERT_EQ(written, QStringList{manifestPath});
    EXPECT_EQ(foldersUnder(home.path()),
              QStringList(
                  {".config", ".config/chromium", ".config/chromium/NativeMessagingHosts", "bin"}));
    QJsonParseError error;
    const QJsonObject manifest = QJsonDocument::fromJson(readFile(manifestPath), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // A browser takes a manifest only under its host's own name.
    EXPECT_EQ(manifest["name"].toString(), PF_BROWSER_HOST_NAME);
    EXPECT_EQ(manifest["type"].toString(), "stdio");
    EXPECT_EQ(manifest["path"].toString(), host);
    EXPECT_EQ(manifest["allowed_origins"].toArray(),
              QJsonArray({"chrome-extension://ofcfcoipefkngcomiflikmmidjnneeoe/"}));

    // The dialog names Chromium alone, with its one step.
    const QString steps = browserConnectSteps(places, "/ext", written);
    EXPECT_TRUE(steps.contains("Chromium: Get Params reads its saved session, and live through "
                               "the extension once it is loaded"))
        << steps.toStdString();
    EXPECT_TRUE(steps.contains("/ext")) << steps.toStdString();
    for (const char *absent : {"Firefox", "Chrome:", "Edge", "Brave", "Vivaldi", "Opera"})
        EXPECT_FALSE(steps.contains(absent)) << absent;
}

// A browser counts as installed by its program on PATH or by its configuration folder; what the
// dialog says for each tells how Get Params reaches it, and Firefox needs no add-on loaded.
TEST(BrowserConnect, EachInstalledBrowserIsToldHowGetParamsReachesIt)
{
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/.mozilla/firefox");
    QDir().mkpath(home.path() + "/.config/opera");
    QDir().mkpath(home.path() + "/.config/BraveSoftware/Brave-Browser");
    const BrowserPlaces places{home.path(), home.path() + "/.config", {}};
    QStringList installed;
    for (const KnownBrowser &browser : knownBrowsers())
        if (browserInstalled(browser, places))
            installed << browser.name;
    EXPECT_EQ(installed, QStringList({"Firefox", "Brave", "Opera"}));

    const QStringList written =
        installHostManifests(userHostManifests(places, "/usr/lib/pullfront-browser-host"));
    // Opera reads no manifest of the user's.
    EXPECT_EQ(
        written,
        QStringList({home.path() + "/.mozilla/native-messaging-hosts/" PF_BROWSER_HOST_NAME ".json",
                     home.path() + "/.config/BraveSoftware/Brave-Browser/"
                                   "NativeMessagingHosts/" PF_BROWSER_HOST_NAME ".json"}));
    const QString steps = browserConnectSteps(places, "/ext", written);
    EXPECT_TRUE(steps.contains("Firefox: Get Params reads it through the desktop's accessibility "
                               "interface; nothing is left to do."))
        << steps.toStdString();
    EXPECT_FALSE(steps.contains("Temporary")) << "Firefox forgets a temporary add-on";
    EXPECT_TRUE(
        steps.contains("Opera: Get Params reads its saved session; nothing is left to do."));
    EXPECT_TRUE(steps.contains("Brave: Get Params reads its saved session, and live through"));

    // A folder that cannot be made: the error names the manifest.
    writeFile(home.path() + "/blocked", "");
    try {
        installHostManifests({{home.path() + "/blocked/.mozilla/x.json", "{}"}});
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains(home.path() + "/blocked/.mozilla"))
            << e.message().toStdString();
    }

    // Nothing installed: nothing written, and the dialog says so.
    QTemporaryDir empty;
    const BrowserPlaces none{empty.path(), empty.path() + "/.config", {}};
    EXPECT_TRUE(userHostManifests(none, "/host").isEmpty());
    EXPECT_EQ(browserConnectSteps(none, "/ext", {}),
              "No browser that Pullfront knows is installed for you.");
}
