#pragma once

// One Get Params press as the window makes it, for the benchmarks that press in real browsers:
// every source of the browser's home, then the page download, then the values.

#include "bench/BenchUtil.h"
#include "browser/BrowserQuery.h"
#include "browser/MapCapture.h"
#include "platform/net/HttpClient.h"
#include "tests/support/TestSupport.h"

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

inline std::optional<Press> press(const BrowserEnvironment &env, HttpClient &http)
{
    const double start = nowSeconds();
    const std::unique_ptr<BrowserQuery> query = QueryBrowserWindowInfo(systemBrowserSources(env));
    std::optional<QueryOutcome> outcome;
    QObject::connect(query.get(), &BrowserQuery::finished,
                     [&](const QueryOutcome &o) { outcome = o; });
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

} // namespace pf::bench
