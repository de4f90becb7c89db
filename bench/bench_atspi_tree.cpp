// Presses against an accessibility tree of the benchmark's own (tests/support's fake desktop: a
// Firefox with 100,000 windows, on a dbus-daemon in a home of its own), the source asked and its
// answer awaited as the window does:
// - memory: the resident set after the first press, after the last of 100, and a few seconds
//   later with nothing pressed;
// - the window's answering: the longest time the event loop went without turning in each press,
//   with an application beside Firefox that never answers.
// The fake's applications answer from a thread of this process, so their memory counts too.

#include "bench/BenchUtil.h"
#include "platform/browserlink/AccessibilitySwitch.h"
#include "platform/browserlink/ActivationLog.h"
#include "platform/browserlink/AtspiSource.h"
#include "tests/support/FakeAccessibilityTree.h"
#include "tests/support/LoopGaps.h"
#include "tests/support/RealBrowsers.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <vector>

using namespace pf;

namespace {

constexpr int kFrames = 100000;
constexpr int kMemoryPresses = 100;
constexpr int kStallPresses = 20;
constexpr int kSettleMs = 3000;
// The allocator's caches still fill a little (0.2-0.4 MiB over 99 presses here); a press that left
// some 10 KB of its own behind would pass this.
constexpr double kGrowthMiB = 1;
constexpr qint64 kStallMs = 50;

// The source as the window holds it, on the fake desktop; the user says Yes when asked.
class Presser
{
public:
    explicit Presser(const test::FakeDesktop &desktop, const QString &home)
        : m_switch(sessionAccessibilityBus(desktop.address()), home + QStringLiteral("/a11y-on")),
          m_source(&m_switch, &m_activations)
    {
        QObject::connect(&m_source, &BrowserSource::consentWanted,
                         [this] { m_source.answerConsent(AccessibilityConsent::Yes); });
        QObject::connect(&m_source, &BrowserSource::heldBack, [this] { m_source.goAhead(); });
        QObject::connect(&m_source, &BrowserSource::answered,
                         [this](const SourceAnswer &answer) { m_answer = answer; });
    }
    ~Presser() { m_switch.shutdown(); }

    // One press to its answer: whether it named the two pages on screen.
    bool press()
    {
        m_answer.reset();
        m_source.ask(QDateTime::currentDateTimeUtc());
        if (!test::waitUntil([&] { return m_answer.has_value(); }, 30000))
            return false;
        QStringList urls;
        for (const BrowserPage &page : m_answer->pages)
            urls.append(page.url);
        return urls == QStringList{QStringLiteral("http://one/"), QStringLiteral("http://two/")};
    }

private:
    AccessibilitySwitch m_switch;
    ActivationLog m_activations;
    AtspiSource m_source;
    std::optional<SourceAnswer> m_answer;
};

} // namespace

int main(int argc, char **argv)
{
    // A home of the benchmark's own, as each test has: nothing of the user's is read or written,
    // and no display or session bus of theirs is used.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    test::useOwnHome(home.path());
    QApplication app(argc, argv);

    const QString tree =
        QStringLiteral("a Firefox of %1 windows on the accessibility bus").arg(kFrames);
    const QString memoryFigure =
        QStringLiteral("Resident memory over %1 Get Params presses against %2 (after press 1 / "
                       "press %1 / %3 s later)")
            .arg(kMemoryPresses)
            .arg(tree)
            .arg(kSettleMs / 1000);
    const QString memoryTarget =
        QStringLiteral("no growth after press 1 (<= %1 MiB)").arg(kGrowthMiB);
    const QString stallFigure =
        QStringLiteral("Longest event-loop gap in a Get Params press against %1 and a silent "
                       "application (median / worst of %2)")
            .arg(tree)
            .arg(kStallPresses);
    const QString stallTarget = QStringLiteral("worst <= %1 ms").arg(kStallMs);
    const auto failBoth = [&](const QString &why) {
        const QByteArray result =
            why.startsWith(QLatin1String("skipped")) ? "skipped" : why.toUtf8();
        bench::printRow(memoryFigure, why, "-", "-", memoryTarget, result.constData());
        bench::printRow(stallFigure, why, "-", "-", stallTarget, result.constData());
        return 0;
    };
    if (const QString missing = test::missingProgram(test::kDbusDaemon); !missing.isEmpty())
        return failBoth(QStringLiteral("skipped: ") + missing);

    test::Tree huge = test::firefoxTree();
    huge.frames = kFrames;

    {
        test::FakeDesktop desktop;
        if (!desktop.start())
            return failBoth(QStringLiteral("FAILED: dbus-daemon did not come up"));
        desktop.addApplication(huge);
        // Off at the start: the first press switches it on, as the first press after a start.
        desktop.setEnabled(false);
        Presser presser(desktop, home.path());
        double first = 0;
        bool read = true;
        for (int i = 1; i <= kMemoryPresses && read; ++i) {
            read = presser.press();
            if (i == 1)
                first = bench::residentMiB();
            if (i % 10 == 0)
                qInfo("press %d: %.1f MiB", i, bench::residentMiB());
        }
        const double last = bench::residentMiB();
        test::waitUntil([] { return false; }, kSettleMs);
        const double settled = bench::residentMiB();
        if (!read) {
            bench::printRow(memoryFigure, "-", "-", "-", memoryTarget,
                            "FAILED: a press did not read the two pages on screen");
        } else {
            QStringList figures;
            for (const double mib : {first, last, settled})
                figures.append(bench::formatMiB(mib));
            bench::printRow(memoryFigure, figures.join(QStringLiteral(" / ")), "-", "-",
                            memoryTarget,
                            last - first <= kGrowthMiB && settled - first <= kGrowthMiB);
        }
    }

    {
        test::FakeDesktop desktop;
        if (!desktop.start()) {
            bench::printRow(stallFigure, "-", "-", "-", stallTarget,
                            "FAILED: dbus-daemon did not come up");
            return 0;
        }
        desktop.addApplication(huge);
        desktop.addApplication(test::firefoxTree(QStringLiteral("Silent")), test::Answers::Nothing);
        desktop.setEnabled(false);
        Presser presser(desktop, home.path());
        test::LoopGaps gaps(1);
        std::vector<double> longest;
        for (int i = 0; i < kStallPresses; ++i) {
            gaps.reset();
            if (!presser.press()) {
                bench::printRow(stallFigure, "-", "-", "-", stallTarget,
                                "FAILED: a press did not read the two pages on screen");
                return 0;
            }
            longest.push_back(double(gaps.longestMs()));
            qInfo("press %d: longest gap %lld ms", i + 1, gaps.longestMs());
        }
        const double worst = *std::max_element(longest.begin(), longest.end());
        bench::printRow(stallFigure,
                        QStringLiteral("%1 ms / %2 ms").arg(bench::median(longest)).arg(worst), "-",
                        "-", stallTarget, worst <= kStallMs);
    }
    return 0;
}
