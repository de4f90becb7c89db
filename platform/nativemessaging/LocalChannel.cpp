/*
 * Keeps the browser link within one user. The folder must be a real directory of the effective
 * user with no permissions for anyone else, and the user id the kernel gives for a connected peer
 * must match. The folder checks return an empty string for success and the reason otherwise.
 */
#include "platform/nativemessaging/LocalChannel.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

QString browserHostDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/pullfront-browsers");
}

QString checkPrivateDir(const QString &dir)
{
    struct stat st = {};
    // lstat does not follow a link, so a symbolic link to a suitable folder fails the directory
    // test below.
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
        return dir + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return dir + QStringLiteral(" is not a folder");
    if (st.st_uid != ::geteuid())
        return dir + QStringLiteral(" belongs to another user");
    // Any group or other bit refuses the folder: 0750 leaves 050, 0700 leaves 0.
    if ((st.st_mode & 077) != 0)
        return dir + QStringLiteral(" is open to other users");
    return {};
}

QString preparePrivateDir(const QString &dir)
{
    // An existing entry is no failure yet; checkPrivateDir judges whatever stands there.
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
        return dir + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(errno));
    return checkPrivateDir(dir);
}

std::optional<unsigned> peerUid(qintptr socketDescriptor)
{
    struct ucred cred = {};
    socklen_t size = sizeof cred;
    if (socketDescriptor < 0 ||
        ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
        size != sizeof cred)
        return std::nullopt;
    return unsigned(cred.uid);
}

bool peerIsUser(qintptr socketDescriptor, unsigned user)
{
    const std::optional<unsigned> uid = peerUid(socketDescriptor);
    // A peer whose id cannot be read counts as another user.
    return uid && *uid == user;
}

bool peerIsThisUser(qintptr socketDescriptor)
{
    return peerIsUser(socketDescriptor, unsigned(::geteuid()));
}

} // namespace pf
