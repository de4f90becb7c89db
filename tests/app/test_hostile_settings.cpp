// A damaged or foreign Pullfront.ini never stops the window from starting, and a save at close
// rewrites only the program's own keys.
#include "tests/app/WindowFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTabWidget>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf::test;

namespace {

struct DamagedFile
{
    const char *name;
    QByteArray content;
};

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(1234);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

class DamagedSettings : public WindowTest, public ::testing::WithParamInterface<DamagedFile>
{
};

TEST_P(DamagedSettings, StartUpShowsDefaultsAndCloseKeepsTheForeignBytes)
{
    const QString ini = dir() + "/Pullfront.ini";
    writeFile(ini, GetParam().content);
    openWindow();

    EXPECT_EQ(control<QTabWidget>("pgPages")->currentWidget()->objectName(), "tabSettings");
    EXPECT_EQ(control<QComboBox>("cmbMapService")->currentText(), "kkp=Kansalaisen Karttapaikka");
    EXPECT_EQ(control<QComboBox>("cmbMapDirection")->currentText(), "C");
    EXPECT_TRUE(desktop.applicationErrors.isEmpty());

    control<QLineEdit>("edtMapName")->setText("Nuuksio");
    closeWindow();
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();

    const QByteArray saved = readFile(ini);
    EXPECT_TRUE(saved.contains("map_name=Nuuksio"));
    // What was there before and is not one of our keys stays, byte for byte.
    const QByteArray head = GetParam().content.left(4096);
    if (!head.contains('=')) {
        EXPECT_TRUE(saved.contains(head));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSettings,
    ::testing::Values(DamagedFile{"RandomBytes", randomBytes(64 * 1024).replace('=', 'x')},
                      DamagedFile{"NulBytes",
                                  QByteArray("[Settings]\0python=/x\0\n[Defaults\0]\n", 35)},
                      DamagedFile{"OneTenMegabyteLine", QByteArray(10 * 1024 * 1024, 'a')},
                      DamagedFile{"NoFinalLineEnd", "[Defaults]\nmap_name=Old\ndirection=c"}),
    [](const auto &info) { return std::string(info.param.name); });

// Files written by editors on other systems: a byte-order mark before [Settings], CR LF or old
// Mac CR line ends. The locations load, and closes keep the mark and the line ends and never
// add a second section.
TEST_F(WindowTest, ByteOrderMarkAndForeignLineEndsKeepTheLocationsAcrossCloses)
{
    for (const QByteArray &mark : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        for (const QByteArray eol : {"\r\n", "\r"}) {
            const std::string name =
                (mark.isEmpty() ? "plain " : "BOM ") + eol.toHex().toStdString();
            const QString ini = dir() + "/Pullfront.ini";
            writeSettings(mark + "[Settings]" + eol + "python=/usr/bin/python3" + eol +
                          "tilepull=/opt/tilepull/tilepull.py" + eol + "[Defaults]" + eol +
                          "map_name=Nuuksio" + eol);
            for (int run = 0; run < 2; ++run) {
                openWindow();
                EXPECT_EQ(control<QLineEdit>("edtPythonLocation")->text(), "/usr/bin/python3")
                    << name << " run " << run;
                EXPECT_EQ(control<QLineEdit>("edtTilepullLocation")->text(),
                          "/opt/tilepull/tilepull.py")
                    << name << " run " << run;
                EXPECT_EQ(control<QLineEdit>("edtMapName")->text(), "Nuuksio") << name;
                closeWindow();
            }
            const QByteArray saved = readFile(ini);
            EXPECT_TRUE(saved.startsWith(mark + "[Settings]" + eol + "python=/usr/bin/python3" +
                                         eol + "tilepull=/opt/tilepull/tilepull.py" + eol))
                << name;
            EXPECT_EQ(saved.count("[Settings]"), 1) << name;
            EXPECT_EQ(saved.count("[Defaults]"), 1) << name;
            // Two headers and 39 keys, each line ended as the file's lines were, and no other
            // line end.
            EXPECT_EQ(saved.count(eol), 2 + 40) << name;
            EXPECT_EQ(saved.count('\r') + saved.count('\n'), (2 + 40) * eol.size()) << name;
            EXPECT_TRUE(desktop.errors.isEmpty()) << name;
        }
    }
}

// Only a regular file within the size limit is read: in its place a folder, a FIFO (which would
// block a plain read), a link to an endless device or a file over the limit starts the window
// with the defaults, and the close reports the one error naming the path and why, and leaves it
// as it was.
TEST_F(WindowTest, WhatIsNoRegularFileStartsWithDefaultsAndCloseReportsOnce)
{
    const qint64 overLimit = qint64(256) * 1024 * 1024 + 1;
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> make;
        std::function<bool(const QFileInfo &)> unchanged;
        const char *reason;
    };
    const Case cases[] = {
        {"folder", [](const QString &p) { return QDir().mkdir(p); },
         [](const QFileInfo &i) { return i.isDir(); }, "not a regular file"},
        {"FIFO",
         [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0666) == 0; },
         [](const QFileInfo &i) { return i.exists() && !i.isFile() && !i.isDir(); },
         "not a regular file"},
        {"link to /dev/zero", [](const QString &p) { return QFile::link("/dev/zero", p); },
         [](const QFileInfo &i) { return i.symLinkTarget() == "/dev/zero"; }, "not a regular file"},
        // Sparse, so it costs no disk.
        {"over the size limit",
         [&](const QString &p) {
             writeFile(p, "[Settings]\npython=/p\n");
             return QFile::resize(p, overLimit);
         },
         [&](const QFileInfo &i) { return i.size() == overLimit; }, "larger than 256 MiB"},
    };
    for (const Case &c : cases) {
        const QString ini = dir() + "/Pullfront.ini";
        ASSERT_TRUE(c.make(ini)) << c.name;
        openWindow();
        EXPECT_EQ(control<QComboBox>("cmbMapService")->currentText(),
                  "kkp=Kansalaisen Karttapaikka")
            << c.name;
        EXPECT_TRUE(control<QLineEdit>("edtPythonLocation")->text().isEmpty()) << c.name;
        closeWindow();
        EXPECT_EQ(desktop.errors,
                  QStringList{"Unable to write to " + ini + u'\n' + QLatin1String(c.reason)})
            << c.name;
        EXPECT_TRUE(c.unchanged(QFileInfo(ini))) << c.name;
        desktop.errors.clear();
        if (QFileInfo(ini).isDir())
            QDir().rmdir(ini);
        else
            QFile::remove(ini);
    }
}

