#pragma once

#include <QString>

namespace pf {

// Text from outside (a page title, an address, a server's status line) made inert for a plain
// text display: control characters and invisible formatting (bidirectional overrides and
// isolates among them) go, line and tab breaks become blanks, so nothing can add a line, turn a
// text around or hide part of it.
QString inertText(const QString &text);
// An http or https address (the scheme in any case) with something after "//": the only kind a
// page is downloaded from. "http://" alone, a tab being typed into, is none.
bool isWebAddress(const QString &address);
// The address without a user name and password before its host.
QString withoutCredentials(const QString &address);
// At most maxChars characters, the last an ellipsis when cut; never half a character.
QString elidedAddress(const QString &address, qsizetype maxChars = 200);
// An outside address as the window shows it: inert, without credentials, cut to maxChars.
QString shownAddress(const QString &address, qsizetype maxChars = 200);

} // namespace pf
