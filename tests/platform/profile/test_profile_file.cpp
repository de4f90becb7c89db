/*
 * Drives pf::ProfileFile and pf::parseWholeNumber with real files in temporary folders and
 * compares the outcome byte for byte. The usual path is to put raw bytes on disk, build a
 * ProfileFile on that path, queue values with its write calls, call save() and read the raw bytes
 * back, since nothing reaches the file before save(). A fixture gives its tests a fresh folder, a
 * check for refused writes and a listing that shows leftover temporary files. The kill tests use
 * folders of their own and run the save loop as a separate process, so that it can be killed in
 * the middle of a save. Tests that change the umask, the working directory or the file size limit
 * put it back before their remaining checks, because those settings belong to the whole process.
 */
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
#include <cstring>
#include <functional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using pf::ProfileFile;
using pf::test::AsNobody;
using pf::test::readFile;
using pf::test::writeFile;

namespace {

// GoogleTest builds a new object of this class for each test, so no test sees another's files, and
// the destructor of m_dir clears the folder. That removal needs write permission on subfolders,
// which is why tests that lock one unlock it again at their end.
class ProfileFileTest : public ::testing::Test
{
protected:
    // Builds the name without creating anything, so it also serves for files that must be absent.
    QString pathOf(const QString &name) const { return m_dir.filePath(name); }

    // Expects the write to be refused with the message naming the file's full path, and the
    // reason on a second line.
    void expectRefused(const QString &path, const char *reason)
    {
        // Built outside the try block: an exception from the constructor is not taken for the
        // refused write but fails the test. FAIL() below returns from this helper alone, so the
        // calling test goes on with its next check.
        ProfileFile file(path);
        try {
            file.writeString(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("new"));
            file.save();
            FAIL() << "write to " << path.toStdString() << " succeeded";
        } catch (const pf::Error &e) {
            // The whole message is compared, so both the absolute path and the system's reason
            // have to be right, not merely the fact that something was thrown.
            EXPECT_EQ(e.message().toStdString(),
                      ("Unable to write to " + path + u'\n' + QLatin1String(reason)).toStdString());
        }
    }

    QStringList entries() const
    {
        // Hidden is needed because the temporary files of a save begin with a dot. Folders are
        // listed too, so anything unexpected beside the settings file shows up.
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
        // No value stands for text that is not a whole number, which keeps a refusal apart from a
        // parsed 0.
        std::optional<qint32> expected;
    };
    // Decimal forms have the range of a signed 32-bit number, and one step past either end is
    // refused. Hex forms are 32 bits taken as signed: $32 is 3*16+2 = 50, $7FFFFFFF is the maximum
    // and $FFFFFFFF wraps to -1, while a ninth digit is refused. Blanks may come before the number
    // but not after it or after its sign, a sign does not go with hex, and leading zeros do not
    // mean octal.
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
    // Longer than the 2047 UTF-16 units that a read returns, so both the plain and the quoted form
    // have to be cut.
    const QByteArray longValue(3000, 'a');
    // U+1F600 is two UTF-16 units: across the cut it goes whole or not at all.
    const QByteArray face("\xf0\x9f\x98\x80");
    const QString faceText = QStringLiteral("\U0001F600");
    // The key "orphan" stands before the first header and again under Other, so looking it up in
    // Settings must miss both. One line ends in CR LF among LF lines, and one header has blanks
    // around and inside its brackets; neither may change what is read.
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
                                   "faceacross=" +
                                   QByteArray(2046, 'a') + face + "zz\n" +
                                   "facebefore=" + QByteArray(2045, 'a') + face + "zz\n" +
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
    // Blanks around a value go first, then one pair of matching quotes, then the cut to 2047
    // units: "longquoted" gives 2047 letters and no quote. A lone quote or two different ones
    // stay. For "faceacross" 2046+2 units would be 2048, so the whole character is dropped and
    // 2046 remain; for "facebefore" 2045+2 is exactly 2047, so it stays and the "zz" goes.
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
        {"Settings", "faceacross", QString(2046, u'a')},
        {"Settings", "facebefore", QString(2045, u'a') + faceText},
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
        // QString compares a null string equal to an empty one, so the check above cannot tell
        // them apart. A key that is present with no value has to give non-null text.
        EXPECT_EQ(got.isNull(), false) << "an empty value must read as text, not null";
    }
    // A file that does not exist is no error for a reader: it yields the default.
    EXPECT_EQ(ProfileFile(pathOf("absent.ini")).readString("S", "k", def), def);
}

TEST_F(ProfileFileTest, ReadsBooleansAndIntegersThroughWholeNumbers)
{
    writeFile(pathOf("p.ini"), "[S]\ntwo=2\nminus=-1\nzero=0\nword=true\nyes=yes\nhex=$32\n"
                               "empty=\nquoted=\"5\"\n");
    const ProfileFile file(pathOf("p.ini"));
    // A number other than 0 counts as true, negative ones included.
    EXPECT_TRUE(file.readBool("S", "two", false));
    EXPECT_TRUE(file.readBool("S", "minus", false));
    EXPECT_FALSE(file.readBool("S", "zero", true));
    // "true" is not a whole number, so the default comes back. Asking once with each default
    // proves that the word itself decides nothing.
    EXPECT_FALSE(file.readBool("S", "word", false));
    EXPECT_TRUE(file.readBool("S", "word", true));
    EXPECT_TRUE(file.readBool("S", "yes", true));
    EXPECT_TRUE(file.readBool("S", "missing", true));
    EXPECT_EQ(file.readInteger("S", "hex", 0), 50);
    // An empty value is not a number either and gives the default 9 rather than 0, whereas
    // readString returns the empty text for such a key.
    EXPECT_EQ(file.readInteger("S", "empty", 9), 9);
    EXPECT_EQ(file.readInteger("S", "word", -3), -3);
    // The quotes are removed before the number is parsed.
    EXPECT_EQ(file.readInteger("S", "quoted", 0), 5);
}

