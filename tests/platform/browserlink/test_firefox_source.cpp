/*
 * Tests how the pages a user is looking at are read from Firefox's profile folders on disk. The
 * fixture builds a throwaway home with a profile list, a lock and a session file, then asks a
 * `FirefoxSource` and waits for its answer. Profile discovery, lock checks and bounded file reads
 * are also called directly. The later tests drop the fixture and feed text straight to
 * `pagesOfSession` and `decodeMozLz4`, the two steps that turn a compressed session into pages.
 * Expected values derive from the small JSON builders at the top, so a change there shifts many
 * assertions.
 */
#include "platform/browserlink/FileLock.h"
#include "platform/browserlink/FirefoxSource.h"
#include "platform/files/RegularFile.h"
#include "tests/support/MozLz4.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;
using pf::test::mozLz4;

namespace {

// The one pid that the fixture's `processAlive` reports as alive. Tests use 999999 for a dead
// process, so no real process table is consulted.
constexpr qint64 kLivePid = 4242;

QJsonObject entry(const QString &url, const QString &title)
{
    return QJsonObject{{"url", url}, {"title", title}};
}

// `index` counts from 1, as do the entry numbers in the URLs: `tab("p", 3, 2)` shows `p/entry2`.
// An index outside 1..entries is written as given.
QJsonObject tab(const QString &prefix, int entries, int index, qint64 lastAccessed = 0)
{
    QJsonArray list;
    for (int i = 1; i <= entries; ++i)
        list.append(entry(QStringLiteral("%1/entry%2").arg(prefix).arg(i),
                          QStringLiteral("%1 entry %2").arg(prefix).arg(i)));
    return QJsonObject{{"entries", list}, {"index", index}, {"lastAccessed", lastAccessed}};
}

// Two windows of three tabs of three entries. Window 1 shows tab 3, entry 3; window 2 (the
// selected window) shows tab 2, entry 2.
QJsonObject session()
{
    QJsonArray windows;
    for (int w = 1; w <= 2; ++w) {
        QJsonArray tabs;
        // Tab t shows entry t and gets 1000 * w + t as its time, so an expected value reveals
        // which tab was picked: 1003 is window 1, tab 3.
        for (int t = 1; t <= 3; ++t)
            tabs.append(tab(QStringLiteral("http://w%1t%2").arg(w).arg(t), 3, t, 1000 * w + t));
        windows.append(QJsonObject{{"tabs", tabs}, {"selected", w == 2 ? 2 : 3}});
    }
    return QJsonObject{{"windows", windows}, {"selectedWindow", 2}};
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Reduces pages to their addresses in order, so that one comparison checks the count, the order
// and the choice of tab and entry.
QStringList urls(const QList<BrowserPage> &pages)
{
    QStringList list;
    for (const BrowserPage &page : pages)
        list.append(page.url);
    return list;
}

// Gives each test its own empty home and an environment pointing into it. Sources are built from
// `m_env` at the moment of use, so a test may change the environment before it calls `ask()`.
class FirefoxProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_env.homeDir = m_home.path();
        m_env.xdgConfigHome = m_home.path() + "/xdg";
        m_env.processAlive = [](qint64 pid) { return pid == kLivePid; };
    }

    QString home(const QString &relative) const { return m_home.path() + '/' + relative; }

    // A profile folder with a lock link naming the pid and, when given, a session file.
    QString makeProfile(const QString &dir, qint64 pid, const QByteArray &sessionFile)
    {
        // Creates the profile folder along with its subfolder. This has to come first, because
        // neither `symlink` nor `writeFile` creates missing folders.
        QDir().mkpath(dir + "/sessionstore-backups");
        if (pid > 0) {
            EXPECT_EQ(::symlink(QByteArray("127.0.1.1:+" + QByteArray::number(pid)).constData(),
                                QFile::encodeName(dir + "/lock").constData()),
                      0);
        }
        // Null and empty differ here: `QByteArray()` writes no file, while `QByteArray("")` writes
        // a file of zero bytes, which the damaged session test relies on.
        if (!sessionFile.isNull())
            writeFile(FirefoxSource::sessionFile(dir), sessionFile);
        return dir;
    }

    // Replaces any earlier content. A failed open records a fatal failure but returns only from
    // this helper, so the calling test carries on.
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

    // One running profile "p" under the XDG root.
    QString makeRunningProfile(const QByteArray &sessionFile)
    {
        writeIni(home("xdg/mozilla/firefox"), "[Profile0]\nIsRelative=1\nPath=p\n");
        return makeProfile(home("xdg/mozilla/firefox/p"), kLivePid, sessionFile);
    }

