#pragma once

#include "platform/core/InertText.h"

#include <QString>

namespace pf {

// The address without a user name and password before its host.
QString withoutCredentials(const QString &address);
// At most maxChars characters, the last an ellipsis when cut; never half a character.
QString elidedAddress(const QString &address, qsizetype maxChars = 200);
// An outside address as the window shows it: inert, without credentials, cut to maxChars.
QString shownAddress(const QString &address, qsizetype maxChars = 200);

} // namespace pf
