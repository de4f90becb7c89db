#include "platform/net/HttpClient.h"

#include "platform/core/Error.h"
#include "platform/net/Cancel.h"

#include <QCoreApplication>

#include <curl/curl.h>

#include <exception>
#include <thread>

namespace pf {

namespace {

enum class Abort { None, Status, TooLarge, LongLine, Cancelled };

// What one transfer learns while curl runs its callbacks.
struct Transfer
{
    CURL *curl = nullptr;
    QByteArray body;
    QByteArray statusLine;
    bool hasLocation = false;
    bool headersDone = false;
    Abort abort = Abort::None;
    const CancelToken *cancel = nullptr;
};

QByteArray withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    const QByteArray line = withoutLineEnd(QByteArray(data, qsizetype(bytes)));
    if (line.size() > HttpClient::kMaxLineLength) {
        t->abort = Abort::LongLine;
        return 0;
    }
    if (line.startsWith("HTTP/")) {
        // A new answer begins (an interim 1xx answer may come first).
        t->statusLine = line;
        t->hasLocation = false;
        t->headersDone = false;
        return bytes;
    }
    if (line.size() >= 9 && line.first(9).toLower() == "location:")
        t->hasLocation = true;
    if (!line.isEmpty())
        return bytes;

    // End of a header block: decide before any body arrives.
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200 && !t->hasLocation)
        return bytes;
    t->headersDone = true;
    if (code < 200 || code > 299 || t->hasLocation) {
        t->abort = Abort::Status;
        return 0;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > HttpClient::kMaxPageBytes) {
        t->abort = Abort::TooLarge;
        return 0;
    }
    return bytes;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    if (t->body.size() + qint64(bytes) > HttpClient::kMaxPageBytes) {
        t->abort = Abort::TooLarge;
        return 0;
    }
    t->body.append(data, qsizetype(bytes));
    return bytes;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    if (t->cancel && t->cancel->isCancelled()) {
        t->abort = Abort::Cancelled;
        return 1;
    }
    return 0;
}

bool isWebAddress(const QString &address)
{
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QString scheme = address.left(colon).toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           address.mid(colon + 1).startsWith(QLatin1String("//"));
}

} // namespace

QString withoutCredentials(const QString &address)
{
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return address;
    const qsizetype hostStart = scheme + 3;
    qsizetype hostEnd = hostStart;
    while (hostEnd < address.size() && address.at(hostEnd) != QLatin1Char('/') &&
           address.at(hostEnd) != QLatin1Char('?') && address.at(hostEnd) != QLatin1Char('#'))
        ++hostEnd;
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
    if (at < hostStart)
        return address;
    return address.left(hostStart) + address.mid(at + 1);
}

QString elidedAddress(const QString &address, qsizetype maxChars)
{
    if (address.size() <= maxChars)
        return address;
    qsizetype keep = maxChars - 1;
    // Never half a character: a surrogate pair goes whole or not at all.
    if (keep > 0 && address.at(keep - 1).isHighSurrogate())
        --keep;
    return address.left(keep) + QChar(0x2026);
}

HttpClient::HttpClient()
{
    // curl_easy_init sets libcurl up on first use, but not thread-safely; this does it once.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    Q_UNUSED(initialised);
    m_curl = curl_easy_init();
    if (!m_curl)
        throw Error(
            QCoreApplication::translate("pf::HttpClient", "Could not create the HTTP client"));
    // An empty cookie file switches on curl's in-memory cookie engine without reading a file.
    curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, "");
}

HttpClient::~HttpClient()
{
    curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

QByteArray HttpClient::get(const QString &address, const CancelToken *cancel)
{
    if (!isWebAddress(address))
        throw Error(QCoreApplication::translate("pf::HttpClient", "Unsupported address: %1")
                        .arg(elidedAddress(address)));

    CURL *curl = static_cast<CURL *>(m_curl);
    Transfer t;
    t.curl = curl;
    t.cancel = cancel;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Credentials in the address would go out as an Authorization header: none is sent.
    const QByteArray url = withoutCredentials(address).toUtf8();

    // Only these headers go out: Host and Cookie from curl, Accept and User-Agent from here.
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "Accept: text/html, */*");
    headers = curl_slist_append(headers, "User-Agent: Mozilla/3.0 (compatible; Indy Library)");

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_totalTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);

    // The handle outlives this call (for its cookies), so nothing of this call may stay in it.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_slist_free_all(headers);

    // curl refuses a header line past its own, larger limit before our callback sees it, and
    // calls that "out of memory" (newer versions: "too large").
    constexpr int kCurlTooLarge = 100;
    if (t.abort == Abort::None && !t.headersDone &&
        (code == CURLE_OUT_OF_MEMORY || int(code) == kCurlTooLarge))
        t.abort = Abort::LongLine;

    switch (t.abort) {
    case Abort::Status:
        throw Error(QString::fromLatin1(t.statusLine));
    case Abort::TooLarge:
        throw Error(QCoreApplication::translate("pf::HttpClient", "Page too large: %1")
                        .arg(elidedAddress(address)));
    case Abort::LongLine:
        throw Error(
            QCoreApplication::translate("pf::HttpClient", "Line too long in the answer from %1")
                .arg(elidedAddress(address)));
    case Abort::Cancelled:
        throw Cancelled();
    case Abort::None:
        break;
    }
    if (code != CURLE_OK) {
        const QString message = errorBuffer[0] ? QString::fromLocal8Bit(errorBuffer)
                                               : QString::fromLatin1(curl_easy_strerror(code));
        throw Error(message);
    }
    return t.body;
}

QByteArray HttpClient::getWhileTurning(const QString &address, const CancelToken *cancel)
{
    QByteArray body;
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            body = get(address, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
    });
    // Esc only asks the transfer to stop; the thread is always waited for, since it uses the
    // client's handle.
    turnEventLoopUntil([&] { return finished.load(); }, QDeadlineTimer::Forever, nullptr);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return body;
}

} // namespace pf
