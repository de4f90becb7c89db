/*
 * Works out, from the locations as typed, the command's opening words, the script's folder and the
 * map file's path. These are text operations only: the disk is not consulted, and the path style
 * comes from the caller. The folder functions cut at the last separator; when there is none, its
 * index of -1 makes the whole text the file name and the folder empty.
 */
#include "invocation/Locations.h"

#include "platform/core/Text.h"

namespace pf {

namespace {

const QChar kDoubleQuote(u'"');

bool isSeparator(QChar c, PathStyle style)
{
    // The colon counts so that "C:fetch.py" splits into "C:" and "fetch.py".
    if (style == PathStyle::Windows)
        return c == u'\\' || c == u':';
    return c == u'/';
}

// Index of the last path separator, -1 when there is none.
qsizetype lastSeparator(const QString &path, PathStyle style)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path.at(i), style))
            return i;
    }
    return -1;
}

// A name has an extension when the last dot or separator in it is a dot.
bool hasExtension(const QString &name, PathStyle style)
{
    // Searching from the end keeps a dot in a folder name from counting: "v1.2/map" meets the
    // slash first and has no extension, while "map." has one.
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name.at(i);
        if (c == u'.')
            return true;
        if (isSeparator(c, style))
            return false;
    }
    return false;
}

} // namespace

QString QuoteIfNeeded(const QString &text, QChar quote)
{
    if (text.isEmpty())
        return QString(2, quote);
    // A quote at just one end is enough to leave the text alone.
    if (text.front() == quote || text.back() == quote)
        return text;
    return kDoubleQuote + text + kDoubleQuote;
}

QString Unquote(const QString &text, QChar quote)
{
    if (text.isEmpty() || text.front() != quote || text.back() != quote)
        return text;
    // A lone quote is both first and last character, so there is no pair around anything.
    if (text.size() == 1)
        return QString();
    return text.mid(1, text.size() - 2);
}

QString locationFromEdit(const QString &editText)
{
    // Unquoting comes first, so trimming also drops blanks that stood just inside the quotes.
    return trimmed(Unquote(editText, kDoubleQuote));
}

QString commandPrefix(const QString &interpreterLocation, const QString &scriptLocation,
                      PathStyle style)
{
    const QString fileName = scriptLocation.mid(lastSeparator(scriptLocation, style) + 1);
    return QuoteIfNeeded(interpreterLocation, kDoubleQuote) + u' ' +
           QuoteIfNeeded(fileName, kDoubleQuote);
}

QString scriptDirectory(const QString &scriptLocation, PathStyle style)
{
    const qsizetype last = lastSeparator(scriptLocation, style);
    if (last < 0)
        return QString();
    // A root ("/", "C:\", or the doubled separator of a share) keeps its final separator.
    const QChar finalSeparator = style == PathStyle::Windows ? QChar(u'\\') : QChar(u'/');
    // "C:\tools\fetch.py" gives "C:\tools". In "C:\fetch.py" the character before the backslash is
    // a colon, itself a separator, so the result is "C:\" and not the drive-relative "C:".
    if (scriptLocation.at(last) == finalSeparator && last > 0 &&
        !isSeparator(scriptLocation.at(last - 1), style))
        return scriptLocation.left(last);
    return scriptLocation.left(last + 1);
}

QString scriptFolderPrefix(const QString &scriptLocation, PathStyle style)
{
    // Unlike scriptDirectory, this keeps the separator, so a file name can be appended directly.
    return scriptLocation.left(lastSeparator(scriptLocation, style) + 1);
}

QString mapFileLocation(const QString &mapNameAsTyped, const QString &scriptLocation,
                        PathStyle style)
{
    QString name = trimmed(Unquote(mapNameAsTyped, kDoubleQuote));
    // With the script at "/opt/fetch.py", "map" becomes "/opt/map.png" and "map.jpg" becomes
    // "/opt/map.jpg".
    if (!hasExtension(name, style))
        name += QStringLiteral(".png");
    return scriptFolderPrefix(scriptLocation, style) + name;
}

QString mapFilePath(const QString &mapNameAsTyped, const QString &scriptLocation, PathStyle style)
{
    return QuoteIfNeeded(mapFileLocation(mapNameAsTyped, scriptLocation, style), kDoubleQuote);
}

} // namespace pf
