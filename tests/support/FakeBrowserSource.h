#pragma once

#include "platform/browserlink/AccessibilitySwitch.h"
#include "platform/browserlink/BrowserSource.h"
#include "platform/browserlink/KnownBrowsers.h"

#include <QPointer>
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
// its questions and cancels. Named as a known browser, it is known by that browser's entry.
class FakeSource : public BrowserSource
{
public:
    FakeSource(const QString &name, SourceAnswer answer, int delayMs)
        : BrowserSource(knownBrowserNamed(name)), m_answer(std::move(answer)), m_delayMs(delayMs)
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
    QString name() const override { return objectName(); }
    int asked = 0;
    int cancelled = 0;

private:
    SourceAnswer m_answer;
    int m_delayMs;
    QTimer m_timer;
};

// Says at once that it waits waitMs for its browser to save, then answers like its parent.
class WaitingSource : public FakeSource
{
public:
    WaitingSource(const QString &browser, SourceAnswer answer, int delayMs)
        : FakeSource(browser, std::move(answer), delayMs), m_browser(browser)
    {
    }
    void ask(const QDateTime &pressed) override
    {
        FakeSource::ask(pressed);
        until = QDateTime::currentDateTimeUtc().addMSecs(waitMs);
        emit waiting(m_browser, until);
    }
    QDateTime until;
    int waitMs = 1500;

private:
    QString m_browser;
};

// The desktop's accessibility setting as a value; answers from the event loop, like the bus.
class FakeAccessibilityBus : public AccessibilityBus
{
public:
    void readEnabled(std::function<void(std::optional<bool>)> done) override
    {
        QTimer::singleShot(0, &m_context, [this, done] { done(enabled); });
    }
    void writeEnabled(bool on, std::function<void(bool)> done) override
    {
        QTimer::singleShot(0, &m_context, [this, on, done] { done(writeEnabledNow(on)); });
    }
    bool writeEnabledNow(bool on) override
    {
        writes.append(on);
        enabled = on;
        return true;
    }
    void readAddress(std::function<void(QString)> done) override
    {
        QTimer::singleShot(0, &m_context, [done] { done(QString()); });
    }

    bool enabled = false;
    QList<bool> writes;

private:
    QObject m_context;
};

// Firefox read live only through the accessibility switch, as the accessibility source reads
// it: held back while the user has not been asked, the consent asked for once let go ahead, the
// answer handed to the switch, and `live` given once the switch is on (nothing when refused).
class FakeConsentSource : public BrowserSource
{
public:
    FakeConsentSource(AccessibilitySwitch *accessibility, SourceAnswer live)
        : BrowserSource(&knownFirefox()), m_switch(accessibility), m_live(std::move(live))
    {
    }
    ~FakeConsentSource() override { cancel(); }

    void ask(const QDateTime &) override
    {
        cancel();
        m_round = new QObject(this);
        acquire();
    }
    void cancel() override
    {
        delete m_round;
        m_round = nullptr;
        m_held = m_asking = false;
    }
    bool answersLive() const override { return true; }
    bool isHeldBack() const override { return m_held; }
    void goAhead() override
    {
        if (!m_held)
            return;
        m_held = false;
        m_asking = true;
        emit consentWanted();
    }
    void answerConsent(AccessibilityConsent consent) override
    {
        if (!std::exchange(m_asking, false))
            return;
        answers.append(consent);
        m_switch->answer(consent);
        if (consent == AccessibilityConsent::Yes || consent == AccessibilityConsent::Always)
            acquire();
        else
            give(SourceAnswer());
    }

    QList<AccessibilityConsent> answers; // what the user answered, as it reached the source

private:
    void acquire()
    {
        m_switch->acquire(m_round, [this](AccessibilitySwitch::Access access, bool) {
            switch (access) {
            case AccessibilitySwitch::Access::On:
                return give(m_live);
            case AccessibilitySwitch::Access::NeedsConsent:
                m_held = true;
                emit heldBack();
                return;
            case AccessibilitySwitch::Access::Refused:
            case AccessibilitySwitch::Access::Unavailable:
                return give(SourceAnswer());
            }
        });
    }
    void give(const SourceAnswer &answer)
    {
        // Its own callback may be what gives: the round goes from the event loop.
        if (m_round)
            m_round->deleteLater();
        m_round = nullptr;
        m_held = m_asking = false;
        emit answered(answer);
    }

    QPointer<AccessibilitySwitch> m_switch;
    SourceAnswer m_live;
    QPointer<QObject> m_round;
    bool m_held = false;
    bool m_asking = false;
};

} // namespace pf::test
