#include "browser/BrowserQuery.h"

#include "platform/core/Error.h"

#include <QCoreApplication>

QString QueryBrowserWindowInfo()
{
    return QueryBrowserWindowInfo([] {
        return std::make_unique<pf::BrowserConversation>(
            pf::systemBrowserServers(pf::BrowserEnvironment::system()));
    });
}

QString QueryBrowserWindowInfo(const pf::BrowserConversationFactory &makeConversation)
{
    // The conversation and the reply are owned here and go on every path, errors included.
    const std::unique_ptr<pf::BrowserConversation> conversation = makeConversation();

    bool linked = false;
    for (const QString &service : pf::kBrowserServices) {
        if (conversation->setLink(service, pf::kWindowInfoTopic)) {
            linked = true;
            break;
        }
    }
    if (!linked)
        throw pf::Error(QCoreApplication::translate(
            "pf::BrowserQuery",
            "Could not establish web browser link. Open your web browser and try again."));

    const std::optional<QByteArray> reply = conversation->requestData(pf::kWindowInfoItem);
    if (!reply)
        throw pf::Error(QCoreApplication::translate("pf::BrowserQuery",
                                                    "Could not fetch web browser data from %1")
                            .arg(conversation->service()));

    // The reply is text up to its first zero byte.
    const char *text = reply->constData();
    const size_t length = qstrnlen(text, size_t(reply->size()));
    if (length == 0 || text[0] != '"')
        throw pf::Error(QCoreApplication::translate("pf::BrowserQuery",
                                                    "Assertion failure (PullfrontU, line %1)")
                            .arg(__LINE__));

    // The address field: \" stands for a quote; any other backslash is part of the address. A
    // field that is never closed runs to the end of the text.
    QByteArray address;
    for (size_t i = 1; i < length; ++i) {
        if (text[i] == '"')
            break;
        if (text[i] == '\\' && i + 1 < length && text[i + 1] == '"')
            ++i;
        address.append(text[i]);
    }
    return QString::fromUtf8(address);
}
