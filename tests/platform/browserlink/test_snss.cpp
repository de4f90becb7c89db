/*
 * Writes session logs in memory, command by command, and checks the pages that pagesOfSnss reads
 * back. Most tests take the known log of twoWindows(), append commands that change its state, and
 * compare the resulting addresses. The answer is optional: nullopt means the file was refused, an
 * empty list that it was read and has no page to show. The random test keeps its own model of one
 * tab beside the log it writes.
 */
#include "platform/browserlink/Snss.h"
#include "tests/support/SnssWriter.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QRandomGenerator>

using namespace pf;
using pf::test::SnssWriter;

namespace {

// A refused file and a log without windows both give an empty list here, so a test that must tell
// them apart looks at the optional itself.
QStringList urls(const std::optional<QList<SnssWindowPage>> &pages)
{
    QStringList list;
    if (pages)
        for (const SnssWindowPage &page : *pages)
            list.append(page.url);
    return list;
}

// Window 1: tabs 11 (two navigations, the second selected) and 12, tab 12 selected.
// Window 2: tab 21, the active window.
SnssWriter twoWindows()
{
    // Each case gets its own writer and appends commands that act after these. Keep activeWindow
    // last: the test of cut logs drops the final byte and expects to lose that command alone.
    SnssWriter w;
    w.windowType(1, 0)
        .tabWindow(1, 11)
        .tabIndex(11, 0)
        .navigation(11, 0, "https://a/0", "A0")
        .navigation(11, 1, "https://a/1", "A1")
        .selectedNavigation(11, 1)
        .tabWindow(1, 12)
        .tabIndex(12, 1)
        .navigation(12, 0, "https://b/0", "B0")
        .selectedNavigation(12, 0)
        .selectedTab(1, 1)
        .window(2, 21, "https://c/0", "C0")
        .activeWindow(2);
    return w;
}

} // namespace

