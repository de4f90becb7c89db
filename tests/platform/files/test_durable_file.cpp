#include "platform/files/DurableFile.h"
#include "platform/files/Ownership.h"
#include "platform/files/RegularFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using pf::test::AsNobody;
using pf::test::readFile;
using pf::test::writeFile;

namespace {

class DurableFileTest : public ::testing::Test
{
protected:
    QString pathOf(const QString &name) const { return m_dir.filePath(name); }
    QStringList entries(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    static void chmodPath(const QString &path, mode_t mode)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    }

    QTemporaryDir m_dir;
};

pf::DurableWrite replacingLinks()
{
    pf::DurableWrite how;
    how.links = pf::DurableWrite::Links::Replace;
    return how;
}

// What stands at the name, symbolic or hard link, is replaced; the file it led to keeps its
// bytes. Where the folder refuses the new file, the write is refused rather than made through
// the link.
TEST_F(DurableFileTest, ReplacingLinksNeverWritesThroughOne)
{
    chmodPath(m_dir.path(), 0755);
    const QString victim = pathOf("victim.txt");
    writeFile(victim, "keep me");
    chmodPath(victim, 0666);
    ASSERT_TRUE(QFile::link(victim, pathOf("symbolic.txt")));
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(),
                     QFile::encodeName(pathOf("hard.txt")).constData()),
              0);
    for (const char *name : {"symbolic.txt", "hard.txt"}) {
        EXPECT_EQ(pf::replaceFile(pathOf(name), "new", replacingLinks()), std::nullopt) << name;
        EXPECT_EQ(readFile(pathOf(name)), "new") << name;
        EXPECT_FALSE(QFileInfo(pathOf(name)).isSymLink()) << name;
    }
    EXPECT_EQ(readFile(victim), "keep me");

    ASSERT_TRUE(QDir().mkdir(pathOf("refusing")));
    const QString link = pathOf("refusing/symbolic.txt");
    ASSERT_TRUE(QFile::link(victim, link));
    chmodPath(pathOf("refusing"), 0555);
    std::optional<QString> refusal;
    {
        AsNobody user;
        refusal = pf::replaceFile(link, "new", replacingLinks());
    }
    chmodPath(pathOf("refusing"), 0755);
    EXPECT_EQ(refusal, QStringLiteral("Permission denied"));
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// Following links, the file a link names is written and keeps its mode; a hard-linked file is
// rewritten in place so that its other name sees the change. A content that shortens the file
// in place ends at its own size.
TEST_F(DurableFileTest, FollowingLinksWritesTheFileTheyName)
{
    const QString target = pathOf("target.ini");
    writeFile(target, "old content that is long");
    chmodPath(target, 0640);
    ASSERT_TRUE(QFile::link(target, pathOf("link.ini")));
    ASSERT_EQ(::link(QFile::encodeName(target).constData(),
                     QFile::encodeName(pathOf("second.ini")).constData()),
              0);
    pf::DurableWrite how;
    how.links = pf::DurableWrite::Links::Follow;
    how.filler = ' ';
    const auto shorter = [](const QByteArray *current) -> std::optional<QByteArray> {
        return current ? std::optional<QByteArray>(current->left(3) + "!") : std::nullopt;
    };
    EXPECT_EQ(pf::updateFile(pathOf("link.ini"), shorter, how), std::nullopt);
    EXPECT_TRUE(QFileInfo(pathOf("link.ini")).isSymLink());
    EXPECT_EQ(readFile(target), "old!");
    EXPECT_EQ(readFile(pathOf("second.ini")), "old!");
    EXPECT_EQ(QFileInfo(target).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                   QFileDevice::ReadGroup);
    // Nothing to write for a missing file: none is made.
    EXPECT_EQ(pf::updateFile(pathOf("absent.ini"), shorter, how), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(pathOf("absent.ini")));
}