// --- Writing ------------------------------------------------------------------------------

TEST_F(ProfileFileTest, WritesOnlyTheKeyLineAndKeepsEverythingElse)
{
    struct Case
    {
        const char *name;
        // A null array means that no file exists before the save; see the isNull() test in the
        // loop.
        QByteArray before;
        const char *section;
        const char *key;
        QString value;
        QByteArray after;
    };
    // A replaced line is written anew as key=value in the caller's spelling, so "  A = 1 " becomes
    // "a=x", while the header keeps its own spelling. A new key goes after the last line of its
    // section that is not blank, which leaves the blank lines in front of the next header. Added
    // lines take the line end of the file's first line, or LF if there is none, and a last line
    // without an end gets one before anything is added. In a value each CR or LF becomes one
    // blank, so "x\ny\r\nz" is stored as "x y  z".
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
        {"CR replace", "[S]\ra=1\rb=2\r", "S", "a", "x", "[S]\ra=x\rb=2\r"},
        {"CR append", "[S]\ra=1\r\r[T]\r", "S", "b", "2", "[S]\ra=1\rb=2\r\r[T]\r"},
        {"CR new section", "[S]\ra=1", "T", "k", "v", "[S]\ra=1\r[T]\rk=v\r"},
        {"new lines take the first line's end", "[S]\r\na=1\nb=2\r", "S", "c", "3",
         "[S]\r\na=1\nb=2\rc=3\r\n"},
        {"BOM kept, its first section found", "\xEF\xBB\xBF[S]\r\na=1\r\n", "S", "b", "2",
         "\xEF\xBB\xBF[S]\r\na=1\r\nb=2\r\n"},
        {"BOM alone", "\xEF\xBB\xBF", "S", "k", "v", "\xEF\xBB\xBF[S]\nk=v\n"},
        {"line breaks in a value stay on one line", "[S]\n", "S", "a", "x\ny\r\nz",
         "[S]\na=x y  z\n"},
        {"UTF-8 value", QByteArray(), "Defaults", "layer", QStringLiteral("Metsä"),
         "[Defaults]\nlayer=Mets\xc3\xa4\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A path of its own for each case, so the "new file" case does not find a file from the
        // case before.
        const QString path = pathOf(QStringLiteral("w%1.ini").arg(n++));
        if (!c.before.isNull())
            writeFile(path, c.before);
        ProfileFile file(path);
        file.writeString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), c.value);
        file.save();
        EXPECT_EQ(readFile(path), c.after) << c.name;
    }
}

TEST_F(ProfileFileTest, WritesBooleansAndIntegersAndReadsThemBack)
{
    ProfileFile file(pathOf("p.ini"));
    file.writeBool("S", "t", true);
    file.writeBool("S", "f", false);
    // Spelled as a subtraction because 2147483648 does not fit an int, so -2147483648 would be the
    // negation of a wider type.
    file.writeInteger("S", "neg", -2147483647 - 1);
    file.writeInteger("S", "pos", 50);
    file.save();
    EXPECT_EQ(readFile(file.path()), "[S]\nt=1\nf=0\nneg=-2147483648\npos=50\n");
    // The same object is asked after its save, so what it wrote is visible to it without a call to
    // load().
    EXPECT_TRUE(file.readBool("S", "t", false));
    EXPECT_EQ(file.readInteger("S", "neg", 0), std::numeric_limits<qint32>::min());
}

TEST_F(ProfileFileTest, PathIsAbsoluteAndFixedAtCreation)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    // Created while the working directory is the test folder and saved after it has moved
    // elsewhere. A path resolved at the save would put rel.ini into the system's temporary folder.
    ProfileFile file(QStringLiteral("rel.ini"));
    ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
    file.writeString("S", "k", "v");
    file.save();
    QDir::setCurrent(before);
    EXPECT_EQ(file.path(), pathOf("rel.ini"));
    EXPECT_EQ(readFile(pathOf("rel.ini")), "[S]\nk=v\n");
}

TEST_F(ProfileFileTest, KeepsPermissionsAndWritesThroughSymbolicLinks)
{
    const QString target = pathOf("real.ini");
    writeFile(target, "[S]\na=1\n");
    // 0640 differs from the 0644 or 0600 that a newly made file would commonly have, so losing the
    // old mode in a replacement would show.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(target, pathOf("link.ini")));

    // The save has to follow the link: renaming a new file onto the link's own name would turn the
    // link into a regular file and leave real.ini with the old value.
    ProfileFile link(pathOf("link.ini"));
    link.writeString("S", "a", "2");
    link.save();

    EXPECT_TRUE(QFileInfo(pathOf("link.ini")).isSymLink());
    EXPECT_EQ(readFile(target), "[S]\na=2\n");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), (QStringList{"link.ini", "real.ini"})) << "no temporary file left";
}

