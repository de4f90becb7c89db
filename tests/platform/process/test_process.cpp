/*
 * Runs real child processes through Process and checks what was captured, the exit code and when
 * the completion handler is called. Most children are a fake script that carries out a JSON list
 * of steps, so a test can fix what is written, when the child waits and how it ends. Where timing
 * matters, child and test take turns through files: one creates a file and the other waits for it.
 * Completions arrive through the event loop, so a test has to turn it, by waitDone() or
 * waitUntil(), before it can see one.
 */
#include "platform/core/Error.h"
#include "platform/process/Process.h"
#include "tests/support/FakeRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using pf::Process;
using namespace pf::test;

namespace {

using ProcessCapture = FakeRunTest;
using ProcessTerminal = FakeRunTest;

QStringList asStrings(const QList<QByteArray> &lines)
{
    QStringList out;
    for (const QByteArray &l : lines)
        out << QString::fromUtf8(l);
    return out;
}

// Gone, or ended and waiting for its parent to collect it.
bool processEnded(qint64 pid)
{
    // The name in parentheses may itself hold blanks or a parenthesis, so the state letter is
    // looked for after the last one: "12 (a b) Z 1" gives Z. A stat file that cannot be opened
    // counts as a process that is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}

// Returns the text of the error that start() throws. If nothing is thrown the result is
// "<started>", which matches no expected message, so the caller's comparison fails. The handler
// reports a failure of its own in case a completion still turns up later.
QString startError(Process &process, const QStringList &args, const QString &workDir = {})
{
    Process::StartInfo info;
    info.arguments = args;
    info.workingDirectory = workDir;
    info.capture = true;
    try {
        process.start(info,
                      [](Process *, quint32) { ADD_FAILURE() << "completion of a failed start"; });
    } catch (const pf::Error &e) {
        return e.message();
    }
    return QStringLiteral("<started>");
}

} // namespace

// "three" has no LF and goes to stdout, "\tfour" goes to stderr, yet they share a line: the tab's
// eight blanks start at column 5, where stdout left off. Two streams read separately and joined
// afterwards would not give this.
TEST_F(ProcessCapture, MergesStdoutAndStderrInWrittenOrderIntoLines)
{
    Process process;
    Completion done;
    start(process,
          R"([{"out":"one\n"},{"err":"two\r\n"},{"out":"three"},{"err":"\tfour\n"},
              {"out":"50%\r100%\n"},{"err":"a\u0000b\u0007c\bC\n"},{"out":"end"}])",
          true, done);
    ASSERT_TRUE(waitDone(done));
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.exitCode, 0u);
    EXPECT_EQ(asStrings(process.captured().lines()),
              (QStringList{"one", "two", "three        four", "100%", "a b C", "end"}));
}

// One Process runs all the cases in turn, so each also shows that the run before it, even one
// killed by a signal, left it able to start again. Signal 15 is reported as 143 and signal 9 as
// 137.
TEST_F(ProcessCapture, ExitCodeIsTheStatusOr128PlusTheSignal)
{
    struct Case
    {
        const char *steps;
        quint32 exitCode;
    };
    const Case cases[] = {
        {R"([{"out":"x\n"}])", 0},
        {R"([{"exit":3}])", 3},
        {R"([{"exit":255}])", 255},
        {R"([{"signal":15}])", 128 + 15},
        {R"([{"out":"dying"},{"signal":9}])", 128 + 9},
    };
    Process process;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.steps);
        Completion done;
        start(process, c.steps, true, done);
        ASSERT_TRUE(waitDone(done));
        EXPECT_EQ(done.exitCode, c.exitCode);
    }
}

// Both ways of reading must come back at once with nothing. A child left with an open, silent
// stdin would wait here and the completion would not come in time.
TEST_F(ProcessCapture, ChildReadingStdinGetsEndOfFile)
{
    Process process;
    Completion done;
    start(process, R"([{"read_stdin":true},{"read_line":true}])", true, done);
    ASSERT_TRUE(waitDone(done));
    EXPECT_EQ(asStrings(process.captured().lines()), (QStringList{"stdin: 0 bytes", "line: "}));
}

