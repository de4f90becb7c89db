/*
 * Opens a path only when a regular file stands there, reads it up to a size limit and keeps the
 * reason when that fails. The constructor settles the state, readAll() needs an open file, and
 * refusal() words the failure of either, so it has a meaning only after one. followLinks() can
 * resolve the links at the end of a path beforehand, judging each by mayFollowLink(), for a caller
 * that then opens with links refused.
 */
#include "platform/files/RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace pf {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::generic_category().message(error));
}

bool mayFollowLink(const struct stat &link, const struct stat &folder, uid_t user)
{
    // Sticky and writable by all, as /tmp usually is. If root owns that folder, user 1000 may
    // follow links of 1000 and of root, but not of 1001.
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == user || link.st_uid == folder.st_uid;
}

LinkedPath followLinks(const QByteArray &path, uid_t user)
{
    QByteArray at = path;
    // Each round resolves the last name only; links among the folders before it are left to the
    // system. After 40 rounds the path returned may still be a link, which write() in
    // DurableFile.cpp reports as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        // The link is judged and read through one handle, so what is read is what was judged.
        const int fd = ::open(at.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        // A missing name ends the walk without an error, so a link to a file not yet made gives
        // the path to make it at.
        if (fd < 0)
            return {at, std::nullopt};
        struct stat link;
        if (::fstat(fd, &link) != 0 || !S_ISLNK(link.st_mode)) {
            ::close(fd);
            return {at, std::nullopt};
        }
        const qsizetype slash = at.lastIndexOf('/');
        const QByteArray folderPath =
            slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : at.left(slash));
        struct stat folder;
        const bool known = ::stat(folderPath.constData(), &folder) == 0;
        // When the folder cannot be examined, only the user's own link is followed.
        if (known ? !mayFollowLink(link, folder, user) : link.st_uid != user) {
            ::close(fd);
            return {at, link.st_uid};
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(fd, "", target.data(), size_t(target.size()));
        ::close(fd);
        if (n <= 0 || n >= target.size())
            return {at, std::nullopt};
        target.truncate(n);
        // A relative target counts from the link's folder: /a/l pointing to b gives /a/b. In a
        // path without a slash, slash + 1 is 0 and nothing is added.
        if (!target.startsWith('/'))
            target.prepend(at.left(slash + 1));
        at = target;
    }
    return {at, std::nullopt};
}

RegularFile::RegularFile(const QByteArray &path, int openFlags, qint64 maxBytes, Links links)
    : m_maxBytes(maxBytes)
{
    const bool follow = links == Links::Follow;
    if ((follow ? ::stat : ::lstat)(path.constData(), &m_info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            m_state = State::Missing;
        else
            refuse(errno);
        return;
    }
    if (!follow && S_ISLNK(m_info.st_mode)) {
        m_state = State::Link;
        return;
    }
    if (!S_ISREG(m_info.st_mode)) {
        m_notRegular = true;
        return;
    }
    // The name may have changed since the check above: O_NONBLOCK keeps a pipe from blocking,
    // O_NOFOLLOW makes a new link fail, and the fstat below judges the file really opened.
    m_fd = ::open(path.constData(),
                  openFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (m_fd < 0) {
        refuse(errno);
        return;
    }
    if (::fstat(m_fd, &m_info) != 0) {
        refuse(errno);
        return;
    }
    if (!S_ISREG(m_info.st_mode)) {
        m_notRegular = true;
        return;
    }
    m_state = State::Open;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RegularFile::refuse(int error)
{
    m_state = State::Refused;
    m_error = error;
}

std::optional<QByteArray> RegularFile::readAll()
{
    if (m_state != State::Open)
        return std::nullopt;
    if (m_info.st_size > m_maxBytes) {
        m_tooLarge = true;
        return std::nullopt;
    }
    // One byte past the size seen tells whether the file grew meanwhile.
    QByteArray data(qsizetype(m_info.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == data.size()) {
            if (used > m_maxBytes) {
                m_tooLarge = true;
                return std::nullopt;
            }
            // Grows to at most one byte past the limit. With a limit of 100 and 10 bytes seen, the
            // sizes are 11, 22, 44, 88, 101; filling 101 proves the file too large.
            data.resize(qsizetype(std::min<qint64>(qint64(used) * 2, m_maxBytes + 1)));
        }
        // pread takes its own offset, so a second readAll() on the same handle starts at the
        // beginning again.
        const ssize_t n = ::pread(m_fd, data.data() + used, size_t(data.size() - used), used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = errno;
            return std::nullopt;
        }
        if (n == 0)
            break;
        used += n;
    }
    if (used > m_maxBytes) {
        m_tooLarge = true;
        return std::nullopt;
    }
    data.truncate(used);
    return data;
}

QString RegularFile::refusal() const
{
    if (m_notRegular)
        return QCoreApplication::translate("pf::RegularFile", "not a regular file");
    if (m_tooLarge)
        return QCoreApplication::translate("pf::RegularFile", "larger than %1")
            .arg(QLocale().formattedDataSize(m_maxBytes, 0, QLocale::DataSizeIecFormat));
    return systemReason(m_error);
}

std::optional<QByteArray> readBoundedFile(const QString &path, qint64 maxBytes)
{
    RegularFile file(QFile::encodeName(path), O_RDONLY, maxBytes, RegularFile::Links::Follow);
    // The reason is dropped here: a missing, irregular, too large or unreadable file gives nothing
    // alike.
    return file.readAll();
}

} // namespace pf