TEST_F(ProfileFileTest, NewFileGetsTheUsualPermissions)
{
    // Set here so that the result does not depend on the environment: a new file gets 0666 without
    // the bits of 022, which is 0644.
    const mode_t old = ::umask(022);
    ProfileFile file(pathOf("new.ini"));
    file.writeString("S", "a", "1");
    file.save();
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(pathOf("new.ini")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Files from other systems: a UTF-8 byte-order mark before the first section, and any of the
// three line ends. They read alike, and saves keep the mark and the line ends and never add a
// second section of a name the file has.
TEST_F(ProfileFileTest, ByteOrderMarkAndEveryLineEndReadAlikeAndSurviveSaves)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    for (const QByteArray &mark : {QByteArray(), bom}) {
        for (const QByteArray eol : {"\n", "\r\n", "\r"}) {
            // The line end appears in hex in the file name, for example "BOM 0d0a.ini", because a
            // raw CR or LF would garble both the name and the failure messages.
            const QString name = QStringLiteral("%1 %2").arg(mark.isEmpty() ? "plain" : "BOM",
                                                             QString::fromLatin1(eol.toHex()));
            const QString path = pathOf(name + ".ini");
            writeFile(path, mark + "[Settings]" + eol + "python=/usr/bin/python3" + eol +
                                "tilepull=/opt/tilepull.py" + eol + "[Defaults]" + eol +
                                "map_name=Nuuksio" + eol);
            // The second pass starts from what the first one saved. If the mark or the line end
            // hid a header or a key from the reader, this pass would add a second [Settings] or a
            // second siteurl.
            for (int save = 0; save < 2; ++save) {
                ProfileFile file(path);
                EXPECT_EQ(file.readString("Settings", "python", "d"), "/usr/bin/python3")
                    << name.toStdString();
                EXPECT_EQ(file.readString("Settings", "tilepull", "d"), "/opt/tilepull.py")
                    << name.toStdString();
                EXPECT_EQ(file.readString("Defaults", "map_name", "d"), "Nuuksio")
                    << name.toStdString();
                file.writeString("Settings", "python", "/usr/bin/python3");
                // A key the file does not have, with an empty value: it is still written, as
                // "siteurl=" at the end of its section, and the second pass must find it there and
                // replace it.
                file.writeString("Settings", "siteurl", "");
                file.writeString("Defaults", "map_name", "Nuuksio");
                file.save();
            }
            const QByteArray expected = mark + "[Settings]" + eol + "python=/usr/bin/python3" +
                                        eol + "tilepull=/opt/tilepull.py" + eol + "siteurl=" + eol +
                                        "[Defaults]" + eol + "map_name=Nuuksio" + eol;
            EXPECT_EQ(readFile(path), expected) << name.toStdString();
        }
    }
}

// --- Refused writes -----------------------------------------------------------------------

TEST_F(ProfileFileTest, ReadOnlyFileIsRefusedAndLeftUnchanged)
{
    const QByteArray original = "[S]\r\na=old\r\n; keep\r\n";
    const QString path = pathOf("ro.ini");
    writeFile(path, original);
    // The folder itself stays writable, so a new file could be renamed over this one. The refusal
    // therefore has to respect the mode of the file, not just that of the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);

    expectRefused(path, "Permission denied");
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(ProfileFile(path).readString("S", "a", "d"), "old");
    EXPECT_EQ(entries(), QStringList{"ro.ini"});
}

TEST_F(ProfileFileTest, UnwritableFolderIsRefused)
{
    // A regular file used as a folder gives a different reason from a folder that is missing, and
    // the two calls below tell them apart. They also show that a save does not create missing
    // folders.
    writeFile(pathOf("plain"), "x");
    expectRefused(pathOf("no/such/folder/p.ini"), "No such file or directory");
    expectRefused(pathOf("plain/p.ini"), "Not a directory");
    EXPECT_EQ(readFile(pathOf("plain")), "x");
}

TEST_F(ProfileFileTest, DirectoryInTheFilesPlaceReadsDefaultsAndRefusesWrites)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("dir.ini"));
    EXPECT_EQ(ProfileFile(pathOf("dir.ini")).readString("S", "a", "d"), "d");
    EXPECT_EQ(ProfileFile(pathOf("dir.ini")).readInteger("S", "a", 7), 7);
    expectRefused(pathOf("dir.ini"), "not a regular file");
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
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error instead, so this has to come before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Just the soft limit is lowered, because a process without privileges can raise that again up
    // to its hard limit. The 10000 letters below exceed 4096 bytes, so the write stops part-way.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept in variables and checked after the limit is back, so that the test's own
    // output is not bound by it if it goes to a file.
    bool refused = false;
    QString message;
    try {
        ProfileFile file(path);
        file.writeString("S", "a", QString(10000, u'x'));
        file.save();
    } catch (const pf::Error &e) {
        refused = true;
        message = e.message();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(refused);
    EXPECT_EQ(message.toStdString(),
              ("Unable to write to " + path + "\nFile too large").toStdString());
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(entries(), QStringList{"full.ini"}) << "the temporary file is removed";
}

// --- One document ---------------------------------------------------------------------------

TEST_F(ProfileFileTest, WritesStayInMemoryUntilOneSaveAppliesThemToTheFileAsItIsThen)
{
    const QString path = pathOf("doc.ini");
    writeFile(path, "[S]\na=1\nb=2\n");
    ProfileFile file(path);
    EXPECT_EQ(file.readString("S", "a", "d"), "1");
    // The later write to s/A replaces this value before any save, so its blanks and quotes do not
    // reach the file.
    file.writeString("S", "a", "  \"x\"  ");
    file.writeString("S", "c", "3");
    file.writeString("T", "k", "v");
    file.writeString("s", "A", "9"); // the same key again: one line, the last value
    EXPECT_EQ(readFile(path), "[S]\na=1\nb=2\n") << "nothing written before the save";
    // Reads see the queued values, and section and key match without regard to case there as well.
    EXPECT_EQ(file.readString("S", "a", "d"), "9");
    EXPECT_EQ(file.readString("S", "c", "d"), "3");

    // Another program changes the file meanwhile; the save keeps what it wrote.
    writeFile(path, "; note\n[S]\na=1\nb=changed\n");
    EXPECT_EQ(file.readString("S", "b", "d"), "2") << "read once, at the first read";
    file.save();
    // The queued keys are applied to the text found at the time of the save: a and c carry what
    // was written, the new section T goes to the end, and b, which was read but not written, keeps
    // the other program's value. The new comment line survives as well.
    EXPECT_EQ(readFile(path), "; note\n[S]\na=9\nb=changed\nc=3\n[T]\nk=v\n");
    // After the save the object holds the merged text, so it now sees the other program's change
    // too.
    EXPECT_EQ(file.readString("S", "b", "d"), "changed");

    file.load();
    EXPECT_EQ(file.readString("T", "k", "d"), "v");
}

