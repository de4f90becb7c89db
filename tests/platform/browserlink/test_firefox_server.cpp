/*
 * Checks how the page shown in Firefox is read from the session file of a running profile. The
 * fixture builds a home in a temporary folder: a profiles.ini that lists profiles, a lock link
 * that names a process, and a session packed as LZ4 behind a short header. ask() then opens a
 * BrowserConversation on that home, and its result tells a refused link, a link without data and a
 * reply apart. Whether a process runs is decided by a function in the environment, so no real
 * Firefox is needed. The last test calls the decoder directly.
 */
#include "platform/browserlink/BrowserLink.h"
#include "platform/browserlink/FirefoxServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <lz4.h>

#include <unistd.h>

using namespace pf;

namespace {

// The one pid that the fixture's processAlive accepts; the tests use 999999 for a process that has
// ended.
constexpr qint64 kLivePid = 4242;

// Builds eight magic bytes, the unpacked size in four bytes with the lowest first, then a bare LZ4
// block. For 14000 bytes (0x36B0) the size field is B0 36 00 00. A claimedSize of 0 or more puts a
// false size in the header and leaves the block unchanged.
QByteArray mozLz4(const QByteArray &text, qint64 claimedSize = -1)
{
    // LZ4_compressBound gives the worst-case size, so the packing cannot run out of room; the
    // unused rest is cut off afterwards.
    QByteArray packed(LZ4_compressBound(int(text.size())), Qt::Uninitialized);
    const int n =
        LZ4_compress_default(text.constData(), packed.data(), int(text.size()), int(packed.size()));
    packed.truncate(n);
    const quint32 size = quint32(claimedSize < 0 ? text.size() : claimedSize);
    // The explicit length keeps the closing zero byte, which a plain C string conversion would
    // drop.
    QByteArray file("mozLz40\0", 8);
    for (int i = 0; i < 4; ++i)
        file.append(char((size >> (8 * i)) & 0xff));
    return file + packed;
}

QJsonObject entry(const QString &url, const QString &title)
{
    return QJsonObject{{"url", url}, {"title", title}};
}

// Entries are numbered from 1, as index is, so index 2 selects ".../entry2". The index is not
// checked against the number of entries.
QJsonObject tab(const QString &prefix, int entries, int index)
{
    QJsonArray list;
    for (int i = 1; i <= entries; ++i)
        list.append(entry(QStringLiteral("%1/entry%2").arg(prefix).arg(i),
                          QStringLiteral("%1 entry %2").arg(prefix).arg(i)));
    return QJsonObject{{"entries", list}, {"index", index}};
}

// Two windows of three tabs of three entries; window 2, tab 2, entry 2 is the selected page.
QJsonObject session()
{
    QJsonArray windows;
    for (int w = 1; w <= 2; ++w) {
        QJsonArray tabs;
        // Tab t stands on its entry t, so a mistake at any level shows up in the address. Window 1
        // leads to w1t3/entry3 and window 2 to w2t2/entry2.
        for (int t = 1; t <= 3; ++t)
            tabs.append(tab(QStringLiteral("http://w%1t%2").arg(w).arg(t), 3, t));
        windows.append(QJsonObject{{"tabs", tabs}, {"selected", w == 2 ? 2 : 3}});
    }
    QJsonObject s{{"windows", windows}, {"selectedWindow", 2}};
    return s;
}

// The compact form has no newline at the end, so cutting off the last characters really removes
// closing brackets.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// GoogleTest creates a new object for each test, so each one starts with an empty home that goes
// away with m_home.
class FirefoxProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_env.homeDir = m_home.path();
        m_env.processAlive = [](qint64 pid) { return pid == kLivePid; };
    }

    QString root(const QString &relative = QStringLiteral(".mozilla/firefox")) const
    {
        return m_home.path() + QLatin1Char('/') + relative;
    }

    // A profile folder with a lock naming the pid and, when given, a session file.
    QString makeProfile(const QString &dir, qint64 pid, const QByteArray &sessionFile)
    {
        // Also creates the profile folder itself, which the lock needs. A pid of 0 leaves the lock
        // out.
        QDir().mkpath(dir + "/sessionstore-backups");
        if (pid > 0) {
            EXPECT_EQ(::symlink(QByteArray("127.0.1.1:+" + QByteArray::number(pid)).constData(),
                                QFile::encodeName(dir + "/lock").constData()),
                      0);
        }
        // Null and empty differ here: QByteArray() writes no file, while QByteArray("") writes an
        // empty one, which the damaged-session test relies on.
        if (!sessionFile.isNull())
            writeFile(FirefoxServer::sessionFile(dir), sessionFile);
        return dir;
    }

    // ASSERT_TRUE needs a function that returns void and leaves only this helper, so the calling
    // test goes on after a failed open. The destructor of the QFile flushes and closes.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    void writeIni(const QString &rootDir, const QByteArray &ini)
    {
        QDir().mkpath(rootDir);
        writeFile(rootDir + "/profiles.ini", ini);
    }

    // The standard layout: a stale default profile and a running release profile.
    void makeStandardProfiles(const QByteArray &sessionFile)
    {
        writeIni(root(), "[Install4F96D1932A9F858E]\nDefault=xyz.default-release\nLocked=1\n\n"
                         "[Profile1]\nName=default\nIsRelative=1\nPath=abc.default\n\n"
                         "[Profile0]\nName=default-release\nIsRelative=1\n"
                         "Path=xyz.default-release\n\n[General]\nStartWithLastProfile=1\n");
        // This profile has a readable session as well, so only the dead pid in its lock rules it
        // out.
        makeProfile(root() + "/abc.default", 999999, mozLz4(json(session())));
        makeProfile(root() + "/xyz.default-release", kLivePid, sessionFile);
    }

    // Gives "<no link>" when setLink refuses, nullopt when the link holds but there is no data,
    // and otherwise the reply. The servers are built from m_env on each call, so a test may change
    // the home between calls.
    std::optional<QByteArray> ask(const QString &service = QStringLiteral("Firefox"))
    {
        BrowserConversation conversation(systemBrowserServers(m_env));
        if (!conversation.setLink(service, kWindowInfoTopic))
            return QByteArray("<no link>");
        return conversation.requestData(kWindowInfoItem);
    }

    QTemporaryDir m_home;
    BrowserEnvironment m_env;
};

} // namespace

