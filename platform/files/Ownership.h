#pragma once

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace pf {

// Whether a file or folder may steer what this program runs in the user's name (the settings name
// the interpreter, the folder holds the settings): only when it belongs to the user or to root and
// nobody else may write to it (group write counts only when the group is not the owner's private
// group). Checked on what an open handle's fstat gives, never on a path,
// which another user could swap between the check and the use.
struct Ownership
{
    enum class Verdict {
        Own,
        OtherUser,      // owned by someone who is neither the user nor root
        OthersMayWrite, // others, or a group shared with others, have write permission
    };
    Verdict verdict = Verdict::Own;
    uid_t owner = 0;

    bool isOwn() const { return verdict == Verdict::Own; }
};

// The rule, for a user id (the effective one of this process by default).
Ownership ownershipOf(const struct stat &info, uid_t user);
Ownership ownershipOf(const struct stat &info);

// Why a file is not the user's own, in words for the user: whose it is, or that others may write
// to it.
QString ownershipReason(const Ownership &ownership);

// The login name of a user id, or the number when the system knows no name for it.
QString userName(uid_t uid);

} // namespace pf
