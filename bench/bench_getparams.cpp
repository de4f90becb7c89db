// Get Params from press to boxes in the real window, with real browsers started as people start
// them (no switches) on an X display of their own: ten presses each, median and worst. Nothing
// changes in the browser between presses, so each press waits as long as the browser's record
// can lag: a plain Chromium is read from its session files and must answer within 3.5 s; a
// plain Firefox from its session store, within its longest save delay plus a second. A browser
// that is not installed gives a row that says so.

#include "app/PullfrontU.h"
#include "bench/BenchUtil.h"
#include "browser/MapCapture.h"
#include "platform/browserlink/FirefoxSource.h"
#include "platform/desktop/Desktop.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

#include <functional>
#include <optional>

using namespace pf;

namespace {

constexpr int kPresses = 10;
constexpr double kChromiumTarget = 3.5;

// Keeps messages off the screen; the last one says why a press gave nothing.
class QuietDesktop : public Desktop
{
public:
    QString lastError;
    void showError(QWidget *, const QString &message) override { lastError = message; }
    std::optional<qsizetype> chooseItem(QWidget *, const QString &, const QString &,
                                        const QStringList &) override
    {
        lastError = QStringLiteral("a choice list was offered");
        return std::nullopt;
    }
};

using StartBrowser = std::function<bool(const QString &home, const QString &url,
                                        const QStringList &env, test::BrowserProcess &)>;

// One press of the button until the press ends: seconds, or nothing when the north box did not
// get the page's value.
std::optional<double> press(TPullfrontForm &window, QuietDesktop &desktop)
{
    auto *north = window.findChild<QLineEdit *>(QStringLiteral("edtCoord_N"));
    north->clear();
    desktop.lastError.clear();
    const double start = bench::nowSeconds();
    window.findChild<QAbstractButton *>(QStringLiteral("btnGrabURL"))->click();
    test::waitUntil([&] { return !window.isGettingParams(); }, 120000);
    const double seconds = bench::nowSeconds() - start;
    if (window.isGettingParams() || north->text() != QLatin1String("6672000"))
        return std::nullopt;
    return seconds;
}

void run(const QString &name, const QString &program, double targetSeconds,
         const StartBrowser &startBrowser)
{
    const QString figure =
        QStringLiteral("Get Params press to boxes, plain %1 (median / worst of %2)")
            .arg(name)
            .arg(kPresses);
    const QString target = QStringLiteral("<= %1").arg(bench::formatSeconds(targetSeconds));
    const auto failed = [&](const QString &why) {
        const QString result = QStringLiteral("FAILED: ") + why;
        bench::printRow(figure, result, "-", "-", target, qPrintable(result));
    };
    for (const QString &needed : {test::kXvfb, program})
        if (const QString missing = test::missingProgram(needed); !missing.isEmpty()) {
            bench::printRow(figure, QStringLiteral("skipped: ") + missing, "-", "-", target,
                            "skipped");
            return;
        }
    test::LocalHttpServer server([](const QByteArray &, test::LocalHttpServer::Connection &c) {
        c.send(test::LocalHttpServer::response(
            "HTTP/1.1 200 OK", "<html><head><title>Map</title></head><body><form>" + kNorthMarker +
                                   "6672000\">" + kEastMarker + "3385000\">" + kScaleMarker +
                                   "16000\"></form></body></html>"));
    });
    QTemporaryDir home;
    test::VirtualDisplay display;
    test::BrowserProcess browser;
    if (!display.start()) {
        failed(QStringLiteral("Xvfb did not start"));
        return;
    }
    const QStringList env = {"DISPLAY=" + display.name(), "HOME=" + home.path(),
                             "XDG_CONFIG_HOME=" + home.path() + "/config",
                             "XDG_RUNTIME_DIR=" + home.path(), "MOZ_CRASHREPORTER_DISABLE=1"};
    if (!startBrowser(home.path(), server.url("/map"), env, browser)) {
        failed(QStringLiteral("the browser did not start"));
        return;
    }

    // The window in a folder of its own (its settings file), looking for browsers in the home
    // the browser was given.
    QTemporaryDir cwd;
    QDir::setCurrent(cwd.path());
    QuietDesktop desktop;
    Desktop::install(&desktop);
    BrowserEnvironment browsers = BrowserEnvironment::system();
    browsers.homeDir = home.path();
    browsers.xdgConfigHome = home.path() + "/config";
    TPullfrontForm window;
    window.setBrowserSources([browsers] { return systemBrowserSources(browsers); });
    window.show();

    // Until the browser has saved its first record with the page.
    if (!test::waitUntil([&] { return press(window, desktop).has_value(); }, 120000)) {
        failed(QStringLiteral("no press gave the page: ") + desktop.lastError);
        Desktop::install(nullptr);
        return;
    }
    std::vector<double> times;
    for (int i = 0; i < kPresses; ++i) {
        const std::optional<double> t = press(window, desktop);
        if (!t) {
            failed(QStringLiteral("a press gave no values: ") + desktop.lastError);
            Desktop::install(nullptr);
            return;
        }
        std::fprintf(stderr, "%s press %d: %.2f s\n", qPrintable(name), i + 1, *t);
        times.push_back(*t);
    }
    Desktop::install(nullptr);
    const double worst = *std::max_element(times.begin(), times.end());
    bench::printRow(
        figure, bench::formatSeconds(bench::median(times)) + " / " + bench::formatSeconds(worst),
        "-", "-", target, worst <= targetSeconds);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == QLatin1String("chromium"))
        run("Chromium", test::kChromium, kChromiumTarget,
            [](const QString &home, const QString &url, const QStringList &env,
               test::BrowserProcess &browser) {
                QStringList args = test::chromiumArguments(home + "/config/chromium", false, {url});
                args.removeIf([](const QString &a) { return a.startsWith("--remote-debugging"); });
                return browser.start(test::kChromium, args, env);
            });
    if (only.isEmpty() || only == QLatin1String("firefox"))
        run("Firefox", test::kFirefox, pf::knownFirefox().saveDelays.longestMs / 1000.0 + 1,
            [](const QString &home, const QString &url, const QStringList &env,
               test::BrowserProcess &browser) {
                const QString root = home + "/config/mozilla/firefox";
                // Firefox's own save interval, as a profile made from the menu has it.
                test::writeFirefoxProfile(root + "/bench.default", 15000);
                test::writeFile(root + "/profiles.ini",
                                "[Profile0]\nName=bench\nIsRelative=1\nPath=bench.default\n");
                return browser.start(test::kFirefox, {"--profile", root + "/bench.default", url},
                                     env);
            });
    return 0;
}
