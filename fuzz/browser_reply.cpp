// The browser's window-information reply as QueryBrowserWindowInfo reads it: any reply gives an
// address or a pf::Error, and a reply made from a page gives back that page's address.
#include "browser/BrowserQuery.h"
#include "fuzz/FuzzCheck.h"
#include "platform/browserlink/BrowserLink.h"
#include "platform/core/Error.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

namespace {

class FixedReplySession : public pf::BrowserSession
{
public:
    explicit FixedReplySession(QByteArray reply) : m_reply(std::move(reply)) {}
    std::optional<QByteArray> request(const QString &, int) override { return m_reply; }

private:
    QByteArray m_reply;
};

// A browser that answers every request with the same bytes.
class FixedReplyServer : public pf::BrowserServer
{
public:
    explicit FixedReplyServer(QByteArray reply) : m_reply(std::move(reply)) {}
    std::unique_ptr<pf::BrowserSession> connect(const QString &) override
    {
        return std::make_unique<FixedReplySession>(m_reply);
    }

private:
    QByteArray m_reply;
};

std::optional<QString> query(const QByteArray &reply)
{
    pf::BrowserServerTable servers;
    servers[QStringLiteral("Firefox")] = std::make_shared<FixedReplyServer>(reply);
    try {
        return QueryBrowserWindowInfo(
            [&] { return std::make_unique<pf::BrowserConversation>(servers); });
    } catch (const pf::Error &) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    if (provider.ConsumeBool()) {
        const std::string bytes = provider.ConsumeRemainingBytesAsString();
        const QByteArray reply(bytes.data(), qsizetype(bytes.size()));
        const std::optional<QString> address = query(reply);
        // Only a reply that opens with a quote has an address.
        if (address)
            PF_FUZZ_CHECK(reply.startsWith('"'));
        else
            PF_FUZZ_CHECK(!reply.startsWith('"'));
        return 0;
    }

    // The address text never holds a zero byte (the reply ends at the first one), and a final
    // backslash would read as an escaped closing quote: the reply format cannot carry either.
    const std::string urlBytes = provider.ConsumeRandomLengthString(2000);
    QString url = QString::fromUtf8(urlBytes.data(), qsizetype(urlBytes.size()));
    url.remove(QChar(u'\0'));
    while (url.endsWith(u'\\'))
        url.chop(1);
    const std::string titleBytes = provider.ConsumeRemainingBytesAsString();
    const QString title = QString::fromUtf8(titleBytes.data(), qsizetype(titleBytes.size()));

    const std::optional<QString> address = query(pf::formatWindowInfoReply({url, title}));
    PF_FUZZ_CHECK(address.has_value());
    PF_FUZZ_CHECK(*address == url);
    return 0;
}
