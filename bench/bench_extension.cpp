// Press to boxes with Pullfront's browser extension loaded, in a real chromium and firefox-esr on
// an X display of their own: ten presses each after the page on screen changed, median and
// worst. The press asks every source of the browser's home as the window does; with the extension
// answering live it must not wait for the saved records. A browser that is not installed gives a
// row that says so.

#include "bench/BenchUtil.h"
#include "bench/BrowserPress.h"
#include "browser/BrowserConnect.h"
#include "browser/BrowserQuery.h"
#include "browser/MapCapture.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QApplication>

#include <optional>

using namespace pf;

namespace {

constexpr int kPresses = 10;
constexpr double kTargetSeconds = 0.2;
const QString kExtensionDir = QStringLiteral(PF_EXTENSION_SOURCE_DIR);

using bench::Press;
using bench::press;

using Starter =
    std::function<bool(test::BrowserDesktop &, const QString &url, test::BrowserProcess &)>;

void run(const QString &name, const QString &program, const Starter &startBrowser)
{
    const QString figure =
        QStringLiteral("Get Params press to boxes, %1 with the extension (median / worst of %2)")
            .arg(name)
            .arg(kPresses);
    const QString target = QStringLiteral("median <= %1").arg(bench::formatSeconds(kTargetSeconds));
    const auto fail = [&](const char *why) { bench::printRow(figure, why, "-", "-", target, why); };
    if (const QString why = test::realBrowserUnavailable(program); !why.isEmpty()) {
        bench::printRow(figure, QStringLiteral("skipped: ") + why, "-", "-", target, "skipped");
        return;
    }
    bench::MovingMapPages pages;
    test::BrowserDesktop desktop;
    test::BrowserProcess browser;
    if (!desktop.start())
        return fail("FAILED: Xvfb or dbus-daemon did not start");
    if (installHostManifests(
            userHostManifests({desktop.home(), desktop.configHome(),
                               qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts)},
                              PF_BROWSER_HOST))
            .isEmpty() ||
        !startBrowser(desktop, pages.url(0), browser))
        return fail("FAILED: the browser did not start");
    BrowserEnvironment env = BrowserEnvironment::system();
    env.homeDir = desktop.home();
    env.xdgConfigHome = desktop.configHome();
    env.hostDir = desktop.runtimeDir() + QStringLiteral("/pullfront-browsers");
    HttpClient http;
    // Until the browser is up and its extension answers.
    if (!test::waitUntil(
            [&] {
                const std::optional<Press> p = press(env, http);
                return p && p->live;
            },
            120000))
        return fail("FAILED: the extension did not answer");
    std::vector<double> times;
    int saved = 0;
    for (int i = 1; i <= kPresses; ++i) {
        pages.release(i);
        if (!pages.waitShown(i, 30000))
            return fail("FAILED: the page did not move");
        const std::optional<Press> p = press(env, http);
        if (!p || p->url != pages.url(i) || p->north != QString::number(6670000 + i))
            return fail("FAILED: a press did not read the page on screen");
        // A press that missed the extension's time read the saved record: it counts as it took.
        if (!p->live)
            ++saved;
        times.push_back(p->seconds);
    }
    const double median = bench::median(times);
    QString figures = bench::formatSeconds(median) + QStringLiteral(" / ") +
                      bench::formatSeconds(*std::max_element(times.begin(), times.end()));
    if (saved > 0)
        figures += QStringLiteral(" (%1 from the saved record)").arg(saved);
    bench::printRow(figure, figures, "-", "-", target, median <= kTargetSeconds);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    run("Chromium", test::kChromium,
        [](test::BrowserDesktop &desktop, const QString &url, test::BrowserProcess &browser) {
            return browser.start(test::kChromium,
                                 test::chromiumArgumentsWithExtension(
                                     desktop.configHome() + "/chromium", kExtensionDir, {url}),
                                 desktop.environment());
        });
    run("Firefox", test::kFirefox,
        [](test::BrowserDesktop &desktop, const QString &url, test::BrowserProcess &browser) {
            // Where Get Params finds the profile, as a profile made from the menu is.
            const QString root = desktop.configHome() + "/mozilla/firefox";
            test::writeFirefoxProfile(root + "/bench.default", 15000);
            test::addFirefoxExtension(root + "/bench.default", kExtensionDir);
            test::writeFile(root + "/profiles.ini",
                            "[Profile0]\nName=bench\nIsRelative=1\nPath=bench.default\n");
            return browser.start(test::kFirefox, {"--profile", root + "/bench.default", url},
                                 desktop.environment());
        });
    return 0;
}