TEST_F(ProfileFileTest, ListsSectionsInFileOrderEachOnceThenThoseOfWrites)
{
    const QString path = pathOf("doc.ini");
    // Brackets in a comment line or inside a value are not headers. Profile1 appears twice, in
    // different case and once with inner blanks.
    writeFile(path, "; [Not] a section\n[Install4F96]\nDefault=b\n[ Profile1 ]\n[profile1]\n"
                    "x=[Nor] this\n[Profile0]\n");
    ProfileFile file(path);
    // The first spelling is the one listed, without the blanks inside its brackets.
    EXPECT_EQ(file.sections(), QStringList({"Install4F96", "Profile1", "Profile0"}));
    // The file already has this section in another case, so the queued write must not list it
    // again; General is new and goes last.
    file.writeString("PROFILE0", "k", "v");
    file.writeString("General", "k", "v");
    EXPECT_EQ(file.sections(), QStringList({"Install4F96", "Profile1", "Profile0", "General"}));
}

TEST_F(ProfileFileTest, AFileOverItsGivenSizeReadsAsEmptyAndIsNeverWrittenOver)
{
    const QString path = pathOf("doc.ini");
    const QByteArray text = "[S]\na=1\n";
    writeFile(path, text);
    // The limit is inclusive: the text has 8 bytes, so a limit of 8 reads it and the limit of 7
    // below does not.
    EXPECT_EQ(ProfileFile(path, ProfileFile::Owner::Anyone, text.size()).readString("S", "a", "d"),
              "1");
    ProfileFile small(path, ProfileFile::Owner::Anyone, text.size() - 1);
    EXPECT_EQ(small.readString("S", "a", "d"), "d");
    EXPECT_TRUE(small.sections().isEmpty());
    // The write itself is accepted in memory, and the refusal comes at save(). Without it, a save
    // based on the empty reading would replace the whole file with one section.
    small.writeString("S", "a", "2");
    EXPECT_THROW(small.save(), pf::Error);
    EXPECT_EQ(readFile(path), text);
}

// --- Saving where the folder or the file is not ours ---------------------------------------

struct FileState
{
    // Contents and metadata are taken together, so a test can compare the file before and after a
    // save.
    QByteArray bytes;
    struct stat st;
};

FileState stateOf(const QString &path)
{
    // The braces set the stat buffer to zero, so the fields have defined values even if the call
    // below fails. EXPECT is used there because ASSERT needs a function that returns void.
    FileState state{readFile(path), {}};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &state.st), 0) << path.toStdString();
    return state;
}

void chmodPath(const QString &path, mode_t mode)
{
    // chmod sets exactly the mode given, unlike mkdir, whose mode the umask reduces; hence its use
    // right after folders are made. A failure ends just this helper, not the calling test.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

TEST_F(ProfileFileTest, SavesWhereTheFolderRefusesNewFilesOrARenameWouldLoseSomething)
{
    const bool root = ::geteuid() == 0;
    chmodPath(m_dir.path(), 0755); // the saving user may pass through
    struct Case
    {
        const char *name;
        bool folderRefusesNewFiles;
        mode_t mode;
        bool hardLinked;
        bool otherUsersFile; // needs root to set up
    };
    // In each case a rename is impossible or would lose something: no temporary file can be made,
    // the second name would keep the old contents, or the file would change owner. The save must
    // then rewrite the same file. The last digit of 0646 lets the saving user write it through the
    // bits for others when it belongs to root.
    const Case cases[] = {
        {"the folder refuses new files, the file is writable", true, 0666, false, false},
        {"a hard-linked file", false, 0646, true, false},
        // Last: without root it is skipped, after the others have run.
        {"a world-writable file of another user", false, 0666, false, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        if (c.otherUsersFile && !root)
            GTEST_SKIP() << "\"" << c.name << "\" needs root: only root can give the saving user "
                         << "a file that belongs to somebody else";
        const QString folder = pathOf(QStringLiteral("f%1").arg(n++));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString path = folder + "/p.ini";
        writeFile(path, "[S]\r\na=old\r\n; mine\r\n");
        chmodPath(path, c.mode);
        if (c.hardLinked) {
            // The second name lies outside the case's folder, so the later listing of that folder
            // still expects p.ini alone.
            ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                             QFile::encodeName(pathOf("hard.ini")).constData()),
                      0);
        }
        // The saving user may write the folder unless it refuses.
        chmodPath(folder, c.folderRefusesNewFiles ? 0555 : 0777);
        // Taken after all the chmod and link calls, so that the save is the sole cause of any
        // difference.
        const FileState before = stateOf(path);

        {
            // The block confines the other user to the save itself. The steps after it, such as
            // unlocking the folder, need the test's own user again.
            AsNobody user;
            ProfileFile file(path);
            file.writeString("S", "a", "new");
            file.writeString("S", "b", QString(5000, u'b')); // grows the file
            file.save();
        }

        const FileState after = stateOf(path);
        // All 5000 letters are stored although a read of the key would return 2047 of them: the
        // cut applies to reading, not to writing.
        const QByteArray expected = "[S]\r\na=new\r\n; mine\r\nb=" + QByteArray(5000, 'b') + "\r\n";
        EXPECT_EQ(after.bytes, expected) << c.name;
        // A rename puts another file under the name, and with it another inode number. An equal
        // number proves that the bytes were written into the existing file, which is also why
        // owner, group and mode stay.
        EXPECT_EQ(after.st.st_ino, before.st.st_ino) << c.name << ": rewritten in place";
        EXPECT_EQ(after.st.st_uid, before.st.st_uid) << c.name;
        EXPECT_EQ(after.st.st_gid, before.st.st_gid) << c.name;
        EXPECT_EQ(after.st.st_mode, before.st.st_mode) << c.name;
        if (c.hardLinked) {
            EXPECT_EQ(readFile(pathOf("hard.ini")), expected);
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"p.ini"})
            << c.name;
        // Without write permission on the folder its entries could not be deleted when the fixture
        // clears up.
        chmodPath(folder, 0755);
    }
}

