#pragma once

#include <QtGlobal>

namespace pf {

// Ending a child's whole process group (every child leads a group of its own): a hangup first,
// then SIGKILL after a grace, so that a grandchild that ignores the hangup ends too.
//
// A group handed to endProcessGroup, or kept with keepProcessGroup (a console still shows it), is
// ended before the program exits: whatever has not ended by then gets the hangup, and whatever
// is still alive after the grace is killed. The exit waits for no more than that grace.
class ProcessGroup
{
public:
    static constexpr int kKillGraceMs = 2000;

    // SIGHUP to the group now and SIGKILL after kKillGraceMs. Nothing when the group has no
    // member left.
    static void end(qint64 group);
    // The group is to be ended before the program exits, unless end or release is called first.
    static void keep(qint64 group);
    static void release(qint64 group);

    // True while a process of the group lives (a zombie does not count).
    static bool hasLiveMembers(qint64 group);

    // What the program does on its way out (also called by itself when the application object
    // goes): hangs up the kept groups, waits until the groups are empty or their grace has
    // passed, and kills what is left.
    static void endAllBeforeExit();
};

} // namespace pf
