// "Connect browsers…" for a build not installed from the package: the host and the extension are
// found beside the program, and each browser family's manifest for the user names that host and
// only Pullfront's extension.

#include "browser/BrowserConnect.h"
#include "platform/core/Error.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

#include <QDir>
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

// A host path with a quote and a backslash stays one JSON string.
TEST(BrowserConnect, WritesEachFamilysManifestNamingTheHostAndTheExtension)
{
    QTemporaryDir home;
    const QString host = "/opt/odd \"name\\/pullfront-browser-host";
    const QStringList written =
        installHostManifests(userHostManifests(home.path(), home.path() + "/.config", host));
    const QString name = "/example.pullfront.browser.json";
    const QStringList expected = {
        home.path() + "/.mozilla/native-messaging-hosts" + name,
        home.path() + "/.config/chromium/NativeMessagingHosts" + name,
        home.path() + "/.config/google-chrome/NativeMessagingHosts" + name,
        home.path() + "/.config/microsoft-edge/NativeMessagingHosts" + name,
        home.path() + "/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts" + name,
        home.path() + "/.config/vivaldi/NativeMessagingHosts" + name};
    EXPECT_EQ(written, expected);
    for (const QString &path : written) {
        SCOPED_TRACE(path.toStdString());
        QJsonParseError error;
        const QJsonObject manifest = QJsonDocument::fromJson(readFile(path), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_EQ(manifest["name"].toString(), "example.pullfront.browser");
        EXPECT_EQ(manifest["type"].toString(), "stdio");
        EXPECT_EQ(manifest["path"].toString(), host);
        const QJsonArray allowed = path.contains("/.mozilla/")
                                       ? manifest["allowed_extensions"].toArray()
                                       : manifest["allowed_origins"].toArray();
        EXPECT_EQ(allowed,
                  QJsonArray({path.contains("/.mozilla/")
                                  ? "browser@pullfront.example"
                                  : "chrome-extension://ofcfcoipefkngcomiflikmmidjnneeoe/"}));
    }

    // A folder that cannot be made: the error names the manifest.
    writeFile(home.path() + "/blocked", "");
    try {
        installHostManifests(userHostManifests(home.path() + "/blocked", home.path(), host));
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains(home.path() + "/blocked/.mozilla"))
            << e.message().toStdString();
    }
}
