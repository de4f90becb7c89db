/*
 * Carries one press from stage to stage in m_status. The query's signals lead from Asking,
 * sometimes through Waiting, Consenting or Choosing, to download(), while an address given
 * directly skips the query. onPage() then turns the downloaded body into map values. A press that
 * began goes back to Idle through end() before succeeded() or failed() is emitted, so their slots
 * find no press running. The flags for an open choice or consent question are kept apart from the
 * stage, because such a question can outlast its press.
 */
#include "browser/GetParams.h"

#include "platform/core/Error.h"
#include "platform/net/Address.h"
#include "platform/net/HttpClient.h"

#include <QCoreApplication>

namespace pf {

QStringList choiceEntries(const QList<BrowserPage> &pages, const QDateTime &now)
{
    QStringList entries;
    // Entry i belongs to pages.at(i), though its number is i + 1: the row picked is the index
    // choose() takes. The description is filled in last, so a "%1" within a title stays as it is.
    for (qsizetype i = 0; i < pages.size(); ++i)
        entries.append(QStringLiteral("%1. %2").arg(i + 1).arg(describePage(pages.at(i), now)));
    return entries;
}

GetParams::GetParams(Sources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources)), m_http(new HttpClient(this)),
      m_countdown(new QTimer(this))
{
    qRegisterMetaType<GetParamsStatus>();
    m_countdown->setSingleShot(true);
    // A coarse timer may fire early and tell the same second twice.
    m_countdown->setTimerType(Qt::PreciseTimer);
    connect(m_countdown, &QTimer::timeout, this, &GetParams::showWait);
    // These connections last as long as the object, unlike those to a query, which are made for
    // each press. Hence the stage checks in onPage() and fail().
    connect(m_http, &HttpClient::finished, this, &GetParams::onPage);
    connect(m_http, &HttpClient::failed, this, &GetParams::fail);
}

GetParams::~GetParams()
{
    // end() is not used here, as it would emit runningChanged() from an object being destroyed.
    dropQuery();
    m_http->cancel();
}

bool GetParams::start(const QDateTime &pressed)
{
    // Being idle is not enough: after cancel() an old question may still be open, and its answer
    // would be taken for the new press's.
    if (isRunning() || m_choiceOpen || m_consentOpen)
        return false;
    // Without a source function the query gets no sources and ends with a failure from the event
    // loop.
    auto *query = new BrowserQuery(m_sources ? m_sources() : BrowserSources(), this);
    m_query = query;
    connect(query, &BrowserQuery::waiting, this, &GetParams::onWaiting);
    connect(query, &BrowserQuery::consentWanted, this, &GetParams::onConsentWanted);
    connect(query, &BrowserQuery::noticed, this, &GetParams::noticed);
    connect(query, &BrowserQuery::finished, this, &GetParams::onQueryFinished);
    // The stage has to be Asking before the query starts, since onWaiting() and onConsentWanted()
    // ignore or defer what comes in other stages.
    begin(GetParamsStatus::Stage::Asking);
    query->start(pressed);
    return true;
}

bool GetParams::startFromAddress(const QString &address)
{
    if (isRunning() || m_choiceOpen || m_consentOpen)
        return false;
    // Refused before begin(), so failed() comes here without any runningChanged().
    if (!isWebAddress(address)) {
        emit failed(tr("Not a web address: %1").arg(shownAddress(address)));
        return true;
    }
    begin(GetParamsStatus::Stage::Downloading);
    BrowserPage page;
    page.url = address;
    page.browser = tr("dropped or pasted");
    download(page);
    return true;
}

void GetParams::onWaiting(const QString &browser, const QDateTime &until)
{
    // The longest wait is the one the press ends by.
    if (m_waitUntil.isValid() && until <= m_waitUntil)
        return;
    m_waitBrowser = inertText(browser);
    m_waitUntil = until;
    // While the consent question is open the wait is only stored; answerConsent() shows it
    // afterwards.
    if (m_status.stage == GetParamsStatus::Stage::Asking ||
        m_status.stage == GetParamsStatus::Stage::Waiting)
        showWait();
}

void GetParams::showWait()
{
    const qint64 msLeft = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(m_waitUntil));
    // Rounded up: 2300 ms left shows 3, and the timer below runs 300 ms, to the moment 2 becomes
    // right. At 0 no timer is set, and the stage stays Waiting until the query reports.
    const qint64 secondsLeft = (msLeft + 999) / 1000;
    if (m_status.stage != GetParamsStatus::Stage::Waiting || m_status.until != m_waitUntil ||
        m_status.secondsLeft != secondsLeft) {
        GetParamsStatus status;
        status.stage = GetParamsStatus::Stage::Waiting;
        status.browser = m_waitBrowser;
        status.until = m_waitUntil;
        status.secondsLeft = secondsLeft;
        setStatus(status);
    }
    // Next when the number shown drops by one.
    if (secondsLeft > 0)
        m_countdown->start(int(msLeft - (secondsLeft - 1) * 1000));
}

