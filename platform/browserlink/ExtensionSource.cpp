#include "platform/browserlink/ExtensionSource.h"

#include "platform/browserlink/KnownBrowsers.h"
#include "platform/nativemessaging/HostQuery.h"

#include <QRegularExpression>

namespace pf {

ExtensionSource::ExtensionSource(BrowserEnvironment env, int answerMs, QObject *parent)
    : BrowserSource(nullptr, parent), m_env(std::move(env)), m_answerMs(answerMs)
{
}

QString ExtensionSource::name() const
{
    return tr("Browser extension");
}

ExtensionSource::~ExtensionSource()
{
    cancel();
}

QString ExtensionSource::browserName(const QStringList &brands)
{
    const KnownBrowser *chromium = knownBrowserOfBrands({QStringLiteral("Chromium")});
    const KnownBrowser *known = knownBrowserOfBrands(brands);
    if (known && known != chromium)
        return known->name;
    // Chromium lists made-up brands to keep sites from matching the list exactly; a real brand
    // not in the table still tells a browser built on Chromium from Chromium itself.
    static const QRegularExpression madeUp(QStringLiteral("not.a.brand"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (const QString &brand : brands)
        if (!brand.trimmed().isEmpty() && !madeUp.match(brand).hasMatch() &&
            !knownBrowserOfBrands({brand}))
            return brand;
    // A Chromium without brands at all reports none.
    return chromium->name;
}

void ExtensionSource::ask(const QDateTime &)
{
    cancel();
    auto *query = new BrowserHostQuery(this);
    m_query = query;
    connect(query, &BrowserHostQuery::finished, this,
            [this, query](const QList<QJsonObject> &answers) {
                query->disconnect(this);
                query->deleteLater();
                m_query = nullptr;
                SourceAnswer answer;
                answer.browser = name();
                for (const HostPage &hostPage : pagesFromAnswers(answers)) {
                    BrowserPage page;
                    page.url = hostPage.url;
                    page.title = hostPage.title;
                    page.browser = browserName(hostPage.brands);
                    page.visible = !hostPage.minimized;
                    page.focused = hostPage.focused;
                    page.lastActive = hostPage.lastFocused;
                    answer.pages.append(page);
                }
                // A browser whose extension answered with no normal window says nothing of its own;
                // its other sources tell.
                answer.settleKind(!answer.pages.isEmpty());
                emit answered(answer);
            });
    // Without a folder nothing is asked; the answer still comes from the event loop.
    query->start(m_env.hostDir, QDeadlineTimer(m_answerMs));
}

void ExtensionSource::cancel()
{
    if (!m_query)
        return;
    BrowserHostQuery *query = m_query;
    m_query = nullptr;
    query->disconnect(this);
    query->cancel();
    query->deleteLater();
}

} // namespace pf
