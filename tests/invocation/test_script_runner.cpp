// The script runner without a window: what it logs, refuses and starts, and the Help/Info file.
#include "invocation/ScriptRunner.h"
#include "platform/core/Error.h"
#include "tests/support/FakeRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using pf::Process;
using pf::ScriptRequest;
using pf::ScriptRunner;
using pf::ScriptStart;
using namespace pf::test;

namespace {

// Gives each test its own process, runner and log, and a temporary folder as current directory.
// The script is copied to a subfolder, so a test can tell the folder a run starts in from the one
// where captured output is written. The tests steer the fake script through environment variables.
class ScriptRunnerTest : public FakeRunTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The script sits in a folder with a blank in its name, as the runs take its folder.
        ASSERT_TRUE(QDir().mkpath(scriptFolder()));
        ASSERT_TRUE(QFile::copy(fakeScript(), scriptFolder() + "/tilepull.py"));
        m_oldCurrent = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
    }

    void TearDown() override
    {
        // The current directory has to move back before m_dir is destroyed and removes its folder,
        // or the test program would be left standing in a deleted directory.
        QDir::setCurrent(m_oldCurrent);
        FakeRunTest::TearDown();
    }

    QString scriptFolder() const { return m_dir.filePath("my maps"); }
    static QString python() { return QStandardPaths::findExecutable("python3"); }

    // The arguments follow the quoted script name as they are, so callers begin them with a blank.
    ScriptRequest request(const QString &arguments, bool capture = true) const
    {
        return {python(), scriptFolder() + "/tilepull.py", arguments, capture, false};
    }

    // The completion is filled in after this returns, so done must outlive the run. Tests that
    // start one call waitDone before done goes out of scope.
    ScriptStart run(const ScriptRequest &request, Completion &done)
    {
        return m_runner.run(request, recordIn(done));
    }

    QTemporaryDir m_dir;
    QString m_oldCurrent;
    Process m_process;
    QStringList m_log;
    // Declared last because it is built from m_process and logs into m_log: members are set up in
    // this order and destroyed in reverse, so the runner goes before both.
    ScriptRunner m_runner{m_process, [this](const QString &line) { m_log << line; }};
};

