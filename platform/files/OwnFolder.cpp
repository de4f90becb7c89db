/*
 * Walks an absolute path one name at a time from the root, holding a handle on the folder reached
 * so far and opening the next name relative to it. Missing parts are made on the way, and the
 * names in a symbolic link's target go in front of those still to walk. Only the folder at the end
 * is put to the ownership rule. On Open its handle goes to the caller, or enterOwnFolder uses it
 * to change directory; on a failure the walk closes what it holds.
 */
#include "platform/files/OwnFolder.h"

#include "platform/files/Ownership.h"
#include "platform/files/RegularFile.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

constexpr int kMaxLinks = 40; // as the system allows on one path

int openRoot()
{
    return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The names of a path in order, empty ones and "." left out.
QList<QByteArray> namesOf(const QByteArray &path)
{
    // ".." stays in the list, because after a link it must mean the parent of the folder really
    // reached: "/a/./b//../c" gives a, b, .., c.
    QList<QByteArray> names;
    for (const QByteArray &name : path.split('/'))
        if (!name.isEmpty() && name != ".")
            names.append(name);
    return names;
}

// Error 0 leaves the reason empty, for results that need none; fd stays -1, so there is nothing to
// close.
OwnFolder failed(OwnFolder::Result result, int error = 0)
{
    OwnFolder folder;
    folder.result = result;
    if (error)
        folder.reason = systemReason(error);
    return folder;
}

} // namespace

OwnFolder openOwnFolder(const QByteArray &path, uid_t user)
{
    if (!path.startsWith('/'))
        return failed(OwnFolder::Result::CannotEnter, EINVAL);
    int at = openRoot();
    if (at < 0)
        return failed(OwnFolder::Result::CannotEnter, errno);
    QByteArray atPath; // where `at` is, as the names so far give it (empty: the root)
    QList<QByteArray> rest = namesOf(path);
    int links = 0;
    const auto moveTo = [&](int fd, const QByteArray &where) {
        ::close(at);
        at = fd;
        atPath = where;
    };
    while (!rest.isEmpty()) {
        const QByteArray name = rest.takeFirst();
        if (name == "..") {
            const int up = ::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (up < 0) {
                // Saved first, since close may change errno.
                const int error = errno;
                ::close(at);
                return failed(OwnFolder::Result::CannotEnter, error);
            }
            // Cuts the last name: "/a/b" becomes "/a" and "/a" becomes empty; at the root
            // lastIndexOf gives -1 and the path stays empty.
            moveTo(up, atPath.left(qMax<qsizetype>(0, atPath.lastIndexOf('/'))));
            continue;
        }
        // With O_PATH and O_NOFOLLOW a link is opened as itself, so the fstat below can tell that
        // it is one.
        int fd = ::openat(at, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // A new part is the user's alone.
            if (::mkdirat(at, name.constData(), 0700) != 0 && errno != EEXIST) {
                const int error = errno;
                ::close(at);
                return failed(OwnFolder::Result::CannotMake, error);
            }
            // Also reached on EEXIST, when another process made the name meanwhile; what stands
            // there now passes the same checks as an existing part.
            fd = ::openat(at, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        struct stat st = {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            ::close(at);
            return failed(OwnFolder::Result::CannotEnter, error);
        }
        const QByteArray here = atPath + '/' + name;
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != user && st.st_uid != 0) {
                ::close(fd);
                ::close(at);
                OwnFolder folder = failed(OwnFolder::Result::ForeignLink);
                folder.link = here;
                return folder;
            }
            // Counted over the whole walk, so links that point at each other end here instead of
            // adding names forever.
            if (++links > kMaxLinks) {
                ::close(fd);
                ::close(at);
                return failed(OwnFolder::Result::LinkLoop);
            }
            // The link this handle holds, not whatever has the name by now.
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(fd, "", target.data(), size_t(target.size()));
            const int error = errno;
            ::close(fd);
            // A target that fills the whole buffer may have been cut short, so it is not followed.
            if (n <= 0 || n >= target.size()) {
                ::close(at);
                return failed(OwnFolder::Result::CannotEnter, n < 0 ? error : ENAMETOOLONG);
            }
            target.truncate(n);
            // In /a/l/c, with l a link to x/y, the names left are x, y, c, walked from /a; an
            // absolute target restarts at the root.
            rest = namesOf(target) + rest;
            if (target.startsWith('/')) {
                const int root = openRoot();
                if (root < 0) {
                    const int rootError = errno;
                    ::close(at);
                    return failed(OwnFolder::Result::CannotEnter, rootError);
                }
                moveTo(root, QByteArray());
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            ::close(fd);
            ::close(at);
            return failed(OwnFolder::Result::CannotMake, ENOTDIR);
        }
        moveTo(fd, here);
    }

    // The path "/" has no names and skips the loop, so the root itself is judged here.
    struct stat st = {};
    if (::fstat(at, &st) != 0) {
        const int error = errno;
        ::close(at);
        return failed(OwnFolder::Result::CannotEnter, error);
    }
    const Ownership whose = ownershipOf(st, user);
    if (!whose.isOwn()) {
        ::close(at);
        return failed(whose.verdict == Ownership::Verdict::OtherUser ? OwnFolder::Result::NotOwn
                                                                     : OwnFolder::Result::Writable);
    }
    OwnFolder folder;
    folder.result = OwnFolder::Result::Open;
    folder.fd = at;
    return folder;
}

OwnFolder enterOwnFolder(const QByteArray &path, uid_t user)
{
    OwnFolder folder = openOwnFolder(path, user);
    if (folder.result != OwnFolder::Result::Open)
        return folder;
    const int entered = ::fchdir(folder.fd);
    const int error = errno;
    ::close(folder.fd);
    folder.fd = -1;
    return entered == 0 ? folder : failed(OwnFolder::Result::CannotEnter, error);
}

QByteArray configFolderPath(const QByteArray &xdgConfigHome, const QByteArray &home,
                            const QByteArray &name)
{
    // A relative value is passed over as if unset. An empty result is refused by openOwnFolder
    // with EINVAL, as it lacks the leading slash.
    if (xdgConfigHome.startsWith('/'))
        return xdgConfigHome + '/' + name;
    if (!home.isEmpty())
        return home + "/.config/" + name;
    return QByteArray();
}

} // namespace pf
