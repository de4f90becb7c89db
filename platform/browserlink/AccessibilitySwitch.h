#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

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
    // Whether a screen reader is on (org.a11y.Status.ScreenReaderEnabled); nothing when the
    // desktop does not say, which is all a bus that cannot tell needs to answer.
    virtual void readScreenReader(std::function<void(std::optional<bool>)> done)
    {
        done(std::nullopt);
    }
};

// The switch on a session bus: the one this program runs on, or the one at `sessionAddress`.
std::unique_ptr<AccessibilityBus> sessionAccessibilityBus(const QString &sessionAddress = {});

// What the user answered to switching accessibility on: Yes keeps it on from the first press
// until Pullfront closes, Always also switches it on at each start, No never.
enum class AccessibilityConsent { Unasked, Yes, No, Always };
QString consentSetting(AccessibilityConsent consent);
AccessibilityConsent consentOfSetting(const QString &value);

// When Pullfront may switch the desktop's accessibility on to read a browser's windows, and that
// it is put back as it was. A running Firefox joins the accessibility bus only when one of its
// windows is activated while the setting is on, so once allowed the setting stays on while
// Pullfront runs: the user going back to Firefox is what makes it join.
//
// Each Pullfront that holds the setting keeps a marker in a folder of the user's own: a file
// named after its process that records the process's start time, written before switching on.
// It is put back at close by the last live holder, and at the next start after a run that was
// killed while it held it, unless a screen reader is on by then. Accessibility that was on
// already and held by no Pullfront (a screen reader runs, or the user switched it on) is used as
// it is: nothing asked, nothing changed.
class AccessibilitySwitch : public QObject
{
    Q_OBJECT

public:
    enum class Access {
        On,           // on, and stays on until close
        NeedsConsent, // off, and the user was not asked yet: answer(), then acquire again
        Refused,      // off, and the user said No
        Unavailable,  // no accessibility bus, or it could not be switched
    };
    // switchedNow: it was off until this acquire, so programs are only now joining the bus.
    using Acquired = std::function<void(Access access, bool switchedNow)>;

    // markerFolder: an absolute path, made (mode 0700) when first needed.
    AccessibilitySwitch(std::unique_ptr<AccessibilityBus> bus, QString markerFolder,
                        QObject *parent = nullptr);
    ~AccessibilitySwitch() override;

    void setConsent(AccessibilityConsent consent) { m_consent = consent; }
    AccessibilityConsent consent() const { return m_consent; }
    // Whether this Pullfront holds the setting, which it then puts back at close unless another
    // Pullfront holds it too.
    bool isOnByUs() const { return m_held; }
    AccessibilityBus &bus() { return *m_bus; }

    // At start: markers of runs that ended while they held the setting are cleared, and the
    // setting is switched off unless a live Pullfront still holds it, a screen reader is on, or
    // it is off already. With Always it is kept on for this run instead.
    void restoreAfterKill();
    // At start, after restoreAfterKill(): with Always, on before the first press, so that Firefox
    // joins as soon as the user uses it. `switchedOn` follows when this switched it on just now.
    void switchOnAtStart(std::function<void()> switchedOn = {});

    // A user wants the accessibility tree. `done` is called once, from the event loop, unless
    // `context` is gone by then. Once on, the setting stays on until close, so that Firefox, once
    // joined, is there at the next press.
    void acquire(QObject *context, Acquired done);
    // The user's answer to the question a press asked; Unasked: it was dismissed, nothing
    // remembered.
    void answer(AccessibilityConsent consent);
    // At close: back off, at once and whatever is still on its way, if this Pullfront holds the
    // setting and no other live one does.
    void shutdown();

signals:
    // The user answered (Unasked when dismissed); users that wait for it acquire again.
    void consentAnswered(pf::AccessibilityConsent consent);
    // An answer to remember.
    void consentChanged(pf::AccessibilityConsent consent);

private:
    void answerAcquire(std::optional<bool> on, const QPointer<QObject> &context,
                       const Acquired &done);
    void switchOn(const QPointer<QObject> &context, const Acquired &done);
    void putBackAfterKill(const QStringList &dead);
    void finishStep();
    void whenIdle(std::function<void()> step);
    void runIdleSteps();
    bool writeMarker();
    void removeMarker();

    std::unique_ptr<AccessibilityBus> m_bus;
    QString m_folder;
    QString m_markerName; // this switch's marker in m_folder
    AccessibilityConsent m_consent = AccessibilityConsent::Unasked;
    bool m_held = false;
    bool m_busy = false; // a step waits for the bus
    bool m_closed = false;
    std::vector<std::function<void()>> m_afterBusy;
};

} // namespace pf