// A Pullfront.ini that another user wrote, or could have written, names their interpreter: it is
// not read, the one message says which file, whose it is and what to do, and the close leaves it
// as it was. Judged on the opened file, so a link to it counts as the file itself.
TEST_F(WindowTest, SettingsFileNotTheUsersOwnIsNotReadNorSavedOver)
{
    const QByteArray theirs = "[Settings]\npython=/tmp/their-program\ntilepull=/tmp/t.py\n"
                              "[Defaults]\nmap_name=Theirs\n";
    struct Case
    {
        const char *name;
        mode_t mode;
        uid_t owner; // -1: the user's; only root can give a file away
        gid_t group; // -1: as made
        const char *says;
    };
    const Case cases[] = {
        {"another user's file", 0644, 65534, gid_t(-1), "the file belongs to nobody"},
        {"writable by a shared group", 0664, uid_t(-1), 100, "but other users can write to it"},
        {"writable by others", 0606, uid_t(-1), gid_t(-1), "but other users can write to it"},
    };
    const QString ini = dir() + "/Pullfront.ini";
    for (const Case &c : cases) {
        if ((c.owner != uid_t(-1) || c.group != gid_t(-1)) && ::geteuid() != 0)
            continue; // the rule itself is checked for any owner in test_durable_file

        writeSettings(theirs);
        const QByteArray path = QFile::encodeName(ini);
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        ASSERT_EQ(::chown(path.constData(), c.owner, c.group), 0);
        openWindow();
        EXPECT_TRUE(control<QLineEdit>("edtPythonLocation")->text().isEmpty()) << c.name;
        EXPECT_TRUE(control<QLineEdit>("edtMapName")->text().isEmpty()) << c.name;
        EXPECT_EQ(control<QTabWidget>("pgPages")->currentWidget()->objectName(), "tabSettings");
        ASSERT_EQ(desktop.errors.size(), 1) << c.name;
        const QString message = desktop.errors.first();
        EXPECT_TRUE(message.contains(ini)) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.says))) << message.toStdString();
        EXPECT_TRUE(message.contains("from a folder of your own, or from the menu"))
            << message.toStdString();

        control<QLineEdit>("edtPythonLocation")->setText("/usr/bin/python3");
        closeWindow();
        EXPECT_EQ(desktop.errors.size(), 1) << c.name << ": nothing more at close";
        EXPECT_EQ(readFile(ini), theirs) << c.name;
        desktop.errors.clear();
        QFile::remove(ini);
    }

    // The user's own file beside it, read through a link of the user's: read as always.
    writeFile(dir() + "/mine.ini", theirs);
    ASSERT_TRUE(QFile::link(dir() + "/mine.ini", ini));
    openWindow();
    EXPECT_EQ(control<QLineEdit>("edtMapName")->text(), "Theirs");
    closeWindow();
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
}

