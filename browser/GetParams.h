#pragma once

#include "browser/BrowserQuery.h"
#include "browser/MapCapture.h"
#include "platform/browserlink/AccessibilitySwitch.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace pf {

class HttpClient;

// Where a press stands, for the window to show.
struct GetParamsStatus
{
    enum class Stage {
        Idle,        // no press runs
        Asking,      // the browsers are asked
        Consenting,  // the user is asked whether `browser` may be read live
        Waiting,     // a browser is waited for to save its tabs: `browser`, until `until`
        Choosing,    // the user is asked which page
        Downloading, // the page at `address` is read
    };
    Stage stage = Stage::Idle;
    QString browser; // Consenting, Waiting: inert
    QDateTime until; // Waiting: the latest end of the waits told so far
    // Waiting: the whole seconds left until `until`, rounded up; told again as each one passes.
    qint64 secondsLeft = 0;
    QString address; // Downloading
};

// One press of "Get Params": the browsers asked which page is on screen (or an address given),
// the page downloaded, and the map values read from it. Runs on signals and timers, never a
// nested event loop. A press ends exactly once: by succeeded(), by failed(), or by cancel() or
// a declined choice, which signal nothing; runningChanged() tells both edges.
class GetParams : public QObject
{
    Q_OBJECT

public:
    using Sources = std::function<BrowserSources()>;

    // `sources` makes the browser sources afresh for each press.
    explicit GetParams(Sources sources, QObject *parent = nullptr);
    ~GetParams() override;

    void setSources(Sources sources) { m_sources = std::move(sources); }
    // The download's client; it lives as long as this object, and its cookies with it.
    HttpClient &httpClient() { return *m_http; }

    // Asks the browsers. False, and nothing starts, while a press runs or a choice asked for
    // is still unanswered.
    bool start(const QDateTime &pressed = QDateTime::currentDateTimeUtc());
    // Reads the page at an address dropped or pasted. An address that is no web address fails
    // at once. False, and nothing starts, while a press runs or a choice is unanswered.
    bool startFromAddress(const QString &address);
    // The answer to consentRequested(); Unasked: not now, nothing remembered. An answer to a
    // question of a press that has ended since is ignored.
    void answerConsent(AccessibilityConsent consent);
    // The answer to choiceRequested(): the index of the page picked, or nothing to decline
    // (the press ends as by cancel()). An answer to a choice of a press that has ended since is
    // ignored.
    void choose(std::optional<qsizetype> index);
    // Ends the press; of it only runningChanged(false) follows.
    void cancel();

    bool isRunning() const { return m_status.stage != GetParamsStatus::Stage::Idle; }
    // A choice was asked for and is not answered yet (the press may have been cancelled since).
    bool isChoiceOpen() const { return m_choiceOpen; }
    // The same for consent.
    bool isConsentOpen() const { return m_consentOpen; }
    const GetParamsStatus &status() const { return m_status; }

signals:
    void runningChanged(bool running);
    void statusChanged(const pf::GetParamsStatus &status);
    // `browser` can be read live only with the user's consent: answered by answerConsent().
    // Comes from the event loop, never inside another step of the press.
    void consentRequested(const QString &browser);
    // A word for the user about a browser while the press goes on (it may still succeed).
    void noticed(const QString &notice);
    // Several pages may be the one meant: `entries` name them, each distinct, in the order of
    // `pages`. Answered by choose().
    void choiceRequested(const QList<pf::BrowserPage> &pages, const QStringList &entries);
    void succeeded(const pf::MapParams &values, const pf::BrowserPage &page);
    void failed(const QString &message);

private:
    void begin(GetParamsStatus::Stage stage);
    void setStatus(const GetParamsStatus &status);
    void onQueryFinished(const QueryOutcome &outcome);
    void onWaiting(const QString &browser, const QDateTime &until);
    void onConsentWanted(const QString &browser);
    void showWait();
    void download(const BrowserPage &page);
    void onPage(const QByteArray &body);
    void fail(const QString &message);
    void end();
    void dropQuery();

    Sources m_sources;
    HttpClient *m_http;
    QPointer<BrowserQuery> m_query;
    QList<BrowserPage> m_choices;
    BrowserPage m_page;
    GetParamsStatus m_status;
    QString m_waitBrowser; // the longest wait told, kept while the user is asked for consent
    QDateTime m_waitUntil;
    QTimer *m_countdown;
    bool m_choiceOpen = false;
    bool m_consentOpen = false;
};

// The entries of a choice between pages, as describePage names them, each numbered so that
// pages that read alike (long addresses cut short, the same title) stay apart.
QStringList choiceEntries(const QList<BrowserPage> &pages, const QDateTime &now);

} // namespace pf

Q_DECLARE_METATYPE(pf::GetParamsStatus)
