#include "platform/net/RetryAfter.h"

#include <algorithm>
#include <array>

namespace pf {

namespace {

// Qt reads HTTP dates only inside its own header handling, where a two-digit year is always
// 19xx, and its RFC 2822 reader refuses "GMT"; the three forms are small enough to read here.
class Reader
{
public:
    explicit Reader(QByteArrayView text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    bool literal(QByteArrayView expected)
    {
        if (m_text.sliced(m_pos).startsWith(expected)) {
            m_pos += expected.size();
            return true;
        }
        return false;
    }
    // Exactly count digits; -1 when they are not there.
    int digits(int count)
    {
        if (m_pos + count > m_text.size())
            return -1;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = m_text[m_pos + i];
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + (c - '0');
        }
        m_pos += count;
        return value;
    }
    // The index of the name that comes next, or -1.
    template <size_t N> int oneOf(const std::array<const char *, N> &names)
    {
        for (size_t i = 0; i < N; ++i)
            if (literal(QByteArrayView(names[i])))
                return int(i);
        return -1;
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

constexpr std::array<const char *, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char *, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                   "Friday", "Saturday", "Sunday"};
constexpr std::array<const char *, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// hh:mm:ss; -1 in hour when it is not there.
struct Clock
{
    int hour = -1, minute = -1, second = -1;
};
Clock timeOfDay(Reader &in)
{
    Clock t;
    t.hour = in.digits(2);
    if (t.hour < 0 || !in.literal(":") || (t.minute = in.digits(2)) < 0 || !in.literal(":") ||
        (t.second = in.digits(2)) < 0)
        return {};
    return t;
}

QDateTime utc(int year, int month, int day, const Clock &t)
{
    // A leap second is the last second of its minute as far as a pause is concerned.
    const QDate date(year, month, day);
    const QTime time(t.hour, t.minute, t.second == 60 ? 59 : t.second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

QDateTime parseHttpDate(QByteArrayView text, const QDateTime &now)
{
    int day = -1, month = -1, year = -1;
    Clock t;
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    {
        Reader in(text);
        if (in.oneOf(kDays) >= 0 && in.literal(", ") && (day = in.digits(2)) >= 0 &&
            in.literal(" ") && (month = in.oneOf(kMonths)) >= 0 && in.literal(" ") &&
            (year = in.digits(4)) >= 0 && in.literal(" ") && (t = timeOfDay(in)).hour >= 0 &&
            in.literal(" GMT") && in.atEnd())
            return utc(year, month + 1, day, t);
    }
    // "Sunday, 06-Nov-94 08:49:37 GMT"
    {
        Reader in(text);
        if (in.oneOf(kLongDays) >= 0 && in.literal(", ") && (day = in.digits(2)) >= 0 &&
            in.literal("-") && (month = in.oneOf(kMonths)) >= 0 && in.literal("-") &&
            (year = in.digits(2)) >= 0 && in.literal(" ") && (t = timeOfDay(in)).hour >= 0 &&
            in.literal(" GMT") && in.atEnd()) {
            const int thisYear = now.toUTC().date().year();
            year += thisYear - thisYear % 100;
            if (year > thisYear + 50)
                year -= 100;
            return utc(year, month + 1, day, t);
        }
    }
    // "Sun Nov  6 08:49:37 1994": a day below 10 has a space in place of its first digit.
    {
        Reader in(text);
        if (in.oneOf(kDays) >= 0 && in.literal(" ") && (month = in.oneOf(kMonths)) >= 0 &&
            in.literal(" ") && (day = in.literal(" ") ? in.digits(1) : in.digits(2)) >= 0 &&
            in.literal(" ") && (t = timeOfDay(in)).hour >= 0 && in.literal(" ") &&
            (year = in.digits(4)) >= 0 && in.atEnd())
            return utc(year, month + 1, day, t);
    }
    return {};
}

std::optional<qint64> retryAfterSecs(QByteArrayView value, const QDateTime &now)
{
    value = value.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool allDigits = true;
    qint64 secs = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            allDigits = false;
            break;
        }
        secs = std::min(secs * 10 + (c - '0'), kLongestRetryAfterSecs);
    }
    if (allDigits)
        return secs;
    const QDateTime when = parseHttpDate(value, now);
    if (!when.isValid())
        return std::nullopt;
    return std::clamp<qint64>(now.secsTo(when), 0, kLongestRetryAfterSecs);
}

} // namespace pf
