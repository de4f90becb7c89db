#include "browser/BrowserQuery.h"

#include "platform/browserlink/KnownBrowsers.h"
#include "platform/net/Address.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace pf {

QString dropOrPasteHint()
{
    return QCoreApplication::translate(
        "pf::BrowserQuery",
        "An address dropped on the window, or pasted with Ctrl+V on the Get Params button, "
        "works with any browser.");
}

namespace {

// The browsers asked live in a list of pages.
QSet<QString> liveBrowsers(const QList<BrowserPage> &pages)
{
    QSet<QString> live;
    for (const BrowserPage &page : pages)
        if (page.isLive())
            live.insert(page.browser);
    return live;
}

} // namespace

QueryOutcome pageOnScreen(const QList<SourceAnswer> &answers, const QStringList &silent)
{
    // What a browser saved can only be older than what it answered live.
    QSet<QString> live;
    for (const SourceAnswer &answer : answers)
        live.unite(liveBrowsers(answer.pages));
    QList<BrowserPage> web;
    QList<BrowserPage> inView;
    for (const SourceAnswer &answer : answers) {
        if (answer.kind != SourceAnswer::Kind::Pages)
            continue;
        // Within one browser the window it had active counts as used after its others.
        qint64 latest = 0;
        for (const BrowserPage &page : answer.pages)
            latest = std::max(latest, page.lastActive);
        for (BrowserPage page : answer.pages) {
            if (!page.visible || (!page.isLive() && live.contains(page.browser)))
                continue;
            if (page.focused && latest > 0)
                page.lastActive = latest + 1;
            inView.append(page);
            // Two windows on one address give the same values: no need to ask which.
            if (isWebAddress(page.url) &&
                std::none_of(web.begin(), web.end(),
                             [&](const BrowserPage &p) { return p.url == page.url; }))
                web.append(page);
        }
    }
    const auto later = [](const BrowserPage &a, const BrowserPage &b) {
        if (a.lastActive != b.lastActive)
            return a.lastActive > b.lastActive;
        return a.focused && !b.focused;
    };
    std::stable_sort(web.begin(), web.end(), later);
    std::stable_sort(inView.begin(), inView.end(), later);

    QueryOutcome outcome;
    if (web.size() == 1) {
        outcome.kind = QueryOutcome::Kind::Page;
        outcome.page = web.constFirst();
        return outcome;
    }
    if (web.size() > 1) {
        const BrowserPage &top = web.at(0);
        const BrowserPage &next = web.at(1);
        const bool clear = top.lastActive > 0 && next.lastActive > 0 &&
                           top.lastActive - next.lastActive > kSameMomentMs;
        // Without times, one browser's active window tells, where all the pages are its own.
        const bool focusTells = top.focused && !next.focused &&
                                std::all_of(web.begin(), web.end(), [&](const BrowserPage &p) {
                                    return p.browser == top.browser;
                                });
        if (clear || focusTells) {
            outcome.kind = QueryOutcome::Kind::Page;
            outcome.page = top;
        } else {
            outcome.kind = QueryOutcome::Kind::Choose;
            outcome.choices = web;
        }
        return outcome;
    }

    // No web page in view: say what each browser shows, or why it cannot tell.
    QStringList lines;
    bool anyRunning = false;
    bool unreadable = false;
    QStringList told;
    for (const SourceAnswer &answer : answers) {
        if (answer.kind == SourceAnswer::Kind::NotRunning)
            continue;
        anyRunning = true;
        if (answer.kind == SourceAnswer::Kind::Unreadable) {
            unreadable = true;
            lines.append(inertText(answer.problem));
            continue;
        }
        // One answer may speak for several browsers (the extension's), each once.
        QStringList browsers;
        for (const BrowserPage &page : answer.pages)
            if (!browsers.contains(page.browser))
                browsers.append(page.browser);
        if (browsers.isEmpty())
            browsers.append(answer.browser);
        for (const QString &browser : std::as_const(browsers)) {
            if (told.contains(browser))
                continue;
            told.append(browser);
            const auto shown =
                std::find_if(inView.cbegin(), inView.cend(),
                             [&](const BrowserPage &p) { return p.browser == browser; });
            if (shown != inView.cend())
                lines.append(
                    QCoreApplication::translate("pf::BrowserQuery",
                                                "The page on screen in %1 is not a web page (%2).")
                        .arg(inertText(browser), shownAddress(shown->url, 120)));
            else
                lines.append(QCoreApplication::translate("pf::BrowserQuery",
                                                         "%1 shows no page in an open window.")
                                 .arg(inertText(browser)));
        }
    }
    for (const QString &browser : silent) {
        anyRunning = true;
        unreadable = true;
        lines.append(QCoreApplication::translate("pf::BrowserQuery", "%1 did not answer in time.")
                         .arg(inertText(browser)));
    }
    if (!anyRunning) {
        outcome.message = QCoreApplication::translate(
            "pf::BrowserQuery",
            "Could not establish web browser link. Open your web browser and try again.");
        return outcome;
    }
    if (unreadable)
        lines.append(dropOrPasteHint());
    outcome.message = lines.join(QLatin1Char('\n'));
    return outcome;
}

