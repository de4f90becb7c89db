#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace pf {

// The page of one window as a Chromium-family session file ("SNSS" command log) leaves it.
struct SnssWindowPage
{
    QString url;
    QString title;
    bool activeWindow = false; // the window the browser last had active
    bool minimised = false;
    // The tab's last-active time as the browser wrote it: microseconds since 1601 in newer
    // versions, since the machine started (monotonic clock) in older ones; 0 when unknown.
    qint64 lastActiveRaw = 0;
};

// The largest session file read; a busy one stays far below.
constexpr qint64 kMaxSnssBytes = 32LL * 1024 * 1024;

// Replays the command log: windows, tabs and their places, the selected tab of each window, the
// navigations with their address and title, the selected navigation, closes, prunings, the active
// window and last-active times. Gives the selected tab's current page of each open normal or
// popup window. Nothing when the file is no readable SNSS log (an encrypted one included); a log
// cut short gives what its whole commands say, as the browser itself would restore it.
std::optional<QList<SnssWindowPage>> pagesOfSnss(const QByteArray &file);

// A last-active time in ms since the epoch, given the clocks of now (wall and monotonic, in ms).
qint64 chromiumTimeToEpochMs(qint64 raw, qint64 nowEpochMs, qint64 nowMonotonicMs);

} // namespace pf
