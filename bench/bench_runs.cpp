// Figures with real children printing 64 MiB (pf_bench_output):
//  - Help end to end: the real window, its Help button pressed, until Help.txt is written and
//    handed to the desktop, against the same child redirected to a file by the shell;
//  - the console: the child on the pseudo-terminal with a console window, the longest stall of
//    the UI event loop (seen by a 10 ms timer), peak memory and the whole run, against the same
//    child on a bare pseudo-terminal read in a loop (the kernel's terminal path is the floor for
//    any console; /dev/null is shown for reference, its ratios swing with the host's load). Each
//    console sample is a fresh process (this program run with --console) so that its peak
//    memory is its own.

#include "app/PullfrontU.h"
#include "bench/BenchUtil.h"
#include "platform/console/ConsoleWindow.h"
#include "platform/desktop/Desktop.h"
#include "platform/process/Process.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace pf::bench;

constexpr int kHelpRuns = 5;
constexpr int kConsoleRuns = 5;
const QString kOutputProgram = QStringLiteral(PF_BENCH_OUTPUT_PROGRAM);

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench: %s\n", what);
    std::exit(2);
}

// Answers the desktop: records the file the window opens instead of opening it.
class QuietDesktop : public pf::Desktop
{
public:
    QStringList opened;
    QStringList errors;
    void showError(QWidget *, const QString &message) override { errors << message; }
    void showApplicationError(QWidget *, const QString &, const QString &message) override
    {
        errors << message;
    }
    bool openFile(const QString &path) override
    {
        opened << path;
        return true;
    }
};

// The baseline child: the shell runs it with output redirected.
double shellRun(const QString &redirectTo)
{
    QProcess shell;
    const double start = nowSeconds();
    shell.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" > \"$1\""), kOutputProgram, redirectTo});
    if (!shell.waitForFinished(600000) || shell.exitCode() != 0)
        fail("baseline child failed");
    return nowSeconds() - start;
}

void waitFor(const std::function<bool()> &done, double seconds)
{
    const double deadline = nowSeconds() + seconds;
    while (!done()) {
        if (nowSeconds() > deadline)
            fail("run did not finish in time");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 100);
    }
}

