#pragma once

// Waits for one download of the client, for tests that want its result in line.

#include "platform/core/Error.h"
#include "platform/net/HttpClient.h"

#include <QEventLoop>

#include <optional>

namespace pf::test {

// The body, or the client's message as a pf::Error.
inline QByteArray getBody(HttpClient &client, const QString &address)
{
    std::optional<QByteArray> body;
    std::optional<QString> failure;
    QEventLoop loop;
    const QMetaObject::Connection done =
        QObject::connect(&client, &HttpClient::finished, &loop, [&](const QByteArray &b) {
            body = b;
            loop.quit();
        });
    const QMetaObject::Connection failed =
        QObject::connect(&client, &HttpClient::failed, &loop, [&](const QString &m) {
            failure = m;
            loop.quit();
        });
    if (!client.get(address))
        throw Error(QStringLiteral("<busy>"));
    if (!body && !failure)
        loop.exec();
    QObject::disconnect(done);
    QObject::disconnect(failed);
    if (failure)
        throw Error(*failure);
    return *body;
}

} // namespace pf::test
