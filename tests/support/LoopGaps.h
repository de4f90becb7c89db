#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace pf::test {

// The longest time the event loop of the thread it lives on went without turning, while it
// lives: a timer of `intervalMs` that notes how long each turn took to come.
class LoopGaps : public QObject
{
public:
    explicit LoopGaps(int intervalMs = 5)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_clock.isValid())
                m_longest = std::max(m_longest, m_clock.restart());
            else
                m_clock.start();
        });
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }
    // Starts counting afresh, from now.
    void reset()
    {
        m_longest = 0;
        m_clock.start();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace pf::test