TEST_F(ProcessCapture, EachCaptureStartsEmptyAndOtherRunsLeaveItAlone)
{
    Process process;
    Completion first, console, second;
    start(process, R"([{"out":"first run\n"}])", true, first);
    ASSERT_TRUE(waitDone(first));
    // The false asks for no capture, so this run must neither add to the captured lines nor clear
    // them.
    start(process, R"([{"out":"console run\n"}])", false, console);
    ASSERT_TRUE(waitDone(console));
    EXPECT_EQ(asStrings(process.captured().lines()), QStringList{"first run"});
    start(process, R"([{"out":"second run\n"}])", true, second);
    ASSERT_TRUE(waitDone(second));
    EXPECT_EQ(asStrings(process.captured().lines()), QStringList{"second run"});
    process.clearCapturedLines();
    EXPECT_TRUE(process.captured().lines().isEmpty());
}

// The arguments are ones a shell would change: it would split at the blank, strip the quotes,
// expand $HOME and * and lose the empty string. The child records its argv and working directory
// as JSON, which is compared with what was passed.
TEST_F(ProcessCapture, PassesArgumentsVerbatimAndRunsInTheTrimmedWorkingDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString record = dir.filePath("record.json");
    qputenv("FAKE_TILEPULL_RECORD", QFile::encodeName(record));
    const QString work = dir.filePath("work dir");
    ASSERT_TRUE(QDir().mkpath(work));
    const QStringList args{"a b", "\"quoted\"", "$HOME", "*", ""};

    struct Case
    {
        QString workDir;
        QString expectedCwd;
    };
    // The blanks around the path must go, but the one inside "work dir" must stay. An empty
    // directory means the test's own current one.
    const Case cases[] = {
        {QStringLiteral(" \t") + work + QStringLiteral("  \n"), work},
        {QString(), QDir::currentPath()},
    };
    Process process;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.workDir.toStdString());
        // Without this a child that wrote no record would be checked against the record of the
        // case before.
        QFile::remove(record);
        Completion done;
        start(process, "[]", true, done, c.workDir, args);
        ASSERT_TRUE(waitDone(done));
        const QJsonObject rec = QJsonDocument::fromJson(readFile(record)).object();
        EXPECT_EQ(rec.value("argv").toArray().toVariantList(),
                  QJsonArray::fromStringList(args).toVariantList());
        // Both sides are resolved because the temporary directory may be reached through a
        // symbolic link, while the child reports the real path.
        EXPECT_EQ(QDir(rec.value("cwd").toString()).canonicalPath(),
                  QDir(c.expectedCwd).canonicalPath());
    }
}

// Each failure has to surface as an exception from start() itself, not as a later completion with
// an odd exit code. A missing working directory gives the same text as a missing program, so the
// message alone does not tell the two apart.
TEST(ProcessStart, FailedStartThrowsTheSystemErrorAndStaysReady)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notExecutable = dir.filePath("plain.txt");
    writeFile(notExecutable, "not a program\n");
    const QString missing = QStringLiteral("System Error.  Code: 2.\nNo such file or directory");
    // Executable, but not a program exec can run.
    const QString notAProgram = dir.filePath("not-a-program");
    // With the execute bit set but no interpreter line, exec refuses the file with code 8. Falling
    // back to a shell, as execvp does, would run the text as a script and break this case.
    writeFile(notAProgram, "no interpreter line\n");
    QFile::setPermissions(notAProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    struct Case
    {
        const char *name;
        QStringList args;
        QString workDir;
        QString message;
    };
    const Case cases[] = {
        {"missing interpreter path", {"/nonexistent/bin/python3", fakeScript()}, {}, missing},
        {"bare name not on PATH", {"no-such-interpreter-pullfront", "x"}, {}, missing},
        {"missing working directory", {"python3", fakeScript()}, dir.filePath("gone"), missing},
        {"no program at all", {}, {}, missing},
        {"file without execute permission",
         {notExecutable},
         {},
         QStringLiteral("System Error.  Code: 13.\nPermission denied")},
        {"file exec cannot run",
         {notAProgram},
         {},
         QStringLiteral("System Error.  Code: 8.\nExec format error")},
    };
    // Shared by all the cases and by the good start below, so a failed start that left it busy
    // would spoil the next one too.
    Process process;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startError(process, c.args, c.workDir), c.message);
        EXPECT_FALSE(process.isBusy());
    }
    // The component still starts children, and no completion of a failed start turns up before
    // this child's, which comes many turns of the event loop later.
    bool ran = false;
    Process::StartInfo info;
    info.arguments = QStringList{"python3", "-c", "pass"};
    info.capture = true;
    process.start(info, [&](Process *, quint32) { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran; }, 20000));
}

