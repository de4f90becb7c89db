#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace pf {

// Where the browsers keep their state, and how to tell whether a process lives. Tests point it at
// a home of their own.
struct BrowserEnvironment
{
    QString homeDir;
    QString xdgConfigHome; // empty: homeDir/.config
    QString hostDir;       // where the hosts of Pullfront's browser extension listen; empty: none
    std::function<bool(qint64 pid)> processAlive;

    QString configHome() const;
    static BrowserEnvironment system();
};

// A page that a browser shows in one of its windows.
struct BrowserPage
{
    QString url;
    QString title;
    QString browser;       // "Firefox", "Chromium"...
    bool visible = true;   // on screen, not a tab behind another or a minimised window
    bool focused = false;  // in the window the browser last had the focus in
    qint64 lastActive = 0; // when its window or tab was last used, ms since the epoch; 0: unknown
    QDateTime savedAt;     // valid when read from what the browser saved, not asked live

    bool isLive() const { return !savedAt.isValid(); }
};

// What one source learned about one browser (or one kind of browser, several profiles).
struct SourceAnswer
{
    enum class Kind {
        NotRunning, // no such browser runs: nothing to say
        Pages,      // pages: each window's page on screen (tabs behind may come with visible false)
        Unreadable, // it runs but gave nothing usable; problem says why, for the message
    };
    Kind kind = Kind::NotRunning;
    QString browser; // the name the messages use: "Firefox", "Chromium", "Brave"...
    QList<BrowserPage> pages;
    QString problem;
    // A word for the user that holds whatever page the press reads in the end (the source's own
    // text, never the browser's): told as soon as the answer comes.
    QString notice;

    // The kind that the gathered pages and problem make, for a browser that runs or not.
    void settleKind(bool running)
    {
        if (!running)
            kind = Kind::NotRunning;
        else if (!pages.isEmpty() || problem.isEmpty())
            kind = Kind::Pages;
        else
            kind = Kind::Unreadable;
    }
};

struct KnownBrowser;
enum class AccessibilityConsent;

// One way of learning which pages a browser shows: a live protocol (DevTools, WebDriver BiDi, a
// browser extension) or the record the browser saves of its tabs. A source is asked once per
// press and answers asynchronously on the thread that asked, by its signals; it never turns a
// nested event loop.
class BrowserSource : public QObject
{
    Q_OBJECT

public:
    // `browser`: the entry of the known browser it speaks for; null for one that speaks for
    // several (the extension).
    explicit BrowserSource(const KnownBrowser *browser, QObject *parent = nullptr);

    const KnownBrowser *browser() const { return m_browser; }
    // The name messages give it, also when it did not answer in time.
    virtual QString name() const;

    // Starts finding the pages on screen as they were when the user pressed, at `pressed`.
    // answered() follows exactly once, unless cancel() comes first; then no signal follows.
    virtual void ask(const QDateTime &pressed) = 0;
    virtual void cancel() = 0;

    // A live source asks the browser itself; the press shows no wait for a saved record while
    // one may still answer.
    virtual bool answersLive() const { return false; }
    // A live source that may only go on with the user's leave holds back until the press would
    // otherwise wait for its browser's saved record; goAhead() then lets it ask.
    virtual bool isHeldBack() const { return false; }
    virtual void goAhead() {}
    // The user's answer to consentWanted(); Unasked: not now (the question was dismissed).
    virtual void answerConsent(AccessibilityConsent consent) { Q_UNUSED(consent); }

signals:
    void answered(const pf::SourceAnswer &answer);
    // A source that waits for the browser to save what it shows says so once, with when its
    // wait ends at the latest; the window counts down from it.
    void waiting(const QString &browser, const QDateTime &until);
    // It began to hold back (isHeldBack()).
    void heldBack();
    // Let go ahead, it needs the user's consent first: answerConsent() follows.
    void consentWanted();

private:
    const KnownBrowser *m_browser;
};

// A source that asks each running profile of its browser on its own (live where it can, else the
// saved record) and answers once with what they all gave.
class GatheringSource : public BrowserSource
{
    Q_OBJECT

public:
    using BrowserSource::BrowserSource;
    void cancel() override;

protected:
    // Starts the round of one press for `browser` with `running` profiles to hear from; what an
    // earlier round left is dropped. The answer goes out once partDone() has come for each part
    // (addParts() adds more) and the event loop has turned. Returns the parent of the round's
    // work, deleted with it.
    QObject *beginRound(const QString &browser, int running);
    void addParts(int parts) { m_outstanding += parts; }
    void addPages(const QList<BrowserPage> &pages) { m_answer.pages += pages; }
    // The first problem met is the one told.
    void noteProblem(const QString &problem);
    void partDone();
    QObject *round() const { return m_round; }

private:
    QPointer<QObject> m_round;
    int m_outstanding = 0;
    int m_running = 0;
    SourceAnswer m_answer;
};

using BrowserSources = std::vector<std::unique_ptr<BrowserSource>>;

} // namespace pf

namespace pf {

class AccessibilitySwitch;
class ActivationLog;

// Every source of this machine's browsers: the browser extension first, asked live, then
// Firefox's accessibility tree (live, through `accessibility`; never without it), Firefox and
// each of the Chromium family. The switch and the log belong to the caller and outlive a press.
BrowserSources systemBrowserSources(const BrowserEnvironment &env,
                                    AccessibilitySwitch *accessibility = nullptr,
                                    ActivationLog *activations = nullptr);

} // namespace pf
