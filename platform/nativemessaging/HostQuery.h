#pragma once

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QLocalSocket;

namespace pf {

// A window's page as a browser's extension reported it.
struct HostPage
{
    QString url;
    QString title;
    // The names the browser goes by as the extension found them, as they came: "Firefox", or
    // "Chromium", "Not_A Brand", "Google Chrome"...
    QStringList brands;
    bool focused = false;   // the window has the focus now
    qint64 lastFocused = 0; // when the window last had the focus, ms since the epoch; 0 unknown
    bool minimized = false;
    bool isPrivate = false; // reported only where the user allowed the extension there
};

// The windows of every answer, the one used last first: a window with the focus, then by when
// each last had it.
QList<HostPage> pagesFromAnswers(const QList<QJsonObject> &answers);

// Asks every browser host that listens in a folder for the pages its browser shows, all at once,
// and hands over the answers that came within the time. Hosts that do not belong to this user,
// refuse, or answer garbage are left out.
class BrowserHostQuery : public QObject
{
    Q_OBJECT
public:
    explicit BrowserHostQuery(QObject *parent = nullptr);
    ~BrowserHostQuery() override;

    // `finished` follows once, from the event loop, also when there is no host at all.
    void start(const QString &dir, QDeadlineTimer deadline);
    // Ends the query now: `finished` follows with what has come so far.
    void cancel();
    bool running() const { return m_running; }
    // The user whose hosts are asked: this process's own; tests name another to meet a host
    // that is not the user's without a second user account.
    void setUser(unsigned user) { m_user = user; }

signals:
    void finished(const QList<QJsonObject> &answers);

private:
    void ask(const QString &socketPath);
    void forget(QLocalSocket *socket);
    void finishIfDone();
    void finish();

    QList<QLocalSocket *> m_pending;
    QList<QJsonObject> m_answers;
    QTimer m_deadline;
    unsigned m_user;
    bool m_running = false;
    bool m_starting = false;
};

} // namespace pf