// The object must already be free when the handler is called, since the handler starts the next
// child on the same object. Both calls record isBusy() as false, the first with code 7 and the
// second with 0.
TEST_F(ProcessCapture, BusyWhileRunningAndReadyBeforeTheHandlerRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString go = dir.filePath("go");
    Process process;
    // The first child goes on only once the test has seen the component busy.
    qputenv("FAKE_TILEPULL_SCRIPT",
            R"([{"wait_file":")" + go.toUtf8() + R"("},{"out":"first\n"},{"exit":7}])");
    Process::StartInfo first;
    first.arguments = QStringList{"python3", fakeScript(), "--help"};
    first.capture = true;

    Process::StartInfo second;
    second.arguments = QStringList{"python3", "-c", "print('second')"};
    second.capture = true;

    std::vector<std::pair<quint32, bool>> calls; // exit code, busy inside the handler
    QStringList firstLines;
    process.start(first, [&](Process *sender, quint32 code) {
        calls.emplace_back(code, sender->isBusy());
        // Read before the next start, because a new capture begins by emptying the lines.
        firstLines = asStrings(sender->captured().lines());
        // Ready again, so the handler may start the next child itself.
        sender->start(second, [&](Process *s, quint32 c) { calls.emplace_back(c, s->isBusy()); });
    });
    EXPECT_TRUE(process.isBusy());
    // A start while busy is refused with its own message and must not disturb the running child,
    // whose output and exit code are still checked below.
    EXPECT_EQ(startError(process, {"python3", fakeScript()}),
              QStringLiteral("Cannot perform this operation when process is running."));
    EXPECT_TRUE(process.isBusy());

    // Only now can the first child go on, so the checks for busy above do not depend on how fast
    // it runs.
    writeFile(go, {});
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }, 20000));
    EXPECT_EQ(calls[0], std::make_pair(7u, false));
    EXPECT_EQ(calls[1], std::make_pair(0u, false));
    EXPECT_EQ(firstLines, QStringList{"first"});
    EXPECT_EQ(asStrings(process.captured().lines()), QStringList{"second"});
    EXPECT_FALSE(process.isBusy());
}

TEST_F(ProcessCapture, GrandchildHoldingThePipeDoesNotHoldBackTheCompletion)
{
    Process process;
    Completion done;
    // "after" is written once the sleeper exists and has no LF. It must still be in the captured
    // lines, so completion has to take in what the pipe already holds without waiting for its end.
    start(process, R"([{"out":"before\n"},{"spawn_sleeper":120},{"out":"after"},{"exit":2}])", true,
          done);
    // The sleeper keeps the pipe open for two minutes; completion follows the child's exit.
    const bool completed = waitDone(done, 15000);
    // The sleeper still holds the group, so its id cannot belong to anyone else yet.
    ::kill(-pid_t(process.processId()), SIGKILL);
    // Asserted only after the kill, because a failed ASSERT leaves the test at once and the
    // sleeper would live on for its two minutes.
    ASSERT_TRUE(completed);
    EXPECT_EQ(done.exitCode, 2u);
    EXPECT_EQ(asStrings(process.captured().lines()), (QStringList{"before", "after"}));
}

