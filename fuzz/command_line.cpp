// The command-line splitter: any text splits, and an argument vector quoted by the same rule
// splits back into itself.
#include "fuzz/FuzzCheck.h"
#include "invocation/CommandLine.h"

#include <cstddef>
#include <cstdint>

namespace {

// Quotes one argument for the splitter: backslashes before a quote (or before the closing
// quote) are doubled, a quote is escaped with one more backslash.
QString quoteArgument(const QString &argument)
{
    if (!argument.isEmpty() && !argument.contains(u' ') && !argument.contains(u'\t') &&
        !argument.contains(u'"'))
        return argument;
    QString out(1, u'"');
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"')
            out += QString(2 * backslashes + 1, u'\\') + u'"';
        else
            out += QString(backslashes, u'\\') + c;
        backslashes = 0;
    }
    out += QString(2 * backslashes, u'\\') + u'"';
    return out;
}

QString joinQuoted(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted.append(quoteArgument(argument));
    return quoted.join(u' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QStringList arguments = pf::splitCommandLine(text);
    PF_FUZZ_CHECK(pf::splitCommandLine(joinQuoted(arguments)) == arguments);

    // Only blanks and tabs give no argument at all.
    bool onlyBlanks = true;
    for (const QChar c : text)
        onlyBlanks = onlyBlanks && (c == u' ' || c == u'\t');
    PF_FUZZ_CHECK(arguments.isEmpty() == onlyBlanks);

    // The same bytes read as an argument vector (one argument per line) survive the trip
    // through one command line.
    const QStringList vector = text.split(u'\n');
    PF_FUZZ_CHECK(pf::splitCommandLine(joinQuoted(vector)) == vector);
    return 0;
}
