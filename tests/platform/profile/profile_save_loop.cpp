// Saves keys k0..k<n-1> of section "S" with the values g<generation>-<index>, one save per
// generation, until it is killed. It goes on from the generation after the one the file holds.
// Prints one line once its first save is done, so that every run moves the file on.
// With a third argument "pad" it also writes "pad", a value whose length goes up and down with
// the generation, so the file grows and shrinks; run as root, it then saves as the user nobody,
// whom a folder of root's can refuse new files.
#include "platform/profile/ProfileFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/fsuid.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    const bool pad = argc == 4 && std::strcmp(argv[3], "pad") == 0;
    if (pad && ::geteuid() == 0) {
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
    pf::ProfileFile file(QString::fromLocal8Bit(argv[1]));
    const int keys = std::atoi(argv[2]);
    const QString first = file.readString(QStringLiteral("S"), QStringLiteral("k0"), "g0-0");
    const long start = first.mid(1).section(u'-', 0, 0).toLong() + 1;
    for (long generation = start;; ++generation) {
        for (int i = 0; i < keys; ++i)
            file.writeString(QStringLiteral("S"), QStringLiteral("k%1").arg(i),
                             QStringLiteral("g%1-%2").arg(generation).arg(i));
        if (pad)
            file.writeString(QStringLiteral("S"), QStringLiteral("pad"),
                             QString(int(generation * 37 % 300), u'p'));
        file.save();
        if (generation == start) {
            std::puts("looping");
            std::fflush(stdout);
        }
    }
}