TEST_F(ProfileFileTest, SavesThroughALinkInARefusingFolderToTheTargetBesideIt)
{
    chmodPath(m_dir.path(), 0755);
    ASSERT_TRUE(QDir().mkdir(pathOf("links")));
    ASSERT_TRUE(QDir().mkdir(pathOf("real")));
    const QString target = pathOf("real/p.ini");
    writeFile(target, "[S]\na=old\n");
    chmodPath(target, 0666);
    if (::geteuid() == 0) { // the saving user's own file, so that it is replaced, not rewritten
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    }
    chmodPath(pathOf("real"), 0777);
    // A relative target is resolved from the folder that holds the link, not from the working
    // directory, so it means links/../real/p.ini.
    ASSERT_TRUE(QFile::link("../real/p.ini", pathOf("links/p.ini")));
    // The link's folder takes no new file but the target's folder does. The temporary file
    // therefore has to be made beside the target, where the rename can also work.
    chmodPath(pathOf("links"), 0555);
    {
        AsNobody user;
        ProfileFile file(pathOf("links/p.ini"));
        file.writeString("S", "a", "new");
        file.save();
    }
    chmodPath(pathOf("links"), 0755);
    EXPECT_EQ(QFileInfo(pathOf("links/p.ini")).symLinkTarget(), target);
    EXPECT_EQ(readFile(target), "[S]\na=new\n");
    EXPECT_EQ(QDir(pathOf("real")).entryList(QDir::Files | QDir::Hidden), QStringList{"p.ini"});
}

TEST_F(ProfileFileTest, WhereNothingCanBeWrittenOneErrorAndTheFileIsUntouched)
{
    chmodPath(m_dir.path(), 0755);
    ASSERT_TRUE(QDir().mkdir(pathOf("locked")));
    const QString path = pathOf("locked/p.ini");
    const QByteArray original = "[S]\na=old\n";
    writeFile(path, original);
    // Writable by its owner only; under root the saving user is someone else.
    chmodPath(path, ::geteuid() == 0 ? 0644 : 0444);
    chmodPath(pathOf("locked"), 0555);
    // The state is taken after the chmod calls. The time of the last write is compared as well as
    // the bytes, because rewriting the same bytes would leave the contents equal but move the
    // time.
    const FileState before = stateOf(path);
    {
        AsNobody user;
        expectRefused(path, "Permission denied");
    }
    chmodPath(pathOf("locked"), 0755);
    const FileState after = stateOf(path);
    EXPECT_EQ(after.bytes, original);
    EXPECT_EQ(after.st.st_mtim.tv_nsec, before.st.st_mtim.tv_nsec);
    EXPECT_EQ(after.st.st_mtim.tv_sec, before.st.st_mtim.tv_sec);
}

// A small file system of the test's own, for the refusals only a whole disk gives. Mounting
// needs root (as in the test container); elsewhere the tests that need it are skipped.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString &at) : m_at(QFile::encodeName(at))
    {
        // A failed mount is just remembered. Callers must ask mounted() before they use the
        // object, or they would be working on the ordinary disk. The size of 64k is 16 pages of
        // 4096 bytes, few enough to fill at once.
        m_mounted = ::mount("pf-test", m_at.constData(), "tmpfs", 0, "size=64k,mode=0777") == 0;
    }
    // The object is local to the test body, so it goes before the fixture removes its folder,
    // which it could not do while something is mounted there. MNT_DETACH takes the mount out of
    // the tree even if a file on it is still open.
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_at.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool makeReadOnly()
    {
        // A remount changes the flags of the existing mount, so source and type are not needed.
        // The kernel refuses it while a file there is open for writing, so files have to be closed
        // first.
        return ::mount(nullptr, m_at.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Fills what is left with a file of its own.
    void fill()
    {
        QFile filler(QFile::decodeName(m_at) + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray page(4096, 'f');
        // QFile buffers its output, so a write can succeed while the disk is already full.
        // Flushing after each page brings the error out and ends the loop.
        while (filler.write(page) == page.size() && filler.flush()) {
        }
    }

private:
    QByteArray m_at;
    bool m_mounted = false;
};

TEST_F(ProfileFileTest, AFullDiskRefusesAGrowingSaveWithItsReasonAndTakesOneThatFits)
{
    const QString folder = pathOf("small");
    ASSERT_TRUE(QDir().mkdir(folder));
    SmallFileSystem disk(folder);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString path = folder + "/p.ini";
    const QByteArray original = "[S]\na=old\n";
    // Written before the disk is filled, so that the file owns a page. The later save of "new" for
    // "old" keeps its length at 10 bytes and needs no further space.
    writeFile(path, original);
    disk.fill();

    // Neither a new file beside it nor more room for it.
    try {
        ProfileFile file(path);
        // 20000 letters need five pages of 4096 bytes, more than the one page p.ini has, so
        // neither a temporary file nor growth in place is possible.
        file.writeString("S", "a", QString(20000, u'x'));
        file.save();
        FAIL() << "a growing save on a full disk succeeded";
    } catch (const pf::Error &e) {
        EXPECT_EQ(e.message().toStdString(),
                  ("Unable to write to " + path + "\nNo space left on device").toStdString());
    }
    // The failed attempt must not have cut or partly overwritten the file on its way to the error.
    EXPECT_EQ(readFile(path), original);
    // Without room for a temporary file a save that fits in the file's own space goes in place.
    ProfileFile file(path);
    file.writeString("S", "a", "new");
    file.save();
    EXPECT_EQ(readFile(path), "[S]\na=new\n");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"filler", "p.ini"}));
}

