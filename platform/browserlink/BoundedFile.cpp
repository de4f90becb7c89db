#include "platform/browserlink/BoundedFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

// Opens only what is a regular file both before and after the open. O_NONBLOCK keeps the open
// itself from waiting should the path be swapped for a FIFO in between.
int openRegular(const QByteArray &path, struct stat &info)
{
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes)
{
    struct stat info
    {
    };
    const int fd = openRegular(QFile::encodeName(path), info);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    if (info.st_size <= maxBytes) {
        // The file may grow while it is read; one byte past the bound tells.
        QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
        qsizetype done = 0;
        bool failed = false;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            done += n;
        }
        if (!failed && done <= maxBytes && done < bytes.size()) {
            bytes.truncate(done);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

std::optional<bool> isLockedByOther(const QString &path)
{
    struct stat info
    {
    };
    const int fd = openRegular(QFile::encodeName(path), info);
    if (fd < 0)
        return std::nullopt;
    // An open-file-description lock query also sees the classic locks of other processes, and
    // locks taken through another open of the same file by this very process.
    struct flock query
    {
    };
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    const int rc = ::fcntl(fd, F_OFD_GETLK, &query);
    ::close(fd);
    if (rc != 0)
        return std::nullopt;
    return query.l_type != F_UNLCK;
}

} // namespace pf
