/*
 * Drives ConsoleWindow in three ways: fed with bytes directly, joined to a scripted Python child,
 * and inside a helper program that quits. A child follows JSON steps while the test waits for text
 * or for the completion, then looks at the text, the exit code and whether the console is still
 * there. Files in a temporary directory set the order between child and test. The completion and
 * the console's closing note are waited for separately, as one does not promise the other.
 */
#include "platform/console/ConsoleWindow.h"
#include "platform/process/Process.h"
#include "platform/process/ProcessGroup.h"
#include "tests/support/FakeRun.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <signal.h>

using pf::ConsoleWindow;
using pf::Process;
using namespace pf::test;

namespace {

class ProcessConsole : public FakeRunTest
{
protected:
    // Starts the steps and opens a console on the run, titled with the command line. The pointer
    // goes null by itself when the console is deleted, which can happen after exit code 0 while a
    // test still holds it.
    QPointer<ConsoleWindow> startInConsole(Process &process, const QByteArray &steps,
                                           Completion &done, const QString &workDir = {})
    {
        pf::ProcessRun *run = start(process, steps, false, done, workDir);
        return ConsoleWindow::open(run, QStringList({"python3", fakeScript(), "--help"}).join(' '));
    }
};

// Ended, or a zombie that nobody reaps (an orphan under this machine's init).
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // The name in parentheses may itself hold spaces or a closing parenthesis, so the state letter
    // is found from the last one: in "42 (a) b) Z 1" it is the Z two characters on.
    const QByteArray fields = stat.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}

// Waits for the process to end; kills it when it does not, so that no test leaves one behind.
bool endsSoon(qint64 pid, int ms = 10000)
{
    const bool ended = waitUntil([&] { return processEnded(pid); }, ms);
    // kill() takes 0 and negative numbers as whole groups of processes, the test's own among them,
    // so a pid that failed to parse is not passed on.
    if (!ended && pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    return ended;
}

// A script that leaves a grandchild behind which ignores the hangup; steps then say how the
// script goes on.
QByteArray leavesASleeper(const char *then)
{
    // The hangup is ignored before the sleeper starts because a child inherits ignored signals; in
    // the other order the sleeper would not ignore it. The pid file lands in the run's working
    // directory, where the tests read it. The steps in then come without brackets, as they are
    // added here.
    return R"([{"ignore_signal":1},{"spawn_sleeper":120,"pid_file":"sleeper.pid"},)" +
           QByteArray(then) + "]";
}

bool consoleGone(const QPointer<ConsoleWindow> &console)
{
    return console.isNull() || !console->isVisible();
}

// False for a console that has gone, so a wait on it times out instead of reading through a null
// pointer.
bool shows(const QPointer<ConsoleWindow> &console, const QString &text)
{
    return !console.isNull() && console->text().contains(text);
}

// Keys, font and accessibility are tested on the widget inside the window. The console must still
// exist, as nothing here checks it.
QWidget *view(ConsoleWindow *console)
{
    return console->view();
}

} // namespace

TEST(ConsoleWindow, ShowsTheLinesWithTheConsoleRulesAndNoEscapes)
{
    ConsoleWindow console(QStringLiteral("title"));
    // The colour codes and the title string up to its \x07 leave no trace, the tab becomes spaces,
    // and \r\n is one line end. The last \r goes back to the start of the line without erasing it.
    const QByteArray out = "\x1b[32mgreen\x1b[0m\tok\r\n"
                           "\x1b]0;window title\x07progress 10%\r";
    console.appendOutput(out.constData(), out.size());
    EXPECT_EQ(console.text(), QStringLiteral("green        ok\nprogress 10%"));
    // The open line is redrawn in place, also across pieces and flushes.
    console.appendOutput("progress 100%\r", 14);
    console.appendOutput("prog", 4);
    EXPECT_EQ(console.text(), QStringLiteral("green        ok\nprogress 100%"));
    // The line end arrives while the cursor stands after "prog", and must not cut off the rest of
    // the line.
    console.appendOutput("\nd\xc3\xa4", 4);
    console.appendOutput("ne\n", 3);
    EXPECT_EQ(console.text(), QStringLiteral("green        ok\nprogress 100%\nd\u00e4ne\n"));
    const QFontMetrics metrics(view(&console)->font());
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
              metrics.horizontalAdvance(QLatin1Char('W')))
        << "fixed-width font";
}