TEST_F(ProfileFileTest, AReadOnlyFileSystemIsRefusedWithItsReason)
{
    const QString folder = pathOf("small");
    ASSERT_TRUE(QDir().mkdir(folder));
    SmallFileSystem disk(folder);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString path = folder + "/p.ini";
    // The contents have to be there before the remount, after which even root cannot write.
    writeFile(path, "[S]\na=old\n");
    ASSERT_TRUE(disk.makeReadOnly());
    expectRefused(path, "Read-only file system");
    EXPECT_EQ(readFile(path), "[S]\na=old\n");
}

// Hidden files named after the settings file with six random letters are the temporary files of
// an earlier save. Anything else, or one that a running save holds, stays.
TEST_F(ProfileFileTest, SaveRemovesTemporaryFilesThatAKilledSaveLeft)
{
    const QString path = pathOf("p.ini");
    const QStringList leftovers = {".p.ini.aB3xY9", ".p.ini.000000"};
    // Each name misses the pattern in one way: no leading dot, five characters, seven, a hyphen
    // among the six, or another file's name. The last one fits the pattern but is locked below.
    const QStringList kept = {"p.ini.aB3xY9",  ".p.ini.aB3xY",  ".p.ini.aB3xY9z",
                              ".p.ini.aB-xY9", ".q.ini.aB3xY9", ".p.ini.HeLd42"};
    for (const QString &name : leftovers + kept)
        writeFile(pathOf(name), "[S]\na=half");
    QFile held(pathOf(".p.ini.HeLd42"));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    // A flock lock belongs to the opened file, not to the process, so it holds off an attempt
    // through another descriptor in this same process. "held" has to stay open until the save is
    // over, since closing it gives up the lock.
    ASSERT_EQ(::flock(held.handle(), LOCK_EX), 0);

    ProfileFile file(path);
    file.writeString("S", "a", "1");
    file.save();

    // Both lists are sorted in the same way, because the order QDir returns can differ from that
    // of QStringList::sort() for names in mixed case.
    QStringList expected = kept;
    expected << "p.ini";
    expected.sort();
    QStringList present = entries();
    present.sort();
    EXPECT_EQ(present, expected);
}

// --- Hostile files ------------------------------------------------------------------------

// Only a regular file is read, without blocking; anything else reads as no file and is never
// written over.
TEST_F(ProfileFileTest, WhatIsNoRegularFileReadsAsDefaultsAndIsNeverWrittenOver)
{
    const QString fifo = pathOf("fifo.ini");
    // An ordinary open for reading would wait here until somebody opens the other end for writing,
    // so a reader that does not check first would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    // Reading this device has no end, and it is reached through a link, so the check has to look
    // at what the link leads to.
    ASSERT_TRUE(QFile::link("/dev/zero", pathOf("zero.ini")));
    ASSERT_TRUE(QDir().mkdir(pathOf("dir.ini")));
    const QString socket = pathOf("socket.ini");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(socket);
    // Strictly less, so that a terminating zero remains after the copy; the structure was set to
    // zero above. Binding is what creates the socket file.
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // Beyond any settings file: sparse, so it costs no disk.
    const QString huge = pathOf("huge.ini");
    writeFile(huge, "[S]\na=1\n");
    // One byte past the largest size allowed, although the text at its start is a valid section:
    // the size alone decides.
    ASSERT_TRUE(QFile::resize(huge, ProfileFile::kMaxFileSize + 1));

    for (const QString &path : {fifo, pathOf("zero.ini"), pathOf("dir.ini"), socket, huge}) {
        ProfileFile file(path);
        EXPECT_EQ(file.readString("S", "a", "d"), "d") << path.toStdString();
        EXPECT_EQ(file.readInteger("S", "a", 7), 7) << path.toStdString();
        expectRefused(path, path == huge ? "larger than 256 MiB" : "not a regular file");
    }
    ::close(sock);
    // Exists but is not a regular file: a save that renamed a new file over the name would have
    // made it one.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    EXPECT_EQ(QFileInfo(pathOf("zero.ini")).symLinkTarget(), "/dev/zero");
    EXPECT_TRUE(QFileInfo(pathOf("dir.ini")).isDir());
    EXPECT_EQ(QFileInfo(huge).size(), ProfileFile::kMaxFileSize + 1);
}

