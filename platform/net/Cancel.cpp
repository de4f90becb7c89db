#include "platform/net/Cancel.h"

#include <QEventLoop>
#include <QTimer>

namespace pf {

bool turnEventLoopUntil(const std::function<bool()> &done, QDeadlineTimer deadline,
                        const CancelToken *cancel)
{
    const auto over = [&] {
        return done() || deadline.hasExpired() || (cancel && cancel->isCancelled());
    };
    if (over())
        return done();
    // A short tick notices what no signal announces (the deadline, the token, a thread's end).
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (over())
            loop.quit();
    });
    tick.start();
    loop.exec(QEventLoop::AllEvents);
    return done();
}

} // namespace pf
