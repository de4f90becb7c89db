#include "platform/core/Error.h"
#include "platform/profile/ProfileFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using pf::ProfileFile;
using pf::test::readFile;
using pf::test::writeFile;

namespace {

class ProfileFileTest : public ::testing::Test
{
protected:
    QString pathOf(const QString &name) const { return m_dir.filePath(name); }

    // Expects the write to be refused with the message naming the file's full path.
    void expectRefused(const QString &path)
    {
        ProfileFile file(path);
        try {
            file.writeString(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("new"));
            FAIL() << "write to " << path.toStdString() << " succeeded";
        } catch (const pf::Error &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + path);
        }
    }

    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
};

// --- Whole numbers ------------------------------------------------------------------------

TEST(WholeNumber, AcceptsDecimalAndHexFormsAndRejectsEverythingElse)
{
    struct Case
    {
        const char *text;
        std::optional<qint32> expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"   42", 42},
        {"+7", 7},
        {"-15", -15},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<qint32>::min()},
        {"$32", 50},
        {"x32", 50},
        {"X32", 50},
        {"0x32", 50},
        {"0X32", 50},
        {"  $fF", 255},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"$123456789", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"-$5", std::nullopt},
        {"0x-5", std::nullopt},
        {"$G", std::nullopt},
        {"12 ", std::nullopt},
        {"1a", std::nullopt},
        {"1.0", std::nullopt},
        {"abc", std::nullopt},
        {"true", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"- 5", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pf::parseWholeNumber(QString::fromLatin1(c.text)), c.expected)
            << "text: '" << c.text << "'";
}

// --- Reading ------------------------------------------------------------------------------

TEST_F(ProfileFileTest, ReadsValuesByTheFileFormatRules)
{
    const QByteArray longValue(3000, 'a');
    writeFile(pathOf("p.ini"), "orphan=before any section\n"
                               "; a comment\n"
                               "[settings]\n"
                               "Python =  /usr/bin/python3  \r\n"
                               "quoted=\"  inner  \"\n"
                               "single='x'\n"
                               "mixed=\"x'\n"
                               "onequote=\"\n"
                               "twoquotes=\"\"\n"
                               "empty=\n"
                               "blanks=   \t \n"
                               "equals=a=b\n"
                               "not a key line\n"
                               "long=" +
                                   longValue +
                                   "\n"
                                   "longquoted=\"" +
                                   longValue +
                                   "\"\n"
                                   "  [ Other ]  \n"
                                   "python=other section\n"
                                   "orphan=other\n");
    const ProfileFile file(pathOf("p.ini"));
    struct Case
    {
        const char *section;
        const char *key;
        QString expected;
    };
    const QString def = QStringLiteral("<default>");
    const Case cases[] = {
        {"Settings", "python", QStringLiteral("/usr/bin/python3")},
        {"SETTINGS", "PYTHON", QStringLiteral("/usr/bin/python3")},
        {"Settings", "quoted", QStringLiteral("  inner  ")},
        {"Settings", "single", QStringLiteral("x")},
        {"Settings", "mixed", QStringLiteral("\"x'")},
        {"Settings", "onequote", QStringLiteral("\"")},
        {"Settings", "twoquotes", QString()},
        {"Settings", "empty", QString()},
        {"Settings", "blanks", QString()},
        {"Settings", "equals", QStringLiteral("a=b")},
        {"Settings", "long", QString(2047, u'a')},
        {"Settings", "longquoted", QString(2047, u'a')},
        {"Settings", "missing", def},
        {"Settings", "not a key line", def},
        {"Settings", "orphan", def},
        {"other", "python", QStringLiteral("other section")},
        {"Other", "orphan", QStringLiteral("other")},
        {"Missing", "python", def},
    };
    for (const Case &c : cases) {
        const QString got =
            file.readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), def);
        EXPECT_EQ(got, c.expected) << c.section << "/" << c.key;
        EXPECT_EQ(got.isNull(), false) << "an empty value must read as text, not null";
    }
    EXPECT_EQ(ProfileFile(pathOf("absent.ini")).readString("S", "k", def), def);
}