void GetParams::onConsentWanted(const QString &browser)
{
    if (m_status.stage != GetParamsStatus::Stage::Asking &&
        m_status.stage != GetParamsStatus::Stage::Waiting)
        return;
    // showWait() does not look at the stage for Consenting, so a countdown left running would
    // replace the question with Waiting.
    m_countdown->stop();
    GetParamsStatus status;
    status.stage = GetParamsStatus::Stage::Consenting;
    status.browser = inertText(browser);
    setStatus(status);
    m_consentOpen = true;
    // The question turns a loop of its own, which is not to run inside the query's step.
    QTimer::singleShot(0, this, [this, browser = status.browser] {
        if (m_consentOpen && m_status.stage == GetParamsStatus::Stage::Consenting)
            emit consentRequested(browser);
    });
}

void GetParams::answerConsent(AccessibilityConsent consent)
{
    if (!m_consentOpen)
        return;
    m_consentOpen = false;
    // Cancelled while the question was open: the answer belongs to no press.
    if (m_status.stage != GetParamsStatus::Stage::Consenting || !m_query)
        return;
    // The stage is restored before the query hears the answer, because its next signals are judged
    // by that stage.
    if (m_waitUntil.isValid()) {
        showWait();
    } else {
        GetParamsStatus status;
        status.stage = GetParamsStatus::Stage::Asking;
        setStatus(status);
    }
    m_query->answerConsent(consent);
}

void GetParams::choose(std::optional<qsizetype> index)
{
    if (!m_choiceOpen)
        return;
    m_choiceOpen = false;
    // Cancelled while the choice was open: the answer belongs to no press.
    if (m_status.stage != GetParamsStatus::Stage::Choosing)
        return;
    // Declining and an index out of range end the press alike, with neither succeeded() nor
    // failed().
    if (!index || *index < 0 || *index >= m_choices.size()) {
        end();
        return;
    }
    download(m_choices.at(*index));
}

void GetParams::cancel()
{
    if (isRunning())
        end();
}

void GetParams::begin(GetParamsStatus::Stage stage)
{
    GetParamsStatus status;
    status.stage = stage;
    // Set before the signals, so isRunning() is already true in their slots.
    m_status = status;
    emit runningChanged(true);
    emit statusChanged(m_status);
}

void GetParams::setStatus(const GetParamsStatus &status)
{
    m_status = status;
    emit statusChanged(m_status);
}

void GetParams::onQueryFinished(const QueryOutcome &outcome)
{
    dropQuery();
    if (!isRunning())
        return;
    switch (outcome.kind) {
    case QueryOutcome::Kind::Failed:
        fail(outcome.message);
        return;
    case QueryOutcome::Kind::Page:
        download(outcome.page);
        return;
    case QueryOutcome::Kind::Choose: {
        m_countdown->stop();
        m_choices = outcome.choices;
        GetParamsStatus status;
        status.stage = GetParamsStatus::Stage::Choosing;
        setStatus(status);
        // choose() ignores an answer while this is unset, so it must precede the signal that may
        // bring one.
        m_choiceOpen = true;
        emit choiceRequested(m_choices, choiceEntries(m_choices, QDateTime::currentDateTime()));
        return;
    }
    }
}

void GetParams::download(const BrowserPage &page)
{
    m_countdown->stop();
    m_choices.clear();
    m_page = page;
    GetParamsStatus status;
    status.stage = GetParamsStatus::Stage::Downloading;
    status.address = page.url;
    // onPage() drops a body that arrives in any stage but Downloading, so the stage is set before
    // the request.
    setStatus(status);
    m_http->get(page.url);
}

void GetParams::onPage(const QByteArray &body)
{
    if (m_status.stage != GetParamsStatus::Stage::Downloading)
        return;
    // Copied because end() empties m_page before succeeded() hands the page on.
    const BrowserPage page = m_page;
    MapParams values;
    try {
        values = mapParamsOfPage(body, page.url);
    } catch (const Error &e) {
        fail(e.message());
        return;
    }
    end();
    emit succeeded(values, page);
}

void GetParams::fail(const QString &message)
{
    if (!isRunning())
        return;
    end();
    emit failed(message);
}

// Leaves m_choiceOpen and m_consentOpen alone; only the answers clear them. The return to Idle is
// told by runningChanged(false), without a statusChanged().
void GetParams::end()
{
    dropQuery();
    m_http->cancel();
    m_countdown->stop();
    m_waitBrowser.clear();
    m_waitUntil = QDateTime();
    m_choices.clear();
    m_page = BrowserPage();
    m_status = GetParamsStatus();
    emit runningChanged(false);
}

void GetParams::dropQuery()
{
    // Goes with deleteLater: its own signal may be what ends the press.
    if (BrowserQuery *query = m_query) {
        m_query = nullptr;
        // Disconnected before cancel(), so nothing the old query still emits can reach a later
        // press.
        query->disconnect(this);
        query->cancel();
        query->deleteLater();
    }
}

} // namespace pf