    // One press; the clock runs past the longest save delay, so the record counts as current.
    SourceAnswer ask()
    {
        FirefoxSource source(m_env);
        source.setClock([] { return QDateTime::currentDateTimeUtc().addSecs(60); });
        std::optional<SourceAnswer> answer;
        // Connected before `ask()` is called, so an answer emitted during that call is caught too.
        QObject::connect(&source, &BrowserSource::answered,
                         [&](const SourceAnswer &a) { answer = a; });
        source.ask(QDateTime::currentDateTimeUtc());
        EXPECT_TRUE(pf::test::waitUntil([&] { return answer.has_value(); }, 5000));
        // After a timeout this returns a default answer, so the caller can still compare fields
        // instead of reading an empty optional.
        return answer.value_or(SourceAnswer());
    }

    QTemporaryDir m_home;
    BrowserEnvironment m_env;
};

} // namespace

TEST_F(FirefoxProfileTest, AnswersWithThePageOfEachWindowTheFocusedOneMarked)
{
    makeRunningProfile(mozLz4(json(session())));
    const SourceAnswer answer = ask();
    ASSERT_EQ(answer.kind, SourceAnswer::Kind::Pages);
    // Pages follow the order of the windows in the session, not the focus: the selected window 2
    // comes second.
    ASSERT_EQ(urls(answer.pages), QStringList({"http://w1t3/entry3", "http://w2t2/entry2"}));
    EXPECT_EQ(answer.pages[1].title, "http://w2t2 entry 2");
    EXPECT_FALSE(answer.pages[0].focused);
    EXPECT_TRUE(answer.pages[1].focused);
    EXPECT_EQ(answer.pages[0].lastActive, 1003);
    EXPECT_EQ(answer.pages[1].browser, "Firefox");
    EXPECT_TRUE(answer.pages[1].savedAt.isValid());
}

TEST_F(FirefoxProfileTest, AShownTabLastUsedAtTheSaveItselfHasNoKnownTime)
{
    // Firefox writes the save's own moment as the lastAccessed of each window's shown tab; a
    // time well before the save is a real last use.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // `now` is taken just before the file is written, so it falls slightly before the save and
    // must still count as the save's own moment. The second tab's time lies a full minute earlier
    // and must come through unchanged.
    QJsonArray windows;
    windows.append(
        QJsonObject{{"tabs", QJsonArray{tab("http://saved", 1, 1, now)}}, {"selected", 1}});
    windows.append(
        QJsonObject{{"tabs", QJsonArray{tab("http://used", 1, 1, now - 60000)}}, {"selected", 1}});
    makeRunningProfile(mozLz4(json(QJsonObject{{"windows", windows}, {"selectedWindow", 1}})));
    const SourceAnswer answer = ask();
    ASSERT_EQ(urls(answer.pages), QStringList({"http://saved/entry1", "http://used/entry1"}));
    EXPECT_EQ(answer.pages[0].lastActive, 0);
    EXPECT_EQ(answer.pages[1].lastActive, now - 60000);
}

TEST_F(FirefoxProfileTest, LeavesPrivateWindowsOut)
{
    QJsonObject s = session();
    // `toArray()` and `toObject()` give copies, so the changed window has to be put back into the
    // array and the array back into the session.
    QJsonArray windows = s["windows"].toArray();
    QJsonObject w2 = windows[1].toObject();
    w2["isPrivate"] = true;
    windows[1] = w2;
    s["windows"] = windows;
    makeRunningProfile(mozLz4(json(s)));
    EXPECT_EQ(urls(ask().pages), QStringList{"http://w1t3/entry3"});
}

