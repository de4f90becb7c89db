#include "platform/process/Process.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/process/ProcessGroup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace pf {

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;
// Terminal reads per notification: enough for throughput, few enough to let timers and input
// through.
constexpr int kReadsPerWakeup = 16;
// At the child's end the terminal is read until it is empty; a grandchild that goes on writing
// to it must not hold the completion back.
constexpr int kReadsAtEnd = 256;

Error systemError(int code)
{
    return Error(QCoreApplication::translate("pf::Process", "System Error.  Code: %1.\n%2")
                     .arg(code)
                     .arg(QString::fromLocal8Bit(std::strerror(code))));
}

// The file exec will run: a name with a slash is taken as a path (relative ones against our
// own current directory, not the child's working directory); a bare name is searched on PATH.
// Qt's search skips an empty entry of PATH (which exec would take for the current directory) and
// tells nothing of a file found there without execute permission; both give "not found".
QByteArray programPath(const QString &name)
{
    const QString path = name.contains(QLatin1Char('/')) ? QDir::current().absoluteFilePath(name)
                                                         : QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        throw systemError(ENOENT);
    return QFile::encodeName(path);
}

// What the child does after the fork, made ready before it: the child may only make calls that
// are safe there, so nothing is built or allocated in it.
struct ChildStart
{
    int terminal = -1; // the child's side of its pseudo-terminal, -1 for a captured run
    QByteArray workingDirectory;
    QByteArray program;
    QList<QByteArray> arguments;
    std::vector<char *> argv;
    int report = -1; // where the child writes the error number of a failed chdir or exec
};

void setTerminalWindowSize(int terminal, QSize columnsRows)
{
    struct winsize ws;
    std::memset(&ws, 0, sizeof ws);
    ws.ws_col = static_cast<unsigned short>(qMax(columnsRows.width(), 1));
    ws.ws_row = static_cast<unsigned short>(qMax(columnsRows.height(), 1));
    ::ioctl(terminal, TIOCSWINSZ, &ws);
}

// A pseudo-terminal pair: our side and the child's, both close-on-exec.
struct Terminal
{
    int ours = -1;
    int childs = -1;
};

