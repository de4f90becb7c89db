#include "browser/BrowserQuery.h"

#include "platform/core/Error.h"
#include "platform/net/Cancel.h"
#include "platform/net/HttpClient.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>

namespace pf {

bool isWebAddress(const QString &address)
{
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")})
        if (address.startsWith(scheme, Qt::CaseInsensitive) && address.size() > scheme.size())
            return true;
    return false;
}

QList<BrowserPage> candidatePages(const QList<BrowserPage> &shown)
{
    QList<BrowserPage> pages;
    for (const BrowserPage &page : shown) {
        if (!page.visible || !isWebAddress(page.url))
            continue;
        // Two windows on one address give the same values: no need to ask which.
        if (std::any_of(pages.begin(), pages.end(),
                        [&](const BrowserPage &p) { return p.url == page.url; }))
            continue;
        pages.append(page);
    }
    std::stable_sort(pages.begin(), pages.end(), [](const BrowserPage &a, const BrowserPage &b) {
        if (a.focused != b.focused)
            return a.focused;
        return a.lastActive > b.lastActive;
    });
    return pages;
}

QString describePage(const BrowserPage &page, const QDateTime &now)
{
    const QString address = elidedAddress(page.url, 120);
    QString source = page.browser;
    if (page.savedAt.isValid())
        source = QCoreApplication::translate("pf::BrowserQuery", "%1, saved %2 s ago")
                     .arg(page.browser)
                     .arg(std::max<qint64>(0, page.savedAt.secsTo(now)));
    const QString title = page.title.trimmed();
    if (title.isEmpty())
        return QStringLiteral("%1 (%2)").arg(address, source);
    return QStringLiteral("%1 \u2014 %2 (%3)").arg(elidedAddress(title, 80), address, source);
}

} // namespace pf

pf::BrowserPage QueryBrowserWindowInfo(const pf::PageChooser &choose, const pf::CancelToken *cancel)
{
    return QueryBrowserWindowInfo(
        [] {
            return std::make_unique<pf::BrowserConversation>(
                pf::systemBrowserServers(pf::BrowserEnvironment::system()));
        },
        choose, cancel);
}

pf::BrowserPage QueryBrowserWindowInfo(const pf::BrowserConversationFactory &makeConversation,
                                       const pf::PageChooser &choose, const pf::CancelToken *cancel,
                                       int discoveryMs)
{
    using namespace pf;
    // The conversation is owned here and goes on every path, errors included.
    const std::unique_ptr<BrowserConversation> conversation = makeConversation();
    const QDeadlineTimer deadline(discoveryMs);

    QList<const BrowserServer *> asked;
    QList<BrowserPage> shown;
    bool linked = false;
    bool notSavedYet = false;
    QString silent; // a browser that linked but gave no data
    for (const QString &service : kBrowserServices) {
        if (cancel && cancel->isCancelled())
            break;
        if (!conversation->setLink(service, kWindowInfoTopic, deadline, cancel))
            continue;
        // Two services of one browser are asked once.
        if (asked.contains(conversation->server()))
            continue;
        asked.append(conversation->server());
        linked = true;
        const std::optional<BrowserAnswer> answer =
            conversation->requestData(kWindowInfoItem, deadline, cancel);
        if (!answer) {
            if (silent.isEmpty())
                silent = service;
            continue;
        }
        shown += answer->pages;
        notSavedYet = notSavedYet || answer->notSavedYet;
    }
    conversation->closeLink();
    if (cancel && cancel->isCancelled())
        throw Cancelled();

    const QList<BrowserPage> candidates = candidatePages(shown);
    if (candidates.size() == 1)
        return candidates.constFirst();
    if (candidates.size() > 1) {
        const std::optional<qsizetype> picked = choose(candidates);
        if (!picked || *picked < 0 || *picked >= candidates.size())
            throw Cancelled();
        return candidates.at(*picked);
    }

    if (notSavedYet)
        throw Error(QCoreApplication::translate(
            "pf::BrowserQuery",
            "Firefox has not saved its open tabs yet: try again in a few seconds"));
    QList<BrowserPage> onScreen;
    for (const BrowserPage &page : shown)
        if (page.visible)
            onScreen.append(page);
    std::stable_sort(
        onScreen.begin(), onScreen.end(),
        [](const BrowserPage &a, const BrowserPage &b) { return a.focused > b.focused; });
    if (!onScreen.isEmpty())
        throw Error(
            QCoreApplication::translate("pf::BrowserQuery", "The active tab shows no web page (%1)")
                .arg(elidedAddress(onScreen.constFirst().url)));
    if (!silent.isEmpty())
        throw Error(QCoreApplication::translate("pf::BrowserQuery",
                                                "Could not fetch web browser data from %1")
                        .arg(silent));
    if (linked)
        throw Error(
            QCoreApplication::translate("pf::BrowserQuery", "No browser window shows a web page"));
    throw Error(QCoreApplication::translate(
        "pf::BrowserQuery",
        "Could not establish web browser link. Open your web browser and try again."));
}
