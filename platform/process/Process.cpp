#include "platform/process/Process.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/process/LineAssembler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace pf {

namespace {

// After the child has ended, output still in flight is read for this long; a grandchild that
// keeps the pipe or terminal open must not hold the completion back.
constexpr int DrainGraceMs = 300;
// A child whose console was closed gets SIGHUP, then SIGKILL after this.
constexpr int KillGraceMs = 2000;
// Without pidfd support the child's end is polled.
constexpr int ExitPollMs = 20;
constexpr qsizetype ReadChunk = 64 * 1024;
// Reads per notification: enough for throughput, small enough to let timers and input through.
constexpr int ReadsPerWakeup = 16;

Error systemError(int code)
{
    return Error(QCoreApplication::translate("pf::Process", "System Error.  Code: %1.\n%2")
                     .arg(code)
                     .arg(QString::fromLocal8Bit(std::strerror(code))));
}

class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

bool isRegularFile(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file exec will run: a name with a slash is taken as a path (relative ones against our
// own current directory, not the child's working directory); a bare name is searched on PATH.
QByteArray resolveProgram(const QString &name, int &error)
{
    error = 0;
    if (name.isEmpty()) {
        error = ENOENT;
        return {};
    }
    if (name.contains(QLatin1Char('/')))
        return QFile::encodeName(QDir::current().absoluteFilePath(name));
    const char *pathEnv = std::getenv("PATH");
    const QByteArray path = pathEnv ? QByteArray(pathEnv) : QByteArrayLiteral("/bin:/usr/bin");
    bool denied = false;
    for (const QByteArray &dir : path.split(':')) {
        const QString folder = dir.isEmpty() ? QStringLiteral(".") : QFile::decodeName(dir);
        const QByteArray candidate =
            QFile::encodeName(QDir::current().absoluteFilePath(folder + QLatin1Char('/') + name));
        if (!isRegularFile(candidate))
            continue;
        if (::access(candidate.constData(), X_OK) == 0)
            return candidate;
        denied = true;
    }
    error = denied ? EACCES : ENOENT;
    return {};
}

void setWindowSize(int terminal, QSize columnsRows)
{
    struct winsize ws;
    std::memset(&ws, 0, sizeof ws);
    ws.ws_col = static_cast<unsigned short>(qMax(columnsRows.width(), 1));
    ws.ws_row = static_cast<unsigned short>(qMax(columnsRows.height(), 1));
    ::ioctl(terminal, TIOCSWINSZ, &ws);
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

[[noreturn]] void failInChild(int errorPipe)
{
    const int code = errno;
    ssize_t ignored = ::write(errorPipe, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
}

// Only async-signal-safe calls from here on: the parent may have other threads.
[[noreturn]] void execChild(const char *program, char *const argv[], const char *workDir,
                            const int stdio[3], int errorPipe, int terminal)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &dfl, nullptr);
    }
    // Its own session and process group: detached from whatever terminal we run in, and the
    // whole group can be ended at once.
    if (::setsid() < 0)
        failInChild(errorPipe);
    if (terminal >= 0 && ::ioctl(terminal, TIOCSCTTY, 0) < 0)
        failInChild(errorPipe);
    // Lift the sources above 2 first so that no dup2 overwrites another source.
    int lifted[3];
    for (int i = 0; i < 3; ++i) {
        lifted[i] = ::fcntl(stdio[i], F_DUPFD_CLOEXEC, 3);
        if (lifted[i] < 0)
            failInChild(errorPipe);
    }
    for (int i = 0; i < 3; ++i) {
        if (::dup2(lifted[i], i) < 0)
            failInChild(errorPipe);
    }
    // Descriptors that other parts of the program opened without close-on-exec stay ours.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    if (workDir && ::chdir(workDir) < 0)
        failInChild(errorPipe);
    ::execve(program, argv, environ);
    failInChild(errorPipe);
}

} // namespace

ProcessRun::ProcessRun(qint64 pid, int outputFd, bool capture)
    : m_pid(pid), m_outputFd(outputFd), m_capturing(capture)
{
    m_buffer.resize(ReadChunk);
    setNonBlocking(m_outputFd);
    m_outputNotifier = new QSocketNotifier(m_outputFd, QSocketNotifier::Read, this);
    connect(m_outputNotifier, &QSocketNotifier::activated, this,
            [this] { readOutput(ReadsPerWakeup, Drain::WhatIsThere); });

    m_pidFd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (m_pidFd >= 0) {
        ::fcntl(m_pidFd, F_SETFD, FD_CLOEXEC);
        m_exitNotifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &ProcessRun::pollExit);
    } else {
        connect(&m_exitPoll, &QTimer::timeout, this, &ProcessRun::pollExit);
        m_exitPoll.start(ExitPollMs);
    }

