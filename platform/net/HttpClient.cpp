/*
 * Downloads one page at a time and reports the body or a message by signal. get checks the address
 * and starts the reply; onMetaData and onReadyRead enforce the limits while data arrives, and
 * onFinished sorts out what is left. A non-null m_reply means a download is running. Every way out
 * of one passes through end, which clears it, so a handler must look at m_reply again after
 * calling another that may fail.
 */
#include "platform/net/HttpClient.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

namespace pf {

HttpClient::HttpClient(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    // Set explicitly, since the manager would otherwise use the application's proxy settings.
    m_manager->setProxy(QNetworkProxy::NoProxy);
    // Held in memory only, for the life of the client.
    m_manager->setCookieJar(new QNetworkCookieJar(m_manager));
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_total.setSingleShot(true);
    connect(&m_total, &QTimer::timeout, this, [this] {
        // Set before the abort, which ends in onFinished; the flag is how that tells this limit
        // from the transfer time-out.
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
}

HttpClient::~HttpClient()
{
    cancel();
}

bool HttpClient::get(const QString &address)
{
    if (m_reply)
        return false;
    m_address = address;
    m_body.clear();
    m_timedOut = false;
    if (!isWebAddress(address)) {
        // Reported from the event loop, so the caller has its true back before failed arrives.
        QTimer::singleShot(
            0, this, [this] { fail(tr("Unsupported address: %1").arg(shownAddress(m_address))); });
        return true;
    }
    // Credentials in the address would go out as an Authorization header: none is sent.
    QUrl url(withoutCredentials(address));
    url.setUserInfo(QString());
    const QByteArray target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // sizeof counts the terminating zero too, 14 in all, so a target of up to 16370 bytes passes.
    if (!url.isValid() || url.host().isEmpty() ||
        target.size() + int(sizeof "GET  HTTP/1.1") > kMaxLineLength) {
        const QString message = url.isValid() && !url.host().isEmpty()
                                    ? tr("Address too long to send: %1")
                                    : tr("Unsupported address: %1");
        QTimer::singleShot(0, this,
                           [this, message] { fail(message.arg(shownAddress(m_address))); });
        return true;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    // Keeps the exchange to HTTP/1.1, the version that the status line in onMetaData is written
    // with.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // This limit is on silence and starts anew as bytes move; m_total bounds the whole download
    // however steadily it trickles.
    request.setTransferTimeout(m_connectTimeoutMs);
    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(0);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpClient::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpClient::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpClient::onFinished);
    m_total.start(m_totalTimeoutMs);
    return true;
}

void HttpClient::cancel()
{
    if (!m_reply)
        return;
    // Kept in a local because end clears m_reply. Listening stops before the abort, so the
    // finished signal it causes does not reach onFinished and a cancelled download emits nothing.
    QNetworkReply *reply = m_reply;
    reply->disconnect(this);
    end();
    reply->abort();
}

void HttpClient::onMetaData()
{
    if (!m_reply)
        return;
    // The 2 stands for the colon and space between name and value.
    for (const QNetworkReply::RawHeaderPair &header : m_reply->rawHeaderPairs())
        if (header.first.size() + 2 + header.second.size() > kMaxLineLength)
            return fail(tr("Line too long in the answer from %1").arg(shownAddress(m_address)));
    // There is no status when the connection failed before an answer; onFinished then reports the
    // transport's error.
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    const int code = status.toInt();
    const QString reason = QString::fromLatin1(
        m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    const QString statusLine = QStringLiteral("HTTP/1.1 %1 %2").arg(code).arg(reason);
    if (statusLine.size() > kMaxLineLength)
        return fail(tr("Line too long in the answer from %1").arg(shownAddress(m_address)));
    // A Location header fails the download even with status 200. The message is the status line
    // itself, such as "HTTP/1.1 404 Not Found".
    if (code < 200 || code > 299 || m_reply->hasRawHeader("Location"))
        return fail(inertText(statusLine).trimmed());
    // A missing length reads as 0 and passes here; onReadyRead counts the bytes that really come.
    if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxPageBytes)
        return fail(tr("Page too large: %1").arg(shownAddress(m_address)));
}

void HttpClient::onReadyRead()
{
    if (!m_reply)
        return;
    // Counted before reading, so m_body never grows beyond kMaxPageBytes.
    if (m_body.size() + m_reply->bytesAvailable() > kMaxPageBytes)
        return fail(tr("Page too large: %1").arg(shownAddress(m_address)));
    m_body += m_reply->readAll();
}

void HttpClient::onFinished()
{
    if (!m_reply)
        return;
    // Takes in what arrived since the last readyRead. This may fail on the size, which clears
    // m_reply, hence the second test.
    onReadyRead();
    if (!m_reply)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error == QNetworkReply::OperationCanceledError && m_timedOut)
        return fail(tr("Operation timed out after %1 ms").arg(m_totalTimeoutMs));
    // Our own cancel and fail stop listening before they abort, so a cancel that reaches here
    // is Qt's transfer time-out giving up on a silent server.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return fail(tr("Operation timed out after %1 ms").arg(m_connectTimeoutMs));
    // An HTTP status that is an error is told by its status line; only a failed transport by
    // the transport's message.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        // Fails with the status line, so a 404 is not reported in the words of errorString.
        onMetaData();
        if (!m_reply)
            return;
    }
    if (error != QNetworkReply::NoError)
        return fail(inertText(m_reply->errorString()));
    // The body is moved out before end clears it, and end comes before the signal, so a receiver
    // can call get again at once.
    const QByteArray body = std::exchange(m_body, {});
    end();
    emit finished(body);
}

void HttpClient::fail(const QString &message)
{
    // There is no reply yet when get refused the address; then only the signal is sent.
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        reply->disconnect(this);
        end();
        reply->abort();
    }
    emit failed(message);
}

void HttpClient::end()
{
    // Stopped here so that the timer of one download cannot abort the next. The reply is deleted
    // later because this often runs inside one of its own signals.
    m_total.stop();
    if (m_reply)
        m_reply->deleteLater();
    m_reply = nullptr;
    m_body.clear();
}

} // namespace pf
