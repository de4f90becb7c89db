/*
 * Picks the configuration folder from the environment, enters it, and words a refusal for a shell
 * or for a message box. enterMenuFolder fills a MenuFolder, which the other functions only read.
 * Both wording functions test for an empty path before they look at the result, because without a
 * path no entry was tried. A folder that was entered has no refusal, so both give an empty text
 * for it.
 */
#include "app/MenuStart.h"

#include "platform/desktop/Desktop.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

namespace pf {

MenuFolder enterMenuFolder()
{
    MenuFolder folder;
    folder.path = configFolderPath(qgetenv("XDG_CONFIG_HOME"), qgetenv("HOME"), "pullfront");
    // Without a path the result keeps its initial value and says nothing, so callers must go by
    // isEntered() or test the path first.
    if (!folder.path.isEmpty())
        folder.entered = enterOwnFolder(folder.path, ::geteuid());
    return folder;
}

// Paths stay raw bytes here, and only the system's reason, a QString, is converted to the locale's
// encoding.
QByteArray menuRefusalLine(const MenuFolder &folder)
{
    const QByteArray &path = folder.path;
    if (path.isEmpty())
        return "neither HOME nor XDG_CONFIG_HOME names the configuration folder";
    const OwnFolder &entered = folder.entered;
    // There is no default label, so a compiler that checks enum switches can point out a Result
    // that has no case here. Open leaves the switch for the empty return below.
    switch (entered.result) {
    case OwnFolder::Result::Open:
        break;
    case OwnFolder::Result::ForeignLink:
        return path + ": the way there goes through " + entered.link +
               ", another user's symbolic link";
    case OwnFolder::Result::LinkLoop:
        return path + ": the way there has too many symbolic links";
    case OwnFolder::Result::CannotMake:
        return "cannot make " + path + ": " + entered.reason.toLocal8Bit();
    case OwnFolder::Result::CannotEnter:
        return "cannot enter " + path + ": " + entered.reason.toLocal8Bit();
    case OwnFolder::Result::NotOwn:
        return path + " belongs to another user; Pullfront does not start there";
    case OwnFolder::Result::Writable:
        return "other users can write to " + path + "; Pullfront does not start there";
    }
    return QByteArray();
}

QString menuRefusalText(const MenuFolder &folder)
{
    if (folder.path.isEmpty())
        return QCoreApplication::translate(
            "pf::MenuStart", "Pullfront cannot find your configuration folder: neither HOME nor "
                             "XDG_CONFIG_HOME is set.");
    // The box takes QStrings, so the folder, and below it the link, are decoded from file name
    // bytes; entered.reason is a QString already.
    const QString path = QFile::decodeName(folder.path);
    const OwnFolder &entered = folder.entered;
    switch (entered.result) {
    case OwnFolder::Result::Open:
        break;
    case OwnFolder::Result::ForeignLink:
        return QCoreApplication::translate(
                   "pf::MenuStart",
                   "Pullfront does not start in %1: the way there goes through %2, a symbolic "
                   "link of another user.")
            .arg(path, QFile::decodeName(entered.link));
    case OwnFolder::Result::LinkLoop:
        return QCoreApplication::translate(
                   "pf::MenuStart",
                   "Pullfront does not start in %1: the way there has too many symbolic links.")
            .arg(path);
    case OwnFolder::Result::CannotMake:
        return QCoreApplication::translate("pf::MenuStart",
                                           "Pullfront cannot make its folder %1:\n%2")
            .arg(path, entered.reason);
    // Unlike the shell line, the box leaves entered.reason out here.
    case OwnFolder::Result::CannotEnter:
        return QCoreApplication::translate("pf::MenuStart", "Pullfront cannot enter its folder %1.")
            .arg(path);
    case OwnFolder::Result::NotOwn:
        return QCoreApplication::translate(
                   "pf::MenuStart",
                   "Pullfront does not start in %1: the folder belongs to another user, whose "
                   "settings could run programs in your name.")
            .arg(path);
    case OwnFolder::Result::Writable:
        return QCoreApplication::translate(
                   "pf::MenuStart",
                   "Pullfront does not start in %1: other users can write to the folder. Take "
                   "their write permission away (chmod go-w) and start Pullfront again.")
            .arg(path);
    }
    return QString();
}

// Call this only when isEntered() is false; otherwise the box would get an empty text.
void showMenuRefusal(const MenuFolder &folder)
{
    Desktop::instance().showApplicationError(nullptr, QStringLiteral("Pullfront"),
                                             menuRefusalText(folder));
}

} // namespace pf