// Files of the program's first platform are Windows-1252; their letters survive, and what the
// program writes is UTF-8. Lines it does not write keep their bytes.
TEST_F(ProfileFileTest, TextThatIsNotUtf8ReadsAsWindows1252AndIsWrittenBackAsUtf8)
{
    const QString path = pathOf("ansi.ini");
    const QByteArray ansiNote = "; K\xe4ytt\xe4j\xe4n muistiinpano \x80\n";
    // One file mixes both encodings, so no single choice for the whole file reads it all. In
    // map_name the byte e4 followed by a letter is not valid UTF-8 and reads as "ä" by
    // Windows-1252; in layer the pair c3 a4 is valid UTF-8 and gives the same letter. The last
    // line applies the fallback to a key name.
    writeFile(path, ansiNote + "[Defaults]\nmap_name=M\xe4kel\xe4\nlayer=Mets\xc3\xa4\n"
                               "quoted='\xc5land'\nDefaults\xe4=x\n");
    ProfileFile file(path);
    EXPECT_EQ(file.readString("Defaults", "map_name", "d"), QStringLiteral("Mäkelä"));
    EXPECT_EQ(file.readString("Defaults", "layer", "d"), QStringLiteral("Metsä"));
    EXPECT_EQ(file.readString("Defaults", "quoted", "d"), QStringLiteral("Åland"));
    // Upper case matches here too, so key names are compared without regard to case after decoding
    // and beyond ASCII.
    EXPECT_EQ(file.readString("Defaults", QStringLiteral("DEFAULTSÄ"), "d"), "x");

    file.writeString("Defaults", "map_name", file.readString("Defaults", "map_name", "d"));
    file.save();
    // The line of map_name alone changes, from e4 to c3 a4. The comment, "quoted" and the last key
    // keep their old bytes although they are not UTF-8.
    EXPECT_EQ(readFile(path), ansiNote + "[Defaults]\nmap_name=M\xc3\xa4kel\xc3\xa4\n"
                                         "layer=Mets\xc3\xa4\nquoted='\xc5land'\nDefaults\xe4=x\n");
    EXPECT_EQ(ProfileFile(path).readString("Defaults", "map_name", "d"), QStringLiteral("Mäkelä"));
}

// Reading and saving go over the file once, whatever its shape: many lines before the keys,
// one very long line, keys of their own in the program's section.
TEST_F(ProfileFileTest, LargeFilesKeepEveryByteAndTheirKeys)
{
    QByteArray before = QByteArray(4 * 1024 * 1024, '\n') + "[Defaults]\n";
    for (int i = 0; i < 100000; ++i)
        before += "other" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
    // The line of 8 MiB of blanks counts as a blank line at the end of [Defaults], so new keys
    // have to go in front of it.
    before += "map_name=Nuuksio\n" + QByteArray(8 * 1024 * 1024, ' ') + "\n[Settings]\npython=/p\n";
    const QString path = pathOf("large.ini");
    writeFile(path, before);

    ProfileFile file(path);
    EXPECT_EQ(file.readString("Defaults", "map_name", "d"), "Nuuksio");
    EXPECT_EQ(file.readString("Defaults", "other99999", "d"), "99999");
    EXPECT_EQ(file.readString("Settings", "python", "d"), "/p");
    for (int i = 0; i < 40; ++i)
        file.writeString("Defaults", QStringLiteral("new%1").arg(i), QString::number(i));
    file.writeString("Settings", "python", "/q");
    file.save();

    QByteArray expected = before;
    // The text occurs once in the file, so this changes the one line that the save is to replace.
    expected.replace("python=/p", "python=/q");
    QByteArray added;
    for (int i = 0; i < 40; ++i)
        added += "new" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
    // 17 is the length of "map_name=Nuuksio\n", that is 9+7+1, so the 40 lines go directly after
    // that line, in the order they were written.
    expected.insert(expected.indexOf("map_name=Nuuksio\n") + 17, added);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts of many megabytes on a
    // failure.
    EXPECT_TRUE(readFile(path) == expected);
}

// --- Hostile files ------------------------------------------------------------------------

