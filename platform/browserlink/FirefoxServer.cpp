#include "platform/browserlink/FirefoxServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <lz4.h>

#include <climits>
#include <cmath>
#include <unistd.h>

namespace pf {

namespace {

const QByteArray kMozLz4Magic("mozLz40\0", 8);
constexpr qsizetype kMozLz4HeaderSize = 12;

// A position counted from 1 turned into an index of a list of the given size, or -1.
qsizetype indexFromOne(const QJsonValue &value, qsizetype size)
{
    if (!value.isDouble())
        return -1;
    const double d = value.toDouble();
    if (d != std::floor(d) || d < 1 || d > double(size))
        return -1;
    return qsizetype(d) - 1;
}

// The Path (or Default) values of a profiles.ini, resolved against its folder.
QStringList profilesOfIni(const QString &root)
{
    QFile file(root + QStringLiteral("/profiles.ini"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList dirs;
    QString section;
    bool relative = true;
    QString path;
    const auto flush = [&] {
        if (!path.isEmpty()) {
            const QString dir = QDir::cleanPath(
                relative && !QDir::isAbsolutePath(path) ? root + QLatin1Char('/') + path : path);
            if (!dirs.contains(dir))
                dirs.append(dir);
        }
        relative = true;
        path.clear();
    };
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            flush();
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (section.startsWith(QLatin1String("Profile"))) {
            if (key == QLatin1String("Path"))
                path = value;
            else if (key == QLatin1String("IsRelative"))
                relative = value != QLatin1String("0");
        } else if (section.startsWith(QLatin1String("Install")) &&
                   key == QLatin1String("Default")) {
            path = value;
        }
    }
    flush();
    return dirs;
}

} // namespace

std::optional<QByteArray> decodeMozLz4(const QByteArray &file, qint64 maxBytes)
{
    if (file.size() < kMozLz4HeaderSize || !file.startsWith(kMozLz4Magic))
        return std::nullopt;
    const auto *sizeBytes = reinterpret_cast<const unsigned char *>(file.constData() + 8);
    const quint32 size = quint32(sizeBytes[0]) | quint32(sizeBytes[1]) << 8 |
                         quint32(sizeBytes[2]) << 16 | quint32(sizeBytes[3]) << 24;
    // Checked before allocating: the size field comes from the file.
    if (qint64(size) > maxBytes || size > quint32(INT_MAX))
        return std::nullopt;
    const qint64 packed = file.size() - kMozLz4HeaderSize;
    if (packed > INT_MAX)
        return std::nullopt;
    QByteArray text(qsizetype(size), Qt::Uninitialized);
    const int got = LZ4_decompress_safe(file.constData() + kMozLz4HeaderSize, text.data(),
                                        int(packed), int(size));
    if (got < 0 || quint32(got) != size)
        return std::nullopt;
    return text;
}

std::optional<BrowserPage> selectedPageOfSession(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject session = doc.object();
    const QJsonArray windows = session.value(QLatin1String("windows")).toArray();
    const qsizetype w =
        indexFromOne(session.value(QLatin1String("selectedWindow")), windows.size());
    if (w < 0)
        return std::nullopt;
    const QJsonObject window = windows.at(w).toObject();
    const QJsonArray tabs = window.value(QLatin1String("tabs")).toArray();
    const qsizetype t = indexFromOne(window.value(QLatin1String("selected")), tabs.size());
    if (t < 0)
        return std::nullopt;
    const QJsonObject tab = tabs.at(t).toObject();
    const QJsonArray entries = tab.value(QLatin1String("entries")).toArray();
    const qsizetype e = indexFromOne(tab.value(QLatin1String("index")), entries.size());
    if (e < 0)
        return std::nullopt;
    const QJsonObject entry = entries.at(e).toObject();
    const QJsonValue url = entry.value(QLatin1String("url"));
    if (!url.isString())
        return std::nullopt;
    return BrowserPage{url.toString(), entry.value(QLatin1String("title")).toString()};
}

FirefoxServer::FirefoxServer(BrowserEnvironment env) : m_env(std::move(env)) {}

QStringList FirefoxServer::profileDirs() const
{
    const QString home = m_env.homeDir;
    QStringList dirs;
    for (const QString &root :
         {home + QStringLiteral("/.mozilla/firefox"),
          home + QStringLiteral("/snap/firefox/common/.mozilla/firefox"),
          home + QStringLiteral("/.var/app/org.mozilla.firefox/.mozilla/firefox")}) {
        for (const QString &dir : profilesOfIni(root))
            if (!dirs.contains(dir))
                dirs.append(dir);
    }
    return dirs;
}

bool FirefoxServer::isRunning(const QString &profileDir) const
{
    const QByteArray lock = QFile::encodeName(profileDir + QStringLiteral("/lock"));
    char target[512];
    const ssize_t n = ::readlink(lock.constData(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    const QByteArray text(target, n);
    const qsizetype plus = text.lastIndexOf('+');
    if (plus < 0)
        return false;
    bool ok = false;
    const qint64 pid = text.mid(plus + 1).toLongLong(&ok);
    return ok && pid > 0 && m_env.processAlive && m_env.processAlive(pid);
}

QString FirefoxServer::sessionFile(const QString &profileDir)
{
    return profileDir + QStringLiteral("/sessionstore-backups/recovery.jsonlz4");
}

WindowInfoServer::PageReader FirefoxServer::attach()
{
    // Of several running profiles, the one that saved its session last.
    QString chosen;
    QDateTime newest;
    for (const QString &dir : profileDirs()) {
        const QFileInfo session(sessionFile(dir));
        if (!session.isFile() || !isRunning(dir))
            continue;
        if (chosen.isEmpty() || session.lastModified() > newest) {
            chosen = session.filePath();
            newest = session.lastModified();
        }
    }
    if (chosen.isEmpty())
        return {};
    return [chosen](int) -> std::optional<BrowserPage> {
        QFile file(chosen);
        // A packed file larger than the bound of the largest text we accept is damaged anyway.
        if (!file.open(QIODevice::ReadOnly) ||
            file.size() > LZ4_compressBound(int(kMaxSessionBytes)) + 12)
            return std::nullopt;
        const std::optional<QByteArray> text = decodeMozLz4(file.readAll());
        if (!text)
            return std::nullopt;
        return selectedPageOfSession(*text);
    };
}

} // namespace pf
