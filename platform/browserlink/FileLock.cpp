#include "platform/browserlink/FileLock.h"

#include "platform/files/RegularFile.h"

#include <QFile>

#include <fcntl.h>

namespace pf {

std::optional<bool> isLockedByOther(const QString &path)
{
    RegularFile file(QFile::encodeName(path), O_RDONLY, 0, RegularFile::Links::Follow);
    if (file.state() != RegularFile::State::Open)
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
    if (::fcntl(file.handle(), F_OFD_GETLK, &query) != 0)
        return std::nullopt;
    return query.l_type != F_UNLCK;
}

} // namespace pf