TEST(ConsoleWindow, KeepsOnlyTheLastLines)
{
    ConsoleWindow console(QStringLiteral("title"));
    const qsizetype total = ConsoleWindow::kMaxLines + 2500;
    // Across several flushes and within one piece bigger than the limit.
    for (qsizetype i = 0; i < total; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + "\n";
        console.appendOutput(line.constData(), line.size());
        if (i == 100 || i == 5000)
            console.flush();
    }
    console.appendOutput("open", 4);
    const QStringList lines = console.text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), ConsoleWindow::kMaxLines + 1);
    EXPECT_EQ(lines.first(), QStringLiteral("line %1").arg(total - ConsoleWindow::kMaxLines));
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("line %1").arg(total - 1));
    EXPECT_EQ(lines.last(), QStringLiteral("open"));
}

TEST(ConsoleWindow, SendsTypedKeysAsTerminalBytes)
{
    ConsoleWindow console(QStringLiteral("title"));
    QByteArray sent;
    QObject::connect(&console, &ConsoleWindow::input, [&](const QByteArray &b) { sent += b; });
    QWidget *edit = view(&console);
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Up);
    // Backspace sends DEL (0x7f), Return a carriage return, Ctrl+C the byte 3 and Up an escape
    // sequence.
    EXPECT_EQ(sent, QByteArray("ab\x7f\r\x03\x1b[A"));
}

TEST_F(ProcessConsole, ShowsOutputLiveAndClosesAfterExitCodeZero)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The child stops at this file until the test creates it. Without that it could finish with
    // exit code 0 and close the console before anything was looked at.
    const QString go = dir.filePath("go");
    Process process;
    Completion done;
    // The child goes on only once the test has looked at the console.
    QPointer<ConsoleWindow> console =
        startInConsole(process,
                       R"([{"out":"\u001b[1mhello\u001b[0m\n"},{"out":"step 1\r"},{"out":"step 2"},
              {"wait_file":")" +
                           go.toUtf8() + R"("},{"out":"\nfinished\n"}])",
                       done);
    ASSERT_FALSE(console.isNull());
    EXPECT_TRUE(console->isVisible());
    EXPECT_TRUE(console->isWindow());
    EXPECT_EQ(console->parent(), nullptr);
    EXPECT_EQ(console->windowTitle(), QStringList({"python3", fakeScript(), "--help"}).join(' '));

    // Shown while the child still runs; the CR progress line redrawn in place.
    ASSERT_TRUE(waitUntil([&] { return shows(console, "hello\nstep 2"); }, 20000))
        << (console ? console->text().toStdString() : "");
    EXPECT_TRUE(process.isBusy());
    EXPECT_EQ(done.calls, 0);

    writeFile(go, {});
    ASSERT_TRUE(waitDone(done));
    EXPECT_EQ(done.exitCode, 0u);
    EXPECT_TRUE(consoleGone(console));
}

TEST_F(ProcessConsole, FailureKeepsTheConsoleOpenWithHowTheChildEnded)
{
    struct Case
    {
        const char *steps;
        quint32 exitCode;
        QString text;
    };
    // A child killed by a signal is reported as 128 plus the signal's number, here 128 + 15 = 143.
    // Its half line checks that the note starts on a line of its own.
    const Case cases[] = {
        {R"([{"out":"working\n"},{"exit":3}])", 3, "working\n[Process ended with exit code 3]"},
        {R"([{"out":"half a line"},{"signal":15}])", 143,
         "half a line\n[Process ended by signal 15 (Terminated)]"},
    };
    Process process;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.steps);
        Completion done;
        QPointer<ConsoleWindow> console = startInConsole(process, c.steps, done);
        ASSERT_TRUE(waitDone(done));
        EXPECT_EQ(done.exitCode, c.exitCode);
        // The note is written where a run with exit code 0 closes its console.
        ASSERT_TRUE(waitUntil([&] { return shows(console, "[Process ended"); }, 20000));
        ASSERT_FALSE(console.isNull());
        EXPECT_TRUE(console->isVisible());
        EXPECT_EQ(console->text(), c.text);
        console->close();
    }
}

// A stray OSC introducer is never ended: once the script has ended, what followed it shows.
TEST_F(ProcessConsole, AStringSequenceLeftOpenShowsTheLastLinesAtTheEnd)
{
    Process process;
    Completion done;
    QPointer<ConsoleWindow> console =
        startInConsole(process,
                       R"([{"out":"fetching\n\u001b]"},{"out":"error: disk full\n"},
            {"err":"Traceback (most recent call last):\n  File \"tilepull.py\", line 1\n"},
            {"exit":1}])",
                       done);
    ASSERT_TRUE(waitDone(done));
    ASSERT_TRUE(waitUntil([&] { return shows(console, "exit code 1"); }, 5000))
        << (console ? console->text().toStdString() : "");
    // Just the introducer itself is missing: the line ends inside the unfinished string survive,
    // and the error output follows the standard output in order.
    EXPECT_EQ(console->text(), QStringLiteral("fetching\nerror: disk full\n"
                                              "Traceback (most recent call last):\n"
                                              "  File \"tilepull.py\", line 1\n"
                                              "[Process ended with exit code 1]"));
    console->close();
}

