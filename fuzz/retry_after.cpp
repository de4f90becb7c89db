// The Retry-After reader of the tile loader: any value gives a wait within its bounds or none,
// a date it accepts means the same moment when written again in the first of HTTP's forms, and a
// plain delay is its digits.
#include "fuzz/FuzzCheck.h"
#include "platform/net/RetryAfter.h"

#include <QByteArray>
#include <QLocale>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray value(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDateTime now(QDate(2026, 12, 18), QTime(2, 0), Qt::UTC);
    const std::optional<qint64> secs = pf::retryAfterSecs(value, now);
    if (secs)
        PF_FUZZ_CHECK(*secs >= 0 && *secs <= pf::kLongestRetryAfterSecs);
    // Blanks around the value change nothing.
    PF_FUZZ_CHECK(pf::retryAfterSecs(" " + value + "\t", now) == secs);

    const QByteArray trimmed = value.trimmed();
    bool digits = !trimmed.isEmpty();
    for (const char c : trimmed)
        digits = digits && c >= '0' && c <= '9';
    if (digits) {
        bool ok = false;
        const qint64 plain = trimmed.toLongLong(&ok);
        PF_FUZZ_CHECK(secs.has_value());
        if (ok)
            PF_FUZZ_CHECK(*secs == std::min(plain, pf::kLongestRetryAfterSecs));
        else
            PF_FUZZ_CHECK(*secs == pf::kLongestRetryAfterSecs);
        return 0;
    }

    const QDateTime when = pf::parseHttpDate(trimmed, now);
    PF_FUZZ_CHECK(secs.has_value() == when.isValid());
    if (when.isValid()) {
        PF_FUZZ_CHECK(when.timeSpec() == Qt::UTC);
        const QByteArray again =
            QLocale::c()
                .toString(when, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                .toLatin1();
        PF_FUZZ_CHECK(pf::parseHttpDate(again, now) == when);
        PF_FUZZ_CHECK(*secs == std::clamp<qint64>(now.secsTo(when), 0, pf::kLongestRetryAfterSecs));
    }
    return 0;
}
