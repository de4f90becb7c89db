#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QFileSystemWatcher;

namespace pf {

// How a browser saves the record of its tabs: every change is on disk within longestMs, and a
// write that ends sooner than leastLagMs after a change may still lack it (Firefox's content
// processes report with a lag of their own). A record written in several pieces (Chromium appends
// each command by a write of its own) is whole only once it has been left alone for settleMs.
struct SaveDelays
{
    qint64 longestMs;
    qint64 leastLagMs;
    qint64 settleMs = 0;
};

// A saved record speaks for a press once it holds a write made at least leastLag after the press
// (every change made before the press is in it), or once the longest delay has passed since the
// press without such a write (nothing was on its way); and, either way, once no write has touched
// it for settleMs, so that a save still being written is not read half done. Its age alone says
// nothing.
bool recordIsCurrent(const QDateTime &pressed, const SaveDelays &delays, const QDateTime &lastWrite,
                     const QDateTime &now);

// Waits, without blocking, until a record is current for a press: checks when the watched paths
// change (a write, a rename over the file) and at the end of the longest delay, on one deadline
// timer. The clock and the record's write time are given, so tests can play both.
class RecordWait : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using WriteTime = std::function<QDateTime()>; // the record's last write; invalid: none

    RecordWait(QDateTime pressed, SaveDelays delays, WriteTime writeTime, QStringList watchPaths,
               Clock clock = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);

    // The latest the wait can end: the longest delay, and a save then being written settling.
    QDateTime until() const { return m_pressed.addMSecs(m_delays.longestMs + m_delays.settleMs); }
    bool isReady() const { return m_ready; }
    // Starts watching; ready() may follow at once, from the event loop.
    void start();
    // Looks again (on a change, at the deadline; tests call it after moving their clock).
    void check();

signals:
    void ready();

private:
    QDateTime m_pressed;
    SaveDelays m_delays;
    WriteTime m_writeTime;
    QStringList m_watchPaths;
    Clock m_clock;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer m_deadline;
    bool m_ready = false;
};

// The modification time of a file, or invalid when there is none.
QDateTime fileWriteTime(const QString &path);

} // namespace pf