TEST_F(ProfileFileTest, ReadsBooleansAndIntegersThroughWholeNumbers)
{
    writeFile(pathOf("p.ini"), "[S]\ntwo=2\nminus=-1\nzero=0\nword=true\nyes=yes\nhex=$32\n"
                               "empty=\nquoted=\"5\"\n");
    const ProfileFile file(pathOf("p.ini"));
    EXPECT_TRUE(file.readBool("S", "two", false));
    EXPECT_TRUE(file.readBool("S", "minus", false));
    EXPECT_FALSE(file.readBool("S", "zero", true));
    EXPECT_FALSE(file.readBool("S", "word", false));
    EXPECT_TRUE(file.readBool("S", "word", true));
    EXPECT_TRUE(file.readBool("S", "yes", true));
    EXPECT_TRUE(file.readBool("S", "missing", true));
    EXPECT_EQ(file.readInteger("S", "hex", 0), 50);
    EXPECT_EQ(file.readInteger("S", "empty", 9), 9);
    EXPECT_EQ(file.readInteger("S", "word", -3), -3);
    EXPECT_EQ(file.readInteger("S", "quoted", 0), 5);
}

// --- Writing ------------------------------------------------------------------------------

TEST_F(ProfileFileTest, WritesOnlyTheKeyLineAndKeepsEverythingElse)
{
    struct Case
    {
        const char *name;
        QByteArray before;
        const char *section;
        const char *key;
        QString value;
        QByteArray after;
    };
    const Case cases[] = {
        {"new file", QByteArray(), "S", "k", "v", "[S]\nk=v\n"},
        {"replace", "[S]\na=1\nb=2\n", "S", "a", "9", "[S]\na=9\nb=2\n"},
        {"replace ignores case", "[s]\n  A = 1 \nb=2\n", "S", "a", "x", "[s]\na=x\nb=2\n"},
        {"replace only in its section", "[T]\na=1\n[S]\na=2\n", "S", "a", "3",
         "[T]\na=1\n[S]\na=3\n"},
        {"replace an empty value", "[S]\na=\n", "S", "a", "", "[S]\na=\n"},
        {"append to the section before blank lines", "[S]\na=1\n\n[T]\nc=3\n", "S", "b", "2",
         "[S]\na=1\nb=2\n\n[T]\nc=3\n"},
        {"append after unknown lines", "; c\n[S]\n  weird line\nz=1\n", "S", "a", "1",
         "; c\n[S]\n  weird line\nz=1\na=1\n"},
        {"append to an empty section", "[S]\n[T]\n", "S", "a", "1", "[S]\na=1\n[T]\n"},
        {"append without final line end", "[S]\na=1", "S", "b", "2", "[S]\na=1\nb=2\n"},
        {"append to a header without line end", "x\n[S]", "S", "a", "1", "x\n[S]\na=1\n"},
        {"new section at the end", "[S]\na=1\n", "T", "k", "v", "[S]\na=1\n[T]\nk=v\n"},
        {"new section without final line end", "; only", "S", "k", "v", "; only\n[S]\nk=v\n"},
        {"CR LF replace", "[S]\r\na=1\r\nb=2\r\n", "S", "a", "x", "[S]\r\na=x\r\nb=2\r\n"},
        {"CR LF append", "[S]\r\na=1\r\n\r\n[T]\r\n", "S", "b", "2",
         "[S]\r\na=1\r\nb=2\r\n\r\n[T]\r\n"},
        {"CR LF new section", "[S]\r\na=1", "T", "k", "v", "[S]\r\na=1\r\n[T]\r\nk=v\r\n"},
        {"line breaks in a value stay on one line", "[S]\n", "S", "a", "x\ny\r\nz",
         "[S]\na=x y  z\n"},
        {"UTF-8 value", QByteArray(), "Defaults", "layer", QStringLiteral("Metsä"),
         "[Defaults]\nlayer=Mets\xc3\xa4\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString path = pathOf(QStringLiteral("w%1.ini").arg(n++));
        if (!c.before.isNull())
            writeFile(path, c.before);
        ProfileFile file(path);
        file.writeString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(readFile(path), c.after) << c.name;
    }
}

TEST_F(ProfileFileTest, WritesBooleansAndIntegersAndReadsThemBack)
{
    ProfileFile file(pathOf("p.ini"));
    file.writeBool("S", "t", true);
    file.writeBool("S", "f", false);
    file.writeInteger("S", "neg", -2147483647 - 1);
    file.writeInteger("S", "pos", 50);
    EXPECT_EQ(readFile(file.path()), "[S]\nt=1\nf=0\nneg=-2147483648\npos=50\n");
    EXPECT_TRUE(file.readBool("S", "t", false));
    EXPECT_EQ(file.readInteger("S", "neg", 0), std::numeric_limits<qint32>::min());
}

TEST_F(ProfileFileTest, PathIsAbsoluteAndFixedAtCreation)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    ProfileFile file(QStringLiteral("rel.ini"));
    ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
    file.writeString("S", "k", "v");
    QDir::setCurrent(before);
    EXPECT_EQ(file.path(), pathOf("rel.ini"));
    EXPECT_EQ(readFile(pathOf("rel.ini")), "[S]\nk=v\n");
}

