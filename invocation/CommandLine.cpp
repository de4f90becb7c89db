/*
 * One left-to-right pass builds the arguments, and each branch moves the index past what it
 * consumed. One flag tells whether a blank ends an argument or is skipped, the other whether
 * blanks are text. Nothing is refused: an unclosed quote runs to the end.
 */
#include "invocation/CommandLine.h"

namespace pf {

QStringList splitCommandLine(const QString &commandLine)
{
    QStringList arguments;
    QString current;
    bool inArgument = false; // something (even an empty quoted stretch) has started an argument
    bool inQuotes = false;
    const qsizetype size = commandLine.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = commandLine.at(i);
        if (!inQuotes && (c == u' ' || c == u'\t')) {
            if (inArgument) {
                arguments.append(current);
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        inArgument = true;
        if (c == u'\\') {
            qsizetype count = 0;
            while (i < size && commandLine.at(i) == u'\\') {
                ++count;
                ++i;
            }
            if (i < size && commandLine.at(i) == u'"') {
                // Three backslashes and a quote give one backslash and a literal quote: 3 / 2 is
                // 1, and the odd one uses up the quote here.
                current += QString(count / 2, u'\\');
                if (count % 2 == 1) {
                    current += u'"';
                    ++i;
                }
                // With an even count the quote is handled as a quote on the next pass.
            } else {
                current += QString(count, u'\\');
            }
            continue;
        }
        if (c == u'"') {
            // The pair leaves the quotes open, so "a""b" is the single argument a"b.
            if (inQuotes && i + 1 < size && commandLine.at(i + 1) == u'"') {
                current += u'"';
                i += 2;
            } else {
                inQuotes = !inQuotes;
                ++i;
            }
            continue;
        }
        current += c;
        ++i;
    }
    // The last argument has no blank after it to close it.
    if (inArgument)
        arguments.append(current);
    return arguments;
}

} // namespace pf