// In a folder that anyone may write to and that has the sticky bit (a shared /tmp), another
// user's Pullfront.ini link may point at the user's own settings: it is not followed but refused
// as that user's file, and the close leaves the file it points at as it was. The user's own link
// there, and one of the folder's owner, are followed for reading and saving. Only root can give
// a link or the folder away; the user's own case runs for anyone.
TEST_F(WindowTest, ALinkInASharedFolderIsFollowedOnlyWhenTheUsersOrTheFolderOwners)
{
    const uid_t me = ::geteuid();
    const QByteArray mine = "[Settings]\npython=/usr/bin/python3\n[Defaults]\nmap_name=Mine\n";
    ASSERT_TRUE(QDir(dir()).mkdir("own"));
    const QString target = dir() + "/own/mine.ini";
    const QString ini = dir() + "/Pullfront.ini";
    const QByteArray link = QFile::encodeName(ini);
    const QByteArray folder = QFile::encodeName(dir());
    struct Case
    {
        const char *name;
        uid_t linkOwner;
        uid_t folderOwner;
        bool followed;
    };
    const Case cases[] = {
        {"the user's own link", me, me, true},
        {"another user's link", 65534, me, false},
        {"the folder owner's link", 65534, 65534, true},
    };
    for (const Case &c : cases) {
        if ((c.linkOwner == 65534 || c.folderOwner == 65534) && me != 0)
            continue;
        writeFile(target, mine);
        ASSERT_TRUE(QFile::link(target, ini));
        ASSERT_EQ(::lchown(link.constData(), c.linkOwner, gid_t(-1)), 0);
        ASSERT_EQ(::chown(folder.constData(), c.folderOwner, gid_t(-1)), 0);
        ASSERT_EQ(::chmod(folder.constData(), 01777), 0);

        openWindow();
        EXPECT_EQ(control<QLineEdit>("edtMapName")->text(), c.followed ? "Mine" : "") << c.name;
        EXPECT_EQ(control<QLineEdit>("edtPythonLocation")->text(),
                  c.followed ? "/usr/bin/python3" : "")
            << c.name;
        if (c.followed) {
            EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
        } else {
            ASSERT_EQ(desktop.errors.size(), 1) << c.name;
            const QString message = desktop.errors.first();
            EXPECT_TRUE(message.contains("Pullfront did not read " + ini +
                                         ": the file belongs to "
                                         "nobody"))
                << message.toStdString();
        }
        control<QLineEdit>("edtMapName")->setText("Changed");
        closeWindow();
        EXPECT_EQ(desktop.errors.size(), c.followed ? 0 : 1) << c.name << ": nothing at close";
        if (c.followed)
            EXPECT_TRUE(readFile(target).contains("map_name=Changed")) << c.name;
        else
            EXPECT_EQ(readFile(target), mine) << c.name;
        EXPECT_TRUE(QFileInfo(ini).isSymLink()) << c.name;

        desktop.errors.clear();
        ASSERT_TRUE(QFile::remove(ini));
        ASSERT_EQ(::chown(folder.constData(), me, gid_t(-1)), 0);
        ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    }
}

// The save goes to the file that start-up judged and read, even when the link has been pointed
// elsewhere since.
TEST_F(WindowTest, TheSaveWritesTheFileThatWasReadNotWhereTheLinkPointsNow)
{
    const QString first = dir() + "/first.ini";
    const QString second = dir() + "/second.ini";
    const QString ini = dir() + "/Pullfront.ini";
    writeFile(first, "[Defaults]\nmap_name=First\n");
    writeFile(second, "[Defaults]\nmap_name=Second\n");
    ASSERT_TRUE(QFile::link(first, ini));
    openWindow();
    EXPECT_EQ(control<QLineEdit>("edtMapName")->text(), "First");

    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(QFile::link(second, ini));
    control<QLineEdit>("edtMapName")->setText("Saved");
    closeWindow();
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    EXPECT_TRUE(readFile(first).contains("map_name=Saved"));
    EXPECT_EQ(readFile(second), "[Defaults]\nmap_name=Second\n");
}

} // namespace
