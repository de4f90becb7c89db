#pragma once

#include "platform/browserlink/AccessibilitySwitch.h"
#include "platform/browserlink/BrowserSource.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

namespace pf {

// Two windows used within this time of each other leave a real doubt which one the user means.
constexpr qint64 kSameMomentMs = 3000;
// A live source (a protocol, an extension) answers within this time, or is named as silent.
constexpr int kLiveAnswerMs = 5000;

// What a press learned: the page to read, the pages to choose from, or why there is none.
struct QueryOutcome
{
    enum class Kind { Page, Choose, Failed };
    Kind kind = Kind::Failed;
    BrowserPage page;           // Page
    QList<BrowserPage> choices; // Choose: the likeliest first
    QString message;            // Failed
};

// The page on screen from every source's answer: of the web pages in view (one per address),
// the one of the window used last; the choice when two were used within kSameMomentMs of each
// other or no time is known. A browser asked live is taken only from its live answer. Without a
// web page in view, a message that names each browser and what it shows or why it cannot tell;
// `silent` are browsers that did not answer in time.
QueryOutcome pageOnScreen(const QList<SourceAnswer> &answers, const QStringList &silent = {});

// A page as the choice list and the log name it: its title, its address (cut to addressChars)
// and where it was read, "live" or the age of what the browser saved. Outside text made inert.
QString describePage(const BrowserPage &page, const QDateTime &now, qsizetype addressChars = 120);

// The way out that always works, added to messages about browsers that cannot tell.
QString dropOrPasteHint();

// One press's question to every source at once. Runs on signals and one deadline timer; the
// sources' answers come in any order. A browser's live answer settles it for that browser: its
// other sources (the saved records, which may wait for a save) are cancelled. A wait for a saved
// record is told (waiting()) only once no live source can answer for that browser; a live
// source that holds back for the user's leave is let go ahead at that moment. finished() comes
// once, unless cancel() comes first.
class BrowserQuery : public QObject
{
    Q_OBJECT

public:
    explicit BrowserQuery(BrowserSources sources, QObject *parent = nullptr);
    ~BrowserQuery() override;

    void start(const QDateTime &pressed = QDateTime::currentDateTimeUtc());
    // The user's answer to consentWanted(); Unasked: not now.
    void answerConsent(AccessibilityConsent consent);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    // A browser waits for its saved record until `until`; the window counts down.
    void waiting(const QString &browser, const QDateTime &until);
    // A source of `browser` may read it live only with the user's consent: answerConsent().
    // Until then no deadline runs.
    void consentWanted(const QString &browser);
    // A source's word for the user (SourceAnswer::notice), told when its answer comes.
    void noticed(const QString &notice);
    void finished(const pf::QueryOutcome &outcome);

private:
    void onAnswer(BrowserSource *source, const SourceAnswer &answer);
    void onDeadline();
    void reviewWaits();
    void finish();

    BrowserSources m_sources;
    QList<SourceAnswer> m_answers;
    QList<BrowserSource *> m_pending;
    QList<std::pair<BrowserSource *, QDateTime>> m_waits; // not yet told: a live source may answer
    QList<BrowserSource *> m_consenting;                  // waiting for the user's answer
    QTimer m_deadline;
    QDateTime m_latest; // the deadline as a time, moved on by waiting sources
    bool m_running = false;
};

} // namespace pf

// The page on screen in the user's browsers: every source of this machine asked at once. The
// query reports by its signals; destroying it stops it.
std::unique_ptr<pf::BrowserQuery> QueryBrowserWindowInfo();
// The same over the given sources (tests bring their own).
std::unique_ptr<pf::BrowserQuery> QueryBrowserWindowInfo(pf::BrowserSources sources);