TEST_F(FirefoxProfileTest, FindsProfilesWhereEveryKindOfInstallationKeepsThem)
{
    struct Case
    {
        const char *root; // under the home
        bool xdgSet;
    };
    const QList<Case> cases = {
        {"xdg/mozilla/firefox", true},
        {".config/mozilla/firefox", false}, // a fresh install without XDG_CONFIG_HOME
        {".mozilla/firefox", true},
        {"snap/firefox/common/.mozilla/firefox", true},
        {"snap/firefox/common/.config/mozilla/firefox", true},
        {".var/app/org.mozilla.firefox/.mozilla/firefox", true},
        {".var/app/org.mozilla.firefox/config/mozilla/firefox", true},
    };
    for (const Case &c : cases) {
        // A new home for each case leaves exactly one root populated, so a profile found can only
        // come from the root under test.
        QTemporaryDir other;
        m_env.homeDir = other.path();
        // The null string stands for an unset XDG_CONFIG_HOME, in which case the `.config` folder
        // under the home must be searched.
        m_env.xdgConfigHome = c.xdgSet ? other.path() + "/xdg" : QString();
        const QString root = other.path() + '/' + c.root;
        writeIni(root, "[Profile0]\nIsRelative=1\nPath=x.default\n");
        makeProfile(root + "/x.default", kLivePid, mozLz4(json(session())));
        EXPECT_EQ(FirefoxSource(m_env).profileDirs(), QStringList{root + "/x.default"}) << c.root;
        const SourceAnswer answer = ask();
        EXPECT_EQ(answer.kind, SourceAnswer::Kind::Pages) << c.root;
        EXPECT_EQ(answer.pages.size(), 2) << c.root;
    }
}

TEST_F(FirefoxProfileTest, ListsInstallDefaultsAndAbsolutePathsOnce)
{
    const QString elsewhere = home("elsewhere/profile");
    writeIni(home(".mozilla/firefox"),
             "[Install4F96D1932A9F858E]\nDefault=b\nLocked=1\n\n[Profile1]\nPath=a\n\n"
             "[Profile0]\nIsRelative=0\nPath=" +
                 elsewhere.toUtf8() + "\n\n[Profile2]\nIsRelative=1\nPath=b\n");
    // The install's default `b` comes first, then the profiles in file order rather than by
    // section number. `[Profile2]` names `b` again and adds nothing. `Path=a` has no `IsRelative`
    // and is still resolved against the root. None of these folders exists, so the listing does
    // not depend on that.
    EXPECT_EQ(FirefoxSource(m_env).profileDirs(),
              QStringList({home(".mozilla/firefox/b"), home(".mozilla/firefox/a"), elsewhere}));
}

TEST_F(FirefoxProfileTest, AProfileListOverOneMebibyteIsNoList)
{
    const QByteArray ini = "[Profile0]\nPath=a\n";
    // Pads the file to exactly the limit: the list is 18 bytes and the comment 2 + (1048576 - 18 -
    // 3) + 1 = 1048558, together 1048576. The leading space added further down makes it 1048577,
    // one byte too many.
    const QByteArray comment = "; " + QByteArray(1024 * 1024 - ini.size() - 3, 'x') + "\n";
    writeIni(home(".mozilla/firefox"), comment + ini);
    EXPECT_EQ(FirefoxSource(m_env).profileDirs(), QStringList{home(".mozilla/firefox/a")});
    writeIni(home(".mozilla/firefox"), ' ' + comment + ini);
    EXPECT_EQ(FirefoxSource(m_env).profileDirs(), QStringList());
}

TEST_F(FirefoxProfileTest, ARunningProfileIsToldByItsLocks)
{
    struct Case
    {
        const char *name;
        qint64 linkPid; // 0: no lock link
        int parentLock; // 0: none, 1: file nobody locks, 2: locked by another open, 3: FIFO
        bool running;
    };
    // The cases fix the precedence: a regular `.parentlock` decides alone, whether held or free,
    // and overrules the link in both directions. The link's pid counts only when `.parentlock` is
    // absent or is not a regular file.
    const QList<Case> cases = {
        {"live link, no .parentlock", kLivePid, 0, true},
        {"dead link, no .parentlock", 999999, 0, false},
        {"no lock at all", 0, 0, false},
        {".parentlock held", 0, 2, true},
        {".parentlock held, dead link (another pid namespace)", 999999, 2, true},
        {".parentlock free, live link (a reused pid)", kLivePid, 1, false},
        {".parentlock a FIFO: the link decides", kLivePid, 3, true},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString profile = dir.path();
        if (c.linkPid) {
            ASSERT_EQ(::symlink(QByteArray("h:+" + QByteArray::number(c.linkPid)).constData(),
                                QFile::encodeName(profile + "/lock").constData()),
                      0);
        }
        const QByteArray parentLock = QFile::encodeName(profile + "/.parentlock");
        int holder = -1;
        if (c.parentLock == 1 || c.parentLock == 2)
            writeFile(profile + "/.parentlock", "");
        if (c.parentLock == 2) {
            // Opened for writing as well, since a write lock needs a writable descriptor.
            holder = ::open(parentLock.constData(), O_RDWR);
            // The empty braces zero the remaining fields. A start and length of 0 cover the whole
            // file, and open file description locks require `l_pid` to be 0.
            struct flock lock
            {
            };
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // This kind of lock belongs to the open file description, so it conflicts with another
            // open in the same process. A classic `F_SETLK` lock would not, and the holder could
            // not be played from within the test.
            ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
        }
        if (c.parentLock == 3) {
            ASSERT_EQ(::mkfifo(parentLock.constData(), 0600), 0);
        }
        // Must run while `holder` is still open, because closing it releases the lock.
        EXPECT_EQ(FirefoxSource(m_env).isRunning(profile), c.running) << c.name;
        if (holder >= 0)
            ::close(holder);
    }
}

