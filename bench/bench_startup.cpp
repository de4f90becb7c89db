// Start-up time and peak memory: the real main window against a bare Qt window holding one
// QTabWidget with one empty page, whose caption is the first text drawn, as in any window with
// tabs. A second row compares against the same window without a page, which draws no text at
// all and so leaves out Qt's font set-up: for reference only. Each sample is a fresh child process
// (this program run again with a mode argument) on the offscreen platform in an empty temporary
// directory; the two kinds alternate so that machine noise hits both alike. Time runs from just
// before the child is started to the first moment its event loop has nothing left to do with the
// window shown and painted.

#include "app/PullfrontU.h"
#include "bench/BenchUtil.h"
#include "texts/Language.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using namespace pf::bench;

// On a shared machine the median of 11 pairs moved by 0.1x between back-to-back runs of the
// same build; 21 pairs hold it steadier for two seconds more.
constexpr int kRuns = 21;
constexpr double kTimeTarget = 1.5;
constexpr double kMemoryTarget = 1.5;

// Notes the first paint of the window.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Child side: builds the window, waits for the idle event loop and prints "ready <monotonic
// seconds> <peak MiB>".
enum class Window { Pullfront, BarePage, BareEmpty };

int runChild(int argc, char **argv, Window kind)
{
    const bool real = kind == Window::Pullfront;
    // Exactly what the program block does.
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    if (real) {
        QApplication::setApplicationName(QStringLiteral("pullfront"));
        QApplication::setApplicationDisplayName(QString());
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pullfront.png")));
        pf::installTranslations(app);
        window = std::make_unique<TPullfrontForm>();
    } else {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        auto *tabs = new QTabWidget;
        if (kind == Window::BarePage)
            tabs->addTab(new QWidget, QStringLiteral("Tilepull"));
        layout->addWidget(tabs);
    }
    PaintWatch paint;
    window->installEventFilter(&paint);
    window->show();

    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &app, [&] {
                         QWindow *handle = window->windowHandle();
                         if (!handle || !handle->isExposed() || !paint.painted)
                             return;
                         std::printf("ready %.9f %.3f\n", nowSeconds(), peakMemoryMiB());
                         std::fflush(stdout);
                         std::_Exit(0); // the sample is taken; tearing down is not measured
                     });
    return app.exec();
}

struct Sample
{
    double seconds = 0;
    double peakMiB = 0;
};

Sample sample(const QString &self, const char *mode)
{
    QTemporaryDir dir; // empty: no Pullfront.ini
    QProcess child;
    child.setWorkingDirectory(dir.path());
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    const double started = nowSeconds();
    child.start(self, {QString::fromLatin1(mode)});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        std::fprintf(stderr, "start-up child (%s) failed\n", mode);
        std::exit(2);
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3 || fields[0] != "ready") {
        std::fprintf(stderr, "start-up child (%s) printed no result\n", mode);
        std::exit(2);
    }
    return {fields[1].toDouble() - started, fields[2].toDouble()};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--child-pullfront") == 0)
        return runChild(argc, argv, Window::Pullfront);
    if (argc == 2 && std::strcmp(argv[1], "--child-bare") == 0)
        return runChild(argc, argv, Window::BarePage);
    if (argc == 2 && std::strcmp(argv[1], "--child-empty") == 0)
        return runChild(argc, argv, Window::BareEmpty);

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> appTimes, bareTimes, emptyTimes, appMemory, bareMemory;
    sample(self, "--child-bare"); // warms the file cache for all
    for (int i = 0; i < kRuns; ++i) {
        const Sample bare = sample(self, "--child-bare");
        const Sample real = sample(self, "--child-pullfront");
        const Sample empty = sample(self, "--child-empty");
        bareTimes.push_back(bare.seconds);
        bareMemory.push_back(bare.peakMiB);
        appTimes.push_back(real.seconds);
        appMemory.push_back(real.peakMiB);
        emptyTimes.push_back(empty.seconds);
    }
    const double t = median(appTimes), tb = median(bareTimes), te = median(emptyTimes);
    const double m = median(appMemory), mb = median(bareMemory);
    printRow(QStringLiteral("start-up to idle window (median of %1)").arg(kRuns), formatSeconds(t),
             formatSeconds(tb), formatRatio(t / tb), QStringLiteral("<= 1.5x"),
             t / tb <= kTimeTarget);
    printRow(QStringLiteral("  reference: against the window without a page (no text)"),
             formatSeconds(t), formatSeconds(te), formatRatio(t / te), QStringLiteral("-"),
             "(reference)");
    printRow(QStringLiteral("peak memory after start-up"), formatMiB(m), formatMiB(mb),
             formatRatio(m / mb), QStringLiteral("<= 1.5x"), m / mb <= kMemoryTarget);
    return 0;
}