TEST_F(FirefoxProfileTest, AnswersWithTheSelectedEntryOfTheSelectedTabAndWindow)
{
    QJsonObject s = session();
    // A title with quotes shows how the reply escapes them.
    QJsonArray windows = s["windows"].toArray();
    // Qt's JSON getters return copies. The changed entry has to be stored back level by level,
    // from the entries out to the session, or the change is lost.
    QJsonObject w2 = windows[1].toObject();
    QJsonArray tabs = w2["tabs"].toArray();
    QJsonObject t2 = tabs[1].toObject();
    QJsonArray entries = t2["entries"].toArray();
    // Position 1 is the second entry, the one that the tab's index of 2 selects.
    entries[1] = entry("https://map.example/?q=\"x\"&n=1", "Map \"here\"");
    t2["entries"] = entries;
    tabs[1] = t2;
    w2["tabs"] = tabs;
    windows[1] = w2;
    s["windows"] = windows;
    makeStandardProfiles(mozLz4(json(s)));

    // The reply is the address and the title, each in quotes with inner quotes escaped by a
    // backslash, and a closing zero byte.
    QByteArray expected(R"("https://map.example/?q=\"x\"&n=1","Map \"here\"")");
    expected.append('\0');
    EXPECT_EQ(ask(QStringLiteral("Firefox")), expected);
    EXPECT_EQ(ask(QStringLiteral("Mozilla")), expected);
}

// A refused topic leaves the conversation without a service or data, but the same conversation can
// still be linked afterwards.
TEST_F(FirefoxProfileTest, AnswersOnlyItsTopicAndItem)
{
    makeStandardProfiles(mozLz4(json(session())));
    BrowserConversation conversation(systemBrowserServers(m_env));
    EXPECT_FALSE(conversation.setLink("Firefox", "WWW_Activate"));
    EXPECT_TRUE(conversation.service().isEmpty());
    EXPECT_FALSE(conversation.requestData(kWindowInfoItem));

    ASSERT_TRUE(conversation.setLink("Firefox", kWindowInfoTopic));
    EXPECT_EQ(conversation.service(), "Firefox");
    EXPECT_FALSE(conversation.requestData("0x00000001"));
    EXPECT_EQ(conversation.requestData(kWindowInfoItem),
              formatWindowInfoReply({"http://w2t2/entry2", "http://w2t2 entry 2"}));
}

// Each case lacks just one condition for a link: a live process, a lock or a session file.
TEST_F(FirefoxProfileTest, ConnectsOnlyToARunningProfileWithASessionFile)
{
    struct Case
    {
        const char *name;
        qint64 pid;
        bool sessionFile;
    };
    for (const Case &c : {Case{"dead process", 999999, true}, Case{"no lock", 0, true},
                          Case{"no session file", kLivePid, false}}) {
        // A new home for each case, because a lock left by the previous one would give the "no
        // lock" case a lock after all.
        QTemporaryDir home;
        m_env.homeDir = home.path();
        writeIni(home.path() + "/.mozilla/firefox", "[Profile0]\nIsRelative=1\nPath=p\n");
        makeProfile(home.path() + "/.mozilla/firefox/p", c.pid,
                    c.sessionFile ? mozLz4(json(session())) : QByteArray());
        EXPECT_EQ(ask(), QByteArray("<no link>")) << c.name;
    }
}

TEST_F(FirefoxProfileTest, FindsProfilesUnderEveryRootAndByAbsolutePath)
{
    // The snap root lists a profile by absolute path; the flatpak root by relative path.
    const QString elsewhere = m_home.path() + "/elsewhere/profile";
    writeIni(root("snap/firefox/common/.mozilla/firefox"),
             "[Profile0]\nIsRelative=0\nPath=" + elsewhere.toUtf8() + "\n");
    writeIni(root(".var/app/org.mozilla.firefox/.mozilla/firefox"),
             "[Profile0]\nIsRelative=1\nPath=flat.default\n");
    // Only this profile exists on disk. The flatpak one is still listed by profileDirs, which
    // shows that the list comes from profiles.ini alone, but it cannot give the answer.
    makeProfile(elsewhere, kLivePid, mozLz4(json(session())));

    FirefoxServer server(m_env);
    EXPECT_EQ(server.profileDirs(),
              QStringList({elsewhere, root(".var/app/org.mozilla.firefox/.mozilla/firefox") +
                                          "/flat.default"}));
    EXPECT_EQ(ask(), formatWindowInfoReply({"http://w2t2/entry2", "http://w2t2 entry 2"}));
}

TEST_F(FirefoxProfileTest, PrefersTheRunningProfileThatSavedLast)
{
    // The older profile is listed first, so taking the first running one would fail. Without an
    // IsRelative line the paths count as relative.
    writeIni(root(), "[Profile0]\nPath=old\n\n[Profile1]\nPath=new\n");
    QJsonObject newer = session();
    newer["selectedWindow"] = 1;
    const QString oldDir = makeProfile(root() + "/old", kLivePid, mozLz4(json(session())));
    const QString newDir = makeProfile(root() + "/new", kLivePid, mozLz4(json(newer)));
    // Both files were written moments apart, so their times are set a minute apart explicitly.
    // setFileTime works only on an open file.
    QFile oldFile(FirefoxServer::sessionFile(oldDir));
    QFile newFile(FirefoxServer::sessionFile(newDir));
    ASSERT_TRUE(oldFile.open(QIODevice::ReadWrite) && newFile.open(QIODevice::ReadWrite));
    const QDateTime now = QDateTime::currentDateTime();
    oldFile.setFileTime(now.addSecs(-60), QFileDevice::FileModificationTime);
    newFile.setFileTime(now, QFileDevice::FileModificationTime);
    oldFile.close();
    newFile.close();

    // With selectedWindow 1 the newer session leads to window 1, its tab 3 and that tab's entry 3;
    // the older one would give w2t2/entry2.
    EXPECT_EQ(ask(), formatWindowInfoReply({"http://w1t3/entry3", "http://w1t3 entry 3"}));
}

TEST_F(FirefoxProfileTest, ADamagedSessionGivesNoData)
{
    const QByteArray good = mozLz4(json(session()));
    // Changes one value along the selected path: level 0 in the session, 1 in window 2, 2 in that
    // window's tab 2. Level 3 ignores key and value and replaces the entries with two that have no
    // url, so index 2 is still in range.
    const auto withSelection = [](const char *key, const QJsonValue &value, int level) {
        QJsonObject s = session();
        if (level == 0) {
            s[key] = value;
            return json(s);
        }
        QJsonArray windows = s["windows"].toArray();
        QJsonObject w = windows[1].toObject();
        if (level == 1) {
            w[key] = value;
        } else {
            QJsonArray tabs = w["tabs"].toArray();
            QJsonObject t = tabs[1].toObject();
            if (level == 2)
                t[key] = value;
            else
                t["entries"] = QJsonArray{QJsonObject{{"title", "no url"}}, QJsonObject{}};
            tabs[1] = t;
            w["tabs"] = tabs;
        }
        windows[1] = w;
        s["windows"] = windows;
        return json(s);
    };
    const QByteArray text = json(session());
    // The cases go from the outside in: header, stated size, LZ4 block, JSON, then the selection.
    // A size that is off by one either way must be refused, "not lz4" claims 16 bytes, and 1.5 or
    // the text "2" must not be converted to a window number.
    const QList<std::pair<const char *, QByteArray>> cases = {
        {"empty file", QByteArray("")},
        {"truncated header", good.left(10)},
        {"truncated block", good.left(good.size() / 2)},
        {"wrong magic", QByteArray("mozLz41") + good.mid(7)},
        {"size one too big", mozLz4(text, text.size() + 1)},
        {"size one too small", mozLz4(text, text.size() - 1)},
        {"size over the cap", mozLz4(text, 0xFFFFFFFFLL)},
        {"not lz4", QByteArray("mozLz40\0", 8) + QByteArray("\x10\0\0\0", 4) + "garbage!"},
        {"broken json", mozLz4(text.left(text.size() - 3))},
        {"json not an object", mozLz4("[1,2,3]")},
        {"window 0", mozLz4(withSelection("selectedWindow", 0, 0))},
        {"window 3 of 2", mozLz4(withSelection("selectedWindow", 3, 0))},
        {"window 1.5", mozLz4(withSelection("selectedWindow", 1.5, 0))},
        {"window as text", mozLz4(withSelection("selectedWindow", "2", 0))},
        {"tab 4 of 3", mozLz4(withSelection("selected", 4, 1))},
        {"tab missing", mozLz4(withSelection("selected", QJsonValue(), 1))},
        {"entry 4 of 3", mozLz4(withSelection("index", 4, 2))},
        {"entry -1", mozLz4(withSelection("index", -1, 2))},
        {"entry without url", mozLz4(withSelection("", 0, 3))},
    };
    for (const auto &[name, file] : cases) {
        QTemporaryDir home;
        m_env.homeDir = home.path();
        writeIni(home.path() + "/.mozilla/firefox", "[Profile0]\nPath=p\n");
        makeProfile(home.path() + "/.mozilla/firefox/p", kLivePid, file);
        // nullopt and not "<no link>": the link is made even for an empty session file, and the
        // damage shows only when the data is requested.
        EXPECT_EQ(ask(), std::nullopt) << name;
    }
}

// The text is 14 * 1000 = 14000 bytes, so a cap of 13999 refuses it. An empty text decodes to an
// empty array, which is not the same as a failure.
TEST(MozLz4, RoundTripsAndRespectsTheCap)
{
    const QByteArray text = QByteArray("{\"windows\":[]}").repeated(1000);
    EXPECT_EQ(decodeMozLz4(mozLz4(text)), text);
    EXPECT_EQ(decodeMozLz4(mozLz4(text), text.size() - 1), std::nullopt);
    EXPECT_EQ(decodeMozLz4(mozLz4(QByteArray())), QByteArray());
}