TEST_F(FirefoxProfileTest, ConnectsOnlyToARunningProfile)
{
    writeIni(home(".mozilla/firefox"), "[Profile0]\nPath=p\n");
    // The session file is intact, so only the dead pid in the lock link can lead to the
    // `NotRunning` answer.
    makeProfile(home(".mozilla/firefox/p"), 999999, mozLz4(json(session())));
    EXPECT_EQ(ask().kind, SourceAnswer::Kind::NotRunning);
}

TEST_F(FirefoxProfileTest, SaysWhenTheRunningFirefoxHasNotSavedItsTabsYet)
{
    // No session file at all, then one left by the last run (older than this run's lock).
    const QString profile = makeRunningProfile(QByteArray());
    SourceAnswer answer = ask();
    EXPECT_EQ(answer.kind, SourceAnswer::Kind::Unreadable);
    EXPECT_EQ(answer.problem, "Firefox runs, but has not saved its tabs since it started.");

    writeFile(FirefoxSource::sessionFile(profile), mozLz4(json(session())));
    // The first element is the access time, which `UTIME_OMIT` leaves alone. The second sets the
    // modification time one hour back, well before the lock link that was created a moment ago.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD,
                          QFile::encodeName(FirefoxSource::sessionFile(profile)).constData(), times,
                          0),
              0);
    answer = ask();
    EXPECT_EQ(answer.kind, SourceAnswer::Kind::Unreadable);
    // The file's content would decode to two pages; its age alone must keep them out of the
    // answer.
    EXPECT_TRUE(answer.pages.isEmpty());
}

TEST_F(FirefoxProfileTest, NothingInPlaceOfItsFilesBlocks)
{
    // A FIFO opened for reading waits for a writer for ever; none may be opened.
    const QString profile = makeRunningProfile(QByteArray());
    const QString root = home("xdg/mozilla/firefox");
    const QByteArray fifos[] = {QFile::encodeName(FirefoxSource::sessionFile(profile)),
                                QFile::encodeName(profile + "/WebDriverBiDiServer.json")};
    // `mkfifo` fails on an existing path, which is why the profile was made without a session file
    // and why `profiles.ini` is removed before its turn below.
    for (const QByteArray &fifo : fifos)
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    const SourceAnswer answer = ask();
    // Not a regular file: not a session.
    EXPECT_EQ(answer.problem, "Firefox runs, but has not saved its tabs since it started.");
    QFile::remove(root + "/profiles.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/profiles.ini").constData(), 0600), 0);
    // With no readable list there are no profiles to look at, so the running profile from before
    // is no longer found.
    EXPECT_EQ(ask().kind, SourceAnswer::Kind::NotRunning);
    // Covers both calls of `ask()`. The bound lies below the 5000 ms that a single `ask()` would
    // wait, so one blocked call is enough to exceed it.
    EXPECT_LT(clock.elapsed(), 3000);

    // A FIFO, a folder and a device that never ends: each gives no data, whatever the bound.
    EXPECT_EQ(readBoundedFile(root + "/profiles.ini", 100), std::nullopt);
    EXPECT_EQ(readBoundedFile(root, 100), std::nullopt);
    EXPECT_EQ(readBoundedFile("/dev/zero", 100), std::nullopt);
}

TEST_F(FirefoxProfileTest, ReadsFilesOnlyWithinTheirBound)
{
    const QString path = home("file");
    writeFile(path, "12345");
    EXPECT_EQ(readBoundedFile(path, 5), QByteArray("12345"));
    // A file over the bound yields nothing at all, not its first 4 bytes. The bound itself is
    // allowed, as 5 bytes within 5 show.
    EXPECT_EQ(readBoundedFile(path, 4), std::nullopt);
    writeFile(path, "");
    // An empty file is a successful read of zero bytes, distinct from the `nullopt` of a missing
    // one.
    EXPECT_EQ(readBoundedFile(path, 0), QByteArray(""));
    EXPECT_EQ(readBoundedFile(home("missing"), 10), std::nullopt);
}