TEST_F(ProcessCapture, ChildThatClosesItsOutputEarlyCompletesOnlyWhenItExits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Process process;
    Completion done;
    bool markerAtCompletion = false;
    // The child closes its output, says so in a file, and exits only once the test lets it.
    qputenv("FAKE_TILEPULL_SCRIPT",
            R"([{"out":"bye\n"},{"close_stdout":true},{"write_file":"closed"},
                {"wait_file":"go"},{"write_file":"exited.marker"},{"exit":4}])");
    Process::StartInfo info;
    info.arguments = QStringList{"python3", fakeScript()};
    info.workingDirectory = dir.path();
    info.capture = true;
    // Passes its own handler so that the marker is looked for at the moment of completion. Looking
    // after waitDone() would prove less, as the file could have appeared in between.
    process.start(info, [&](Process *, quint32 code) {
        ++done.calls;
        done.exitCode = code;
        markerAtCompletion = QFile::exists(dir.filePath("exited.marker"));
    });
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath("closed")); }, 20000));
    // The end of the output was there before the file: a few turns of the event loop read it,
    // and a completion at the end of the output would have come with them.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(done.calls, 0) << "completed at the end of the output, before the child exited";
    // Must come after the check for no calls: once this file exists the child may exit and
    // complete at any time.
    writeFile(dir.filePath("go"), {});
    ASSERT_TRUE(waitDone(done));
    EXPECT_TRUE(markerAtCompletion);
    EXPECT_EQ(done.exitCode, 4u);
    EXPECT_EQ(asStrings(process.captured().lines()), QStringList{"bye"});
}

// The child waits for "go", so it is surely still running when its run is abandoned. The run
// object must outlive the Process that started it, or nothing would be left to handle the child's
// end.
TEST_F(ProcessCapture, AbandonedRunIsNeverReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Completion done;
    auto process = std::make_unique<Process>();
    // A QPointer turns null when its object is deleted, which is how the test learns that the run
    // has gone without keeping it alive.
    const QPointer<pf::ProcessRun> run =
        start(*process, R"([{"out":"x\n"},{"wait_file":"go"},{"write_file":"still.ran"}])", true,
              done, dir.path());
    process->abandon();
    EXPECT_FALSE(process->isBusy());
    process.reset(); // the window goes away entirely
    writeFile(dir.filePath("go"), {});
    // The child goes on to its end, unreported; the run goes once it has handled that end.
    EXPECT_TRUE(waitUntil([&] { return run.isNull(); }, 20000));
    EXPECT_TRUE(QFile::exists(dir.filePath("still.ran")));
    EXPECT_EQ(done.calls, 0);
}

// Two steps are told apart: the hangup goes to the whole group, and what survives it is killed
// after a grace, even though the child that led the run is already dead by then.
TEST_F(ProcessTerminal, HangingUpEndsTheWholeGroupAlsoAfterTheChildDiedOfIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Process process;
    Completion done;
    // The grandchild notes SIGHUP in a file and lives on; the child itself dies of it.
    pf::ProcessRun *run = start(process,
                                R"([{"note_signal":1,"file":"sleeper.hup"},
                                    {"spawn_sleeper":120,"pid_file":"sleeper.pid"},
                                    {"default_signal":1},{"write_file":"ready"},{"sleep":60}])",
                                false, done, dir.path());
    // "ready" is written after the signal steps and the pid file, so the hangup cannot come too
    // early and the pid can be read in full.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath("ready")); }, 20000));
    const qint64 sleeper = readFile(dir.filePath("sleeper.pid")).toLongLong();
    // An unreadable pid converts to 0, and kill() with 0 would signal the test's own process
    // group.
    ASSERT_GT(sleeper, 0);

    run->hangUp();
    // Waited for without turning the event loop, so the kill after the grace cannot come yet:
    // the hangup reached the grandchild, and the grandchild outlived it.
    QDeadlineTimer noted(20000);
    while (!QFile::exists(dir.filePath("sleeper.hup")) && !noted.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(dir.filePath("sleeper.hup"))) << "the hangup missed the grandchild";
    EXPECT_FALSE(processEnded(sleeper)) << "the hangup alone ended the grandchild";
    ASSERT_TRUE(waitDone(done));
    // 129 shows that the child died of the hangup itself; SIGKILL would have given 137.
    EXPECT_EQ(done.exitCode, 128u + SIGHUP);
    // waitUntil() turns the event loop, which lets the kill after the grace happen. If it does not
    // come within 10 s, the test ends the grandchild itself before it reports the failure.
    const bool ended = waitUntil([&] { return processEnded(sleeper); }, 10000);
    if (!ended)
        ::kill(pid_t(sleeper), SIGKILL);
    EXPECT_TRUE(ended) << "the grandchild outlived the run";
}
