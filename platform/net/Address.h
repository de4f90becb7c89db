#pragma once

#include "platform/core/InertText.h"

#include <QString>

namespace pf {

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
