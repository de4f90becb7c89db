#pragma once

#include <QString>
#include <QStringList>

namespace pf {

// Splits a composed command line into the argument vector handed to exec, by the Microsoft C
// runtime rule, so the script gets the arguments the logged text stands for:
// - blanks and tabs outside double quotes separate arguments;
// - a double quote toggles "inside quotes" and is dropped; inside quotes, two double quotes in
//   a row give one literal double quote;
// - 2n backslashes before a double quote give n backslashes and the quote acts as above;
//   2n+1 give n backslashes and a literal double quote;
// - other backslashes are literal.
// A quoted empty stretch ("") is an empty argument.
QStringList splitCommandLine(const QString &commandLine);

} // namespace pf
