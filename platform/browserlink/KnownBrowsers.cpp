#include "platform/browserlink/KnownBrowsers.h"

namespace pf {

const QList<KnownBrowser> &knownBrowsers()
{
    static const QList<KnownBrowser> browsers = {
#include "KnownBrowsersTable.inc"
    };
    return browsers;
}

const KnownBrowser &knownFirefox()
{
    for (const KnownBrowser &browser : knownBrowsers())
        if (browser.family == BrowserFamily::Firefox)
            return browser;
    Q_UNREACHABLE();
}

const KnownBrowser *knownBrowserOfBrand(const QString &brand)
{
    for (const KnownBrowser &browser : knownBrowsers())
        if (browser.brands.contains(brand) || browser.name == brand)
            return &browser;
    return nullptr;
}

} // namespace pf
