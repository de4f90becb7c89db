/*
 * Collects page lists from the browser hosts behind the sockets of one folder and merges them into
 * one sorted list of windows. start opens a connection per socket; each connection checks its
 * peer, sends one request and reads one frame, and forget then drops it. The query ends when
 * m_pending runs empty, the timer fires or cancel is called. These ways meet in finish, where
 * m_running lets the signal go out once per start.
 */
#include "platform/nativemessaging/HostQuery.h"

#include "platform/nativemessaging/Frame.h"
#include "platform/nativemessaging/LocalChannel.h"

#include <QDir>
#include <QJsonArray>
#include <QLocalSocket>

#include <algorithm>
#include <cmath>

#include <memory>
#include <unistd.h>

namespace pf {

namespace {

// Milliseconds since the epoch as the extension's JavaScript gives them, a double: one that no
// JavaScript date can hold (beyond 8.64e15 ms), or no number, is unknown. Converting such a
// number into an integer is undefined.
qint64 epochMsFrom(const QJsonValue &value)
{
    constexpr double kMaxDateMs = 8.64e15;
    const double ms = value.toDouble();
    return std::isfinite(ms) && ms > 0 && ms <= kMaxDateMs ? qint64(ms) : 0;
}

} // namespace

QList<HostPage> pagesFromAnswers(const QList<QJsonObject> &answers)
{
    QList<HostPage> pages;
    for (const QJsonObject &answer : answers) {
        QStringList brands;
        for (const QJsonValue &brand : answer.value(QStringLiteral("brands")).toArray())
            if (brand.isString())
                brands.append(brand.toString());
        const QJsonArray windows = answer.value(QStringLiteral("windows")).toArray();
        for (const QJsonValue &w : windows) {
            HostPage page;
            page.url = w[QStringLiteral("url")].toString();
            page.title = w[QStringLiteral("title")].toString();
            page.brands = brands;
            page.focused = w[QStringLiteral("focused")].toBool();
            page.lastFocused = epochMsFrom(w[QStringLiteral("lastFocused")]);
            page.minimized = w[QStringLiteral("minimized")].toBool();
            page.isPrivate = w[QStringLiteral("private")].toBool();
            pages.append(page);
        }
    }
    // Stable, so windows that tie keep the order in which their answers came. A focused window
    // with lastFocused 0 still precedes an unfocused one with 5000.
    std::stable_sort(pages.begin(), pages.end(), [](const HostPage &a, const HostPage &b) {
        if (a.focused != b.focused)
            return a.focused;
        return a.lastFocused > b.lastFocused;
    });
    return pages;
}

BrowserHostQuery::BrowserHostQuery(QObject *parent) : QObject(parent), m_user(unsigned(::geteuid()))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &BrowserHostQuery::finish);
}

BrowserHostQuery::~BrowserHostQuery()
{
    // Destruction emits no answer. The sockets are children, deleted only later by the QObject
    // base, and by then their signals no longer lead back here.
    m_running = false;
    for (QLocalSocket *socket : std::as_const(m_pending))
        socket->disconnect(this);
}

void BrowserHostQuery::start(const QString &dir, QDeadlineTimer deadline)
{
    if (m_running)
        return;
    m_running = true;
    m_answers.clear();
    // A refused connection reports at once, inside connectToServer: no finish before all are asked.
    m_starting = true;
    if (checkPrivateDir(dir).isEmpty()) {
        // QDir::System is what lets sockets into the listing; on Unix, Files alone leaves them
        // out.
        const QStringList names =
            QDir(dir).entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Files);
        for (const QString &name : names)
            ask(dir + QLatin1Char('/') + name);
    }
    m_starting = false;
    m_deadline.start(int(qMax<qint64>(0, deadline.remainingTime())));
    // Even with nothing to ask the answer comes from the event loop, as callers expect.
    QMetaObject::invokeMethod(this, &BrowserHostQuery::finishIfDone, Qt::QueuedConnection);
}

void BrowserHostQuery::ask(const QString &socketPath)
{
    auto *socket = new QLocalSocket(this);
    // Held by the readyRead lambda, so a frame that arrives in pieces is kept between signals and
    // the reader goes away with that connection.
    auto reader = std::make_shared<FrameReader>(kMaxFrameFromBrowser);
    m_pending.append(socket);
    connect(socket, &QLocalSocket::connected, this, [this, socket] {
        // Checked before anything is written: a process of another user gets no request, and once
        // forgotten it can add no answer.
        if (!peerIsUser(socket->socketDescriptor(), m_user)) {
            forget(socket);
            return;
        }
        socket->write(
            encodeFrame({{QStringLiteral("type"), QStringLiteral("pages")}}, kMaxFrameRequest));
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
        reader->append(socket->readAll());
        const Frame frame = reader->next();
        if (frame.kind == Frame::Kind::Incomplete)
            return;
        if (frame.kind == Frame::Kind::Message)
            m_answers.append(frame.message);
        // One whole frame settles a host, whether it was a message, Invalid or TooLarge; only a
        // message leaves an answer behind.
        forget(socket);
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] { forget(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { forget(socket); });
    socket->connectToServer(socketPath);
}

void BrowserHostQuery::forget(QLocalSocket *socket)
{
    // An error and a disconnect may both report the same socket. The second call finds it gone
    // from m_pending and does nothing.
    if (!m_pending.removeOne(socket))
        return;
    // Disconnected first, because abort can emit signals that would come back here. The deletion
    // is deferred since this usually runs inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    finishIfDone();
}

void BrowserHostQuery::finishIfDone()
{
    if (m_running && !m_starting && m_pending.isEmpty())
        finish();
}

void BrowserHostQuery::cancel()
{
    finish();
}

void BrowserHostQuery::finish()
{
    if (!m_running)
        return;
    // Cleared before the loop: each forget calls finishIfDone, which would otherwise enter finish
    // again when the last socket goes.
    m_running = false;
    m_deadline.stop();
    while (!m_pending.isEmpty())
        forget(m_pending.first());
    emit finished(m_answers);
}

} // namespace pf
