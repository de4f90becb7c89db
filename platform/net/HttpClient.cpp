#include "platform/net/HttpClient.h"

#include "platform/core/Error.h"

#include <QCoreApplication>

#include <curl/curl.h>
#include <dlfcn.h>

namespace pf {

namespace {

// libcurl and the two dozen libraries it brings (TLS, Kerberos, LDAP, SSH...) are loaded on the
// first download instead of at every start of the program.
struct CurlApi
{
    CURLcode (*global_init)(long flags);
    CURL *(*easy_init)();
    void (*easy_cleanup)(CURL *curl);
    CURLcode (*easy_setopt)(CURL *curl, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL *curl, CURLINFO info, ...);
    CURLcode (*easy_perform)(CURL *curl);
    const char *(*easy_strerror)(CURLcode code);
    curl_slist *(*slist_append)(curl_slist *list, const char *text);
    void (*slist_free_all)(curl_slist *list);
};

template <class F> void resolve(void *library, const char *name, F &function)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (!function)
        throw Error(QCoreApplication::translate("pf::HttpClient", "The HTTP library has no %1")
                        .arg(QLatin1String(name)));
}

const CurlApi &curlApi()
{
    static const CurlApi api = [] {
        void *library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            throw Error(
                QCoreApplication::translate("pf::HttpClient", "Could not load the HTTP library: %1")
                    .arg(QString::fromLocal8Bit(::dlerror())));
        CurlApi a{};
        resolve(library, "curl_global_init", a.global_init);
        resolve(library, "curl_easy_init", a.easy_init);
        resolve(library, "curl_easy_cleanup", a.easy_cleanup);
        resolve(library, "curl_easy_setopt", a.easy_setopt);
        resolve(library, "curl_easy_getinfo", a.easy_getinfo);
        resolve(library, "curl_easy_perform", a.easy_perform);
        resolve(library, "curl_easy_strerror", a.easy_strerror);
        resolve(library, "curl_slist_append", a.slist_append);
        resolve(library, "curl_slist_free_all", a.slist_free_all);
        a.global_init(CURL_GLOBAL_DEFAULT);
        return a;
    }();
    return api;
}

enum class Abort { None, Status, TooLarge, LongLine };

// What one transfer learns while curl runs its callbacks.
struct Transfer
{
    CURL *curl = nullptr;
    QByteArray body;
    QByteArray statusLine;
    bool hasLocation = false;
    Abort abort = Abort::None;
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
        return bytes;
    }
    if (line.size() >= 9 && line.first(9).toLower() == "location:")
        t->hasLocation = true;
    if (!line.isEmpty())
        return bytes;

    // End of a header block: decide before any body arrives.
    long code = 0;
    curlApi().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200 && !t->hasLocation)
        return bytes;
    if (code < 200 || code > 299 || t->hasLocation) {
        t->abort = Abort::Status;
        return 0;
    }
    curl_off_t length = -1;
    curlApi().easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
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

HttpClient::HttpClient()
{
    m_curl = curlApi().easy_init();
    if (!m_curl)
        throw Error(
            QCoreApplication::translate("pf::HttpClient", "Could not create the HTTP client"));
    // An empty cookie file switches on curl's in-memory cookie engine without reading a file.
    curlApi().easy_setopt(m_curl, CURLOPT_COOKIEFILE, "");
}

HttpClient::~HttpClient()
{
    curlApi().easy_cleanup(static_cast<CURL *>(m_curl));
}

QByteArray HttpClient::get(const QString &address)
{
    if (!isWebAddress(address))
        throw Error(
            QCoreApplication::translate("pf::HttpClient", "Unsupported address: %1").arg(address));

    CURL *curl = static_cast<CURL *>(m_curl);
    Transfer t;
    t.curl = curl;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = address.toUtf8();

    // Only these headers go out: Host and Cookie from curl, Accept and User-Agent from here.
    curl_slist *headers = nullptr;
    headers = curlApi().slist_append(headers, "Accept: text/html, */*");
    headers = curlApi().slist_append(headers, "User-Agent: Mozilla/3.0 (compatible; Indy Library)");

    curlApi().easy_setopt(curl, CURLOPT_URL, url.constData());
    curlApi().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curlApi().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curlApi().easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curlApi().easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curlApi().easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    curlApi().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curlApi().easy_setopt(curl, CURLOPT_PROXY, "");
    curlApi().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curlApi().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
    curlApi().easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_totalTimeoutMs));
    curlApi().easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curlApi().easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curlApi().easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curlApi().easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curlApi().easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    const CURLcode code = curlApi().easy_perform(curl);

    // The handle outlives this call (for its cookies), so nothing of this call may stay in it.
    curlApi().easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curlApi().easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curlApi().easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curlApi().easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curlApi().slist_free_all(headers);

    switch (t.abort) {
    case Abort::Status:
        throw Error(QString::fromLatin1(t.statusLine));
    case Abort::TooLarge:
        throw Error(
            QCoreApplication::translate("pf::HttpClient", "Page too large: %1").arg(address));
    case Abort::LongLine:
        throw Error(
            QCoreApplication::translate("pf::HttpClient", "Line too long in the answer from %1")
                .arg(address));
    case Abort::None:
        break;
    }
    if (code != CURLE_OK) {
        const QString message = errorBuffer[0] ? QString::fromLocal8Bit(errorBuffer)
                                               : QString::fromLatin1(curlApi().easy_strerror(code));
        throw Error(message);
    }
    return t.body;
}

} // namespace pf
