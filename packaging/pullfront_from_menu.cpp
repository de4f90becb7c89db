// pullfront-from-menu: the desktop menu's way to start Pullfront. Pullfront keeps Pullfront.ini,
// Help.txt and Info.txt in the folder it starts in; from the menu that would be the home folder,
// so it is started in a folder of its own in the user's configuration instead. From a shell it
// starts where the user is.
//
// Pullfront.ini names the programs that Pullfront runs, so the folder must be the user's alone:
// owned by the user, writable by nobody else, and not reached through another user's symbolic
// link. It is checked as opened and entered by its handle, so nothing can be swapped in between;
// otherwise Pullfront is not started, and a message box (pullfront-alert beside this program)
// says why, since nothing else reaches a user who started from the menu.

#include "platform/files/OwnFolder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// This program's own folder: the program and the message box are found from it, so an unpacked
// tree works as an installed one.
QByteArray ownFolder()
{
    QByteArray self(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), size_t(self.size()));
    if (n <= 0 || n >= self.size())
        return QByteArray(".");
    self.truncate(n);
    return self.left(self.lastIndexOf('/'));
}

QByteArray programPath(const QByteArray &here)
{
    const QByteArray bin = here + "/" PF_LAUNCHER_TO_BINDIR;
    char resolved[PATH_MAX];
    if (::realpath(bin.constData(), resolved))
        return QByteArray(resolved) + "/pullfront";
    return bin + "/pullfront";
}

// Refuses to start: a line for a shell, and the message box with the reason and what it names,
// which shows its own text for them in the user's language.
[[noreturn]] void fail(const QByteArray &here, const char *reason, const QByteArray &line,
                       const QList<QByteArray> &names)
{
    std::fprintf(stderr, "pullfront-from-menu: %s\n", line.constData());
    const QByteArray alert = here + "/pullfront-alert";
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        QList<QByteArray> args{alert, reason};
        args += names;
        std::vector<char *> argv;
        for (QByteArray &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(alert.constData(), argv.data());
        ::_exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::exit(1);
}

} // namespace

int main(int, char **argv)
{
    const QByteArray here = ownFolder();
    // XDG_CONFIG_HOME counts only when it is an absolute path.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    QByteArray config;
    if (xdg.startsWith('/'))
        config = xdg;
    else if (!home.isEmpty())
        config = home + "/.config";
    else
        fail(here, "no-home", "neither HOME nor XDG_CONFIG_HOME names the configuration folder",
             {});
    const QByteArray folder = config + "/pullfront";

    const pf::OwnFolder opened = pf::openOwnFolder(folder, ::geteuid());
    switch (opened.result) {
    case pf::OwnFolder::Result::Open:
        break;
    case pf::OwnFolder::Result::ForeignLink:
        fail(here, "foreign-link",
             folder + ": the way there goes through " + opened.link +
                 ", another user's symbolic link",
             {folder, opened.link});
    case pf::OwnFolder::Result::LinkLoop:
        fail(here, "link-loop", folder + ": the way there has too many symbolic links", {folder});
    case pf::OwnFolder::Result::CannotMake:
        fail(here, "cannot-make", "cannot make " + folder + ": " + opened.reason.toLocal8Bit(),
             {folder, opened.reason.toLocal8Bit()});
    case pf::OwnFolder::Result::CannotEnter:
        fail(here, "cannot-enter", "cannot enter " + folder + ": " + opened.reason.toLocal8Bit(),
             {folder});
    case pf::OwnFolder::Result::NotOwn:
        fail(here, "not-own", folder + " belongs to another user; Pullfront does not start there",
             {folder});
    case pf::OwnFolder::Result::Writable:
        fail(here, "writable",
             "other users can write to " + folder + "; Pullfront does not start there", {folder});
    }
    // Entered by the handle that was checked.
    if (::fchdir(opened.fd) != 0)
        fail(here, "cannot-enter", "cannot enter " + folder, {folder});
    ::close(opened.fd);

    const QByteArray program = programPath(here);
    if (::access(program.constData(), X_OK) != 0)
        fail(here, "no-program", program + " is missing", {program});
    argv[0] = const_cast<char *>(program.constData());
    ::execv(program.constData(), argv);
    fail(here, "no-program", program + " cannot be started", {program});
}