TEST_F(FirefoxProfileTest, ADamagedSessionGivesNoDataAndABadWindowIsSkipped)
{
    const QByteArray good = mozLz4(json(session()));
    // Changes one key of window 2 (level 1) or its selected tab (level 2).
    const auto changed = [](const char *key, const QJsonValue &value, int level) {
        QJsonObject s = session();
        // Level 0 changes a key of the session itself.
        if (level == 0) {
            s[key] = value;
            return json(s);
        }
        QJsonArray windows = s["windows"].toArray();
        QJsonObject w = windows[1].toObject();
        if (level == 1) {
            w[key] = value;
        } else {
            // Array positions count from 0, so `tabs[1]` is the tab that `selected` 2 names.
            QJsonArray tabs = w["tabs"].toArray();
            QJsonObject t = tabs[1].toObject();
            // Any higher level ignores `key` and `value` and swaps in two entries without a `url`.
            // The tab's index stays 2, so the entry it names exists but has no address.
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
    // Each file fails at a different stage: the header, the declared size, the compressed block,
    // the JSON or its shape. The header is 8 magic bytes and a 4-byte little-endian size, so
    // cutting at 10 splits the size field. All of them must end in the same answer.
    const QList<std::pair<const char *, QByteArray>> noData = {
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
        {"no windows", mozLz4("{\"selectedWindow\":1}")},
    };
    for (const auto &[name, file] : noData) {
        QTemporaryDir other;
        // Only the XDG root moves; the fixture's home holds no profiles in this test, so the
        // damaged profile is the only one found.
        m_env.xdgConfigHome = other.path();
        writeIni(other.path() + "/mozilla/firefox", "[Profile0]\nPath=p\n");
        makeProfile(other.path() + "/mozilla/firefox/p", kLivePid, file);
        const SourceAnswer answer = ask();
        EXPECT_EQ(answer.kind, SourceAnswer::Kind::Unreadable) << name;
        EXPECT_EQ(answer.problem, "Firefox runs, but the record of its tabs is damaged.") << name;
    }

    // Damage confined to one window must cost only that window. `QJsonValue()` writes the key with
    // a JSON null, and the text "2" and the fraction 1.5 must not be converted to a tab number.
    const QList<std::pair<const char *, QByteArray>> withoutWindow2 = {
        {"tab 4 of 3", changed("selected", 4, 1)},
        {"tab missing", changed("selected", QJsonValue(), 1)},
        {"tab 1.5", changed("selected", 1.5, 1)},
        {"tab as text", changed("selected", "2", 1)},
        {"entry 4 of 3", changed("index", 4, 2)},
        {"entry -1", changed("index", -1, 2)},
        {"entry without url", changed("", 0, 3)},
    };
    for (const auto &[name, text] : withoutWindow2) {
        // The JSON goes in directly, without compression or a profile. A list that is present but
        // shorter marks a skipped window, whereas `nullopt` would mean the whole session was
        // refused.
        const std::optional<QList<BrowserPage>> pages = pagesOfSession(text);
        ASSERT_TRUE(pages) << name;
        EXPECT_EQ(urls(*pages), QStringList{"http://w1t3/entry3"}) << name;
    }
    // A selected window out of range marks no page focused.
    for (const QJsonValue &selected : {QJsonValue(0), QJsonValue(3), QJsonValue("2")}) {
        // With two windows only 1 and 2 are valid, and the text "2" is no number. Both pages must
        // still be returned, since the key affects nothing but the mark.
        const std::optional<QList<BrowserPage>> pages =
            pagesOfSession(changed("selectedWindow", selected, 0));
        ASSERT_TRUE(pages && pages->size() == 2);
        EXPECT_FALSE(pages->at(0).focused || pages->at(1).focused);
    }
}

TEST(SessionScan, ReadsAnyJsonLayoutAndEscapes)
{
    // Keys in another order, other members of any kind around them, escapes in the strings.
    const QByteArray text = R"( { "version" : ["x", {"a": [1, 2.5e3, -0.5, true, null]}],
        "windows" : [ {"closedTabs": [], "selected": 2, "tabs": [
            {"entries": [{"url": "http://one/"}], "index": 1},
            {"index": 2, "lastAccessed": 1.7e12, "entries": [{"title": "x"},
                {"title": "Kartta \"\u00e4\ud83d\ude00\" \\ \/", "url": "http://two/\u0041"}]}
        ]}, 17, [], {"isPrivate": false, "tabs": [{"entries": [{"url": "https://three/"}], "index": 1}],
            "selected": 1.0} ],
        "selectedWindow": 4 } )";
    const std::optional<QList<BrowserPage>> pages = pagesOfSession(text);
    ASSERT_TRUE(pages);
    ASSERT_EQ(urls(*pages), QStringList({"http://two/A", "https://three/"}));
    EXPECT_EQ(pages->at(0).title, QString::fromUtf8("Kartta \"\xc3\xa4\xf0\x9f\x98\x80\" \\ /"));
    EXPECT_EQ(pages->at(0).lastActive, 1700000000000);
    EXPECT_FALSE(pages->at(0).focused);
    EXPECT_TRUE(pages->at(1).focused);

    // A title cut inside a surrogate pair, as JSON.stringify escapes it, anywhere in the text.
    const std::optional<QList<BrowserPage>> cut = pagesOfSession(
        R"({"_closedWindows": [{"title": "\ude00 x"}], "windows": [{"selected": 1, "tabs": [
            {"index": 1, "entries": [{"url": "http://one/", "title": "cut \ud83d"}]}]}]})");
    ASSERT_TRUE(cut && cut->size() == 1);
    // The lone half is kept as it is. It is appended as a `QChar` because valid UTF-8 cannot
    // express it.
    EXPECT_EQ(cut->at(0).title, QStringLiteral("cut ") + QChar(0xd83d));
}

