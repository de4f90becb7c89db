#pragma once

#include "platform/core/PathStyle.h"

#include <QChar>
#include <QString>

namespace pf {

// Puts the text between two double quotes unless it already starts or ends with the quote
// character. Inner quotes are not escaped. The empty text becomes two double quotes, so an
// empty path or name still stands as one argument on a command line.
QString QuoteIfNeeded(const QString &text, QChar quote);

// Drops the first and last character when both are the quote character; a lone quote becomes
// empty. A text quoted at one end only is left as it is.
QString Unquote(const QString &text, QChar quote);

// A location as typed into its edit box: unquoted first, then trimmed, so blanks outside the
// quotes keep the quotes.
QString locationFromEdit(const QString &editText);

// The fixed start of every command line: the quoted interpreter, a blank, the quoted file name
// of the script (the script is found because runs take the script's folder as their working
// directory).
QString commandPrefix(const QString &interpreterLocation, const QString &scriptLocation,
                      PathStyle style);

// The folder of the script, used as the working directory of every run. A root keeps its
// separator; any other folder loses a final one.
QString scriptDirectory(const QString &scriptLocation, PathStyle style);

// Everything up to and including the last separator of the script location ("" when none).
QString scriptFolderPrefix(const QString &scriptLocation, PathStyle style);

// The path of the map file a fetch leaves behind, unquoted: the name as typed (unquoted and
// trimmed), ".png" appended when it has no extension, in the script's folder. This is the path
// to hand to the desktop opener.
QString mapFileLocation(const QString &mapNameAsTyped, const QString &scriptLocation,
                        PathStyle style);

// mapFileLocation passed through QuoteIfNeeded: the line the log shows.
QString mapFilePath(const QString &mapNameAsTyped, const QString &scriptLocation, PathStyle style);

} // namespace pf
