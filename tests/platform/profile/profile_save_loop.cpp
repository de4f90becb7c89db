// Saves keys k0..k<n-1> of section "S" with the values g<generation>-<index>, one save per
// generation, until it is killed. It goes on from the generation after the one the file holds.
// Prints one line once its first save is done, so that every run moves the file on.
#include "platform/profile/ProfileFile.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    pf::ProfileFile file(QString::fromLocal8Bit(argv[1]));
    const int keys = std::atoi(argv[2]);
    const QString first = file.readString(QStringLiteral("S"), QStringLiteral("k0"), "g0-0");
    const long start = first.mid(1).section(u'-', 0, 0).toLong() + 1;
    for (long generation = start;; ++generation) {
        for (int i = 0; i < keys; ++i)
            file.writeString(QStringLiteral("S"), QStringLiteral("k%1").arg(i),
                             QStringLiteral("g%1-%2").arg(generation).arg(i));
        file.save();
        if (generation == start) {
            std::puts("looping");
            std::fflush(stdout);
        }
    }
}
