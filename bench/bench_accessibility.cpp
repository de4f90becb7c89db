// Press to boxes with a plain firefox-esr (no extension, no switches) read through the desktop's
// accessibility interface, in the flow people use: a window manager (openbox), Firefox used first,
// then another program's window in front at the press, accessibility off at the start. On a
// display, session bus and accessibility bus of its own. Median and worst of ten presses:
// - the first press after the consent, each with a Firefox started afresh (a Firefox joins the
//   accessibility bus once and stays on it until it ends), timed from the answer;
// - later presses, nothing asked, each after the page on screen moved;
// - the page of a private window, the only window of a Firefox started afresh: its first press
//   after the switch, then later ones.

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
#include <QFile>

#include <memory>
#include <optional>

using namespace pf;

namespace {

constexpr int kPresses = 10;

using bench::Press;
using bench::press;

struct Row
{
    QString figure;
    QString target;
    double targetSeconds;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString flow = QStringLiteral("plain Firefox in the background, another window in front, "
                                        "through accessibility");
    const Row first{QStringLiteral("Get Params first press after the consent to boxes, %1, each "
                                   "with Firefox started afresh (median / worst of %2)")
                        .arg(flow)
                        .arg(kPresses),
                    QStringLiteral("median <= 1 s"), 1.0};
    const Row later{QStringLiteral("Get Params later press to boxes, nothing asked, %1 (median / "
                                   "worst of %2)")
                        .arg(flow)
                        .arg(kPresses),
                    QStringLiteral("median <= 0.5 s"), 0.5};
    const Row privateWindow{
        QStringLiteral("Get Params press to boxes, a private window the only one, %1 (median / "
                       "worst of %2; first press)")
            .arg(flow)
            .arg(kPresses),
        QStringLiteral("median <= 1 s"), 1.0};
    const auto fail = [](const Row &row, const QString &why) {
        const QByteArray result =
            why.startsWith(QLatin1String("skipped")) ? "skipped" : why.toUtf8();
        bench::printRow(row.figure, why, "-", "-", row.target, result.constData());
    };
    const auto failAll = [&](const QString &why) {
        for (const Row *row : {&first, &later, &privateWindow})
            fail(*row, why);
        return 0;
    };
    for (const QString &why :
         {test::realBrowserUnavailable(test::kFirefox),
          test::missingProgram(test::kAtspiBusLauncher), test::missingProgram(test::kOpenbox)})
        if (!why.isEmpty())
            return failAll(QStringLiteral("skipped: ") + why);

    bench::MovingMapPages pages;
    test::BrowserDesktop desktop;
    test::OtherWindow other;
    if (!desktop.start() || !desktop.startWindowManager())
        return failAll(QStringLiteral("FAILED: Xvfb, dbus-daemon or openbox did not start"));
    // Pullfront runs on the desktop's display.
    qputenv("DISPLAY", desktop.display().toLocal8Bit());
    if (!other.start(desktop))
        return failAll(QStringLiteral("FAILED: the other window did not come to the front"));
    const QString profile = test::plainFirefoxProfile(desktop.configHome());
    // Each Firefox starts afresh, not with the tabs of the one stopped before it.
    {
        QFile prefs(profile + QStringLiteral("/user.js"));
        if (!prefs.open(QIODevice::Append) ||
            prefs.write("user_pref(\"browser.sessionstore.resume_from_crash\", false);\n") < 0)
            return failAll(QStringLiteral("FAILED: the Firefox profile could not be written"));
    }

    // Each Firefox started afresh meets a Pullfront started afresh: a switch that has shut down
    // (the setting put back) does nothing more.
    std::unique_ptr<AccessibilitySwitch> accessibility;
    ActivationLog activations;
    double answeredAt = 0;
    BrowserEnvironment env = BrowserEnvironment::system();
    env.homeDir = desktop.home();
    env.xdgConfigHome = desktop.configHome();
    env.hostDir.clear();
    HttpClient http;

    int n = 0;
    std::unique_ptr<test::BrowserProcess> firefox;
    // Firefox used first, on page n, then the other window in front.
    const auto startFirefox = [&](const QStringList &how) {
        if (accessibility)
            accessibility->shutdown();
        accessibility = std::make_unique<AccessibilitySwitch>(
            sessionAccessibilityBus(desktop.busAddress()),
            desktop.home() + QStringLiteral("/accessibility-on"));
        firefox = std::make_unique<test::BrowserProcess>();
        ++n;
        return firefox->start(test::kFirefox,
                              QStringList{"--profile", profile} + how + QStringList{pages.url(n)},
                              desktop.environment()) &&
               pages.waitShown(n, 60000) && other.toFront();
    };
    // One press of the page on screen, read live; its seconds from `from` (or from its start).
    const auto pressLive = [&](double *from) -> std::optional<double> {
        const double start = bench::nowSeconds();
        const std::optional<Press> p =
            press(env, http, accessibility.get(), &activations, &answeredAt);
        if (!p || !p->live || p->url != pages.url(n) || p->north != QString::number(6670000 + n)) {
            // Progress output, for the log: what the press read instead.
            qWarning("press %d read %s (live %d), not %s", n, p ? qPrintable(p->url) : "nothing",
                     p && p->live, qPrintable(pages.url(n)));
            return std::nullopt;
        }
        return start + p->seconds - (from ? *from : start);
    };
    const auto report = [&](const Row &row, const std::vector<double> &times, bool withFirst) {
        QString figures = bench::formatSeconds(bench::median(times)) + QStringLiteral(" / ") +
                          bench::formatSeconds(*std::max_element(times.begin(), times.end()));
        if (withFirst)
            figures += QStringLiteral("; %1").arg(bench::formatSeconds(times.front()));
        bench::printRow(row.figure, figures, "-", "-", row.target,
                        bench::median(times) <= row.targetSeconds);
    };
    const QString notLive = QStringLiteral("FAILED: a press did not read the page on screen live");

    // The first press after the consent, each time with a Firefox that has not joined yet.
    std::vector<double> times;
    for (int i = 0; i < kPresses; ++i) {
        if (!startFirefox({}))
            return failAll(QStringLiteral("FAILED: Firefox did not start"));
        const std::optional<double> seconds = pressLive(&answeredAt);
        if (!seconds)
            return failAll(notLive);
        times.push_back(*seconds);
    }
    report(first, times, false);

    // Later presses: the consent given, each after the page moved.
    times.clear();
    for (int i = 0; i < kPresses; ++i) {
        pages.release(++n);
        if (!pages.waitShown(n, 30000)) {
            fail(later, QStringLiteral("FAILED: the page did not move"));
            break;
        }
        const std::optional<double> seconds = pressLive(nullptr);
        if (!seconds) {
            fail(later, notLive);
            break;
        }
        times.push_back(*seconds);
    }
    if (times.size() == size_t(kPresses))
        report(later, times, false);

    // A private window, the only one of a Firefox started afresh.
    times.clear();
    if (!startFirefox({"--private-window"})) {
        fail(privateWindow, QStringLiteral("FAILED: Firefox did not start"));
    } else {
        for (int i = 0; i < kPresses; ++i) {
            if (i > 0) {
                pages.release(++n);
                if (!pages.waitShown(n, 30000)) {
                    fail(privateWindow, QStringLiteral("FAILED: the page did not move"));
                    break;
                }
            }
            const std::optional<double> seconds = pressLive(nullptr);
            if (!seconds) {
                fail(privateWindow, notLive);
                break;
            }
            times.push_back(*seconds);
        }
        if (times.size() == size_t(kPresses))
            report(privateWindow, times, true);
    }
    accessibility->shutdown();
    return 0;
}
