#pragma once

// One Get Params press as the window makes it, for the benchmarks that press in real browsers:
// every source of the browser's home, then the page download, then the values.

#include "bench/BenchUtil.h"
#include "browser/BrowserQuery.h"
#include "browser/MapCapture.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

#include <QTimer>

#include <atomic>

#include <memory>
#include <optional>

namespace pf::bench {

struct Press
{
    double seconds = 0;
    QString url;
    QString north;
    bool live = false;
};

inline std::optional<Press> press(const BrowserEnvironment &env, HttpClient &http,
                                  AccessibilitySwitch *accessibility = nullptr,
                                  ActivationLog *activations = nullptr,
                                  double *consentAnsweredAt = nullptr)
{
    const double start = nowSeconds();
    const std::unique_ptr<BrowserQuery> query =
        QueryBrowserWindowInfo(systemBrowserSources(env, accessibility, activations));
    std::optional<QueryOutcome> outcome;
    QObject::connect(query.get(), &BrowserQuery::finished,
                     [&](const QueryOutcome &o) { outcome = o; });
    // The user says Yes at once; when, for the figures that count from the answer.
    QObject::connect(query.get(), &BrowserQuery::consentWanted, [&](const QString &) {
        if (consentAnsweredAt)
            *consentAnsweredAt = nowSeconds();
        QTimer::singleShot(0, query.get(),
                           [&] { query->answerConsent(AccessibilityConsent::Yes); });
    });
    query->start();
    if (!test::waitUntil([&] { return outcome.has_value(); }, 60000) ||
        outcome->kind != QueryOutcome::Kind::Page)
        return std::nullopt;
    std::optional<QByteArray> body;
    bool failed = false;
    const auto a =
        QObject::connect(&http, &HttpClient::finished, [&](const QByteArray &b) { body = b; });
    const auto b = QObject::connect(&http, &HttpClient::failed, [&] { failed = true; });
    http.get(outcome->page.url);
    test::waitUntil([&] { return body || failed; }, 30000);
    QObject::disconnect(a);
    QObject::disconnect(b);
    if (!body)
        return std::nullopt;
    Press p;
    p.url = outcome->page.url;
    p.north = mapParamsOfPage(*body, p.url).north;
    p.live = outcome->page.isLive();
    p.seconds = nowSeconds() - start;
    return p;
}

// Map page n carries north 6670000 + n. The page moves itself on to page n + 1 when told (a
// history.replaceState, as a map page does while panned) and says when it has, so that every
// press follows such a move, as a person presses after seeing the map move.
class MovingMapPages
{
public:
    QString url(int n) const { return m_server.url(QStringLiteral("/map/%1").arg(n)); }
    // Lets page n - 1 move on to page n.
    void release(int n) { m_released.store(n); }
    bool waitShown(int n, int timeoutMs)
    {
        return test::waitUntil([&] { return m_seen.load() == n; }, timeoutMs);
    }

private:
    std::atomic<int> m_released{0};
    std::atomic<int> m_seen{-1};
    test::LocalHttpServer m_server{
        [this](const QByteArray &head, test::LocalHttpServer::Connection &c) {
            const QByteArray path = head.mid(4, head.indexOf(' ', 4) - 4);
            const auto empty = [&] {
                c.send(test::LocalHttpServer::response("HTTP/1.1 204 No Content", {},
                                                       "Cache-Control: no-store\r\n"));
            };
            if (path.startsWith("/next/")) {
                const int n = path.mid(6).toInt();
                while (m_released.load() < n && c.pause(5)) {
                }
                return empty();
            }
            if (path.startsWith("/seen/")) {
                m_seen.store(path.mid(6).toInt());
                return empty();
            }
            const int n = path.mid(path.lastIndexOf('/') + 1).toInt();
            c.send(test::LocalHttpServer::response(
                "HTTP/1.1 200 OK",
                "<html><head><title>Map</title></head><body><form>" + kNorthMarker +
                    QByteArray::number(6670000 + n) + "\">" + kEastMarker + "3385000\">" +
                    kScaleMarker + "16000\"></form><script>let n = " + QByteArray::number(n) +
                    "; async function on() { await fetch('/seen/' + n);"
                    "await fetch('/next/' + (n + 1)); n += 1;"
                    "history.replaceState(null, '', '/map/' + n); on(); }"
                    "addEventListener('load', on);</script></body></html>",
                "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"));
        }};
};

} // namespace pf::bench
