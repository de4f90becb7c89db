#pragma once

#include <QString>

namespace pf {

// The built-in text stored under the given name (letter case ignored), its lines joined with
// CR LF after every line, the last one included. Never throws: when the text cannot be read,
// the result is a message saying why, shown where the text would have been.
QString LoadTextResource(const QString &name);

} // namespace pf
