#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace pf {

// SIGTERM as a request to close: the desktop sends it to the programs still running when the
// session ends (and `kill` sends it by default), and a program that just dies then loses what it
// saves at close. While one of these lives, the first SIGTERM emits requested() on the event
// loop's thread; the next one ends the process as usual, so a close that hangs cannot keep it.
// One instance at a time.
class TerminationRequest : public QObject
{
    Q_OBJECT

public:
    explicit TerminationRequest(QObject *parent = nullptr);
    ~TerminationRequest() override;

signals:
    void requested();

private:
    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previous
    {
    };
};

} // namespace pf
