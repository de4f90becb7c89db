#include "map/TileLoader.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>

namespace pf::map {

namespace {

// A tile is 256 x 256 pixels, or 512 x 512 (1 MiB decoded) for dense screens. Qt's reader
// refuses to decode anything that would take more, whatever the few bytes sent claim.
constexpr int AllocationLimitMiB = 2;
constexpr qint64 DiskCacheBytes = 200 * 1024 * 1024;

const char *const KeyProperty = "pfTileKey";
const char *const TooLargeProperty = "pfTooLarge";

qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

TileLoader::TileLoader(const QString &cacheDirectory, QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    auto *cache = new QNetworkDiskCache(m_network);
    cache->setCacheDirectory(cacheDirectory);
    cache->setMaximumCacheSize(DiskCacheBytes);
    m_network->setCache(cache);
    setLimits(m_limits);
}

TileLoader::~TileLoader()
{
    for (QNetworkReply *reply : std::as_const(m_active)) {
        reply->disconnect(this);
        reply->abort();
    }
}

QString TileLoader::defaultCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/pullfront/tiles");
}

QByteArray TileLoader::userAgent()
{
    return QByteArrayLiteral("Pullfront/" PF_VERSION);
}

void TileLoader::setLimits(const Limits &limits)
{
    m_limits = limits;
    m_tiles.setMaxCost(qsizetype(limits.decodedBytes / 1024));
}

void TileLoader::setAddressTemplate(const QString &addressTemplate)
{
    if (addressTemplate == m_template)
        return;
    m_template = addressTemplate;
    m_tiles.clear();
    m_failedAt.clear();
    m_queue.clear();
}

bool TileLoader::failedRecently(const TileKey &key) const
{
    const auto it = m_failedAt.constFind(key);
    return it != m_failedAt.cend() && monotonicMs() - *it < m_limits.retryAfterMs;
}

void TileLoader::request(const QList<TileKey> &keys)
{
    m_queue.clear();
    for (const TileKey &key : keys)
        if (!m_tiles.contains(key) && !m_active.contains(key) && !failedRecently(key) &&
            !m_queue.contains(key))
            m_queue << key;
    startNext();
}

void TileLoader::startNext()
{
    while (m_active.size() < m_limits.connections && !m_queue.isEmpty() && !m_template.isEmpty()) {
        const TileKey key = m_queue.takeFirst();
        QNetworkRequest request(QUrl(tileUrl(m_template, key)));
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::PreferCache);
        request.setTransferTimeout(m_limits.stallMs);
        QNetworkReply *reply = m_network->get(request);
        reply->setProperty(KeyProperty, QVariant::fromValue(QList<int>{key.zoom, key.x, key.y}));
        m_active.insert(key, reply);

        // Larger than a tile: stop at once, announced or not.
        auto tooLarge = [this, reply](qint64 bytes) {
            if (bytes > m_limits.tileBytes && !reply->property(TooLargeProperty).toBool()) {
                reply->setProperty(TooLargeProperty, true);
                reply->abort();
            }
        };
        connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLarge] {
            tooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        });
        connect(reply, &QNetworkReply::downloadProgress, this,
                [tooLarge](qint64 received, qint64 total) { tooLarge(std::max(received, total)); });
        // A server that trickles bytes never stalls; the deadline ends it all the same.
        QTimer::singleShot(m_limits.deadlineMs, reply, [reply] {
            if (reply->isRunning())
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
    }
}

void TileLoader::fail(const TileKey &key, const QString &reason)
{
    m_failedAt.insert(key, monotonicMs());
    emit tileFailed(reason);
}

void TileLoader::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    const QList<int> k = reply->property(KeyProperty).value<QList<int>>();
    const TileKey key{k.value(0), k.value(1), k.value(2)};
    m_active.remove(key);

    if (reply->property(TooLargeProperty).toBool()) {
        fail(key, tr("A map tile was larger than %1 KiB and was not loaded.")
                      .arg(m_limits.tileBytes / 1024));
    } else if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::OperationCanceledError ||
            reply->error() == QNetworkReply::TimeoutError)
            fail(key, tr("The tile server did not answer in time."));
        else if (status != 0)
            fail(key, tr("The tile server answered with HTTP status %1.").arg(status));
        else
            fail(key, tr("The tile server cannot be reached: %1.").arg(reply->errorString()));
    } else {
        QByteArray bytes = reply->readAll();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(AllocationLimitMiB);
        QImage image = reader.read();
        if (image.isNull()) {
            fail(key, tr("The tile server sent something that is not a map tile."));
        } else {
            m_failedAt.remove(key);
            const qint64 cost = qint64(image.sizeInBytes()) / 1024 + 1;
            m_tiles.insert(key, new QPixmap(QPixmap::fromImage(std::move(image))), qsizetype(cost));
            emit tileLoaded(key);
        }
    }
    startNext();
}

} // namespace pf::map
