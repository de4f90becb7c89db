// Press to boxes with a plain firefox-esr (no extension, no switches) read through the desktop's
// accessibility interface, on an X display, session bus and accessibility bus of its own: ten
// presses each after the page on screen moved, median and worst. With the consent "Yes" on
// record each press switches accessibility on and back off; with it already on (the consent
// "Always", or a screen reader) nothing is switched.

#include "bench/BenchUtil.h"
#include "bench/BrowserPress.h"
#include "browser/BrowserQuery.h"
#include "browser/MapCapture.h"
#include "platform/browserlink/AccessibilitySwitch.h"
#include "platform/browserlink/ActivationLog.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QApplication>

#include <optional>

using namespace pf;

namespace {

constexpr int kPresses = 10;

using bench::Press;
using bench::press;

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString yesFigure =
        QStringLiteral(
            "Get Params press to boxes, plain Firefox through accessibility, switched on at each "
            "press (median / worst of %1; first press)")
            .arg(kPresses);
    const QString onFigure = QStringLiteral("Get Params press to boxes, plain Firefox through "
                                            "accessibility already on (median / worst of %1)")
                                 .arg(kPresses);
    const QString yesTarget = QStringLiteral("median <= 1 s");
    const QString onTarget = QStringLiteral("median <= 0.5 s");
    const auto failBoth = [&](const QString &why) {
        const QByteArray result =
            why.startsWith(QLatin1String("skipped")) ? "skipped" : why.toUtf8();
        bench::printRow(yesFigure, why, "-", "-", yesTarget, result.constData());
        bench::printRow(onFigure, why, "-", "-", onTarget, result.constData());
        return 0;
    };
    for (const QString &why : {test::realBrowserUnavailable(test::kFirefox),
                               test::missingProgram(test::kAtspiBusLauncher)})
        if (!why.isEmpty())
            return failBoth(QStringLiteral("skipped: ") + why);

    bench::MovingMapPages pages;
    test::BrowserDesktop desktop;
    test::BrowserProcess firefox;
    if (!desktop.start())
        return failBoth(QStringLiteral("FAILED: Xvfb or dbus-daemon did not start"));
    const QString profile = test::plainFirefoxProfile(desktop.configHome());
    if (!firefox.start(test::kFirefox, {"--profile", profile, pages.url(0)},
                       desktop.environment()) ||
        !pages.waitShown(0, 60000))
        return failBoth(QStringLiteral("FAILED: Firefox did not start"));

    AccessibilitySwitch accessibility(sessionAccessibilityBus(desktop.busAddress()),
                                      desktop.home() + QStringLiteral("/accessibility-on"));
    ActivationLog activations;
    BrowserEnvironment env = BrowserEnvironment::system();
    env.homeDir = desktop.home();
    env.xdgConfigHome = desktop.configHome();
    env.hostDir.clear();
    HttpClient http;

    int n = 0;
    // Ten presses, each after the page moved; a row that fails when one read anything but the
    // page on screen, live.
    const auto series = [&](const QString &figure, const QString &target, double targetSeconds,
                            bool backOffBetween) {
        std::vector<double> times;
        for (int i = 0; i < kPresses; ++i) {
            pages.release(++n);
            if (!pages.waitShown(n, 30000)) {
                bench::printRow(figure, "FAILED: the page did not move", "-", "-", target,
                                "FAILED: the page did not move");
                return;
            }
            const std::optional<Press> p = press(env, http, &accessibility, &activations);
            if (!p || !p->live || p->url != pages.url(n) ||
                p->north != QString::number(6670000 + n)) {
                bench::printRow(figure, "FAILED: a press did not read the page on screen live", "-",
                                "-", target, "FAILED: a press did not read the page live");
                return;
            }
            times.push_back(p->seconds);
            if (backOffBetween &&
                !test::waitUntil([&] { return !accessibility.isOnByUs(); }, 5000)) {
                bench::printRow(figure, "FAILED: accessibility stayed on", "-", "-", target,
                                "FAILED: accessibility stayed on");
                return;
            }
        }
        const double median = bench::median(times);
        QString figures = bench::formatSeconds(median) + QStringLiteral(" / ") +
                          bench::formatSeconds(*std::max_element(times.begin(), times.end()));
        if (backOffBetween)
            figures += QStringLiteral("; %1").arg(bench::formatSeconds(times.front()));
        bench::printRow(figure, figures, "-", "-", target, median <= targetSeconds);
    };

    // The consent "Yes" on record; accessibility off before each press.
    accessibility.setConsent(AccessibilityConsent::Yes);
    series(yesFigure, yesTarget, 1.0, true);
    // Kept on, as after "Always".
    accessibility.setConsent(AccessibilityConsent::Always);
    series(onFigure, onTarget, 0.5, false);
    accessibility.shutdown();
    return 0;
}