TEST(SessionScan, RefusesWhatIsNoJson)
{
    // Several of these hold a well-formed `windows` list with the error before or after it, so the
    // whole text has to be checked, not just the part that is used. The last one is valid JSON but
    // no object.
    for (const QByteArray &text :
         {QByteArray(""), QByteArray("{"), QByteArray("{\"windows\":[]"),
          QByteArray("{\"windows\":[]} x"), QByteArray("{\"windows\":[1,]}"),
          QByteArray("{\"windows\":[], \"a\": tru}"), QByteArray("{\"a\":01,\"windows\":[]}"),
          QByteArray("{\"a\":[}],\"windows\":[]}"), QByteArray("{\"a\":\"\\u12\",\"windows\":[]}"),
          QByteArray("[1,2,3]")})
        EXPECT_EQ(pagesOfSession(text), std::nullopt) << text.constData();
}

TEST(SessionScan, ShapesThatCostQtsReaderSixteenTimesTheTextCostNothingHere)
{
    // Small numbers, empty lists and deep nesting: read with no more than the text's own size.
    const qsizetype n = 1 << 20;
    // Makes 1048577 zeros, none of them a window: the result is an empty list, not a refusal.
    const QByteArray numbers = "{\"windows\":[" + QByteArray("0,").repeated(n) + "0]}";
    const std::optional<QList<BrowserPage>> none = pagesOfSession(numbers);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    // A reader that called itself for each bracket would need about a million stack frames here.
    const QByteArray deep =
        "{\"x\":" + QByteArray("[").repeated(n) + QByteArray("]").repeated(n) + ",\"windows\":[]}";
    EXPECT_TRUE(pagesOfSession(deep));
    // The same depth without the closing brackets must be refused, so nesting is really tracked
    // and not just skipped.
    EXPECT_EQ(pagesOfSession("{\"x\":" + QByteArray("[").repeated(n) + ",\"windows\":[]}"),
              std::nullopt);
}

TEST(MozLz4, RoundTripsAndRespectsTheCap)
{
    // 14 bytes repeated 1000 times, 14000 in all. It is not valid JSON as a whole, which does not
    // matter because the decoder deals only in bytes.
    const QByteArray text = QByteArray("{\"windows\":[]}").repeated(1000);
    EXPECT_EQ(decodeMozLz4(mozLz4(text)), text);
    // A cap of 13999 is one byte short, and the result is a refusal rather than shortened data.
    EXPECT_EQ(decodeMozLz4(mozLz4(text), text.size() - 1), std::nullopt);
    // Empty content decodes to an empty array, which must stay distinct from `nullopt`.
    EXPECT_EQ(decodeMozLz4(mozLz4(QByteArray())), QByteArray());
    // A claim above the cap is refused before anything is allocated for it.
    EXPECT_EQ(decodeMozLz4(mozLz4(text, kMaxSessionBytes + 1)), std::nullopt);
}