    m_drainGrace.setSingleShot(true);
    connect(&m_drainGrace, &QTimer::timeout, this, [this] {
        readOutput(ReadsPerWakeup, Drain::ToTheEnd);
        closeOutput();
        maybeFinish();
    });
    m_killGrace.setSingleShot(true);
    connect(&m_killGrace, &QTimer::timeout, this, [this] {
        if (!m_exited)
            ::kill(-pid_t(m_pid), SIGKILL);
    });
}

ProcessRun::~ProcessRun()
{
    closeOutput();
    if (m_pidFd >= 0) {
        delete m_exitNotifier;
        ::close(m_pidFd);
    }
}

void ProcessRun::detach()
{
    onFinished = nullptr;
    m_detached = true;
    m_capturing = false;
    m_capture.clear();
    setParent(nullptr);
}

void ProcessRun::readOutput(int maxReads, Drain drain)
{
    for (int i = 0; i < maxReads && m_outputFd >= 0; ++i) {
        const ssize_t n = ::read(m_outputFd, m_buffer.data(), size_t(m_buffer.size()));
        if (n > 0) {
            if (m_capturing)
                m_capture.feed(m_buffer.constData(), n);
            else
                emit output(QByteArray(m_buffer.constData(), n));
            // A short read took all there was. Asking again would only be refused, and on a
            // terminal the refusal first waits for the kernel to move pending output over.
            if (drain == Drain::WhatIsThere && n < m_buffer.size())
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // End of file, or EIO from a terminal whose other side is closed everywhere.
        closeOutput();
        maybeFinish();
        return;
    }
}

void ProcessRun::closeOutput()
{
    if (m_outputFd < 0)
        return;
    delete m_outputNotifier;
    m_outputNotifier = nullptr;
    ::close(m_outputFd);
    m_outputFd = -1;
}

void ProcessRun::pollExit()
{
    if (m_exited)
        return;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_t(m_pid), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return;
    // ECHILD: someone else reaped it; the status is unknown.
    m_status = r == pid_t(m_pid) ? status : 0;
    childExited();
}

void ProcessRun::childExited()
{
    m_exited = true;
    m_exitPoll.stop();
    m_killGrace.stop();
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    readOutput(ReadsPerWakeup, Drain::ToTheEnd);
    if (m_outputFd >= 0)
        m_drainGrace.start(DrainGraceMs);
    maybeFinish();
}

void ProcessRun::hangUp()
{
    if (m_exited)
        return;
    ::kill(-pid_t(m_pid), SIGHUP);
    m_killGrace.start(KillGraceMs);
}

void ProcessRun::writeInput(const QByteArray &bytes)
{
    if (m_outputFd < 0 || m_exited)
        return;
    // Typed keys are few; if the terminal's input queue is full they are dropped like a
    // terminal's own overflow.
    ssize_t ignored = ::write(m_outputFd, bytes.constData(), size_t(bytes.size()));
    (void)ignored;
}

void ProcessRun::setTerminalSize(QSize size)
{
    if (m_outputFd >= 0 && !m_capturing)
        setWindowSize(m_outputFd, size);
}

void ProcessRun::maybeFinish()
{
    if (m_finished || !m_exited || m_outputFd >= 0)
        return;
    m_finished = true;
    m_drainGrace.stop();
    quint32 exitCode = 0;
    if (WIFEXITED(m_status))
        exitCode = quint32(WEXITSTATUS(m_status));
    else if (WIFSIGNALED(m_status))
        exitCode = 128u + quint32(WTERMSIG(m_status));
    emit finished(exitCode, WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0);
    if (m_detached) {
        deleteLater();
        return;
    }
    if (onFinished) {
        auto handler = std::move(onFinished);
        onFinished = nullptr;
        handler(exitCode);
    }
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
    m_run->detach();
    m_run = nullptr;
    m_onDone = nullptr;
}

ProcessRun *Process::start(const StartInfo &info, DoneHandler onDone)
{
    if (m_run)
        throw Error(QCoreApplication::translate(
            "pf::Process", "Cannot perform this operation when process is running."));

    int error = 0;
    const QByteArray program = resolveProgram(info.arguments.value(0), error);
    if (error)
        throw systemError(error);

    std::vector<QByteArray> argBytes;
    argBytes.reserve(size_t(info.arguments.size()));
    for (const QString &arg : info.arguments)
        argBytes.push_back(QFile::encodeName(arg));
    std::vector<char *> argv;
    for (QByteArray &arg : argBytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const QString dir = trimmed(info.workingDirectory);
    const QByteArray workDir = QFile::encodeName(dir);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) < 0)
        throw systemError(errno);
    Fd errorRead(pipeFds[0]);
    Fd errorWrite(pipeFds[1]);

    Fd output;     // our end: pipe read end or terminal master
    Fd childStdin; // child's ends, closed here once it runs
    Fd childOutput;
    if (info.capture) {
        if (::pipe2(pipeFds, O_CLOEXEC) < 0)
            throw systemError(errno);
        output.reset(pipeFds[0]);
        childOutput.reset(pipeFds[1]);
        // Nothing is ever written to its input: a script that reads gets end of file at once.
        childStdin.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (childStdin.get() < 0)
            throw systemError(errno);
    } else {
        output.reset(::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (output.get() < 0 || ::grantpt(output.get()) < 0 || ::unlockpt(output.get()) < 0)
            throw systemError(errno);
        char name[128];
        if (::ptsname_r(output.get(), name, sizeof name) != 0)
            throw systemError(errno);
        childOutput.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (childOutput.get() < 0)
            throw systemError(errno);
        // The console ends a line at LF by itself, so the terminal need not add a CR to each;
        // output processing splits every line into several writes to the console's side.
        struct termios modes;
        if (::tcgetattr(childOutput.get(), &modes) == 0) {
            modes.c_oflag &= ~tcflag_t(OPOST);
            ::tcsetattr(childOutput.get(), TCSANOW, &modes);
        }
    }

    if (!info.capture)
        setWindowSize(output.get(), info.terminalSize);

    const int stdio[3] = {info.capture ? childStdin.get() : childOutput.get(), childOutput.get(),
                          childOutput.get()};
    const pid_t pid = ::fork();
    if (pid < 0)
        throw systemError(errno);
    if (pid == 0) {
        execChild(program.constData(), argv.data(), dir.isEmpty() ? nullptr : workDir.constData(),
                  stdio, errorWrite.get(), info.capture ? -1 : childOutput.get());
    }

    errorWrite.reset();
    childStdin.reset();
    childOutput.reset();
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(errorRead.get(), &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        // exec never happened; the child has already exited with the reason.
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw systemError(n == sizeof childError ? childError : EIO);
    }

    auto *run = new ProcessRun(pid, output.release(), info.capture);
    run->setParent(this);
    run->onFinished = [this](quint32 exitCode) { runFinished(exitCode); };
    m_run = run;
    m_onDone = std::move(onDone);
    m_pid = pid;
    if (info.capture)
        m_captured = {};
    return run;
}

void Process::runFinished(quint32 exitCode)
{
    ProcessRun *run = std::exchange(m_run, nullptr);
    if (!run)
        return;
    if (run->capturing())
        m_captured = run->takeCaptured();
    run->deleteLater();
    // Ready before the handler runs, so that it may start the next child.
    DoneHandler handler = std::exchange(m_onDone, nullptr);
    if (handler)
        handler(this, exitCode);
}

} // namespace pf
