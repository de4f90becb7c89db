#include "map/TileLoader.h"

#include "platform/net/RetryAfter.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImageReader>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

#include <limits>

namespace pf::map {

namespace {

// A tile is 256 x 256 pixels, or 512 x 512 (1 MiB decoded) for dense screens. Qt's reader
// refuses to decode anything that would take more, whatever the few bytes sent claim.
constexpr int AllocationLimitMiB = 2;
constexpr qint64 DiskCacheBytes = 200 * 1024 * 1024;
// The shortest pause for a busy server, also when the time it names has passed: a server that
// keeps answering so is asked no more than once a second.
constexpr qint64 ShortestPauseMs = 1000;

const char *const KeyProperty = "pfTileKey";
const char *const TooLargeProperty = "pfTooLarge";
const char *const ServerProperty = "pfServer";

QByteArray cacheControl(const QNetworkCacheMetaData &meta)
{
    for (const auto &[name, value] : meta.rawHeaders())
        if (name.compare("Cache-Control", Qt::CaseInsensitive) == 0)
            return value.toLower();
    return {};
}

// Qt's cache keeps what the server says about a tile's lifetime, and asks again at once for a
// tile that came without one; tile servers ask their clients to keep such tiles for days. The
// lifetime is given to the entry as it is stored (or revalidated), and only there.
class TileDiskCache : public QNetworkDiskCache
{
public:
    TileDiskCache(qint64 keepSecs, QObject *parent)
        : QNetworkDiskCache(parent), m_keepSecs(keepSecs)
    {
    }
    void setKeepSecs(qint64 secs) { m_keepSecs = secs; }

    QIODevice *prepare(const QNetworkCacheMetaData &meta) override
    {
        return QNetworkDiskCache::prepare(withLifetime(meta));
    }
    void updateMetaData(const QNetworkCacheMetaData &meta) override
    {
        QNetworkDiskCache::updateMetaData(withLifetime(meta));
    }

    // Whether the stored tile may be drawn without asking the server.
    bool isFresh(const QUrl &url)
    {
        const QNetworkCacheMetaData meta = metaData(url);
        if (!meta.isValid() || cacheControl(meta).contains("no-cache"))
            return false;
        const QDateTime expires = meta.expirationDate();
        return expires.isValid() && QDateTime::currentDateTimeUtc() < expires;
    }

private:
    QNetworkCacheMetaData withLifetime(QNetworkCacheMetaData meta) const
    {
        const QByteArray control = cacheControl(meta);
        if (!meta.expirationDate().isValid() && !control.contains("max-age") &&
            !control.contains("no-cache"))
            meta.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(m_keepSecs));
        return meta;
    }

    qint64 m_keepSecs;
};

QString serverOf(const QString &addressTemplate)
{
    return QUrl(tileUrl(addressTemplate, {})).authority();
}

} // namespace

TileLoader::TileLoader(const QString &cacheDirectory, QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    auto *cache = new TileDiskCache(m_limits.keepWithoutExpirySecs, m_network);
    cache->setCacheDirectory(cacheDirectory);
    cache->setMaximumCacheSize(DiskCacheBytes);
    m_cache = cache;
    m_network->setCache(cache);
    m_resume.setSingleShot(true);
    connect(&m_resume, &QTimer::timeout, this, &TileLoader::startNext);
    setLimits(m_limits);
}

TileLoader::~TileLoader()
{
    abortAll();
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
    static_cast<TileDiskCache *>(m_cache)->setKeepSecs(limits.keepWithoutExpirySecs);
}