// What a user pastes into a bug report, and what a screen reader reads, of a failed run.
TEST_F(ProcessConsole, AFailedRunsTextAndExitCodeCanBeCopiedAndRead)
{
    Process process;
    Completion done;
    QPointer<ConsoleWindow> console = startInConsole(
        process, R"([{"out":"fetching\r\nerror: service unavailable\n"},{"exit":3}])", done);
    ASSERT_TRUE(waitDone(done));
    ASSERT_TRUE(waitUntil([&] { return shows(console, "exit code 3"); }, 5000));
    const QString expected =
        QStringLiteral("fetching\nerror: service unavailable\n[Process ended with exit code 3]");

    QGuiApplication::clipboard()->clear();
    // Shift is needed because plain Ctrl+C goes to the child as an interrupt.
    QTest::keyClick(view(console), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view(console), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view(console));
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->textInterface(), nullptr);
    EXPECT_EQ(iface->textInterface()->text(0, iface->textInterface()->characterCount()), expected);
    console->close();
}

TEST_F(ProcessConsole, TypedLineAndCtrlCReachTheChild)
{
    Process process;
    Completion done;
    QPointer<ConsoleWindow> console =
        startInConsole(process, R"([{"out":"name? "},{"read_line":true},{"sleep":60}])", done);
    ASSERT_TRUE(waitUntil([&] { return shows(console, "name? "); }, 20000));
    // The x is typed and taken back before Return, so "abc" shows that the terminal's line editing
    // handled the Backspace.
    QTest::keyClicks(view(console), QStringLiteral("abx"));
    QTest::keyClick(view(console), Qt::Key_Backspace);
    QTest::keyClicks(view(console), QStringLiteral("c"));
    QTest::keyClick(view(console), Qt::Key_Return);
    // The terminal echoes the line and the child answers.
    ASSERT_TRUE(waitUntil([&] { return shows(console, "name? abc\nline: abc"); }, 20000))
        << (console ? console->text().toStdString() : "");

    // Sent once the answer shows that the line has been read, so the interrupt falls in what comes
    // after it. The exit code is then 128 + 2 = 130.
    QTest::keyClick(view(console), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(waitDone(done));
    EXPECT_EQ(done.exitCode, 128u + SIGINT);
    EXPECT_TRUE(shows(console, "KeyboardInterrupt"));
    EXPECT_TRUE(shows(console, "[Process ended by signal 2 (Interrupt)]"));
    console->close();
}

TEST_F(ProcessConsole, ClosingTheConsoleEndsTheChildAndTheCompletionFollows)
{
    struct Case
    {
        const char *steps;
        quint32 exitCode;
    };
    // 128 + 1 = 129 when the hangup ends the child, 128 + 9 = 137 when it takes the kill.
    const Case cases[] = {
        {R"([{"out":"ready\n"},{"sleep":60}])", 128 + SIGHUP},
        // A child that ignores the hangup is killed after the grace.
        {R"([{"ignore_signal":1},{"out":"ready\n"},{"sleep":60}])", 128 + SIGKILL},
    };
    Process process;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.steps);
        Completion done;
        QPointer<ConsoleWindow> console = startInConsole(process, c.steps, done);
        // In the second case "ready" is printed after the hangup is set to be ignored; closing
        // earlier could end the child before it ignores the signal.
        ASSERT_TRUE(waitUntil([&] { return shows(console, "ready"); }, 20000));
        console->close();
        EXPECT_TRUE(consoleGone(console));
        ASSERT_TRUE(waitDone(done, 20000));
        EXPECT_EQ(done.exitCode, c.exitCode);
        EXPECT_FALSE(done.busyInHandler);
    }
}