void helpFigure()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        fail("no temporary directory");
    QDir::setCurrent(dir.path());
    // The child program stands in for the interpreter; the script argument is only passed on.
    QFile ini(dir.filePath(QStringLiteral("Pullfront.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        fail("cannot write Pullfront.ini");
    ini.write("[Settings]\npython=" + kOutputProgram.toUtf8() +
              "\ntilepull=" + kOutputProgram.toUtf8() + "\n");
    ini.close();

    QuietDesktop desktop;
    pf::Desktop::install(&desktop);
    std::vector<double> pullfront, baseline;
    {
        TPullfrontForm form;
        form.show();
        auto *help = form.findChild<QAbstractButton *>(QStringLiteral("btnHelp"));
        if (!help)
            fail("no Help button");
        const QString helpFile = dir.filePath(QStringLiteral("Help.txt"));
        const QString shellFile = dir.filePath(QStringLiteral("Shell.txt"));
        for (int i = 0; i < kHelpRuns; ++i) {
            baseline.push_back(shellRun(shellFile));
            QFile::remove(helpFile);
            desktop.opened.clear();
            const double start = nowSeconds();
            QTest::mouseClick(help, Qt::LeftButton);
            waitFor([&] { return !desktop.opened.isEmpty() || !desktop.errors.isEmpty(); }, 600);
            pullfront.push_back(nowSeconds() - start);
            if (!desktop.errors.isEmpty())
                fail(qPrintable(desktop.errors.join(QLatin1Char(' '))));
            if (QFileInfo(helpFile).size() <
                qEnvironmentVariableIntValue("PF_BENCH_MIB") * 1024 * 64)
                fail("Help.txt is too small");
        }
        form.close();
    }
    pf::Desktop::install(nullptr);
    const double p = median(pullfront), b = median(baseline);
    printRow(QStringLiteral("Help end to end (%1 MiB, median of %2)")
                 .arg(qEnvironmentVariableIntValue("PF_BENCH_MIB"))
                 .arg(kHelpRuns),
             formatSeconds(p), formatSeconds(b) + QStringLiteral(" (shell > file)"),
             formatRatio(p / b), QStringLiteral("<= 1.2x"), p / b <= 1.2);
}

// Reference for the console: the same child on a pseudo-terminal set up as the console's (no
// output processing), read by nothing but a loop of reads. What this costs over /dev/null is the
// kernel's terminal path, which no reader can avoid.
double plainTerminalRun()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0)
        fail("no pseudo-terminal");
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        fail("no pseudo-terminal");
    struct termios modes;
    ::tcgetattr(slave, &modes);
    modes.c_oflag &= ~tcflag_t(OPOST);
    ::tcsetattr(slave, TCSANOW, &modes);
    const QByteArray program = kOutputProgram.toLocal8Bit();
    const double start = nowSeconds();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(slave, 1);
        ::execl(program.constData(), program.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    static char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        break; // EIO once the child has closed its side
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = nowSeconds() - start;
    ::close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("reference child failed");
    return seconds;
}

// Child side of the console figure: prints "console <seconds> <longest stall> <peak MiB>".
int consoleRun()
{
    pf::Process process;
    bool done = false;
    double longestGap = 0, lastTick = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = nowSeconds();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    pf::Process::StartInfo info;
    info.arguments = {kOutputProgram};
    const double start = nowSeconds();
    lastTick = start;
    ticker.start(10);
    pf::ConsoleWindow *console =
        pf::ConsoleWindow::open(process.start(info,
                                              [&](pf::Process *, quint32 exitCode) {
                                                  if (exitCode != 0)
                                                      fail("console child failed");
                                                  done = true;
                                              }),
                                kOutputProgram);
    // The console closes by itself when the child succeeds; what it showed is taken then.
    QString shown;
    QObject::connect(console, &pf::ConsoleWindow::closing, [&] { shown = console->text(); });
    waitFor([&] { return done; }, 600);
    const double seconds = nowSeconds() - start;
    // The stall still counts up to the end of the run.
    longestGap = std::max(longestGap, nowSeconds() - lastTick);
    if (!shown.contains(QStringLiteral("100%"))) {
        std::fprintf(stderr, "console shows: %s\n", qPrintable(shown.right(400)));
        fail("console shows no output");
    }
    std::printf("console %.6f %.6f %.3f\n", seconds, longestGap, peakMemoryMiB());
    return 0;
}

void consoleFigure(const QString &self)
{
    std::vector<double> pullfront, baseline, plain, stalls, peaks;
    for (int i = 0; i < kConsoleRuns; ++i) {
        baseline.push_back(shellRun(QStringLiteral("/dev/null")));
        plain.push_back(plainTerminalRun());
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(self, {QStringLiteral("--console")});
        if (!child.waitForFinished(600000) || child.exitCode() != 0)
            fail("console sample failed");
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 4 || f[0] != "console")
            fail("console sample printed no result");
        pullfront.push_back(f[1].toDouble());
        stalls.push_back(f[2].toDouble());
        peaks.push_back(f[3].toDouble());
    }
    const double p = median(pullfront), b = median(baseline);
    const double stall = *std::max_element(stalls.begin(), stalls.end());
    const double peak = *std::max_element(peaks.begin(), peaks.end());
    const double floor = median(plain);
    printRow(QStringLiteral("console: whole run (%1 MiB via pty, median of %2)")
                 .arg(qEnvironmentVariableIntValue("PF_BENCH_MIB"))
                 .arg(kConsoleRuns),
             formatSeconds(p), formatSeconds(floor) + QStringLiteral(" (bare pty)"),
             formatRatio(p / floor), QStringLiteral("<= 1.3x"), p / floor <= 1.3);
    printRow(QStringLiteral("  reference: the console against the child writing to /dev/null"),
             formatSeconds(p), formatSeconds(b) + QStringLiteral(" (/dev/null)"),
             formatRatio(p / b), QStringLiteral("-"), "(reference)");
    printRow(QStringLiteral("console: longest UI stall (10 ms timer, worst run)"),
             formatSeconds(stall), QStringLiteral("-"), QStringLiteral("-"),
             QStringLiteral("< 50 ms"), stall < 0.050);
    printRow(QStringLiteral("console: peak memory (worst run)"), formatMiB(peak),
             QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("< 150 MB"),
             peak * 1024 * 1024 < 150e6);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Read by the child program, which inherits the environment.
    if (qEnvironmentVariableIsEmpty("PF_BENCH_MIB")) // smaller only to profile a figure
        qputenv("PF_BENCH_MIB", "64");
    qputenv("PF_BENCH_WRITE", "line");
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--console") == 0)
        return consoleRun();
    const bool help = argc < 2 || std::strcmp(argv[1], "help") == 0;
    const bool console = argc < 2 || std::strcmp(argv[1], "console") == 0;
    const QString self = QCoreApplication::applicationFilePath();
    if (help)
        helpFigure();
    if (console)
        consoleFigure(self);
    return 0;
}