QString describePage(const BrowserPage &page, const QDateTime &now, qsizetype addressChars)
{
    const QString address = shownAddress(page.url, addressChars);
    const QString browser = inertText(page.browser);
    const QString source =
        page.isLive() ? QCoreApplication::translate("pf::BrowserQuery", "%1, live").arg(browser)
                      : QCoreApplication::translate("pf::BrowserQuery", "%1, saved %2 s ago")
                            .arg(browser)
                            .arg(std::max<qint64>(0, page.savedAt.secsTo(now)));
    const QString title = inertText(page.title).trimmed();
    if (title.isEmpty())
        return QStringLiteral("%1 (%2)").arg(address, source);
    return QStringLiteral("%1 \u2014 %2 (%3)").arg(elidedAddress(title, 80), address, source);
}

BrowserQuery::BrowserQuery(BrowserSources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &BrowserQuery::onDeadline);
    for (const std::unique_ptr<BrowserSource> &source : m_sources) {
        BrowserSource *s = source.get();
        connect(s, &BrowserSource::answered, this,
                [this, s](const SourceAnswer &answer) { onAnswer(s, answer); });
        connect(
            s, &BrowserSource::waiting, this, [this, s](const QString &, const QDateTime &until) {
                if (!m_running)
                    return;
                // The reading after the wait is a live answer's worth of time.
                const QDateTime end = until.addMSecs(kLiveAnswerMs);
                if (end > m_latest) {
                    m_latest = end;
                    if (m_consenting.isEmpty())
                        m_deadline.start(
                            int(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(end))));
                }
                m_waits.append({s, until});
                reviewWaits();
            });
        connect(s, &BrowserSource::heldBack, this, [this] {
            if (m_running)
                reviewWaits();
        });
        connect(s, &BrowserSource::consentWanted, this, [this, s] {
            if (!m_running || !m_pending.contains(s) || m_consenting.contains(s))
                return;
            m_consenting.append(s);
            // The user is asked: the press waits for the answer, not for a deadline.
            m_deadline.stop();
            if (m_consenting.size() == 1)
                emit consentWanted(s->name());
        });
    }
}

BrowserQuery::~BrowserQuery()
{
    cancel();
}

void BrowserQuery::start(const QDateTime &pressed)
{
    cancel();
    m_running = true;
    m_answers.clear();
    m_pending.clear();
    m_waits.clear();
    for (const std::unique_ptr<BrowserSource> &source : m_sources)
        m_pending.append(source.get());
    m_latest = QDateTime::currentDateTimeUtc().addMSecs(kLiveAnswerMs);
    m_deadline.start(kLiveAnswerMs);
    for (BrowserSource *source : QList<BrowserSource *>(m_pending))
        source->ask(pressed);
    if (m_pending.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (m_running)
                finish();
        });
}

