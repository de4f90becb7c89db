#include "platform/net/RetryAfter.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Every form a server may send, and what the wait is, as a server in either century means it.
TEST(RetryAfter, ReadsADelayOrAnHttpDateInAnyOfItsFormsAsSecondsFromNow)
{
    const QDateTime in1994 = utc(1994, 11, 6, 8, 49, 0);
    const QDateTime in2026 = utc(2026, 12, 18, 2, 0, 0);
    struct Case
    {
        const char *value;
        QDateTime now;
        std::optional<qint64> secs;
    };
    const Case cases[] = {
        {"120", in1994, 120},
        {"0", in1994, 0},
        {" 7\t", in1994, 7},
        // Beyond what a pause could ever be: the longest delay, never an overflow.
        {"2147483649", in1994, pf::kLongestRetryAfterSecs},
        {"9223372036854775807", in1994, pf::kLongestRetryAfterSecs},
        {"99999999999999999999999999", in1994, pf::kLongestRetryAfterSecs},
        // The three date forms, all 37 s ahead.
        {"Sun, 06 Nov 1994 08:49:37 GMT", in1994, 37},
        {"Sunday, 06-Nov-94 08:49:37 GMT", in1994, 37},
        {"Sun Nov  6 08:49:37 1994", in1994, 37},
        {"Sun Nov 06 08:49:37 1994", in1994, 37},
        {"Sun, 06 Nov 1994 09:49:00 GMT", in1994, 3600},
        {"Sun, 06 Nov 1994 08:49:60 GMT", in1994, 59}, // a leap second
        // A date already past asks for no wait at all.
        {"Sun, 06 Nov 1994 08:00:00 GMT", in1994, 0},
        {"Thu, 01 Jan 1970 00:00:00 GMT", in2026, 0},
        // A two-digit year is this century's unless that is over 50 years ahead.
        {"Friday, 18-Dec-26 02:00:10 GMT", in2026, 10},
        {"Saturday, 18-Dec-76 02:00:00 GMT", in2026, in2026.secsTo(utc(2076, 12, 18, 2, 0, 0))},
        {"Friday, 18-Dec-77 02:00:00 GMT", in2026, 0},
        {"Sun, 01 Jan 9999 00:00:00 GMT", in2026, pf::kLongestRetryAfterSecs},
        // Neither a delay nor a date.
        {"", in1994, std::nullopt},
        {"-5", in1994, std::nullopt},
        {"+5", in1994, std::nullopt},
        {"1.5", in1994, std::nullopt},
        {"5 s", in1994, std::nullopt},
        {"soon", in1994, std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", in1994, std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 +0000", in1994, std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT x", in1994, std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", in1994, std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", in1994, std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", in1994, std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", in1994, std::nullopt},
        {"Sun, 06-Nov-94 08:49:37 GMT", in1994, std::nullopt},
        {"Sun Nov  16 08:49:37 1994", in1994, std::nullopt},
        {"Sun Nov 6 08:49:37 1994", in1994, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(pf::retryAfterSecs(c.value, c.now), c.secs);
    }
}

} // namespace