// The bounded reader gives a regular file's bytes, through a link, and nothing for what is no
// regular file (never blocking on a FIFO), for a missing file or one over the bound.
TEST_F(DurableFileTest, TheBoundedReaderReadsOnlyRegularFilesWithinTheBound)
{
    writeFile(pathOf("small.txt"), "12345");
    ASSERT_TRUE(QFile::link(pathOf("small.txt"), pathOf("link.txt")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pathOf("fifo")).constData(), 0666), 0);
    EXPECT_EQ(pf::readBoundedFile(pathOf("small.txt"), 5), QByteArray("12345"));
    EXPECT_EQ(pf::readBoundedFile(pathOf("link.txt"), 5), QByteArray("12345"));
    EXPECT_EQ(pf::readBoundedFile(pathOf("small.txt"), 4), std::nullopt);
    EXPECT_EQ(pf::readBoundedFile(pathOf("fifo"), 100), std::nullopt);
    EXPECT_EQ(pf::readBoundedFile(m_dir.path(), 100), std::nullopt);
    EXPECT_EQ(pf::readBoundedFile(pathOf("missing"), 100), std::nullopt);
    EXPECT_EQ(pf::readBoundedFile(QStringLiteral("/dev/zero"), 100), std::nullopt);
}

// What may steer the programs run in the user's name: the user's own or root's, writable by no
// one else.
TEST(Ownership, OwnOnlyWhenTheUserOrRootOwnsItAndNoOneElseMayWrite)
{
    using V = pf::Ownership::Verdict;
    const uid_t me = 1000;
    // Group 100 ("users") is shared; root's own group 0 is private to root.
    struct Case
    {
        uid_t owner;
        gid_t group;
        mode_t mode;
        V verdict;
    };
    const Case cases[] = {
        {me, 100, S_IFREG | 0644, V::Own},
        {me, 100, S_IFREG | 0600, V::Own},
        {0, 0, S_IFREG | 0644, V::Own},
        {0, 0, S_IFDIR | 0755, V::Own},
        {0, 0, S_IFREG | 0664, V::Own},
        {1001, 1001, S_IFREG | 0644, V::OtherUser},
        {1001, 100, S_IFREG | 0600, V::OtherUser},
        {65534, 65534, S_IFDIR | 0700, V::OtherUser},
        {me, 100, S_IFREG | 0664, V::OthersMayWrite},
        {me, 100, S_IFREG | 0646, V::OthersMayWrite},
        {0, 0, S_IFREG | 0646, V::OthersMayWrite},
        {0, 0, S_IFDIR | 01777, V::OthersMayWrite},
        {me, 100, S_IFDIR | 0770, V::OthersMayWrite},
        {0, 100, S_IFREG | 0664, V::OthersMayWrite},
    };
    for (const Case &c : cases) {
        struct stat st = {};
        st.st_uid = c.owner;
        st.st_gid = c.group;
        st.st_mode = c.mode;
        const pf::Ownership whose = pf::ownershipOf(st, me);
        EXPECT_EQ(whose.verdict, c.verdict)
            << c.owner << ":" << c.group << " " << std::oct << c.mode;
        EXPECT_EQ(whose.owner, c.owner);
    }
    EXPECT_EQ(pf::userName(0), "root");
    EXPECT_EQ(pf::userName(4000111222u), "4000111222");
}