TEST_F(ScriptRunnerTest, LogsEveryCommandLineAndRefusesWhatCannotRun)
{
    struct Case
    {
        const char *name;
        ScriptRequest request;
        QString refusal;
        bool locationsMissing;
    };
    const QString missing = QStringLiteral("Set the locations of the Python interpreter and the "
                                           "tilepull script on the Settings page.");
    // Simulating is no refusal: nothing starts, yet the refusal text stays empty and the line is
    // logged.
    ScriptRequest simulated = request(" --info");
    simulated.simulateOnly = true;
    ScriptRequest noScript = request(" --help");
    noScript.scriptLocation.clear();
    ScriptRequest noInterpreter = request(" --help");
    noInterpreter.interpreterLocation.clear();
    const Case cases[] = {
        {"simulated", simulated, {}, false},
        {"no script", noScript, missing, true},
        {"no interpreter", noInterpreter, missing, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        Completion done;
        const ScriptStart start = run(c.request, done);
        EXPECT_EQ(start.run, nullptr);
        EXPECT_EQ(start.refusal, c.refusal);
        EXPECT_EQ(start.locationsMissing, c.locationsMissing);
        // The log holds exactly the line that was returned, even when a location is missing and
        // nothing could have been started.
        EXPECT_EQ(m_log, QStringList{start.commandLine});
        EXPECT_TRUE(start.commandLine.endsWith(c.request.arguments));
        EXPECT_FALSE(m_process.isBusy());
    }

    // While one run goes on, the next is logged and refused; the first ends once it has been.
    const QString go = m_dir.filePath("go");
    // The fake script waits for this file to appear, so the first run cannot end before the second
    // has been tried, however slow the machine is.
    qputenv("FAKE_TILEPULL_SCRIPT", R"([{"wait_file":")" + QFile::encodeName(go) + R"("}])");
    Completion first, second;
    ASSERT_NE(run(request(" --help"), first).run, nullptr);
    // Drops the first run's line, so that the count below is the refused request's alone.
    m_log.clear();
    const ScriptStart refused = run(request(" --info"), second);
    EXPECT_EQ(refused.run, nullptr);
    EXPECT_EQ(refused.refusal,
              QStringLiteral("Cannot perform this operation when process is running."));
    EXPECT_EQ(m_log.size(), 1);
    writeFile(go, {});
    ASSERT_TRUE(waitDone(first));
    // Looked at only after the first run has ended, when a completion passed to the wrong request
    // would have shown.
    EXPECT_EQ(second.calls, 0);
}

TEST_F(ScriptRunnerTest, RunsTheSplitCommandLineInTheScriptFolder)
{
    const QString record = m_dir.filePath("record.json");
    qputenv("FAKE_TILEPULL_RECORD", QFile::encodeName(record));
    // Covers the splitting rules. Quotes hold "a b" together, a backslash before a quote makes it
    // a plain character, two before the closing quote give one, and a lone one as in "C:\tiles"
    // stays. The last pair of quotes is an empty argument that must not vanish.
    const QString arguments = QStringLiteral(R"( "a b" x\"y "C:\tiles\\" "")");
    Completion done;
    const ScriptStart start = run(request(arguments), done);
    ASSERT_NE(start.run, nullptr);
    EXPECT_EQ(start.commandLine, "\"" + python() + "\" \"tilepull.py\"" + arguments);
    ASSERT_TRUE(waitDone(done));
    EXPECT_EQ(done.exitCode, 0u);
    const QJsonObject rec = QJsonDocument::fromJson(readFile(record)).object();
    EXPECT_EQ(rec.value("argv").toArray(), QJsonArray({"a b", "x\"y", "C:\\tiles\\", ""}));
    // Both sides are made canonical because the temporary folder may be reached through a link,
    // which would make equal folders differ as text.
    EXPECT_EQ(QDir(rec.value("cwd").toString()).canonicalPath(),
              QDir(scriptFolder()).canonicalPath());
}

TEST_F(ScriptRunnerTest, CapturedOutputIsWrittenFramedAndReplacesALinkInsteadOfFollowingIt)
{
    // Someone left a link where the file goes; the file it points to must stay as it is.
    const QString victim = m_dir.filePath("victim.txt");
    writeFile(victim, "keep me");
    ASSERT_TRUE(QFile::link(victim, m_dir.filePath("Help.txt")));

    // Output and error text both end up in the file. The carriage return starts the line over, so
    // "50%" is replaced by "100%", and the file frames the two lines that remain with an empty
    // line before and after.
    qputenv("FAKE_TILEPULL_SCRIPT", R"([{"out":"usage\n"},{"err":"50%\r100%"}])");
    Completion done;
    ASSERT_NE(run(request(" --help"), done).run, nullptr);
    ASSERT_TRUE(waitDone(done));
    const QString path = m_runner.writeCapturedOutput("Help.txt").path;

    // A relative name lands in the current directory, not in the script's folder.
    EXPECT_EQ(path, m_dir.filePath("Help.txt"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(readFile(path), QByteArray("\r\nusage\r\n100%\r\n\r\n"));
    EXPECT_EQ(readFile(victim), QByteArray("keep me"));
    EXPECT_EQ(m_process.captured().lineCount(), 0) << "the lines are let go once written";
    // Nothing else is left beside the file.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"Help.txt", "victim.txt"}));

    // Written again with nothing captured: two empty lines.
    m_runner.writeCapturedOutput("Help.txt");
    EXPECT_EQ(readFile(path), QByteArray("\r\n\r\n"));
}

TEST_F(ScriptRunnerTest, AFileThatCannotBeWrittenIsReportedAndLeavesNothingBehind)
{
    // A folder of that name stops the write even for root, whom permission bits would not hold
    // back.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("Info.txt"));
    try {
        m_runner.writeCapturedOutput("Info.txt");
        ADD_FAILURE() << "no error";
    } catch (const pf::Error &error) {
        EXPECT_TRUE(
            error.message().startsWith("Unable to write " + m_dir.filePath("Info.txt") + ": "))
            << error.message().toStdString();
    }
    // Only files are listed here, so the blocking folder and the script's folder do not count.
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

// The viewer is handed only a regular file of the user's own that no one else may write to:
// judged on the file at the name itself, never through a link.
TEST_F(ScriptRunnerTest, OnlyTheUsersOwnOutputIsOpened)
{
    const QString own = m_dir.filePath("own.txt");
    writeFile(own, "x");
    // The mode is set outright because the umask would otherwise decide it.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0644), 0);
    const QString shared = m_dir.filePath("shared.txt");
    writeFile(shared, "x");
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0666), 0);
    const QString link = m_dir.filePath("link.txt");
    // The link points to a file that passes on its own, so its refusal can only come from its
    // being a link.
    ASSERT_TRUE(QFile::link(own, link));
    struct Case
    {
        QString path;
        QString reason; // empty: opened
    };
    QList<Case> cases = {
        {own, {}},
        {shared, "other users can write to it"},
        {link, "not a regular file"},
        {m_dir.filePath("missing.txt"), "No such file or directory"},
    };
    // Giving a file to another user takes root, so this row exists only then.
    if (::geteuid() == 0) {
        const QString theirs = m_dir.filePath("theirs.txt");
        writeFile(theirs, "x");
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        cases.append({theirs, "it belongs to nobody"});
    }
    for (const Case &c : std::as_const(cases)) {
        const std::optional<QString> refusal = ScriptRunner::refusalToOpen(c.path);
        if (c.reason.isEmpty())
            EXPECT_EQ(refusal, std::nullopt) << c.path.toStdString();
        else
            EXPECT_EQ(refusal, "Pullfront did not open " + c.path + ": " + c.reason)
                << c.path.toStdString();
    }
}

} // namespace
