#include "browser/GetParams.h"

#include "platform/core/Error.h"
#include "platform/net/Address.h"
#include "platform/net/HttpClient.h"

#include <QCoreApplication>

namespace pf {

QStringList choiceEntries(const QList<BrowserPage> &pages, const QDateTime &now)
{
    QStringList entries;
    for (qsizetype i = 0; i < pages.size(); ++i)
        entries.append(QStringLiteral("%1. %2").arg(i + 1).arg(describePage(pages.at(i), now)));
    return entries;
}

GetParams::GetParams(Sources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources)), m_http(new HttpClient(this))
{
    qRegisterMetaType<GetParamsStatus>();
    connect(m_http, &HttpClient::finished, this, &GetParams::onPage);
    connect(m_http, &HttpClient::failed, this, &GetParams::fail);
}

GetParams::~GetParams()
{
    dropQuery();
    m_http->cancel();
}

bool GetParams::start(const QDateTime &pressed)
{
    if (isRunning() || m_choiceOpen)
        return false;
    auto *query = new BrowserQuery(m_sources ? m_sources() : BrowserSources(), this);
    m_query = query;
    connect(query, &BrowserQuery::waiting, this,
            [this](const QString &browser, const QDateTime &until) {
                if (m_status.stage != GetParamsStatus::Stage::Asking &&
                    m_status.stage != GetParamsStatus::Stage::Waiting)
                    return;
                // The longest wait is the one the press ends by.
                if (m_status.until.isValid() && until <= m_status.until)
                    return;
                GetParamsStatus status;
                status.stage = GetParamsStatus::Stage::Waiting;
                status.browser = inertText(browser);
                status.until = until;
                setStatus(status);
            });
    connect(query, &BrowserQuery::finished, this, &GetParams::onQueryFinished);
    begin(GetParamsStatus::Stage::Asking);
    query->start(pressed);
    return true;
}

bool GetParams::startFromAddress(const QString &address)
{
    if (isRunning() || m_choiceOpen)
        return false;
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

void GetParams::choose(std::optional<qsizetype> index)
{
    if (!m_choiceOpen)
        return;
    m_choiceOpen = false;
    // Cancelled while the choice was open: the answer belongs to no press.
    if (m_status.stage != GetParamsStatus::Stage::Choosing)
        return;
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
        m_choices = outcome.choices;
        GetParamsStatus status;
        status.stage = GetParamsStatus::Stage::Choosing;
        setStatus(status);
        m_choiceOpen = true;
        emit choiceRequested(m_choices, choiceEntries(m_choices, QDateTime::currentDateTime()));
        return;
    }
    }
}

void GetParams::download(const BrowserPage &page)
{
    m_choices.clear();
    m_page = page;
    GetParamsStatus status;
    status.stage = GetParamsStatus::Stage::Downloading;
    status.address = page.url;
    setStatus(status);
    m_http->get(page.url);
}

void GetParams::onPage(const QByteArray &body)
{
    if (m_status.stage != GetParamsStatus::Stage::Downloading)
        return;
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

void GetParams::end()
{
    dropQuery();
    m_http->cancel();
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
        query->disconnect(this);
        query->cancel();
        query->deleteLater();
    }
}

} // namespace pf