// A link in a folder that anyone may write to and that has the sticky bit is followed only when
// it is the user's own or the folder owner's; in any other folder every link is followed.
TEST(LinkRule, FollowsInASharedFolderOnlyTheUsersOrTheFolderOwnersLink)
{
    const uid_t me = 1000;
    struct Case
    {
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {S_IFDIR | 01777, 0, me, true},      {S_IFDIR | 01777, 0, 1001, false},
        {S_IFDIR | 01777, 1001, 1001, true}, {S_IFDIR | 01777, 0, 0, true},
        {S_IFDIR | 01777, me, 1001, false},  {S_IFDIR | 00777, 0, 1001, true}, // not sticky
        {S_IFDIR | 01775, 0, 1001, true},  // others may not write
        {S_IFDIR | 01770, 0, 1001, true},  // a group may, the rule counts only others
        {S_IFDIR | 00755, me, 1001, true}, // the user's own folder
    };
    for (const Case &c : cases) {
        struct stat folder = {};
        folder.st_mode = c.folderMode;
        folder.st_uid = c.folderOwner;
        struct stat link = {};
        link.st_mode = S_IFLNK | 0777;
        link.st_uid = c.linkOwner;
        EXPECT_EQ(pf::mayFollowLink(link, folder, me), c.followed)
            << std::oct << c.folderMode << std::dec << " folder " << c.folderOwner << " link "
            << c.linkOwner;
    }
}

// Another user's link in a shared folder, pointing at the user's own file: the walk stops at it
// and names its owner, and a save that follows links refuses it and leaves the file as it was.
// A chain of the user's own links is walked to its end. Only root can give a link away.
TEST_F(DurableFileTest, ASaveFollowsNoOtherUsersLinkInASharedFolder)
{
    const QString victim = pathOf("victim.ini");
    writeFile(victim, "mine\n");
    ASSERT_TRUE(QDir().mkdir(pathOf("shared")));
    chmodPath(pathOf("shared"), 01777);
    const QString own = pathOf("shared/own.ini");
    const QString chained = pathOf("shared/chained.ini");
    ASSERT_TRUE(QFile::link(victim, own));
    ASSERT_TRUE(QFile::link("own.ini", chained));
    const pf::LinkedPath walked = pf::followLinks(QFile::encodeName(chained), ::geteuid());
    EXPECT_EQ(walked.path, QFile::encodeName(victim));
    EXPECT_EQ(walked.foreignLink, std::nullopt);

    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's link needs root";
    const QString theirs = pathOf("shared/theirs.ini");
    ASSERT_TRUE(QFile::link(victim, theirs));
    ASSERT_EQ(::lchown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    const pf::LinkedPath stopped = pf::followLinks(QFile::encodeName(theirs), ::geteuid());
    EXPECT_EQ(stopped.path, QFile::encodeName(theirs));
    EXPECT_EQ(stopped.foreignLink, std::optional<uid_t>(65534));

    pf::DurableWrite how;
    how.links = pf::DurableWrite::Links::Follow;
    EXPECT_EQ(pf::replaceFile(theirs, "theirs\n", how), QStringLiteral("it belongs to nobody"));
    EXPECT_EQ(readFile(victim), "mine\n");
    EXPECT_TRUE(QFileInfo(theirs).isSymLink());
    // The user's own link beside it is still followed.
    EXPECT_EQ(pf::replaceFile(own, "saved\n", how), std::nullopt);
    EXPECT_EQ(readFile(victim), "saved\n");
}

// Told to write only over the user's own file, a save refuses one that others may write to and
// leaves it as it was; a new file is made as usual.
TEST_F(DurableFileTest, OwnOnlyRefusesAFileOthersMayWrite)
{
    pf::DurableWrite how;
    how.links = pf::DurableWrite::Links::Follow;
    how.ownOnly = true;
    const QString shared = pathOf("shared.ini");
    writeFile(shared, "old\n");
    chmodPath(shared, 0646);
    EXPECT_EQ(pf::replaceFile(shared, "new\n", how), "other users can write to it");
    EXPECT_EQ(readFile(shared), "old\n");

    // A umask that lets the group write makes no such new file.
    const mode_t mask = ::umask(002);
    const QString fresh = pathOf("fresh.ini");
    EXPECT_EQ(pf::replaceFile(fresh, "new\n", how), std::nullopt);
    ::umask(mask);
    EXPECT_EQ(readFile(fresh), "new\n");
    EXPECT_EQ(QFileInfo(fresh).permissions() & (QFile::WriteGroup | QFile::WriteOther), 0);
}

} // namespace
