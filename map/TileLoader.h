#pragma once

#include "map/TileMath.h"

#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace pf::map {

// Fetches map tiles over HTTP, politely and within bounds: a User-Agent naming the program, at
// most two requests at a time, the disk cache first, a time limit and a size limit per tile, and
// a memory limit for the decoded tiles. Everything runs on the thread's event loop; nothing
// waits.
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
    };

    // cacheDirectory: where the disk cache lives (~/.cache/pullfront/tiles for the program).
    explicit TileLoader(const QString &cacheDirectory, QObject *parent = nullptr);
    ~TileLoader() override;

    static QString defaultCacheDirectory();
    static QByteArray userAgent();

    void setLimits(const Limits &limits);
    // A new address forgets the tiles and failures of the old one.
    void setAddressTemplate(const QString &addressTemplate);
    QString addressTemplate() const { return m_template; }

    // The decoded tile when it is in memory.
    const QPixmap *tile(const TileKey &key) const { return m_tiles.object(key); }

    // These tiles are wanted now, the most wanted first. Wishes not yet started that are not
    // among them are dropped; requests under way go on and fill the disk cache.
    void request(const QList<TileKey> &keys);

    int requestsUnderWay() const { return int(m_active.size()); }
    // What the decoded tiles in memory take, about.
    qint64 decodedBytes() const { return qint64(m_tiles.totalCost()) * 1024; }
    QNetworkAccessManager *network() const { return m_network; }

signals:
    void tileLoaded(const pf::map::TileKey &key);
    // A tile could not be had: the reason, one line of plain text.
    void tileFailed(const QString &reason);

private:
    void startNext();
    void finished(QNetworkReply *reply);
    bool failedRecently(const TileKey &key) const;
    void fail(const TileKey &key, const QString &reason);

    Limits m_limits;
    QString m_template;
    QNetworkAccessManager *m_network = nullptr;
    mutable QCache<TileKey, QPixmap> m_tiles;
    QList<TileKey> m_queue;
    QHash<TileKey, QNetworkReply *> m_active;
    QHash<TileKey, qint64> m_failedAt; // milliseconds on the monotonic clock
};

} // namespace pf::map
