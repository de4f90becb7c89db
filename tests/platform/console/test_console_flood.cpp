// A child that floods its console: the window stays responsive, the memory stays bounded and the
// completion follows the child's end.
#include "platform/console/ConsoleWindow.h"
#include "tests/support/FakeRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

namespace {

// AddressSanitizer keeps freed memory in quarantine (256 MB by default) and adds shadow memory,
// so the resident size says nothing about the program's own use there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSizeIsMeaningful = false;
#else
constexpr bool kResidentSizeIsMeaningful = true;
#endif
#else
constexpr bool kResidentSizeIsMeaningful = true;
#endif

// The sanitized build runs the console ten times slower; there it looks for memory errors on the
// flood's paths, which an eighth of the output walks as well, in a time the run can afford.
constexpr int kChunks = kResidentSizeIsMeaningful ? 16384 : 2048;

using pf::test::Completion;
using pf::test::FakeRunTest;

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

class ConsoleFlood : public FakeRunTest
{
};

TEST_F(ConsoleFlood, AGibibyteOfOutputKeepsTheLoopRunningAndTheMemoryBounded)
{
    // 64 KiB of lines and progress lines that return with CR, written 16384 times (1 GiB).
    QByteArray chunk;
    while (chunk.size() < 64 * 1024 - 64)
        chunk +=
            chunk.size() % 3 ? "downloading tile 123456 of 999999 \\t done\\n" : "progress 42%\\r";
    const QByteArray steps = "[{\"out\": \"" + chunk +
                             "\", \"repeat\": " + QByteArray::number(kChunks) + "}, {\"exit\": 0}]";

    const qint64 before = residentKiB();
    pf::Process process;
    Completion done;
    pf::ConsoleWindow::open(start(process, steps, /*capture=*/false, done),
                            QStringLiteral("flood"));

    // The event loop must keep turning while the output pours in.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGapMs = 0;
    qint64 peakKiB = before;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapMs = qMax(longestGapMs, sinceTick.restart());
        peakKiB = qMax(peakKiB, residentKiB());
    });
    tick.start(10);

    ASSERT_TRUE(waitDone(done, 240000)) << "the flood did not end";
    EXPECT_EQ(done.exitCode, 0u);
    EXPECT_LT(longestGapMs, 2000) << "the event loop stalled";
    if (kResidentSizeIsMeaningful) {
        EXPECT_LT(peakKiB - before, 200 * 1024)
            << "memory grew by " << (peakKiB - before) << " KiB";
    }
}

} // namespace