TEST_F(ProfileFileTest, KeepsPermissionsAndWritesThroughSymbolicLinks)
{
    const QString target = pathOf("real.ini");
    writeFile(target, "[S]\na=1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(target, pathOf("link.ini")));

    ProfileFile(pathOf("link.ini")).writeString("S", "a", "2");

    EXPECT_TRUE(QFileInfo(pathOf("link.ini")).isSymLink());
    EXPECT_EQ(readFile(target), "[S]\na=2\n");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), (QStringList{"link.ini", "real.ini"})) << "no temporary file left";
}

TEST_F(ProfileFileTest, NewFileGetsTheUsualPermissions)
{
    const mode_t old = ::umask(022);
    ProfileFile(pathOf("new.ini")).writeString("S", "a", "1");
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(pathOf("new.ini")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// --- Refused writes -----------------------------------------------------------------------

TEST_F(ProfileFileTest, ReadOnlyFileIsRefusedAndLeftUnchanged)
{
    const QByteArray original = "[S]\r\na=old\r\n; keep\r\n";
    const QString path = pathOf("ro.ini");
    writeFile(path, original);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);

    expectRefused(path);
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(ProfileFile(path).readString("S", "a", "d"), "old");
    EXPECT_EQ(entries(), QStringList{"ro.ini"});
}

TEST_F(ProfileFileTest, UnwritableFolderIsRefused)
{
    writeFile(pathOf("plain"), "x");
    expectRefused(pathOf("no/such/folder/p.ini"));
    expectRefused(pathOf("plain/p.ini")); // the folder is a file
    EXPECT_EQ(readFile(pathOf("plain")), "x");
}

TEST_F(ProfileFileTest, DirectoryInTheFilesPlaceReadsDefaultsAndRefusesWrites)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("dir.ini"));
    EXPECT_EQ(ProfileFile(pathOf("dir.ini")).readString("S", "a", "d"), "d");
    EXPECT_EQ(ProfileFile(pathOf("dir.ini")).readInteger("S", "a", 7), 7);
    expectRefused(pathOf("dir.ini"));
    EXPECT_TRUE(QFileInfo(pathOf("dir.ini")).isDir());
}

