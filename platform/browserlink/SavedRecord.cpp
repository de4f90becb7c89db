#include "platform/browserlink/SavedRecord.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

#include <algorithm>

namespace pf {

namespace {

// When the last write has been left alone long enough. A write time in the future (a clock set
// back, a copied file) waits no longer than the settling after the deadline.
QDateTime settledAt(const QDateTime &pressed, const SaveDelays &delays, const QDateTime &lastWrite)
{
    return std::min(lastWrite.addMSecs(delays.settleMs),
                    pressed.addMSecs(delays.longestMs + delays.settleMs));
}

} // namespace

bool recordIsCurrent(const QDateTime &pressed, const SaveDelays &delays, const QDateTime &lastWrite,
                     const QDateTime &now)
{
    if (delays.settleMs > 0 && lastWrite.isValid() && now < settledAt(pressed, delays, lastWrite))
        return false;
    if (lastWrite.isValid() && lastWrite >= pressed.addMSecs(delays.leastLagMs))
        return true;
    return now >= pressed.addMSecs(delays.longestMs);
}

RecordWait::RecordWait(QDateTime pressed, SaveDelays delays, WriteTime writeTime,
                       QStringList watchPaths, Clock clock, QObject *parent)
    : QObject(parent), m_pressed(std::move(pressed)), m_delays(delays),
      m_writeTime(std::move(writeTime)), m_watchPaths(std::move(watchPaths)),
      m_clock(std::move(clock))
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &RecordWait::check);
}

void RecordWait::start()
{
    if (!m_watchPaths.isEmpty()) {
        m_watcher = new QFileSystemWatcher(this);
        for (const QString &path : m_watchPaths)
            if (QFileInfo::exists(path))
                m_watcher->addPath(path);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &RecordWait::check);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &RecordWait::check);
    }
    m_deadline.start(0);
}

void RecordWait::check()
{
    if (m_ready)
        return;
    const QDateTime now = m_clock();
    const QDateTime written = m_writeTime();
    if (recordIsCurrent(m_pressed, m_delays, written, now)) {
        m_ready = true;
        m_deadline.stop();
        if (m_watcher)
            m_watcher->removePaths(m_watcher->files() + m_watcher->directories());
        emit ready();
        return;
    }
    // A file replaced by a rename is watched anew.
    if (m_watcher)
        for (const QString &path : m_watchPaths)
            if (!m_watcher->files().contains(path) && !m_watcher->directories().contains(path) &&
                QFileInfo::exists(path))
                m_watcher->addPath(path);
    // A write too soon after the press does not count: the next check is at the deadline, or
    // sooner once the write being made has settled (a later write brings its own check).
    QDateTime next = m_pressed.addMSecs(m_delays.longestMs);
    if (m_delays.settleMs > 0 && written.isValid()) {
        const QDateTime settled = settledAt(m_pressed, m_delays, written);
        if (settled > now && (next <= now || settled < next))
            next = settled;
    }
    m_deadline.start(int(std::clamp<qint64>(now.msecsTo(next) + 1, 0, INT_MAX)));
}

QDateTime fileWriteTime(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.lastModified() : QDateTime();
}

} // namespace pf
