#pragma once

#include <QByteArrayView>
#include <QDateTime>

#include <optional>

namespace pf {

// Delays past this read as this many seconds (about 68 years), so that no reader of the value
// overflows when it turns it into milliseconds.
constexpr qint64 kLongestRetryAfterSecs = qint64(1) << 31;

// An HTTP date in any of its three forms, all GMT: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" or "Sun Nov  6 08:49:37 1994". A two-digit year is the one
// nearest before now + 50 years. Invalid when the text is none of these or names no real time.
QDateTime parseHttpDate(QByteArrayView text, const QDateTime &now);

// The wait a Retry-After value asks for, in whole seconds from now: its delay, or the time to its
// date (0 for a date already past), at most kLongestRetryAfterSecs. Nothing when the value is
// neither a delay nor a date.
std::optional<qint64> retryAfterSecs(QByteArrayView value, const QDateTime &now);

} // namespace pf
