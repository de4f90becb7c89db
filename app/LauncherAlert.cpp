/*
 * Turns a launcher's argument list into one translated sentence and hands it to an error box. The
 * first argument selects the message by an exact, case-sensitive comparison, and the next two fill
 * its placeholders. showLauncherAlert takes its text from launcherAlertText, which only reads its
 * arguments, so the wording can be had without a box.
 */
#include "app/LauncherAlert.h"

#include "platform/desktop/Desktop.h"

#include <QCoreApplication>

namespace pf {

QString launcherAlertText(const QStringList &arguments)
{
    // value() gives an empty string past the end of the list, so a call with too few arguments
    // still yields a message, with a gap where the name belongs.
    const QString reason = arguments.value(0);
    const QString first = arguments.value(1);
    const QString second = arguments.value(2);
    if (reason == QLatin1String("no-home"))
        return QCoreApplication::translate(
            "pf::LauncherAlert",
            "Pullfront cannot find your configuration folder: neither HOME nor "
            "XDG_CONFIG_HOME is set.");
    // Both names go in with one arg() call, which replaces in a single pass: a folder called
    // /tmp/%2 stays as it is, while chained calls would put the link into it.
    if (reason == QLatin1String("foreign-link"))
        return QCoreApplication::translate(
                   "pf::LauncherAlert",
                   "Pullfront does not start in %1: the way there goes through %2, a symbolic "
                   "link of another user.")
            .arg(first, second);
    if (reason == QLatin1String("link-loop"))
        return QCoreApplication::translate(
                   "pf::LauncherAlert",
                   "Pullfront does not start in %1: the way there has too many symbolic links.")
            .arg(first);
    if (reason == QLatin1String("cannot-make"))
        return QCoreApplication::translate("pf::LauncherAlert",
                                           "Pullfront cannot make its folder %1:\n%2")
            .arg(first, second);
    if (reason == QLatin1String("cannot-enter"))
        return QCoreApplication::translate("pf::LauncherAlert",
                                           "Pullfront cannot enter its folder %1.")
            .arg(first);
    if (reason == QLatin1String("not-own"))
        return QCoreApplication::translate(
                   "pf::LauncherAlert",
                   "Pullfront does not start in %1: the folder belongs to another user, whose "
                   "settings could run programs in your name.")
            .arg(first);
    if (reason == QLatin1String("writable"))
        return QCoreApplication::translate(
                   "pf::LauncherAlert",
                   "Pullfront does not start in %1: other users can write to the folder. Take "
                   "their write permission away (chmod go-w) and start Pullfront again.")
            .arg(first);
    if (reason == QLatin1String("no-program"))
        return QCoreApplication::translate("pf::LauncherAlert",
                                           "Pullfront cannot be started: %1 is missing.")
            .arg(first);
    // The arguments disk-full and /x give "disk-full /x"; an empty list gives an empty text.
    return arguments.join(QLatin1Char(' '));
}

void showLauncherAlert(const QStringList &arguments)
{
    Desktop::instance().showApplicationError(nullptr, QStringLiteral("Pullfront"),
                                             launcherAlertText(arguments));
}

} // namespace pf