TEST_F(ProfileFileTest, RandomBytesReadAsDefaultsAndAWriteKeepsThem)
{
    // The fixed seed gives the same 20 files on each run, so a failing round can be repeated.
    QRandomGenerator rng(20240607);
    for (int round = 0; round < 20; ++round) {
        // bounded(4000) gives 0 to 3999, so the length is 1 to 4000 and a file is not empty.
        QByteArray junk(1 + rng.bounded(4000), '\0');
        for (char &c : junk)
            c = static_cast<char>(rng.bounded(256));
        const QString path = pathOf(QStringLiteral("junk%1.ini").arg(round));
        writeFile(path, junk);
        ProfileFile file(path);
        EXPECT_EQ(file.readString("Settings", "python", "d"), "d");
        EXPECT_FALSE(file.readBool("Defaults", "layer", false));
        file.writeString("Settings", "python", "/p");
        file.save();
        const QByteArray after = readFile(path);
        // The section is not found in the junk, so it is added at the end, and the junk must stand
        // unchanged in front of it.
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
    file.save();
    // Replacing the last line does not add the line end it lacked: just the final "2" becomes "3".
    EXPECT_EQ(readFile(path), before.chopped(1) + "3");
    file.writeString("S", "c", "4");
    file.save();
    // Adding a key does need one, so the old last line is ended first, and the new line gets its
    // own end.
    EXPECT_EQ(readFile(path), before.chopped(1) + "3\nc=4\n");
}

// --- Kill at any moment ---------------------------------------------------------------------

// Starts the save loop on path again and again and kills each run at a random moment after its
// first save; after each kill, check() looks at the file, given the generation it holds.
void killSavesAtRandom(const QString &path, const QStringList &arguments, int runs, quint32 seed,
                       const std::function<void(int run, long generation)> &check)
{
    // The seed fixes the waiting times but not where a kill lands, which also depends on how fast
    // the saver runs.
    QRandomGenerator rng(seed);
    long generation = 0;
    for (int run = 0; run < runs; ++run) {
        QProcess saver;
        saver.start(QStringLiteral(PF_PROFILE_SAVE_LOOP), QStringList{path} + arguments);
        // The saver prints its line once its first save is done. Waiting for it makes sure that
        // each run moves the generation on by at least one, however early the kill comes.
        ASSERT_TRUE(saver.waitForReadyRead(10000)) << "run " << run;
        // Waits 0 to 2999 microseconds while the saver goes on saving, so the kills fall at
        // different steps of a save.
        QThread::usleep(rng.bounded(3000));
        ::kill(pid_t(saver.processId()), SIGKILL);
        // The process must be gone before the file is looked at; otherwise the checks could meet a
        // save that is still running.
        ASSERT_TRUE(saver.waitForFinished(10000));

        const long before = generation;
        // From "g12-0" mid(1) makes "12-0" and section() takes the "12" before the hyphen. If the
        // key is missing, the default "g-1" leaves nothing before the hyphen and gives 0, which
        // the check below refuses once an earlier run has got further.
        generation =
            ProfileFile(path).readString("S", "k0", "g-1").mid(1).section(u'-', 0, 0).toLong();
        ASSERT_GE(generation, before) << "run " << run;
        check(run, generation);
        // An ASSERT that fails inside check() returns from check() alone, so the loop has to ask
        // for it and stop by itself.
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_GE(generation, runs) << "each run saves once before it can be killed";
}

// The point is the order of the writes, not the disk: memory keeps the runs quick.
QString killFolderTemplate()
{
    return QDir(QStringLiteral("/dev/shm")).exists()
               ? QStringLiteral("/dev/shm/pf-kill-XXXXXX")
               : QDir::tempPath() + QStringLiteral("/pf-kill-XXXXXX");
}

QByteArray keyLines(int keys, long generation, const QByteArray &eol)
{
    // Must produce the very lines the saver writes, for example "k0=g5-0" and "k1=g5-1" for
    // generation 5. As the generation is in each line, a file mixed from two saves cannot match.
    QByteArray bytes;
    for (int i = 0; i < keys; ++i)
        bytes += "k" + QByteArray::number(i) + "=g" + QByteArray::number(generation) + "-" +
                 QByteArray::number(i) + eol;
    return bytes;
}

// A program killed at random points of its saves leaves the file complete, with every key of
// one generation: the old save or the new one. What a killed save leaves behind is removed by
// the next save.
TEST(ProfileFileKill, KilledSaveLeavesTheOldOrTheNewFileAndNoTemporaryFile)
{
    QTemporaryDir dir(killFolderTemplate());
    const int keys = 8;
    const QString path = dir.filePath("kill.ini");
    // Gives the entire file for a generation, so the comment, the other section and the blank line
    // are checked along with the keys.
    auto render = [&](long generation) {
        return "; kept comment\n[Other]\nx = 1\n\n[S]\n" + keyLines(keys, generation, "\n");
    };
    // The file starts at generation 0, so the first saver goes on with generation 1.
    writeFile(path, render(0));
    const auto others = [&]() {
        QStringList names =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeOne("kill.ini");
        return names;
    };

    int killedWithLeftover = 0;
    killSavesAtRandom(path, {QString::number(keys)}, 300, 77, [&](int run, long generation) {
        ASSERT_EQ(readFile(path), render(generation)) << "run " << run;
        // Each run's first save removes what the run before left.
        const QStringList left = others();
        // One at most: a run first clears away what the run before left, and its kill can
        // interrupt one save.
        ASSERT_LE(left.size(), 1) << left.join(' ').toStdString();
        if (!left.isEmpty()) {
            ++killedWithLeftover;
            EXPECT_TRUE(left.first().startsWith(".kill.ini.")) << left.first().toStdString();
        }
    });

    ProfileFile file(path);
    file.writeString("S", "k0", "last");
    file.save();
    // The last save above was not killed, so nothing may remain. The counter appears in the
    // failure message alone and is not checked, because how many kills leave a file is a matter of
    // timing.
    EXPECT_EQ(others(), QStringList()) << killedWithLeftover << " runs left a temporary file";
}

// Where the folder refuses new files the file is rewritten where it is, growing and shrinking.
// A kill at any moment leaves the old or the new settings: byte for byte, or the new ones with
// the blanks that fill a shortened file until its size is set, which read the same.
TEST(ProfileFileKill, KilledRewriteInPlaceLeavesTheOldOrTheNewSettings)
{
    QTemporaryDir dir(killFolderTemplate());
    const int keys = 8;
    const QString folder = dir.filePath("refusing");
    const QString path = folder + "/kill.ini";
    auto render = [&](long generation) {
        // The length of "pad" must follow the saver's own formula. It moves both ways: generation
        // 8 gives 296 letters and generation 9 gives 333 % 300 = 33, so that save shortens the
        // file by 263 bytes.
        return "; kept comment\r\n[S]\r\n" + keyLines(keys, generation, "\r\n") +
               "pad=" + QByteArray(int(generation * 37 % 300), 'p') + "\r\n";
    };
    ASSERT_TRUE(QDir().mkdir(folder));
    writeFile(path, render(0));
    // The saver may run as another user, who has to pass through this folder and write the file.
    // The folder is locked last, after the file has been made in it.
    chmodPath(dir.path(), 0755);
    chmodPath(path, 0666);
    chmodPath(folder, 0555); // root's folder, or ours without write permission
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    int padded = 0;
    killSavesAtRandom(path, {QString::number(keys), "pad"}, 200, 78, [&](int run, long generation) {
        const QByteArray bytes = readFile(path);
        const QByteArray expected = render(generation);
        // The first test guards the second, as sliced() needs at least that many bytes. What
        // follows the expected text must be blanks throughout, so their count has to equal the
        // number of bytes left over.
        ASSERT_TRUE(bytes.startsWith(expected) &&
                    bytes.sliced(expected.size()).count(' ') == bytes.size() - expected.size())
            << "run " << run << ": " << bytes.toStdString();
        // Adds 1 for a run whose file is longer than its settings. The number is just reported,
        // since it depends on timing.
        padded += bytes.size() > expected.size();
    });
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    // The same inode after 200 killed runs shows that no save replaced the file by renaming.
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"kill.ini"});
    chmodPath(folder, 0755);
    // Later saves keep such blanks as a blank last line, so this counts runs, not kills.
    std::printf("%d of 200 runs ended with blanks after the settings\n", padded);
}

} // namespace
