#pragma once

#include <QByteArray>
#include <QString>

namespace pf {

class CancelToken;

// The address without a user name and password before its host.
QString withoutCredentials(const QString &address);
// An address as messages show it: at most maxChars characters, the last an ellipsis when cut.
QString elidedAddress(const QString &address, qsizetype maxChars = 200);

// The window's HTTP client: one blocking GET at a time. Cookies that servers set live in memory
// for as long as the client does and go back on later requests; nothing reaches the disk.
// Redirections are not followed and proxies are never used. Every failure is a pf::Error.
class HttpClient
{
public:
    static constexpr qint64 kMaxPageBytes = 32 * 1024 * 1024;
    static constexpr int kMaxLineLength = 16384;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Downloads the body of an http or https address, byte for byte. Fails with the status line
    // for a status outside 200..299 or any Location header, with "Unsupported address: %s" for
    // other schemes, with "Page too large: %s" above kMaxPageBytes, "Line too long..." for a
    // status or header line over kMaxLineLength, pf::Cancelled once the token is set, and with
    // the transport's own message when the connection fails or a time limit passes. A user name
    // and password in the address are never sent.
    QByteArray get(const QString &address, const CancelToken *cancel = nullptr);
    // The same on a thread of its own while this thread turns its event loop.
    QByteArray getWhileTurning(const QString &address, const CancelToken *cancel);

    // Bounds that keep a dead server from freezing the caller for good.
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    void setTotalTimeoutMs(int ms) { m_totalTimeoutMs = ms; }
    int connectTimeoutMs() const { return m_connectTimeoutMs; }
    int totalTimeoutMs() const { return m_totalTimeoutMs; }

private:
    void *m_curl = nullptr; // CURL*, kept for the life of the client so its cookies are too
    int m_connectTimeoutMs = 30000;
    int m_totalTimeoutMs = 60000;
};

} // namespace pf