// A script that ended left a grandchild running that ignores the hangup: it ends with the
// console, whether the user closes the console after a failure or it closes by itself after
// exit code 0.
TEST_F(ProcessConsole, ClosingTheConsoleAfterTheScriptEndedEndsWhatItLeftRunning)
{
    struct Case
    {
        const char *name;
        const char *then;
        quint32 exitCode;
    };
    const Case cases[] = {
        {"exit code 3, closed by the user", R"({"out":"failed\n"},{"exit":3})", 3},
        {"exit code 0, closed by itself", R"({"out":"done\n"},{"exit":0})", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Process process;
        Completion done;
        QPointer<ConsoleWindow> console =
            startInConsole(process, leavesASleeper(c.then), done, dir.path());
        ASSERT_TRUE(waitDone(done));
        EXPECT_EQ(done.exitCode, c.exitCode);
        // Written before the script's last steps, so it is there once the run is done. A missing
        // or unreadable number gives 0, which the check below stops.
        const qint64 sleeper = readFile(dir.filePath("sleeper.pid")).toLongLong();
        ASSERT_GT(sleeper, 0);
        // The sleeper is seen alive first, since one that had ended earlier would prove nothing
        // about the console. With exit code 0 the console closes by itself, so there is no sure
        // moment to look.
        if (c.exitCode != 0) {
            ASSERT_TRUE(waitUntil([&] { return shows(console, "exit code 3"); }, 5000));
            EXPECT_FALSE(processEnded(sleeper)) << "the grandchild is to outlive the script";
            console->close();
        } else {
            EXPECT_TRUE(consoleGone(console));
        }
        EXPECT_TRUE(endsSoon(sleeper)) << "the grandchild outlived the console";
    }
}

// The program quits with runs about: those of a console are ended within the grace, also when
// everything in them ignores the hangup; a run without a console of ours is left running.
TEST(ConsoleAtExit, RunsOfConsolesEndWithTheProgramAndOthersLiveOn)
{
    struct Case
    {
        const char *mode;
        const char *then;
        bool leftRunning;
    };
    const Case cases[] = {
        {"open", R"({"write_file":"ready"},{"sleep":60})", false},
        {"closed", R"({"write_file":"ready"},{"sleep":60})", false},
        {"ended", R"({"write_file":"ready"},{"exit":3})", false},
        {"captured", R"({"write_file":"ready"},{"sleep":60})", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // A new directory for each case: the helper quits when it finds the file "ready" there,
        // and one left from an earlier case would make it quit too soon.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The script inherits the helper's environment and takes its steps from this variable.
        env.insert("FAKE_TILEPULL_SCRIPT", QString::fromUtf8(leavesASleeper(c.then)));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        helper.setProcessEnvironment(env);
        helper.start(PF_CONSOLE_EXIT_HELPER,
                     {c.mode, dir.path(), QStringLiteral("python3"), fakeScript(), "--help"});
        ASSERT_TRUE(helper.waitForFinished(30000)) << "the exit was held";
        const QByteArray out = helper.readAllStandardOutput();
        ASSERT_EQ(helper.exitCode(), 0)
            << out.toStdString() << helper.readAllStandardError().toStdString();

        const qint64 sleeper = readFile(dir.filePath("sleeper.pid")).toLongLong();
        const qint64 child = out.mid(out.indexOf("child ") + 6).split('\n').value(0).toLongLong();
        ASSERT_GT(sleeper, 0);
        ASSERT_GT(child, 0);
        const qsizetype took = out.indexOf("exit took ");
        ASSERT_GE(took, 0) << out.toStdString();
        // 10 is the length of "exit took " with its last space, so "exit took 12 ms" gives 12. The
        // helper prints -1 when its timer was not started, which the check for 0 catches.
        const int exitMs = out.mid(took + 10).split(' ').value(0).toInt();
        EXPECT_GE(exitMs, 0) << out.toStdString();
        EXPECT_LE(exitMs, pf::ProcessGroup::kKillGraceMs + 1000)
            << "the exit waits for no more than the grace";
        // A captured run outlives the helper, so the test ends it here; the minus sign aims the
        // kill at the process group with the child's number, not at the child alone.
        if (c.leftRunning) {
            EXPECT_FALSE(processEnded(sleeper));
            EXPECT_FALSE(processEnded(child));
            ::kill(-pid_t(child), SIGKILL);
        } else {
            // Ended before the program's exit, or at once after the kill it sent.
            EXPECT_TRUE(endsSoon(sleeper, 2000)) << "the grandchild outlived the program";
            EXPECT_TRUE(endsSoon(child, 2000)) << "the script outlived the program";
        }
    }
}

TEST_F(ProcessConsole, AbandonedRunKeepsItsConsoleAndChild)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString go = dir.filePath("go");
    Completion done;
    auto process = std::make_unique<Process>();
    QPointer<ConsoleWindow> console =
        startInConsole(*process,
                       R"([{"out":"first\n"},{"wait_file":")" + go.toUtf8() +
                           R"("},{"out":"second\n"},{"exit":3}])",
                       done);
    ASSERT_TRUE(waitUntil([&] { return shows(console, "first"); }, 20000));
    // Abandoned before it is destroyed, while the child still waits for its file, so the rest of
    // the run happens without a Process.
    process->abandon();
    process.reset();
    // The child goes on only after its component has gone.
    writeFile(go, {});
    ASSERT_TRUE(
        waitUntil([&] { return shows(console, "[Process ended with exit code 3]"); }, 20000));
    EXPECT_EQ(console->text(), QStringLiteral("first\nsecond\n[Process ended with exit code 3]"));
    // The second line and the note reached the console after the Process had gone, yet the
    // completion is dropped and not called late.
    EXPECT_EQ(done.calls, 0);
    console->close();
}
