#include "platform/browserlink/KnownBrowsers.h"

#include <algorithm>

namespace pf {

namespace {

// Firefox, measured with firefox-esr 153 started plainly on Xvfb, its save interval 15 s, from the
// change to the write time of the first recovery.jsonlz4 holding it (bench/save_delays.py): a
// typed address 17.05-17.78 s (10 runs, also after 20 s without a write), one typed a second after
// a write 17.04-17.07 s, a history.replaceState 17.03-17.07 s; but a tab opened by another program
// (the browser started again with an address) 27.2-28.7 s, and 30.2 s when that came a second
// after a write: the first write after it, 12.2-13.9 s on, still lacked the new tab, the next one
// held it. Writes come at least 15 s apart, so a write may lack a change made up to about 15 s
// before it; one 17 s after the press holds every change made before it, and 33 s without one
// proves the record current.
constexpr SaveDelays kFirefoxDelays{33000, 17000};

// The Chromium family saves on a 2.5 s timer started by the first change after a save. Measured
// with chromium 156 started plainly on Xvfb (bench/save_delays.py), from the change to the write
// time of the first session file holding it: a typed address 2.52-2.58 s (median 2.54 s, 6 runs),
// a history.replaceState 2.51-2.66 s (median 2.53 s, 6 runs). 2.5 s itself would read a change
// made just before the press from the file before it. The others share Chromium's code.
constexpr SaveDelays kChromiumDelays{3000, 250};

} // namespace

const QList<KnownBrowser> &knownBrowsers()
{
    static const QList<KnownBrowser> browsers = {
        {.name = "Firefox",
         .family = BrowserFamily::Firefox,
         .brands = {"Firefox"},
         .programs = {"firefox", "firefox-esr"},
         .saveDelays = kFirefoxDelays},
        // First of its family: every browser built on it reports its brand too.
        {.name = "Chromium",
         .family = BrowserFamily::Chromium,
         .brands = {"Chromium"},
         .userDataDirs = {"chromium"},
         .snapDirs = {"snap/chromium/common/chromium"},
         .flatpakDirs = {"org.chromium.Chromium/config/chromium"},
         .programs = {"chromium", "chromium-browser"},
         .userHosts = true,
         .systemHosts = "chromium",
         .saveDelays = kChromiumDelays},
        {.name = "Chrome",
         .family = BrowserFamily::Chromium,
         .brands = {"Google Chrome"},
         .userDataDirs = {"google-chrome", "google-chrome-beta", "google-chrome-unstable"},
         .flatpakDirs = {"com.google.Chrome/config/google-chrome"},
         .programs = {"google-chrome", "google-chrome-stable", "google-chrome-beta",
                      "google-chrome-unstable"},
         .userHosts = true,
         .systemHosts = "opt/chrome",
         .saveDelays = kChromiumDelays},
        {.name = "Edge",
         .family = BrowserFamily::Chromium,
         .brands = {"Microsoft Edge"},
         .userDataDirs = {"microsoft-edge", "microsoft-edge-beta"},
         .flatpakDirs = {"com.microsoft.Edge/config/microsoft-edge"},
         .programs = {"microsoft-edge", "microsoft-edge-stable", "microsoft-edge-beta"},
         .userHosts = true,
         .systemHosts = "opt/edge",
         .saveDelays = kChromiumDelays},
        {.name = "Brave",
         .family = BrowserFamily::Chromium,
         .brands = {"Brave"},
         .userDataDirs = {"BraveSoftware/Brave-Browser"},
         .snapDirs = {"snap/brave/current/.config/BraveSoftware/Brave-Browser"},
         .flatpakDirs = {"com.brave.Browser/config/BraveSoftware/Brave-Browser"},
         .programs = {"brave-browser", "brave"},
         .userHosts = true,
         .saveDelays = kChromiumDelays},
        {.name = "Vivaldi",
         .family = BrowserFamily::Chromium,
         .brands = {"Vivaldi"},
         .userDataDirs = {"vivaldi"},
         .flatpakDirs = {"com.vivaldi.Vivaldi/config/vivaldi"},
         .programs = {"vivaldi", "vivaldi-stable"},
         .userHosts = true,
         .saveDelays = kChromiumDelays},
        // Opera reads no host's manifest of the user's.
        {.name = "Opera",
         .family = BrowserFamily::Chromium,
         .brands = {"Opera"},
         .userDataDirs = {"opera"},
         .snapDirs = {"snap/opera/current/.config/opera"},
         .flatpakDirs = {"com.opera.Opera/config/opera"},
         .programs = {"opera"},
         .userHosts = false,
         .saveDelays = kChromiumDelays},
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

const KnownBrowser *knownBrowserNamed(const QString &name)
{
    for (const KnownBrowser &browser : knownBrowsers())
        if (browser.name == name)
            return &browser;
    return nullptr;
}

const KnownBrowser *knownBrowserOfBrands(const QStringList &brands)
{
    // Every browser built on Chromium reports Chromium's brand too, so a brand of its own wins
    // over that of the family's first.
    const KnownBrowser *base = nullptr;
    bool chromiumSeen = false;
    for (const KnownBrowser &browser : knownBrowsers()) {
        const bool isBase = browser.family == BrowserFamily::Chromium && !chromiumSeen;
        chromiumSeen = chromiumSeen || browser.family == BrowserFamily::Chromium;
        const bool named = std::any_of(brands.begin(), brands.end(), [&](const QString &brand) {
            return browser.brands.contains(brand);
        });
        if (!named)
            continue;
        if (!isBase)
            return &browser;
        base = &browser;
    }
    return base;
}

} // namespace pf