// A full disk, as far as an unprivileged test can have one: a file size limit makes the write
// of the temporary file fail part-way, exactly where ENOSPC would.
TEST_F(ProfileFileTest, FailedWriteOfTheDataLeavesTheOldFile)
{
    const QString path = pathOf("full.ini");
    const QByteArray original = "[S]\na=old\n";
    writeFile(path, original);

    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool refused = false;
    QString message;
    try {
        ProfileFile(path).writeString("S", "a", QString(10000, u'x'));
    } catch (const pf::Error &e) {
        refused = true;
        message = e.message();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(refused);
    EXPECT_EQ(message, QStringLiteral("Unable to write to ") + path);
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(entries(), QStringList{"full.ini"}) << "the temporary file is removed";
}

// --- Hostile files ------------------------------------------------------------------------

TEST_F(ProfileFileTest, RandomBytesReadAsDefaultsAndAWriteKeepsThem)
{
    QRandomGenerator rng(20240607);
    for (int round = 0; round < 20; ++round) {
        QByteArray junk(1 + rng.bounded(4000), '\0');
        for (char &c : junk)
            c = static_cast<char>(rng.bounded(256));
        const QString path = pathOf(QStringLiteral("junk%1.ini").arg(round));
        writeFile(path, junk);
        ProfileFile file(path);
        EXPECT_EQ(file.readString("Settings", "python", "d"), "d");
        EXPECT_FALSE(file.readBool("Defaults", "layer", false));
        file.writeString("Settings", "python", "/p");
        const QByteArray after = readFile(path);
        EXPECT_TRUE(after.startsWith(junk)) << "round " << round;
        EXPECT_EQ(file.readString("Settings", "python", "d"), "/p") << "round " << round;
    }
}

TEST_F(ProfileFileTest, NulBytesHugeLinesAndMissingFinalLineEnd)
{
    const QByteArray huge(10 * 1024 * 1024, 'x');
    const QByteArray before =
        QByteArray("[S]\nnul=a\0b\n", 12) + "hugevalue=" + huge + "\n\0\0\n" + "b=2";
    const QString path = pathOf("hostile.ini");
    writeFile(path, before);
    ProfileFile file(path);

    EXPECT_EQ(file.readString("S", "nul", "d"), QString::fromUtf8(QByteArrayView("a\0b", 3)));
    EXPECT_EQ(file.readString("S", "hugevalue", "d"), QString(2047, u'x'));
    EXPECT_EQ(file.readString("S", "b", "d"), "2");

    file.writeString("S", "b", "3");
    EXPECT_EQ(readFile(path), before.chopped(1) + "3");
    file.writeString("S", "c", "4");
    EXPECT_EQ(readFile(path), before.chopped(1) + "3\nc=4\n");
}

// --- Kill at any moment ---------------------------------------------------------------------

// A writer killed at random moments leaves a file that parses, whose other lines are intact,
// and whose keys all hold their old or their new value.
TEST_F(ProfileFileTest, KilledWriterLeavesOldOrNewFile)
{
    const int keys = 8;
    const QString path = pathOf("kill.ini");
    auto render = [&](const QStringList &values) {
        QByteArray bytes = "; kept comment\n[Other]\nx = 1\n\n[S]\n";
        for (int i = 0; i < keys; ++i)
            bytes += "k" + QByteArray::number(i) + "=" + values.at(i).toUtf8() + "\n";
        return bytes;
    };
    QStringList initial;
    for (int i = 0; i < keys; ++i)
        initial << QStringLiteral("g0-%1").arg(i);
    writeFile(path, render(initial));

    QRandomGenerator rng(77);
    long lastGeneration = 0;
    for (int run = 0; run < 40; ++run) {
        QProcess writer;
        writer.start(QStringLiteral(PF_PROFILE_SAVE_LOOP), {path, QString::number(keys)});
        ASSERT_TRUE(writer.waitForReadyRead(5000));
        QThread::usleep(rng.bounded(20000));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(5000));

        const ProfileFile file(path);
        QStringList values;
        for (int i = 0; i < keys; ++i)
            values << file.readString("S", QStringLiteral("k%1").arg(i), "<missing>");
        ASSERT_EQ(readFile(path), render(values)) << "run " << run;

        // Keys are written in order, so the generations read k0..kn-1 as G..G then G-1..G-1.
        QList<long> generations;
        for (int i = 0; i < keys; ++i) {
            const QStringList parts = values.at(i).mid(1).split(u'-');
            ASSERT_EQ(parts.size(), 2) << values.at(i).toStdString();
            ASSERT_EQ(parts.at(1).toInt(), i);
            generations << parts.at(0).toLong();
        }
        for (int i = 1; i < keys; ++i) {
            EXPECT_LE(generations.at(i), generations.at(i - 1)) << "run " << run;
            EXPECT_GE(generations.at(i), generations.at(0) - 1) << "run " << run;
        }
        lastGeneration = generations.at(0);
    }
    EXPECT_GE(lastGeneration, 1);
}

} // namespace
