#include "platform/files/Ownership.h"

#include <QCoreApplication>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace pf {

Ownership ownershipOf(const struct stat &info, uid_t user)
{
    if (info.st_uid != user && info.st_uid != 0)
        return {Ownership::Verdict::OtherUser, info.st_uid};
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return {Ownership::Verdict::OthersMayWrite, info.st_uid};
    return {Ownership::Verdict::Own, info.st_uid};
}

Ownership ownershipOf(const struct stat &info)
{
    return ownershipOf(info, ::geteuid());
}

QString ownershipReason(const Ownership &ownership)
{
    switch (ownership.verdict) {
    case Ownership::Verdict::OtherUser:
        return QCoreApplication::translate("pf::Ownership", "it belongs to %1")
            .arg(userName(ownership.owner));
    case Ownership::Verdict::OthersMayWrite:
        return QCoreApplication::translate("pf::Ownership", "other users can write to it");
    case Ownership::Verdict::Own:
        break;
    }
    return QString();
}

QString userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

} // namespace pf
