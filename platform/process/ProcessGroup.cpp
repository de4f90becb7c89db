#include "platform/process/ProcessGroup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace pf {

namespace {

struct Group
{
    qint64 id = 0;
    bool hungUp = false;
    QDeadlineTimer killAt; // meaningful once hung up
};

// Touched on the UI thread only, and at exit.
QList<Group> &groups()
{
    static QList<Group> list;
    return list;
}

qsizetype indexOf(qint64 id)
{
    const QList<Group> &list = groups();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id)
            return i;
    }
    return -1;
}

void endAtExitToo()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        qAddPostRoutine(&ProcessGroup::endAllBeforeExit);
    }
}

void killIfAlive(qint64 id)
{
    if (ProcessGroup::hasLiveMembers(id))
        ::kill(-pid_t(id), SIGKILL);
}

// The state and process group of one /proc/<pid>/stat: "pid (name) S ppid pgrp ...". The name
// may hold blanks and parentheses, so the fields are read after its last ")".
bool readStat(const char *pid, char &state, long long &group)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    buffer[n] = '\0';
    const char *end = nullptr;
    for (const char *p = buffer; *p; ++p) {
        if (*p == ')')
            end = p;
    }
    return end && std::sscanf(end + 1, " %c %*d %lld", &state, &group) == 2;
}

} // namespace

bool ProcessGroup::hasLiveMembers(qint64 group)
{
    if (group <= 0)
        return false;
    // The kernel answers only "some member, zombies included"; a zombie whose parent does not
    // reap it (our own child at exit, or an orphan under a lazy init) must not count as alive.
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return ::kill(-pid_t(group), 0) == 0;
    bool alive = false;
    while (const dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char state = 0;
        long long memberOf = 0;
        if (readStat(entry->d_name, state, memberOf) && memberOf == group && state != 'Z') {
            alive = true;
            break;
        }
    }
    ::closedir(proc);
    return alive;
}

void ProcessGroup::end(qint64 group)
{
    if (group <= 0)
        return;
    const qsizetype at = indexOf(group);
    // The group's number stays taken while any member lives; once none does, it may name
    // another group one day, so an empty group is never signalled.
    if (!hasLiveMembers(group)) {
        if (at >= 0)
            groups().removeAt(at);
        return;
    }
    ::kill(-pid_t(group), SIGHUP);
    if (at >= 0 && groups().at(at).hungUp)
        return; // the kill of the first hangup stands
    const Group hungUp{group, true, QDeadlineTimer(kKillGraceMs)};
    if (at >= 0)
        groups()[at] = hungUp;
    else
        groups().append(hungUp);
    endAtExitToo();
    QTimer::singleShot(kKillGraceMs, [group] {
        const qsizetype i = indexOf(group);
        if (i < 0)
            return;
        groups().removeAt(i);
        killIfAlive(group);
    });
}

void ProcessGroup::keep(qint64 group)
{
    if (group <= 0 || indexOf(group) >= 0)
        return;
    groups().append(Group{group, false, {}});
    endAtExitToo();
}

void ProcessGroup::release(qint64 group)
{
    const qsizetype at = indexOf(group);
    if (at >= 0 && !groups().at(at).hungUp)
        groups().removeAt(at);
}

void ProcessGroup::endAllBeforeExit()
{
    QList<Group> &list = groups();
    for (Group &g : list) {
        if (!g.hungUp && hasLiveMembers(g.id)) {
            ::kill(-pid_t(g.id), SIGHUP);
            g.hungUp = true;
            g.killAt = QDeadlineTimer(kKillGraceMs);
        }
    }
    // Polled: the event loop is gone, and the members are not our children to wait for.
    while (!list.isEmpty()) {
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            const Group &g = list.at(i);
            if (!g.hungUp || !hasLiveMembers(g.id)) {
                list.removeAt(i);
            } else if (g.killAt.hasExpired()) {
                ::kill(-pid_t(g.id), SIGKILL);
                list.removeAt(i);
            }
        }
        if (!list.isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace pf