TEST(Snss, ReplaysWindowsTabsAndNavigationsToThePageOnScreen)
{
    // 11644473600 seconds lie between the starts of 1601 and 1970, so this is Unix time 1700000000
    // in microseconds since 1601.
    const qint64 wallUs = (11644473600LL + 1700000000LL) * 1000000; // since 1601
    struct Case
    {
        const char *name;
        QByteArray file;
        QStringList urls;
    };
    // The selected tab is a position among the window's tabs in order, not a tab's own index. With
    // tab 11 moved to index 5 the order is 12, 11, so position 1 is tab 11 and shows a/1. A
    // position past the end falls back to the last tab: 7 gives tab 12, and 1 gives tab 11 once
    // tab 12 is closed or moved. Pruning one entry from 0 shifts a/1 down to index 0 and keeps it
    // on screen.
    const QList<Case> cases = {
        {"selected tab of each window", twoWindows().bytes(), {"https://b/0", "https://c/0"}},
        {"another tab selected later",
         twoWindows().selectedTab(1, 0).bytes(),
         {"https://a/1", "https://c/0"}},
        {"back in history",
         twoWindows().selectedTab(1, 0).selectedNavigation(11, 0).bytes(),
         {"https://a/0", "https://c/0"}},
        {"tabs reordered", twoWindows().tabIndex(11, 5).bytes(), {"https://a/1", "https://c/0"}},
        {"tab moved to another window",
         twoWindows().tabWindow(2, 12).tabIndex(12, 1).bytes(),
         {"https://a/1", "https://c/0"}},
        {"selected tab closed", twoWindows().tabClosed(12).bytes(), {"https://a/1", "https://c/0"}},
        {"window closed", twoWindows().windowClosed(1).bytes(), {"https://c/0"}},
        {"devtools window", twoWindows().windowType(2, 3).bytes(), {"https://b/0"}},
        {"forward history pruned",
         twoWindows().selectedTab(1, 0).prunedFromBack(11, 1).bytes(),
         {"https://a/0", "https://c/0"}},
        {"entries pruned in the middle",
         twoWindows().selectedTab(1, 0).pruned(11, 0, 1).bytes(),
         {"https://a/1", "https://c/0"}},
        {"a navigation replaced (replaceState)",
         twoWindows().navigation(21, 0, "https://c/moved", "C1").bytes(),
         {"https://b/0", "https://c/moved"}},
        {"selected index out of range",
         twoWindows().selectedTab(1, 7).bytes(),
         {"https://b/0", "https://c/0"}},
        {"version 3 with its marker",
         SnssWriter(3).raw(255, {}).window(1, 1, "http://m/", "").bytes(),
         {"http://m/"}},
        {"empty log", SnssWriter().bytes(), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(urls(pagesOfSnss(c.file)), c.urls) << c.name;

    const std::optional<QList<SnssWindowPage>> pages =
        pagesOfSnss(twoWindows().windowBounds(1, 2).lastActive(21, wallUs).bytes());
    ASSERT_TRUE(pages && pages->size() == 2);
    EXPECT_EQ(pages->at(0).title, "B0");
    EXPECT_TRUE(pages->at(0).minimised);
    EXPECT_FALSE(pages->at(0).activeWindow);
    EXPECT_TRUE(pages->at(1).activeWindow);
    EXPECT_EQ(pages->at(1).lastActiveRaw, wallUs);
    // A time since 1601 needs neither clock argument. For the smaller value below, 5000000 us is
    // 5000 ms on a clock now at 9000 ms, so 4000 ms ago, and 1700000010000 - 4000 gives
    // 1700000006000.
    EXPECT_EQ(chromiumTimeToEpochMs(wallUs, 0, 0), 1700000000000LL);
    // Older browsers: microseconds of the monotonic clock.
    EXPECT_EQ(chromiumTimeToEpochMs(5000000, 1700000010000LL, 9000), 1700000006000LL);
    EXPECT_EQ(chromiumTimeToEpochMs(0, 1, 1), 0);
}

TEST(Snss, TitlesAreUtf16AndAddressesUtf8)
{
    const QString title = QString::fromUtf8("Karttapaikka \xc3\xa4\xf0\x9f\x98\x80");
    const std::optional<QList<SnssWindowPage>> pages =
        pagesOfSnss(SnssWriter().window(1, 1, "https://k/\xc3\xa4", title).bytes());
    ASSERT_TRUE(pages && pages->size() == 1);
    EXPECT_EQ(pages->at(0).title, title);
    EXPECT_EQ(pages->at(0).url, QString::fromUtf8("https://k/\xc3\xa4"));
}

TEST(Snss, RefusesWhatIsNoPlainLogAndStopsAtACutCommand)
{
    // The first eight bytes are the magic and the version. mid(8) puts another header before the
    // same good commands, so the version alone gets those files refused.
    const QByteArray good = twoWindows().bytes();
    for (const QByteArray &file :
         {QByteArray(), QByteArray("SNSS"), QByteArray("SNSX\1\0\0\0"),
          QByteArray("SNSS\2\0\0\0") + good.mid(8), // encrypted
          QByteArray("SNSS\4\0\0\0") + good.mid(8), QByteArray("SNSS\x7f\0\0\0")})
        EXPECT_EQ(pagesOfSnss(file), std::nullopt) << file.toHex().toStdString();

    // Every cut of the log reads up to its last whole command and never further.
    for (qsizetype n = 8; n < good.size(); ++n)
        EXPECT_TRUE(pagesOfSnss(good.left(n))) << n;
    // The last command, the active window, is cut: everything before it stands.
    const std::optional<QList<SnssWindowPage>> cut = pagesOfSnss(good.left(good.size() - 1));
    ASSERT_TRUE(cut && cut->size() == 2);
    EXPECT_FALSE(cut->at(1).activeWindow);
    EXPECT_TRUE(pagesOfSnss(good)->at(1).activeWindow);
}

TEST(Snss, HostilePayloadsAreSkipped)
{
    // A pickle whose sizes point past its end, negative indexes and lengths, payloads too short.
    QByteArray lying;
    // The first value claims 1000 bytes where 12 follow, the last a string of 2147483647. Both
    // pickles aim at tab 21, entry 0, the page that window 2 shows.
    for (const qint32 v : {1000, 21, 0, 0x7fffffff})
        lying.append(reinterpret_cast<const char *>(&v), 4);
    // The size of 16 matches the four values after it, so the string length of -5 has to be caught
    // on its own.
    QByteArray negativeLength;
    for (const qint32 v : {16, 21, 0, -5, 0})
        negativeLength.append(reinterpret_cast<const char *>(&v), 4);
    const QByteArray file = twoWindows()
                                .raw(6, lying)
                                .raw(6, negativeLength)
                                .raw(6, QByteArray("\1"))
                                .raw(8, QByteArray("\2\0\0"))
                                .raw(21, QByteArray(5, '\xff'))
                                .raw(14, QByteArray(7, '\0'))
                                .raw(0, QByteArray())
                                .navigation(21, -1, "https://neg/", "")
                                .pruned(11, -1, 1)
                                .pruned(11, 0, -1)
                                .bytes();
    // The same pages as without the bad commands: they changed nothing, and they did not get the
    // file refused, which would give an empty list.
    EXPECT_EQ(urls(pagesOfSnss(file)), QStringList({"https://b/0", "https://c/0"}));
}

// Prunes against a plain map of index to page as the model: random navigations, selections and
// prunes of every kind on one tab give the page the model gives.
TEST(Snss, PrunesMatchAModelOfTheList)
{
    QRandomGenerator random(20261216);
    for (int round = 0; round < 400; ++round) {
        SnssWriter w;
        w.windowType(1, 0).tabWindow(1, 1).tabIndex(1, 0).selectedTab(1, 0);
        QMap<qint32, QString> model;
        qint32 selected = -1;
        const int commands = random.bounded(1, 60);
        for (int i = 0; i < commands; ++i) {
            const qint32 x = random.bounded(-1, 12);
            const qint32 y = random.bounded(-1, 6);
            switch (random.bounded(5)) {
            case 0:
            case 1: {
                const QString url = QStringLiteral("https://m/%1").arg(i);
                // The command number makes each address unique within its round, so a page left at
                // the wrong index cannot pass for the right one.
                w.navigation(1, x, url.toUtf8(), QString());
                if (x >= 0)
                    model[x] = url;
                break;
            }
            case 2:
                w.selectedNavigation(1, x);
                selected = x;
                break;
            case 3:
                w.prunedFromBack(1, x);
                // Entries from x up go, all of them for -1. The selection stays, even when its
                // entry has gone.
                model.erase(model.lowerBound(x), model.end());
                break;
            default: {
                const bool front = random.bounded(2) == 0;
                const qint32 from = front ? 0 : x;
                if (front)
                    w.prunedFromFront(1, y);
                else
                    w.pruned(1, from, y);
                if (y <= 0 || from < 0)
                    break;
                // Entries above the gap move down: with from 2 and y 3, entries 0 and 1 stay, 2 to
                // 4 go and 5 becomes 2.
                QMap<qint32, QString> kept;
                for (auto it = model.cbegin(); it != model.cend(); ++it) {
                    if (it.key() < from)
                        kept.insert(it.key(), it.value());
                    else if (it.key() >= from + y)
                        kept.insert(it.key() - y, it.value());
                }
                model = kept;
                // In that example a selection of 6 becomes 3, and one of 3, which was pruned,
                // moves to 1, the entry before the gap; with nothing before the gap it is 0.
                if (selected >= from + y)
                    selected -= y;
                else if (selected >= from)
                    selected = from > 0 ? from - 1 : 0;
                break;
            }
            }
        }
        // Without an entry at the selected index the one with the highest index is shown; last()
        // gives it because QMap keeps its keys in order.
        const QStringList expected =
            model.isEmpty()
                ? QStringList()
                : QStringList{model.contains(selected) ? model.value(selected) : model.last()};
        ASSERT_EQ(urls(pagesOfSnss(w.bytes())), expected) << "round " << round;
    }
}

// The crafted file that took the window a minute: 100,000 pages and 1,000 prunes in 3.5 MB. Its
// time is a benchmark figure; here the page it leaves.
TEST(Snss, PruneBombGivesThePageSelected)
{
    const QByteArray bomb = SnssWriter::pruneBomb(100000, 1000, 5000);
    EXPECT_GT(bomb.size(), 3 * 1024 * 1024);
    EXPECT_EQ(urls(pagesOfSnss(bomb)), QStringList{"https://p/5000"});
}
