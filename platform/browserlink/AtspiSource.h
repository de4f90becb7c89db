#pragma once

#include "platform/browserlink/AccessibilitySwitch.h"
#include "platform/browserlink/BrowserSource.h"

#include <QElapsedTimer>
#include <QPointer>

#include <optional>

namespace pf {

// What one top-level window (frame) of a browser shows in its accessibility tree.
struct AccessibleFrame
{
    QString name;           // the window's title
    bool active = false;    // ACTIVE: the window with the focus
    bool iconified = false; // minimised
    QString url;            // DocURL of the document SHOWING in it; empty: none shows
    QString title;          // that document's name
    qint64 lastActive = 0;  // when it was last activated, ms since the epoch; 0: not known
};

// The page on screen in each frame that shows a document; the ACTIVE frame's is the focused one.
// Tabs behind are never named: only a SHOWING document counts. Without an ACTIVE frame (the
// user pressed in Pullfront's window), the frame activated last, where that was heard, is the
// one used last; where it was not, the user chooses.
QList<BrowserPage> pagesOfFrames(const QList<AccessibleFrame> &frames);

// After switching accessibility on, Firefox joins the accessibility bus and fills its tree within
// this time (seen with firefox-esr 153 on Xvfb, a loaded machine: the first press to its answer
// 0.4-1.3 s); until then it is looked for again.
constexpr int kAccessibilityJoinMs = 4000;

class ActivationLog;
class FirefoxTreeRead;

// Firefox, every window of it (private ones included), read live from the desktop's
// accessibility bus (AT-SPI): its applications named "Firefox", in each frame the document that
// is SHOWING, its DocURL and name. Accessibility is switched on only through the
// AccessibilitySwitch: with the user's consent, and back off when Pullfront closes. The source
// holds back, asking nothing, until the press would otherwise wait for Firefox's saved record
// (goAhead()).
//
// Qt D-Bus rather than libatspi: libatspi's calls block until the application answers, and a
// browser busy loading a page answers late, while every call here is asynchronous.
class AtspiSource : public BrowserSource
{
    Q_OBJECT

public:
    // Without a switch it never reads (nothing may be switched on); without a log no frame's
    // last activation is known.
    AtspiSource(AccessibilitySwitch *accessibility, ActivationLog *activations,
                QObject *parent = nullptr);
    ~AtspiSource() override;

    void ask(const QDateTime &pressed) override;
    void cancel() override;
    bool answersLive() const override { return true; }
    bool isHeldBack() const override { return m_state == State::HeldBack; }
    void goAhead() override;
    void answerConsent(AccessibilityConsent consent) override;

private:
    enum class State { Idle, Acquiring, HeldBack, Asking, Reading };
    void acquire();
    void onAccess(AccessibilitySwitch::Access access, bool switchedNow);
    void read(bool switchedNow);
    void readTree();
    void answerWith(const SourceAnswer &answer);
    bool firefoxRuns(); // looked up once a press
    void end();

    QPointer<AccessibilitySwitch> m_switch;
    QPointer<ActivationLog> m_activations;
    State m_state = State::Idle;
    bool m_toldGoAhead = false;
    QObject *m_round = nullptr;
    bool m_switchedNow = false;
    qint64 m_nudgeAgainAtMs = 0;
    std::optional<bool> m_firefoxRuns;
    QElapsedTimer m_readClock;
    QString m_busAddress;
};

} // namespace pf
