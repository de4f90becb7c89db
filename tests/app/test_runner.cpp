// Help and Info through the real window and a real child, the busy and empty-location refusals,
// and a start that fails.
#include "tests/app/WindowFixture.h"

#include "platform/process/Process.h"

#include "platform/files/Ownership.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf::test;

namespace {

class RunnerTest : public ScriptWindowTest
{
protected:
    void openWithLocations(const QString &python = python3())
    {
        writeSettings("[Settings]\npython=" + python.toUtf8() +
                      "\ntilepull=" + fakeScript().toUtf8() + "\n");
        openWindow();
    }

    QStringList logLines() const
    {
        return control<QPlainTextEdit>("memStdout")->toPlainText().split('\n', Qt::SkipEmptyParts);
    }

    bool waitForOpenedFiles(int count)
    {
        return waitUntil([&] { return desktop.openedFiles.size() >= count; }, 20000);
    }
};

// Help.txt and Info.txt are the program's only when this run wrote them: a user's own files of
// those names stay at close, and the one this run wrote goes.
TEST_F(RunnerTest, CloseDeletesOnlyTheOutputFilesThisRunWrote)
{
    writeFile(dir() + "/Help.txt", "my help notes");
    writeFile(dir() + "/Info.txt", "my info notes");
    openWithLocations();
    closeWindow();
    EXPECT_EQ(readFile(dir() + "/Help.txt"), "my help notes");
    EXPECT_EQ(readFile(dir() + "/Info.txt"), "my info notes");

    qputenv("FAKE_TILEPULL_SCRIPT", R"([{"out":"usage: tilepull\n"}])");
    openWithLocations();
    click("btnHelp");
    ASSERT_TRUE(waitForOpenedFiles(1));
    EXPECT_EQ(readFile(dir() + "/Help.txt"), "\r\nusage: tilepull\r\n\r\n");
    closeWindow();
    EXPECT_FALSE(QFile::exists(dir() + "/Help.txt"));
    EXPECT_EQ(readFile(dir() + "/Info.txt"), "my info notes");
}

// In a shared folder (anyone may write, sticky bit, as /tmp), an Info.txt that is not the user's
// own is left exactly as it was: the output goes to a file of the user's own beside it, which is
// what the viewer opens, and the log names the file left alone and its owner. When the name beside
// it is another user's too, a fresh name is made. Only root can plant another user's file; the
// file that others may write runs for anyone.
TEST_F(RunnerTest, AnInfoTxtNotTheUsersOwnIsLeftAsItWasAndTheOutputGoesBesideIt)
{
    const uid_t me = ::geteuid();
    const QString user = pf::userName(me);
    const QString info = dir() + "/Info.txt";
    const QString beside = dir() + "/Info-" + user + ".txt";
    ASSERT_EQ(::chmod(QFile::encodeName(dir()).constData(), 01777), 0);
    struct Planted
    {
        QString path;
        bool theirs; // another user's (nobody's); else the user's own
        mode_t mode;
    };
    struct Case
    {
        const char *name;
        QList<Planted> planted;
        QString logged; // how the log speaks of Info.txt
        bool freshName;
    };
    const QList<Case> cases = {
        {"others may write",
         {{info, false, 0666}},
         info + " belongs to " + user +
             ", but other users can write to it, so Pullfront left it "
             "alone and wrote the output to ",
         false},
        {"another user's",
         {{info, true, 0666}},
         info + " belongs to nobody, so Pullfront left it alone and wrote the output to ",
         false},
        {"another user's, read-only",
         {{info, true, 0644}},
         info + " belongs to nobody, so Pullfront left it alone and wrote the output to ",
         false},
        {"the name beside it another user's too",
         {{info, true, 0666}, {beside, true, 0666}},
         info + " belongs to nobody, so Pullfront left it alone and wrote the output to ",
         true},
    };
    qputenv("FAKE_TILEPULL_SCRIPT", R"([{"out":"info text\n"}])");
    for (const Case &c : cases) {
        if (me != 0 && std::any_of(c.planted.begin(), c.planted.end(),
                                   [](const Planted &p) { return p.theirs; }))
            continue;
        for (const Planted &p : c.planted) {
            writeFile(p.path, "theirs");
            const QByteArray path = QFile::encodeName(p.path);
            ASSERT_EQ(::chmod(path.constData(), p.mode), 0);
            ASSERT_EQ(::chown(path.constData(), p.theirs ? 65534 : me, gid_t(-1)), 0);
        }
        desktop.openedFiles.clear();
        openWithLocations();
        click("btnInfo");
        ASSERT_TRUE(waitForOpenedFiles(1)) << c.name;

        const QString opened = desktop.openedFiles.value(0);
        if (c.freshName)
            EXPECT_TRUE(
                QRegularExpression("^" + QRegularExpression::escape(dir() + "/Info-" + user + "-") +
                                   "[A-Za-z0-9]{6}\\.txt$")
                    .match(opened)
                    .hasMatch())
                << opened.toStdString();
        else
            EXPECT_EQ(opened.toStdString(), beside.toStdString()) << c.name;
        EXPECT_EQ(readFile(opened), "\r\ninfo text\r\n\r\n") << c.name;
        struct stat written;
        ASSERT_EQ(::lstat(QFile::encodeName(opened).constData(), &written), 0);
        EXPECT_TRUE(S_ISREG(written.st_mode)) << c.name;
        EXPECT_EQ(written.st_uid, me) << c.name;
        EXPECT_EQ(written.st_mode & 022, 0u) << c.name;
        EXPECT_TRUE(logLines().contains(c.logged + opened + "."))
            << c.name << "\n"
            << logLines().join('\n').toStdString();
        EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
        for (const Planted &p : c.planted) {
            struct stat now;
            ASSERT_EQ(::lstat(QFile::encodeName(p.path).constData(), &now), 0);
            EXPECT_EQ(now.st_uid, p.theirs ? 65534 : me) << c.name;
            EXPECT_EQ(now.st_mode & 07777, p.mode) << c.name;
            EXPECT_EQ(readFile(p.path), "theirs") << c.name;
        }
        closeWindow();
        EXPECT_FALSE(QFile::exists(opened)) << c.name << ": the output goes at close";
        for (const Planted &p : c.planted)
            EXPECT_TRUE(QFile::remove(p.path));
    }
}

TEST_F(RunnerTest, HelpCapturesMergedOutputWritesHelpTxtByteExactAndOpensIt)
{
    qputenv("FAKE_TILEPULL_SCRIPT",
            R"([{"out":"usage: tilepull\r\n"},{"err":"warn\tX\n"},)"
            R"({"out":"10%\r50%\r100%\n"},{"out":"ab\bc\u0000d\n"},)"
            // Bytes that are no UTF-8 (Latin-1 letters, a cut-off sequence), among CR, BEL and
            // backspaces: they reach the file as they were.
            R"({"out_hex":"e4f6c30dff070808fe0a80e40a"},{"out":"no final line end"}])");
    openWithLocations();
    click("btnHelp");

    ASSERT_TRUE(waitForOpenedFiles(1));
    const QString helpFile = dir() + "/Help.txt";
    EXPECT_EQ(desktop.openedFiles.value(0), helpFile);
    EXPECT_EQ(readFile(helpFile), QByteArray("\r\n"
                                             "usage: tilepull\r\n"
                                             "warn        X\r\n"
                                             "100%\r\n"
                                             "ac d\r\n"
                                             "\xfe \xc3\r\n"
                                             "\x80\xe4\r\n"
                                             "no final line end\r\n"
                                             "\r\n"));
    EXPECT_EQ(logLines(), QStringList({"\"" + python3() + "\" \"fake_tilepull.py\" --help"}));
    EXPECT_TRUE(desktop.errors.isEmpty());
}

TEST_F(RunnerTest, InfoRunsInTheScriptFolderAndSilentScriptGivesTwoEmptyLines)
{
    const QString record = dir() + "/record.json";
    qputenv("FAKE_TILEPULL_RECORD", record.toUtf8());
    qputenv("FAKE_TILEPULL_SCRIPT", "[]");
    openWithLocations();
    click("btnInfo");

    ASSERT_TRUE(waitForOpenedFiles(1));
    EXPECT_EQ(desktop.openedFiles.value(0), dir() + "/Info.txt");
    EXPECT_EQ(readFile(dir() + "/Info.txt"), QByteArray("\r\n\r\n"));
    const QByteArray recorded = readFile(record);
    EXPECT_TRUE(recorded.contains("\"argv\": [\"--info\"]")) << recorded.constData();
    EXPECT_TRUE(recorded.contains(QDir(fixturesDir()).absolutePath().toUtf8()))
        << recorded.constData();
}

TEST_F(RunnerTest, InfoDuringHelpIsRefusedAndTheHelpOutputStillGoesToHelpTxt)
{
    // The Help run goes on only once Info has been refused.
    const QString go = dir() + "/go";
    qputenv("FAKE_TILEPULL_SCRIPT",
            R"([{"wait_file":")" + go.toUtf8() + R"("},{"out":"help text\n"}])");
    openWithLocations();
    click("btnHelp");
    click("btnInfo");
    writeFile(go, {});

    EXPECT_EQ(desktop.errors,
              QStringList({"Cannot perform this operation when process is running."}));
    EXPECT_EQ(logLines().size(), 2);
    EXPECT_TRUE(logLines().value(1).endsWith("--info"));
    EXPECT_EQ(form->outputFileName(), "Help.txt");

    ASSERT_TRUE(waitForOpenedFiles(1));
    EXPECT_EQ(readFile(dir() + "/Help.txt"), QByteArray("\r\nhelp text\r\n\r\n"));
    EXPECT_FALSE(QFile::exists(dir() + "/Info.txt"));
}

TEST_F(RunnerTest, ASecondHelpRunReplacesTheFileWithoutTheFirstRunsLines)
{
    qputenv("FAKE_TILEPULL_SCRIPT", R"([{"out":"first\n"}])");
    openWithLocations();
    click("btnHelp");
    ASSERT_TRUE(waitForOpenedFiles(1));
    qputenv("FAKE_TILEPULL_SCRIPT", R"([{"out":"second\n"}])");
    click("btnHelp");
    ASSERT_TRUE(waitForOpenedFiles(2));
    EXPECT_EQ(readFile(dir() + "/Help.txt"), QByteArray("\r\nsecond\r\n\r\n"));
}

TEST_F(RunnerTest, AMissingInterpreterReachesTheApplicationErrorBoxAndTheWindowGoesOn)
{
    openWithLocations(dir() + "/no-such-python");
    click("btnHelp");

    ASSERT_EQ(desktop.applicationErrors.size(), 1);
    EXPECT_EQ(desktop.applicationErrors.value(0),
              "System Error.  Code: 2.\nNo such file or directory.");
    EXPECT_EQ(desktop.applicationCaptions.value(0), "Pullfront 2.8");
    EXPECT_FALSE(form->processComponent()->isBusy());
    EXPECT_EQ(logLines().size(), 1);

    // Still usable: a corrected location runs.
    control<QLineEdit>("edtPythonLocation")->setText(python3());
    qputenv("FAKE_TILEPULL_SCRIPT", "[]");
    click("btnHelp");
    EXPECT_TRUE(waitForOpenedFiles(1));
}

TEST_F(RunnerTest, ARunWithAnEmptyLocationIsLoggedRefusedAndShowsTheSettingsPage)
{
    writeSettings("[Settings]\npython=" + python3().toUtf8() + "\n");
    openWindow();
    control<QTabWidget>("pgPages")->setCurrentIndex(0);
    click("btnHelp");

    EXPECT_EQ(desktop.errors,
              QStringList({"Set the locations of the Python interpreter and the tilepull script "
                           "on the Settings page."}));
    EXPECT_EQ(control<QTabWidget>("pgPages")->currentWidget()->objectName(), "tabSettings");
    EXPECT_EQ(logLines().size(), 1);
    EXPECT_FALSE(form->processComponent()->isBusy());
}

TEST_F(RunnerTest, AnUnwritableOutputFileIsReportedAndNotOpened)
{
    QDir(dir()).mkdir("Help.txt"); // a folder in the file's place cannot be written as a file
    qputenv("FAKE_TILEPULL_SCRIPT", R"([{"out":"x\n"}])");
    openWithLocations();
    click("btnHelp");
    ASSERT_TRUE(waitUntil([&] { return !desktop.applicationErrors.isEmpty(); }, 20000));
    EXPECT_TRUE(desktop.applicationErrors.value(0).contains("Help.txt"));
    EXPECT_TRUE(desktop.openedFiles.isEmpty());
}

} // namespace
