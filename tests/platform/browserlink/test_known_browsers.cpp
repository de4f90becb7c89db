// The one table of known browsers, as the sources and the extension's answers meet in it.

#include "platform/browserlink/ChromiumSource.h"
#include "platform/browserlink/ExtensionSource.h"
#include "platform/browserlink/KnownBrowsers.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace pf;

TEST(KnownBrowsers, EveryBrandAndEverySourceNamesItsBrowserAsTheTableDoes)
{
    // What the extension reports becomes the very name of the table entry that the browser's own
    // sources are known by, so that a live answer settles them.
    BrowserEnvironment env;
    env.homeDir = "/home/u";
    QSet<const KnownBrowser *> sourceEntries;
    for (const auto &source : systemBrowserSources(env))
        sourceEntries.insert(source->browser());
    QSet<QString> names;
    for (const KnownBrowser &browser : knownBrowsers()) {
        EXPECT_FALSE(names.contains(browser.name)) << browser.name.toStdString();
        names.insert(browser.name);
        EXPECT_TRUE(sourceEntries.contains(&browser)) << browser.name.toStdString();
        for (const QString &brand : browser.brands)
            EXPECT_EQ(ExtensionSource::browserName(brand), browser.name) << brand.toStdString();
        EXPECT_GT(browser.saveDelays.longestMs, browser.saveDelays.leastLagMs);
    }
    EXPECT_EQ(knownFirefox().family, BrowserFamily::Firefox);
    // A brand not in the table stays as reported; none at all is a Chromium without a brand.
    EXPECT_EQ(ExtensionSource::browserName("Waterfox"), "Waterfox");
    EXPECT_EQ(ExtensionSource::browserName(""), "Chromium");

    // The Chromium family's folders: under the configuration home, then snap, then flatpak.
    const QList<ChromiumBrowser> family = chromiumFamily(env);
    ASSERT_FALSE(family.isEmpty());
    EXPECT_EQ(family.constFirst().name, "Chromium");
    EXPECT_EQ(family.constFirst().userDataDirs,
              QStringList({"/home/u/.config/chromium", "/home/u/snap/chromium/common/chromium",
                           "/home/u/.var/app/org.chromium.Chromium/config/chromium"}));
}
