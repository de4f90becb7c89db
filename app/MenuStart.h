#pragma once

#include "platform/files/OwnFolder.h"

#include <QByteArray>
#include <QString>

namespace pf {

// A start from the desktop menu. Pullfront keeps Pullfront.ini, Help.txt and Info.txt in the
// folder it starts in; from the menu that would be the home folder, so it enters a folder of its
// own in the user's configuration instead. Pullfront.ini names the programs that Pullfront runs,
// so that folder must be the user's alone (see enterOwnFolder).
struct MenuFolder
{
    QByteArray path; // empty: neither HOME nor XDG_CONFIG_HOME names the configuration folder
    OwnFolder entered;

    bool isEntered() const { return !path.isEmpty() && entered.result == OwnFolder::Result::Open; }
};

// Enters $XDG_CONFIG_HOME/pullfront (only when absolute) or ~/.config/pullfront, made on first
// use. Needs no application object, so it runs before anything can use the current folder.
MenuFolder enterMenuFolder();

// Why the folder was not entered: a line for a shell, in English, and the text of the message
// box, which is all a user who started from the menu sees.
QByteArray menuRefusalLine(const MenuFolder &folder);
QString menuRefusalText(const MenuFolder &folder);

// The box itself: caption "Pullfront", the error icon, the text as plain text.
void showMenuRefusal(const MenuFolder &folder);

} // namespace pf
