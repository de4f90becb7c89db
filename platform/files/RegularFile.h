#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace pf {

// The bytes of a regular file of at most maxBytes, following symbolic links. Anything else in
// its place (a FIFO, a device, a socket, a folder) is never opened, so no read can block: nothing
// comes back then, nor for a missing, unreadable or larger file.
std::optional<QByteArray> readBoundedFile(const QString &path, qint64 maxBytes);

// An open handle on what is a regular file both before and after the open (O_NONBLOCK keeps the
// open itself from waiting should the path be swapped for a FIFO in between), with the reason in
// words when it is refused. The reader above and the durable writer share it.
class RegularFile
{
public:
    enum class Links { Follow, Refuse };
    enum class State { Open, Missing, Link, Refused };

    // With Links::Refuse a symbolic link at the path is not opened: the state is then Link.
    RegularFile(const QByteArray &path, int openFlags, qint64 maxBytes, Links links);
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    State state() const { return m_state; }
    int handle() const { return m_fd; }
    const struct stat &info() const { return m_info; }

    // The whole file, however much it grew since it was opened, up to maxBytes; a larger file is
    // not read at all.
    std::optional<QByteArray> readAll();

    // Why the file was refused or could not be read: the system's words, or "not a regular
    // file", or "larger than ... MiB".
    QString refusal() const;

private:
    void refuse(int error);

    int m_fd = -1;
    struct stat m_info = {};
    State m_state = State::Refused;
    qint64 m_maxBytes;
    int m_error = 0;
    bool m_notRegular = false;
    bool m_tooLarge = false;
};

// Whether a symbolic link found in a folder may be followed by the user, by the rule that protects
// shared folders such as /tmp (the system applies it only where it is switched on): in a folder
// that anyone may write to and that has the sticky bit, a link is followed only when it belongs to
// the user or to the folder's owner. Any other link there may be another user's trap.
bool mayFollowLink(const struct stat &link, const struct stat &folder, uid_t user);

// Where a path leads once the symbolic links at its last name are followed, one at a time, each
// only as mayFollowLink allows. A link that may not be followed ends the walk: `foreignLink` then
// holds its owner and `path` the link itself. A walk of more than 40 links ends at the link
// reached. Links in the folders on the way are left to the system.
struct LinkedPath
{
    QByteArray path;
    std::optional<uid_t> foreignLink;
};
LinkedPath followLinks(const QByteArray &path, uid_t user);

// The system's description of an errno value, as strerror gives it.
QString systemReason(int error);

} // namespace pf
