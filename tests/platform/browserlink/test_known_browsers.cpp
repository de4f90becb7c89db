// The one table of known browsers, as the sources and the extension's answers meet in it.

#include "platform/browserlink/ChromiumSource.h"
#include "platform/browserlink/ExtensionSource.h"
#include "platform/browserlink/KnownBrowsers.h"
#include "tests/support/QtPrinters.h"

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
            EXPECT_EQ(ExtensionSource::browserName({brand}), browser.name) << brand.toStdString();
        EXPECT_GT(browser.saveDelays.longestMs, browser.saveDelays.leastLagMs);
    }
    EXPECT_EQ(knownFirefox().family, BrowserFamily::Firefox);

    // The Chromium family's folders: under the configuration home, then snap, then flatpak.
    const QList<ChromiumBrowser> family = chromiumFamily(env);
    ASSERT_FALSE(family.isEmpty());
    EXPECT_EQ(family.constFirst().name, "Chromium");
    EXPECT_EQ(family.constFirst().userDataDirs,
              QStringList({"/home/u/.config/chromium", "/home/u/snap/chromium/common/chromium",
                           "/home/u/.var/app/org.chromium.Chromium/config/chromium"}));
}

// The extension sends every brand the browser gives, in its order, made-up ones included; the
// table tells the browser.
TEST(KnownBrowsers, TheBrandListAsBrowsersGiveItNamesTheBrowser)
{
    const QList<std::pair<QStringList, QString>> cases = {
        {{"Firefox"}, "Firefox"},
        {{"Not)A;Brand", "Chromium"}, "Chromium"},
        {{"Chromium", "Not_A Brand", "Google Chrome"}, "Chrome"},
        {{"Microsoft Edge", "Not/A)Brand", "Chromium"}, "Edge"},
        {{"Chromium", "Not;A=Brand", "Brave"}, "Brave"},
        {{"Opera", "Chromium", " Not A;Brand"}, "Opera"},
        // A browser built on Chromium that the table does not know keeps its own name.
        {{"Not A(Brand", "Chromium", "Waterfall"}, "Waterfall"},
        {{"Waterfox"}, "Waterfox"},
        // Without brands (no navigator.userAgentData) or with only made-up ones: Chromium.
        {{}, "Chromium"},
        {{"Not.A/Brand", ""}, "Chromium"},
    };
    for (const auto &[brands, name] : cases)
        EXPECT_EQ(ExtensionSource::browserName(brands), name) << brands.join('|').toStdString();
    EXPECT_EQ(knownBrowserOfBrands({"Waterfall", "Not A(Brand"}), nullptr);
}

// The package installs the host's manifest in the Chromium family's system-wide folders from its
// own list; it must be the table's.
TEST(KnownBrowsers, ThePackageInstallsTheManifestWhereTheTableSays)
{
    QStringList fromTable;
    for (const KnownBrowser &browser : knownBrowsers())
        if (browser.family == BrowserFamily::Chromium && !browser.systemHosts.isEmpty())
            fromTable << browser.systemHosts;
    EXPECT_EQ(fromTable, QString(PF_CHROMIUM_SYSTEM_HOSTS).split(','));
}
