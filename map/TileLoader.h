#pragma once

#include "map/TileMath.h"

#include <QCache>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

namespace pf::map {

// Fetches map tiles over HTTP, politely and within bounds: a User-Agent naming the program, at
// most two requests at a time, the disk cache first (a tile whose server gave it no lifetime is
// kept for a week, one with a lifetime for as long as it says), a time limit and a size limit per
// tile, a pause when the server asks for one (429, 503), and a memory limit for the decoded
// tiles. Everything runs on the thread's event loop; nothing waits.
class TileLoader : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int connections = 2;
        qint64 tileBytes = 1024 * 1024;         // a tile is some tens of KiB
        int stallMs = 10000;                    // no byte for this long ends a request
        int deadlineMs = 20000;                 // nor does any request take longer
        qint64 decodedBytes = 64 * 1024 * 1024; // about 256 tiles of 256 x 256
        int retryAfterMs = 30000;               // a failed tile is asked for again after this
        int busyPauseMs = 60000; // a busy server that names no time is left this long
        // However long a busy server asks for, it is tried again after this.
        qint64 longestPauseMs = 24 * 3600 * 1000;
        qint64 keepWithoutExpirySecs = 7 * 24 * 3600; // a tile sent without a lifetime
    };

    // cacheDirectory: where the disk cache lives (~/.cache/pullfront/tiles for the program).
    explicit TileLoader(const QString &cacheDirectory, QObject *parent = nullptr);
    ~TileLoader() override;

    static QString defaultCacheDirectory();
    static QByteArray userAgent();

    void setLimits(const Limits &limits);
    // Tiles of the new address are asked from then on; requests to the old one end. The tiles
    // already had from each address stay for when it comes back, and never stand in for
    // another's.
    void setAddressTemplate(const QString &addressTemplate);
    QString addressTemplate() const { return m_template; }

    // The decoded tile of the current address when it is in memory.
    const QPixmap *tile(const TileKey &key) const { return m_tiles.object({m_address, key}); }

    // These tiles are wanted now, the most wanted first. Wishes not yet started that are not
    // among them are dropped; requests under way go on and fill the disk cache.
    void request(const QList<TileKey> &keys);

    int requestsUnderWay() const { return int(m_active.size()); }
    // Whether the current address's server has asked to be left alone for now.
    bool isPaused() const;
    // What the decoded tiles in memory take, about.
    qint64 decodedBytes() const { return qint64(m_tiles.totalCost()) * 1024; }
    QNetworkAccessManager *network() const { return m_network; }

signals:
    void tileLoaded(const pf::map::TileKey &key);
    // A tile could not be had: the reason, one line of plain text.
    void tileFailed(const QString &reason);

private:
    struct CachedKey
    {
        int address = 0;
        TileKey key;
        bool operator==(const CachedKey &) const = default;
        friend size_t qHash(const CachedKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.address, k.key);
        }
    };

    void startNext();
    void finished(QNetworkReply *reply);
    bool failedRecently(const TileKey &key) const;
    void fail(const TileKey &key, const QString &reason);
    void pauseServer(const QString &server, const QNetworkReply &reply, int status);
    void abortAll();

    Limits m_limits;
    QString m_template;
    QString m_server; // the current address's host and port
    int m_address = 0;
    QHash<QString, int> m_addresses;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkDiskCache *m_cache = nullptr;
    mutable QCache<CachedKey, QPixmap> m_tiles;
    QList<TileKey> m_queue;
    QHash<TileKey, QNetworkReply *> m_active;
    QHash<TileKey, QDeadlineTimer> m_failedUntil;
    // By the server of the address asked, whichever server a redirect reached.
    QHash<QString, QDeadlineTimer> m_pausedUntil;
    QTimer m_resume;
};

} // namespace pf::map
