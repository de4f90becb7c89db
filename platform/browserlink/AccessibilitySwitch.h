#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pf {

// The desktop's accessibility switch: org.a11y.Status.IsEnabled of org.a11y.Bus on the session
// bus. While it is on, toolkits (Firefox's among them) put their windows on the accessibility bus;
// the bus launcher keeps it in the user's GSettings, so it outlives the program that set it.
// Tests bring a fake.
class AccessibilityBus
{
public:
    virtual ~AccessibilityBus() = default;
    // Whether it is on; nothing when this desktop has no accessibility bus.
    virtual void readEnabled(std::function<void(std::optional<bool>)> done) = 0;
    virtual void writeEnabled(bool on, std::function<void(bool ok)> done) = 0;
    // The same, waiting for the bus: for the program's end, when no event loop follows.
    virtual bool writeEnabledNow(bool on) = 0;
    // Where the accessibility bus listens; empty when there is none.
    virtual void readAddress(std::function<void(QString)> done) = 0;
};

// The switch on a session bus: the one this program runs on, or the one at `sessionAddress`.
std::unique_ptr<AccessibilityBus> sessionAccessibilityBus(const QString &sessionAddress = {});

// What the user answered to switching accessibility on: Yes for the moment of each press,
// Always until Pullfront closes, No never.
enum class AccessibilityConsent { Unasked, Yes, No, Always };
QString consentSetting(AccessibilityConsent consent);
AccessibilityConsent consentOfSetting(const QString &value);

// When Pullfront may switch the desktop's accessibility on to read a browser's windows, and that
// it is switched back as it was: after the press that needed it (at close when the user chose
// Always), and at the next start after a run that was killed while it had it on, told by a marker
// file written before switching. Accessibility that was on already (a screen reader runs) is
// used as it is: nothing asked, nothing changed.
class AccessibilitySwitch : public QObject
{
    Q_OBJECT

public:
    enum class Access {
        On,           // on; the user calls release() when done
        NeedsConsent, // off, and the user was not asked yet: askConsent(), then acquire again
        Refused,      // off, and the user said No
        Unavailable,  // no accessibility bus, or it could not be switched
    };
    // switchedNow: it was off until this acquire, so programs are only now joining the bus.
    using Acquired = std::function<void(Access access, bool switchedNow)>;

    AccessibilitySwitch(std::unique_ptr<AccessibilityBus> bus, QString markerFile,
                        QObject *parent = nullptr);
    ~AccessibilitySwitch() override;

    void setConsent(AccessibilityConsent consent) { m_consent = consent; }
    AccessibilityConsent consent() const { return m_consent; }
    bool isOnByUs() const { return m_onByUs; }
    AccessibilityBus &bus() { return *m_bus; }

    // At start: a marker left by a run that ended with accessibility still on by it switches it
    // off. A marker of a run that still lives is left to that run.
    void restoreAfterKill();

    // A user wants the accessibility tree. `done` is called once, from the event loop, unless
    // `context` is gone by then; On must be followed by one release().
    void acquire(QObject *context, Acquired done);
    // Asks the user through consentWanted() unless a question is open; consentAnswered follows.
    void askConsent();
    // The user's answer; Unasked: the question was dismissed, nothing remembered.
    void answer(AccessibilityConsent consent);
    // A user is done. When none is left and Pullfront switched it on, it goes back off, unless
    // the user chose Always.
    void release();
    // At close: back off if Pullfront switched it on.
    void shutdown();

signals:
    // The question is to be shown; the window answers with answer().
    void consentWanted();
    // The user answered (Unasked when dismissed); users that wait for it acquire again.
    void consentAnswered(pf::AccessibilityConsent consent);
    // An answer to remember.
    void consentChanged(pf::AccessibilityConsent consent);

private:
    void switchOn(const QPointer<QObject> &context, const Acquired &done);
    void switchOff();
    void whenIdle(std::function<void()> step);
    void runIdleSteps();
    bool writeMarker();
    void removeMarker();

    std::unique_ptr<AccessibilityBus> m_bus;
    QString m_markerFile;
    AccessibilityConsent m_consent = AccessibilityConsent::Unasked;
    bool m_onByUs = false;
    bool m_busy = false; // a switch on or off is on its way
    bool m_asking = false;
    int m_users = 0;
    std::vector<std::function<void()>> m_afterBusy;
};

} // namespace pf