void BrowserQuery::answerConsent(AccessibilityConsent consent)
{
    if (!m_running || m_consenting.isEmpty())
        return;
    // What was asked for takes a live answer's time from now on.
    const QDateTime end = QDateTime::currentDateTimeUtc().addMSecs(kLiveAnswerMs);
    m_latest = std::max(m_latest, end);
    m_deadline.start(int(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(m_latest))));
    for (BrowserSource *source : std::exchange(m_consenting, {}))
        source->answerConsent(consent);
}

void BrowserQuery::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    m_consenting.clear();
    m_deadline.stop();
    for (BrowserSource *source : std::exchange(m_pending, {}))
        source->cancel();
}

void BrowserQuery::onAnswer(BrowserSource *source, const SourceAnswer &answer)
{
    if (!m_running || !m_pending.removeOne(source))
        return;
    m_consenting.removeOne(source);
    m_answers.append(answer);
    if (!answer.notice.isEmpty())
        emit noticed(answer.notice);
    // A browser that answered live settles the press for itself: its other sources, which may
    // wait long for it to save, are no longer asked, nor named as silent.
    const QSet<QString> live = liveBrowsers(answer.pages);
    for (BrowserSource *other : QList<BrowserSource *>(m_pending))
        if (other->browser() && live.contains(other->browser()->name)) {
            m_consenting.removeOne(other);
            m_pending.removeOne(other);
            other->cancel();
        }
    if (std::all_of(m_pending.cbegin(), m_pending.cend(),
                    [](const BrowserSource *s) { return s->isHeldBack(); }))
        finish();
    else
        reviewWaits();
}

void BrowserQuery::reviewWaits()
{
    // A wait is told only once no live source can answer for its browser any more: a live
    // answer usually comes within milliseconds, and a wait shown that long would only flash.
    for (qsizetype i = 0; i < m_waits.size();) {
        const KnownBrowser *browser = m_waits.at(i).first->browser();
        bool liveMayAnswer = false;
        QList<BrowserSource *> heldBack;
        for (BrowserSource *source : std::as_const(m_pending)) {
            if (!source->answersLive())
                continue;
            if (!source->isHeldBack())
                liveMayAnswer = true;
            else if (browser && source->browser() == browser)
                heldBack.append(source);
        }
        if (liveMayAnswer) {
            ++i;
            continue;
        }
        if (!heldBack.isEmpty()) {
            // The press would now have to wait for the saved record: the source that holds
            // back may ask the user whether it can answer instead.
            for (BrowserSource *source : std::as_const(heldBack))
                source->goAhead();
            ++i;
            continue;
        }
        const auto [waiting, until] = m_waits.takeAt(i);
        emit this->waiting(waiting->name(), until);
    }
}

void BrowserQuery::onDeadline()
{
    if (!m_running || !m_consenting.isEmpty())
        return;
    // The timer may fire a little early.
    const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(m_latest);
    if (left > 0) {
        m_deadline.start(int(left));
        return;
    }
    finish();
}

void BrowserQuery::finish()
{
    m_running = false;
    m_consenting.clear();
    m_deadline.stop();
    QStringList silent;
    for (BrowserSource *source : std::exchange(m_pending, {})) {
        // One that held back was never asked to answer.
        if (!source->isHeldBack())
            silent.append(source->name());
        source->cancel();
    }
    m_waits.clear();
    emit finished(pageOnScreen(m_answers, silent));
}

} // namespace pf

std::unique_ptr<pf::BrowserQuery> QueryBrowserWindowInfo()
{
    return QueryBrowserWindowInfo(pf::systemBrowserSources(pf::BrowserEnvironment::system()));
}

std::unique_ptr<pf::BrowserQuery> QueryBrowserWindowInfo(pf::BrowserSources sources)
{
    return std::make_unique<pf::BrowserQuery>(std::move(sources));
}
