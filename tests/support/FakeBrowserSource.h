#pragma once

#include "platform/browserlink/BrowserSource.h"

#include <QTimer>

namespace pf::test {

// A source's answer that lists these pages.
inline SourceAnswer pagesAnswer(const QString &browser, const QList<BrowserPage> &pages)
{
    SourceAnswer a;
    a.kind = SourceAnswer::Kind::Pages;
    a.browser = browser;
    a.pages = pages;
    return a;
}

// A browser source that answers after delayMs (never, when negative) with a fixed answer; counts
// its questions and cancels.
class FakeSource : public BrowserSource
{
public:
    FakeSource(const QString &name, SourceAnswer answer, int delayMs)
        : m_answer(std::move(answer)), m_delayMs(delayMs)
    {
        setObjectName(name);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { emit answered(m_answer); });
    }
    void ask(const QDateTime &) override
    {
        ++asked;
        if (m_delayMs >= 0)
            m_timer.start(m_delayMs);
    }
    void cancel() override
    {
        ++cancelled;
        m_timer.stop();
    }
    int asked = 0;
    int cancelled = 0;

private:
    SourceAnswer m_answer;
    int m_delayMs;
    QTimer m_timer;
};

} // namespace pf::test
