#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace pf {

// A folder opened for settings that steer what runs in the user's name, with why not when it
// cannot be.
struct OwnFolder
{
    enum class Result {
        Open,
        ForeignLink, // a symbolic link on the way belongs to another user: `link` names it
        LinkLoop,    // too many symbolic links on the way
        CannotMake,  // a missing part could not be made: `reason` says why
        CannotEnter, // `reason` says why
        NotOwn,      // the folder belongs to another user
        Writable,    // others may write to the folder
    };
    Result result = Result::CannotEnter;
    int fd = -1; // with Open: a handle on the folder (O_PATH), the caller's to close
    QByteArray link;
    QString reason;
};

// Opens the folder at an absolute path, making the parts that are missing (mode 0700), one name
// at a time from the root, each opened without following links. A symbolic link on the way is
// followed only when it belongs to the user or to root, and it is read through a handle on that
// very link: nothing can be swapped in between a check and the use, as it could between checks
// of a path. The folder itself must be the user's own (see Ownership).
OwnFolder openOwnFolder(const QByteArray &path, uid_t user);

// Opens the folder as openOwnFolder does and makes it the current directory through that very
// handle, so the folder entered is the one checked. With Open the handle is closed again (fd -1).
OwnFolder enterOwnFolder(const QByteArray &path, uid_t user);

// The user's configuration folder for a program: $XDG_CONFIG_HOME/<name> when that is an absolute
// path, else $HOME/.config/<name>; empty when neither names one.
QByteArray configFolderPath(const QByteArray &xdgConfigHome, const QByteArray &home,
                            const QByteArray &name);

} // namespace pf
