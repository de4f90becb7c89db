#pragma once

#include "platform/browserlink/BrowserSource.h"

#include <QPointer>

namespace pf {

class BrowserHostQuery;

// Pullfront's browser extension answers through its host within this time, or not at all.
constexpr int kExtensionAnswerMs = 200;

// Every browser that runs Pullfront's extension, asked live at once through the hosts listening
// in BrowserEnvironment::hostDir. One answer holds the windows of them all, each page named by
// its browser; no host, or none that answered in time, is NotRunning, and the other sources
// decide.
class ExtensionSource : public BrowserSource
{
    Q_OBJECT

public:
    explicit ExtensionSource(BrowserEnvironment env, int answerMs = kExtensionAnswerMs,
                             QObject *parent = nullptr);
    ~ExtensionSource() override;

    void ask(const QDateTime &pressed) override;
    void cancel() override;
    bool answersLive() const override { return true; }
    QString name() const override;

    // The name the other sources and the messages use for a browser the extension names by its
    // brands (["Chromium", "Google Chrome"] is "Chrome"), by the table of known browsers; a
    // browser known by none of them keeps a name of its own as reported.
    static QString browserName(const QStringList &brands);

private:
    BrowserEnvironment m_env;
    int m_answerMs;
    QPointer<BrowserHostQuery> m_query;
};

} // namespace pf