void TileLoader::abortAll()
{
    const auto active = m_active;
    m_active.clear();
    for (QNetworkReply *reply : active) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void TileLoader::setAddressTemplate(const QString &addressTemplate)
{
    if (addressTemplate == m_template)
        return;
    // What is under way comes from the old server: it must not land as the new one's tiles.
    abortAll();
    m_template = addressTemplate;
    m_server = serverOf(addressTemplate);
    auto known = m_addresses.constFind(addressTemplate);
    if (known == m_addresses.cend())
        known = m_addresses.insert(addressTemplate, int(m_addresses.size()));
    m_address = *known;
    m_failedUntil.clear();
    m_queue.clear();
}

bool TileLoader::failedRecently(const TileKey &key) const
{
    const auto it = m_failedUntil.constFind(key);
    return it != m_failedUntil.cend() && !it->hasExpired();
}

bool TileLoader::isPaused() const
{
    const auto it = m_pausedUntil.constFind(m_server);
    return it != m_pausedUntil.cend() && !it->hasExpired();
}

void TileLoader::request(const QList<TileKey> &keys)
{
    m_queue.clear();
    for (const TileKey &key : keys)
        if (!m_tiles.contains({m_address, key}) && !m_active.contains(key) &&
            !failedRecently(key) && !m_queue.contains(key))
            m_queue << key;
    startNext();
}

void TileLoader::startNext()
{
    if (isPaused()) {
        // A pause longer than a timer holds is waited out in parts.
        const qint64 left = std::min<qint64>(m_pausedUntil.value(m_server).remainingTime(),
                                             std::numeric_limits<int>::max() - 1);
        if (!m_resume.isActive() || m_resume.remainingTime() > left)
            m_resume.start(int(left) + 1);
        return;
    }
    while (m_active.size() < m_limits.connections && !m_queue.isEmpty() && !m_template.isEmpty()) {
        const TileKey key = m_queue.takeFirst();
        const QUrl url(tileUrl(m_template, key));
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
        // A tile still within its lifetime comes from the disk alone; any other is asked for,
        // with what the cache knows of it, so that an unchanged tile costs the server a 304 (Qt
        // then gives the stored tile). Qt's own choice would take a tile of "max-age=0" from the
        // disk within its second.
        const bool fresh = static_cast<TileDiskCache *>(m_cache)->isFresh(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             fresh ? QNetworkRequest::AlwaysCache : QNetworkRequest::AlwaysNetwork);
        if (!fresh)
            for (const auto &[name, value] : m_cache->metaData(url).rawHeaders()) {
                if (name.compare("ETag", Qt::CaseInsensitive) == 0)
                    request.setRawHeader("If-None-Match", value);
                else if (name.compare("Last-Modified", Qt::CaseInsensitive) == 0)
                    request.setRawHeader("If-Modified-Since", value);
            }
        request.setTransferTimeout(m_limits.stallMs);
        QNetworkReply *reply = m_network->get(request);
        reply->setProperty(KeyProperty, QVariant::fromValue(QList<int>{key.zoom, key.x, key.y}));
        reply->setProperty(ServerProperty, m_server);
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
    m_failedUntil.insert(key, QDeadlineTimer(m_limits.retryAfterMs));
    emit tileFailed(reason);
}

void TileLoader::pauseServer(const QString &server, const QNetworkReply &reply, int status)
{
    const std::optional<qint64> asked =
        retryAfterSecs(reply.rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
    const qint64 ms =
        std::min(std::max(asked ? *asked * 1000 : m_limits.busyPauseMs, ShortestPauseMs),
                 m_limits.longestPauseMs);
    m_pausedUntil.insert(server, QDeadlineTimer(ms));
    const QString until =
        QLocale().toString(QDateTime::currentDateTime().addMSecs(ms).time(), QLocale::ShortFormat);
    emit tileFailed(tr("The tile server %1 asks to be left alone for now (HTTP status %2); no "
                       "tiles are asked from it until %3.")
                        .arg(server)
                        .arg(status)
                        .arg(until));
}

void TileLoader::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    const QList<int> k = reply->property(KeyProperty).value<QList<int>>();
    const TileKey key{k.value(0), k.value(1), k.value(2)};
    m_active.remove(key);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    if (reply->property(TooLargeProperty).toBool()) {
        m_cache->remove(reply->url());
        fail(key, tr("A map tile was larger than %1 KiB and was not loaded.")
                      .arg(m_limits.tileBytes / 1024));
    } else if (status == 429 || status == 503) {
        // Not the tile's fault: it is asked for again once the server is ready.
        m_queue.prepend(key);
        pauseServer(reply->property(ServerProperty).toString(), *reply, status);
    } else if (reply->error() != QNetworkReply::NoError) {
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
            // Refused, so not kept either: the next look asks the server again, in its time.
            m_cache->remove(reply->url());
            fail(key, tr("The tile server sent something that is not a map tile."));
        } else {
            m_failedUntil.remove(key);
            const qint64 cost = qint64(image.sizeInBytes()) / 1024 + 1;
            m_tiles.insert({m_address, key}, new QPixmap(QPixmap::fromImage(std::move(image))),
                           qsizetype(cost));
            emit tileLoaded(key);
        }
    }
    startNext();
}

} // namespace pf::map
