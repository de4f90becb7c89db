#pragma once

#include <QString>

namespace pf {

// Text from outside (a page title, an address, a browser's name, a server's status line) made
// inert for a plain text display: control characters and invisible formatting (bidirectional
// overrides and isolates among them) go, line and tab breaks become blanks, so nothing can add a
// line, turn a text around or hide part of it. The one rule for every outside text shown.
QString inertText(const QString &text);

} // namespace pf
