#pragma once

#include <QString>

namespace pf {

// The built-in text stored under the given name (letter case ignored), its lines joined with
// CR LF after every line, the last one included. Never throws: when the text cannot be read,
// the result is a message saying why, shown where the text would have been. The text is in the
// interface language where the program has it in that language, else in English.
QString LoadTextResource(const QString &name);

// The same text in the given language ("fi"); English for an empty code or a missing translation.
QString LoadTextResource(const QString &name, const QString &language);

} // namespace pf
