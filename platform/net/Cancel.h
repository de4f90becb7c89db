#pragma once

#include "platform/core/Error.h"

#include <QDeadlineTimer>

#include <atomic>
#include <functional>

namespace pf {

// Set by the user interface (Esc) while a press waits; every wait of that press sees it, the
// download thread included.
class CancelToken
{
public:
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

// The user cancelled: nothing to show.
class Cancelled : public Error
{
public:
    Cancelled() : Error(QString()) {}
};

// Turns the event loop (the window repaints and takes Esc) until done() holds, the deadline
// passes or the token is cancelled (null: never). Returns done().
bool turnEventLoopUntil(const std::function<bool()> &done, QDeadlineTimer deadline,
                        const CancelToken *cancel = nullptr);

} // namespace pf
