// The files in which browsers tell where they listen: DevToolsActivePort and
// WebDriverBiDiServer.json. Any file gives an endpoint on this machine or nothing.
#include "fuzz/FuzzCheck.h"
#include "platform/browserlink/ChromiumSource.h"
#include "platform/browserlink/FirefoxSource.h"

#include <QHostAddress>

#include <cstddef>
#include <cstdint>

// Feeds the same bytes to both parsers independently. A refusal passes, so only an accepted result
// is checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const std::optional<pf::DevToolsEndpoint> endpoint = pf::parseDevToolsActivePort(file)) {
        PF_FUZZ_CHECK(endpoint->port > 0);
        PF_FUZZ_CHECK(endpoint->browserPath.startsWith(QLatin1String("/devtools/browser/")));
        // In a URL, "?" or "#" would end the path and begin a query or fragment.
        PF_FUZZ_CHECK(!endpoint->browserPath.contains(QLatin1Char('?')));
        PF_FUZZ_CHECK(!endpoint->browserPath.contains(QLatin1Char('#')));
        PF_FUZZ_CHECK(!endpoint->browserPath.contains(QLatin1Char('\n')));
    }

    if (const std::optional<QUrl> url = pf::bidiAddressOf(file)) {
        PF_FUZZ_CHECK(url->scheme() == QLatin1String("ws"));
        // QUrl::port() gives -1 when the address names no port, so this also demands an explicit
        // one.
        PF_FUZZ_CHECK(url->port() > 0 && url->port() <= 65535);
        // QHostAddress parses numeric addresses only, so the name "localhost" needs its own
        // comparison.
        PF_FUZZ_CHECK(url->host() == QLatin1String("localhost") ||
                      QHostAddress(url->host()).isLoopback());
        PF_FUZZ_CHECK(url->path() == QLatin1String("/session"));
    }
    return 0;
}