Terminal openTerminal()
{
    Terminal t;
    t.ours = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (t.ours < 0 || ::grantpt(t.ours) < 0 || ::unlockpt(t.ours) < 0 ||
        ::ptsname_r(t.ours, name, sizeof name) != 0 ||
        (t.childs = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        const int error = errno;
        if (t.ours >= 0)
            ::close(t.ours);
        throw systemError(error);
    }
    // The console ends a line at LF by itself, so the terminal need not add a CR to each;
    // output processing splits every line into several writes to our side.
    struct termios modes;
    if (::tcgetattr(t.childs, &modes) == 0) {
        modes.c_oflag &= ~tcflag_t(OPOST);
        ::tcsetattr(t.childs, TCSANOW, &modes);
    }
    // The usual size until a console gives its own.
    setTerminalWindowSize(t.ours, QSize(80, 25));
    return t;
}

// The child's error number to our side, and its end.
[[noreturn]] void reportFailure(int report)
{
    const int error = errno;
    ssize_t ignored = ::write(report, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// Runs in the child between fork and exec, so async-signal-safe calls only. It changes directory
// and execs itself instead of leaving both to QProcess, which tells why they failed only in words:
// the user is shown the system's error number.
[[noreturn]] void startChild(const ChildStart &start)
{
    const int terminal = start.terminal;
    // Default signal handling and mask, whatever the program was started with (an ignored
    // SIGINT or SIGHUP would otherwise be inherited through exec).
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            ::signal(sig, SIG_DFL);
    }
    // Its own session and process group: detached from whatever terminal we run in, and the
    // whole group can be ended at once.
    ::setsid();
    if (terminal >= 0) {
        ::ioctl(terminal, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(terminal, fd);
    } else {
        // A larger pipe lets a chatty child write on while we read: with the default 64 KiB it
        // stalls every few writes until the event loop comes round (Help of 64 MiB: 1.45x the
        // shell's redirect to a file, 1.0x with 1 MiB).
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    }
    // Descriptors that other parts of the program opened without close-on-exec stay ours.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    if (!start.workingDirectory.isEmpty() && ::chdir(start.workingDirectory.constData()) != 0)
        reportFailure(start.report);
    ::execv(start.program.constData(), start.argv.data());
    reportFailure(start.report);
}

} // namespace

ProcessRun::ProcessRun(bool capture, int terminal) : m_capturing(capture), m_terminal(terminal)
{
    connect(&m_child, &QProcess::finished, this, &ProcessRun::childFinished);
    if (capture) {
        connect(&m_child, &QProcess::readyReadStandardOutput, this, [this] {
            const QByteArray bytes = m_child.readAllStandardOutput();
            if (m_capturing)
                m_captured.feed(bytes);
        });
        return;
    }
    ::fcntl(m_terminal, F_SETFL, ::fcntl(m_terminal, F_GETFL) | O_NONBLOCK);
    m_terminalNotifier = new QSocketNotifier(m_terminal, QSocketNotifier::Read, this);
    connect(m_terminalNotifier, &QSocketNotifier::activated, this, [this] { readTerminal(false); });
}

ProcessRun::~ProcessRun()
{
    closeTerminal();
}

void ProcessRun::readTerminal(bool toTheEnd)
{
    const int maxReads = toTheEnd ? kReadsAtEnd : kReadsPerWakeup;
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    for (int i = 0; i < maxReads && m_terminal >= 0; ++i) {
        const ssize_t n = ::read(m_terminal, buffer.data(), size_t(buffer.size()));
        if (n > 0) {
            emit output(buffer.first(n));
            // A short read took all there was; the notifier says when more comes.
            if (!toTheEnd && n < buffer.size())
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // EIO: the child's side is closed everywhere.
        closeTerminal();
    }
}

void ProcessRun::closeTerminal()
{
    if (m_terminal < 0)
        return;
    delete std::exchange(m_terminalNotifier, nullptr);
    ::close(std::exchange(m_terminal, -1));
}

void ProcessRun::writeInput(const QByteArray &bytes)
{
    if (m_terminal < 0)
        return;
    // Typed keys are few; if the terminal's input queue is full they are dropped like a
    // terminal's own overflow.
    ssize_t ignored = ::write(m_terminal, bytes.constData(), size_t(bytes.size()));
    (void)ignored;
}

void ProcessRun::setTerminalSize(QSize columnsRows)
{
    if (m_terminal >= 0)
        setTerminalWindowSize(m_terminal, columnsRows);
}

void ProcessRun::hangUp()
{
    ProcessGroup::end(m_pid);
}

void ProcessRun::childFinished(int code, QProcess::ExitStatus status)
{
    // Output written just before the end is still on its way through the terminal; a read
    // that finds nothing waits for it.
    readTerminal(true);
    closeTerminal();
    const int signal = status == QProcess::CrashExit ? code : 0;
    const quint32 exitCode = signal != 0 ? 128u + quint32(signal) : quint32(code);
    emit finished(exitCode, signal);
    if (m_detached) {
        deleteLater();
        return;
    }
    if (auto handler = std::exchange(m_onFinished, nullptr))
        handler(exitCode);
}

QString Process::busyMessage()
{
    return QCoreApplication::translate("pf::Process",
                                       "Cannot perform this operation when process is running.");
}

Process::Process(QObject *parent) : QObject(parent) {}

Process::~Process()
{
    abandon();
}

void Process::abandon()
{
    if (!m_run)
        return;
    m_run->m_onFinished = nullptr;
    m_run->m_detached = true;
    m_run->m_capturing = false;
    m_run->m_captured.clear();
    m_run->setParent(nullptr);
    m_run = nullptr;
    m_onDone = nullptr;
}

ProcessRun *Process::start(const StartInfo &info, DoneHandler onDone)
{
    if (m_run)
        throw Error(busyMessage());
    ChildStart start;
    start.program = programPath(info.arguments.value(0));
    start.arguments.append(start.program);
    for (const QString &argument : info.arguments.mid(1))
        start.arguments.append(QFile::encodeName(argument));
    for (QByteArray &argument : start.arguments)
        start.argv.push_back(argument.data());
    start.argv.push_back(nullptr);
    start.workingDirectory = QFile::encodeName(trimmed(info.workingDirectory));

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw systemError(errno);
    start.report = report[1];
    Terminal terminal;
    try {
        if (!info.capture)
            terminal = openTerminal();
    } catch (...) {
        ::close(report[0]);
        ::close(report[1]);
        throw;
    }
    start.terminal = terminal.childs;
    auto *run = new ProcessRun(info.capture, terminal.ours);
    run->setParent(this);
    QProcess &child = run->m_child;
    child.setProgram(QFile::decodeName(start.program));
    child.setArguments(info.arguments.mid(1));
    if (info.capture) {
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Nothing is ever written to its input: a script that reads gets end of file at once.
        child.setStandardInputFile(QProcess::nullDevice());
    } else {
        // No pipes: the terminal becomes all three standard streams.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.setInputChannelMode(QProcess::ForwardedInputChannel);
    }
    child.setChildProcessModifier([&start] { startChild(start); });
    child.start(QIODevice::ReadOnly);
    ::close(report[1]);
    const bool started = child.waitForStarted(-1);
    if (terminal.childs >= 0)
        ::close(terminal.childs);
    // Nothing to read once the exec has closed the pipe; the error number of a failed one.
    int childError = 0;
    if (started) {
        ssize_t n;
        do
            n = ::read(report[0], &childError, sizeof childError);
        while (n < 0 && errno == EINTR);
        if (n != sizeof childError)
            childError = 0;
    }
    ::close(report[0]);
    if (!started || childError) {
        // Not started: no child could be made (no process or pipe to be had); Qt tells that
        // only in words, and they are shown as they are.
        const QString why = child.errorString();
        QObject::disconnect(&child, nullptr, run, nullptr);
        child.waitForFinished(-1);
        delete run;
        if (!started)
            throw Error(why);
        throw systemError(childError);
    }

    run->m_pid = child.processId();
    run->m_onFinished = [this](quint32 exitCode) { runFinished(exitCode); };
    m_run = run;
    m_onDone = std::move(onDone);
    m_pid = run->m_pid;
    if (info.capture)
        m_captured = {};
    return run;
}

void Process::runFinished(quint32 exitCode)
{
    ProcessRun *run = std::exchange(m_run, nullptr);
    if (!run)
        return;
    if (run->m_capturing)
        m_captured = std::exchange(run->m_captured, {});
    run->deleteLater();
    // Ready before the handler runs, so that it may start the next child.
    if (DoneHandler handler = std::exchange(m_onDone, nullptr))
        handler(this, exitCode);
}

} // namespace pf
