#include "platform/browserlink/SavedRecord.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pf;

namespace {

const QDateTime kPressed = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
constexpr SaveDelays kDelays{22000, 2000};

QDateTime at(qint64 msAfterPress)
{
    return kPressed.addMSecs(msAfterPress);
}

} // namespace

TEST(RecordWait, TheRecordCountsOnlyFromAWriteAfterThePressOrOnceTheLongestDelayHasPassed)
{
    struct Case
    {
        const char *name;
        std::optional<qint64> write; // ms after the press; nothing: never written
        qint64 now;
        bool current;
    };
    const QList<Case> cases = {
        {"written long before, just pressed", -60000, 0, false},
        {"written long before, 21 s on", -60000, 21999, false},
        {"written long before, the delay passed", -60000, 22000, true},
        {"written just after the press: too soon to hold it", 500, 3000, false},
        {"written at the least lag", 2000, 2000, true},
        {"written well after the press", 9000, 9100, true},
        {"never written, the delay passed", std::nullopt, 22000, true},
        {"never written, waiting", std::nullopt, 100, false},
    };
    for (const Case &c : cases) {
        const QDateTime write = c.write ? at(*c.write) : QDateTime();
        EXPECT_EQ(recordIsCurrent(kPressed, kDelays, write, at(c.now)), c.current) << c.name;
    }

    // A record written in pieces counts only once its writes have settled.
    constexpr SaveDelays kPieces{22000, 2000, 200};
    const QList<Case> pieces = {
        {"written well after the press, still being written", 9000, 9100, false},
        {"written well after the press, settled", 9000, 9200, true},
        {"the delay passed while a save was being written", 21900, 22000, false},
        {"the delay passed, the save settled", 21900, 22100, true},
        {"written long before, the delay passed", -60000, 22000, true},
        {"a write time ahead of the clock, waiting", 999999, 22199, false},
        {"a write time ahead of the clock waits no longer than the delay and settling", 999999,
         22200, true},
        {"never written, the delay passed", std::nullopt, 22000, true},
    };
    for (const Case &c : pieces) {
        const QDateTime write = c.write ? at(*c.write) : QDateTime();
        EXPECT_EQ(recordIsCurrent(kPressed, kPieces, write, at(c.now)), c.current) << c.name;
    }
}

TEST(RecordWait, WaitsForAWriteThatCountsOrTheDeadlineOnAFakeClock)
{
    qint64 now = 0;
    std::optional<qint64> written = -5000;
    const auto wait = [&] {
        return std::make_unique<RecordWait>(
            kPressed, kDelays, [&] { return written ? at(*written) : QDateTime(); }, QStringList(),
            [&] { return at(now); });
    };

    // A write arrives after the press.
    auto w = wait();
    QSignalSpy ready(w.get(), &RecordWait::ready);
    EXPECT_EQ(w->until(), at(22000));
    w->start();
    w->check();
    EXPECT_EQ(ready.count(), 0);
    now = 500;
    written = 400; // too soon after the press to count
    w->check();
    EXPECT_EQ(ready.count(), 0);
    now = 4000;
    written = 3900;
    w->check();
    EXPECT_EQ(ready.count(), 1);
    w->check();
    EXPECT_EQ(ready.count(), 1); // once

    // None arrives within the delay: the deadline proves the record current.
    now = 0;
    written = -5000;
    w = wait();
    QSignalSpy late(w.get(), &RecordWait::ready);
    w->start();
    now = 21000;
    w->check();
    EXPECT_EQ(late.count(), 0);
    now = 22000;
    w->check();
    EXPECT_EQ(late.count(), 1);

    // Esc: the wait goes away with nothing said.
    now = 0;
    w = wait();
    QSignalSpy cancelled(w.get(), &RecordWait::ready);
    w->start();
    w.reset();
    EXPECT_EQ(cancelled.count(), 0);
}

// On the real clock, with short delays: a write or a rename over the file after the press ends
// the wait at once, or once it has settled; with none, the wait ends by itself once the longest
// delay has passed.
TEST(RecordWait, OnARealClockAWriteEndsTheWaitAtOnceAndWithoutOneTheDelayDoes)
{
    enum class After { Write, Rename, Nothing };
    struct Case
    {
        const char *name;
        After after;
        SaveDelays delays;
    };
    const Case cases[] = {
        {"written", After::Write, SaveDelays{60000, 0}},
        {"renamed over", After::Rename, SaveDelays{60000, 0}},
        {"no write after the press", After::Nothing, SaveDelays{1500, 0}},
        {"written, then left alone to settle", After::Write, SaveDelays{60000, 0, 300}},
    };
    QTemporaryDir dir;
    const QString file = dir.path() + "/recovery.jsonlz4";
    pf::test::writeFile(file, "old");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime pressed = QDateTime::currentDateTimeUtc().addMSecs(300);
        RecordWait wait(pressed, c.delays, [&] { return fileWriteTime(file); }, {dir.path(), file});
        QDateTime readyAt;
        QObject::connect(&wait, &RecordWait::ready,
                         [&] { readyAt = QDateTime::currentDateTimeUtc(); });
        wait.start();
        // Nothing after the press yet: the old record does not count.
        pf::test::waitUntil([] { return false; }, 200);
        EXPECT_FALSE(readyAt.isValid());
        // After the press: the file's time must be past it.
        ASSERT_TRUE(pf::test::waitUntil(
            [&] { return QDateTime::currentDateTimeUtc() > pressed.addMSecs(20); }, 3000));
        if (c.after == After::Rename) {
            pf::test::writeFile(file + ".tmp", "new");
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QFile::rename(file + ".tmp", file));
        } else if (c.after == After::Write) {
            pf::test::writeFile(file, "new");
        }
        EXPECT_TRUE(pf::test::waitUntil([&] { return readyAt.isValid(); }, 5000));
        if (c.after == After::Nothing) {
            EXPECT_GE(readyAt, wait.until()) << "ended before the delay had passed";
        }
        if (c.delays.settleMs > 0) {
            EXPECT_GE(readyAt, fileWriteTime(file).addMSecs(c.delays.settleMs))
                << "ended before the write had settled";
        }
    }
}
