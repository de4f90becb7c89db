#include "platform/files/DurableFile.h"

#include "platform/files/Ownership.h"
#include "platform/files/RegularFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

// Writes all of bytes from offset; on failure the system's error number, ENOSPC for a write
// that the system cut short without one.
int writeAllAt(int fd, QByteArrayView bytes, off_t offset)
{
    while (!bytes.isEmpty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), size_t(bytes.size()), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        bytes = bytes.sliced(n);
        offset += n;
    }
    return 0;
}

int syncFile(int fd)
{
    return ::fsync(fd) == 0 ? 0 : errno;
}

int setSize(int fd, qsizetype size)
{
    return ::ftruncate(fd, off_t(size)) == 0 ? 0 : errno;
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

struct PathParts
{
    QByteArray folder; // with its trailing slash
    QByteArray name;
};

PathParts split(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return {path.left(slash + 1), path.mid(slash + 1)};
}

// The temporary file of a save: hidden, named after the file, six random letters or digits.
QByteArray temporaryTemplate(const QByteArray &target)
{
    const PathParts parts = split(target);
    return parts.folder + '.' + parts.name + ".XXXXXX";
}

// A save that was killed leaves its temporary file behind. Ours are recognised by name and
// owner; one that another process still holds locked is being written and stays.
void removeLeftovers(const QByteArray &target)
{
    const PathParts parts = split(target);
    const QString prefix = u'.' + QFile::decodeName(parts.name) + u'.';
    const QDir folder(QFile::decodeName(parts.folder.isEmpty() ? QByteArray(".") : parts.folder));
    const QStringList names =
        folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QStringView random = QStringView(name).sliced(prefix.size());
        if (random.size() != 6 || !std::all_of(random.begin(), random.end(), [](QChar c) {
                return c.unicode() < 128 && std::isalnum(c.unicode());
            }))
            continue;
        const QByteArray path = parts.folder + QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

// A temporary file beside the target, synced, then renamed over it. It gets the old file's owner
// and mode; where it cannot (a file of another user), nothing is renamed. Written by hand because
// QSaveFile names its temporary file like a user's own file ("Pullfront.ini.abcXYZ"), so one that
// a killed save left could never be told apart and removed. Gives 0 or the error number.
int replaceByRename(const QByteArray &target, const QByteArray &bytes, const struct stat *old,
                    mode_t newMode, bool sync)
{
    QByteArray temporary = temporaryTemplate(target);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Held until the rename, so that a save running beside us does not take it for a leftover.
    ::flock(fd, LOCK_EX);
    int error = 0;
    if (old) {
        struct stat now;
        if (::fstat(fd, &now) != 0 ||
            ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
             ::fchown(fd, old->st_uid, old->st_gid) != 0) ||
            ::fchmod(fd, old->st_mode & 07777) != 0)
            error = errno;
    } else if (::fchmod(fd, newMode) != 0) {
        error = errno;
    }
    if (!error)
        error = writeAllAt(fd, bytes, 0);
    if (!error && sync)
        error = syncFile(fd);
    if (!error && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error)
        ::unlink(temporary.constData());
    ::close(fd);
    if (!error && sync) {
        const QByteArray folder = split(target).folder;
        const int dirFd =
            ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd); // the rename itself reaches the disk
            ::close(dirFd);
        }
    }
    return error;
}

// The file overwritten where it is. A kill lands between system calls, or between the pages that
// one write copies: so the new content goes in as one write from the start of the file that
// covers every old byte (a shorter content is padded with the filler to the old size), and only
// then is the size set. Blocks are reserved first without changing the size, so that a full disk
// fails before any old byte is gone; any later failure writes the old bytes back.
int rewriteInPlace(int fd, const QByteArray &old, const QByteArray &bytes,
                   std::optional<char> filler, bool sync)
{
    QByteArray written = bytes;
    if (filler && bytes.size() < old.size())
        written.append(old.size() - bytes.size(), *filler);
    if (written.size() > old.size()) {
        int rc;
        do
            rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(written.size()));
        while (rc != 0 && errno == EINTR);
        // Where the file system reserves nothing ahead, the write below still fails cleanly.
        if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return errno;
    }
    int error = writeAllAt(fd, written, 0);
    if (!error)
        error = setSize(fd, bytes.size());
    if (!error && sync)
        error = syncFile(fd);
    if (error) {
        // Best effort: the reason reported is the first failure, whatever this meets.
        if (writeAllAt(fd, old, 0) == 0 && setSize(fd, old.size()) == 0 && sync)
            syncFile(fd);
    }
    return error;
}

std::optional<QString> write(const QString &path, const FileUpdate *update,
                             const QByteArray *content, const DurableWrite &how)
{
    const bool follow = how.links == DurableWrite::Links::Follow;
    QByteArray target = QFile::encodeName(path);
    if (follow) {
        // A save replaces the file the links point to, not the link; another user's link in a
        // shared folder is not followed.
        const LinkedPath linked = followLinks(target, ::geteuid());
        if (linked.foreignLink)
            return ownershipReason({Ownership::Verdict::OtherUser, *linked.foreignLink});
        target = linked.path;
    }
    // Opened for writing, which proves we may write it, and read through the same handle, so
    // the bytes kept for an in-place rewrite are the ones it overwrites.
    // The links were followed above, once: a link still (or newly) at the end of the walk is
    // not followed by the system behind the rule's back.
    RegularFile current(target, O_RDWR, how.maxSize, RegularFile::Links::Refuse);
    if (current.state() == RegularFile::State::Refused)
        return current.refusal();
    if (follow && current.state() == RegularFile::State::Link)
        return systemReason(ELOOP);
    const bool exists = current.state() == RegularFile::State::Open;
    // Without its owner's write bit a file is read-only, also for root, whom the permission
    // bits do not stop.
    if (exists && !(current.info().st_mode & S_IWUSR))
        return systemReason(EACCES);
    if (exists && how.ownOnly) {
        if (const Ownership whose = ownershipOf(current.info()); !whose.isOwn())
            return ownershipReason(whose);
    }
    std::optional<QByteArray> old;
    if (exists && update) {
        old = current.readAll();
        if (!old)
            return current.refusal();
    }

    removeLeftovers(target);
    std::optional<QByteArray> made;
    if (update) {
        made = (*update)(old ? &*old : nullptr);
        if (!made || (old && *made == *old))
            return std::nullopt;
        content = &*made;
    }

    const bool hardLinked = exists && current.info().st_nlink > 1;
    int error = 0;
    if (!(follow && hardLinked)) {
        // A file only its owner may write to stays so whatever the umask.
        const mode_t newMode = newFileMode() & (how.ownOnly ? ~mode_t(022) : ~mode_t(0));
        error = replaceByRename(target, *content, exists ? &current.info() : nullptr, newMode,
                                how.sync);
        if (!error)
            return std::nullopt;
    }
    // In place only into the file itself: never through a link that is to be replaced.
    if (!exists || (hardLinked && !follow))
        return systemReason(error);
    if (!old) {
        old = current.readAll();
        if (!old)
            return current.refusal();
    }
    error = rewriteInPlace(current.handle(), *old, *content, how.filler, how.sync);
    return error ? std::optional<QString>(systemReason(error)) : std::nullopt;
}

} // namespace

std::optional<QString> updateFile(const QString &path, const FileUpdate &update,
                                  const DurableWrite &how)
{
    return write(path, &update, nullptr, how);
}

std::optional<QString> replaceFile(const QString &path, const QByteArray &content,
                                   const DurableWrite &how)
{
    return write(path, nullptr, &content, how);
}

} // namespace pf
