#include "platform/files/Ownership.h"

#include <QCoreApplication>

#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace pf {

namespace {

// Whether a group is the owner's private group: the owner's primary group, named as the owner
// and listing no members. Many systems give each user one and a umask of 002, so files that
// only their owner can write are group-writable there.
bool isPrivateGroupOf(gid_t group, uid_t owner)
{
    std::vector<char> userBuffer(16384), groupBuffer(65536);
    struct passwd user;
    struct passwd *foundUser = nullptr;
    struct group entry;
    struct group *foundGroup = nullptr;
    if (::getpwuid_r(owner, &user, userBuffer.data(), userBuffer.size(), &foundUser) != 0 ||
        !foundUser || foundUser->pw_gid != group)
        return false;
    if (::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0 ||
        !foundGroup)
        return false;
    return std::strcmp(foundGroup->gr_name, foundUser->pw_name) == 0 &&
           (!foundGroup->gr_mem || !foundGroup->gr_mem[0]);
}

} // namespace

Ownership ownershipOf(const struct stat &info, uid_t user)
{
    if (info.st_uid != user && info.st_uid != 0)
        return {Ownership::Verdict::OtherUser, info.st_uid};
    if ((info.st_mode & S_IWOTH) ||
        ((info.st_mode & S_IWGRP) && !isPrivateGroupOf(info.st_gid, info.st_uid)))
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
