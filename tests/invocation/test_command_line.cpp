#include "invocation/CommandLine.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace pf {
namespace {

struct SplitCase
{
    const char *line;
    QStringList expected;
};

TEST(SplitCommandLine, MicrosoftRuntimeRule)
{
    const SplitCase cases[] = {
        // The rule's own examples.
        {R"("a b" c)", {"a b", "c"}},
        {R"(x\"y)", {R"(x"y)"}},
        {R"("C:\tiles\\")", {R"(C:\tiles\)"}},
        {R"("x""y")", {R"(x"y)"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"("")", {""}},
        // Separators.
        {"", {}},
        {" \t ", {}},
        {"  a\t\tb  ", {"a", "b"}},
        {"a\nb", {"a\nb"}}, // only blank and tab separate
        {R"(a "" b)", {"a", "", "b"}},
        {"\"a\tb\"", {"a\tb"}},
        // Backslashes.
        {R"(C:\dir\file)", {R"(C:\dir\file)"}},
        {R"(a\\b)", {R"(a\\b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},     // 2n: n backslashes, quote toggles
        {R"(a\\\"b c)", {R"(a\"b)", "c"}}, // 2n+1: n backslashes and a literal quote
        {R"(a\\\\"b c")", {R"(a\\b c)"}},
        {R"(trailing\)", {R"(trailing\)"}},
        {R"("ends\\" next)", {R"(ends\)", "next"}},
        // Quotes.
        {R"("unclosed a b)", {"unclosed a b"}},
        {R"("""")", {R"(")"}},
        {R"(""""")", {R"("")"}}, // inside quotes each pair is one literal quote
        {R"(a""b)", {"ab"}},     // outside quotes two quotes open and close
        {R"("a"" b")", {R"(a" b)"}},
        {R"("a\"" b)", {R"(a")", "b"}},
        // A composed command line as the log shows it.
        {R"("/usr/bin/python3" "tilepull.py" --service kkp --cache "/home/u/my tiles" "Lake map" 1:16000)",
         {"/usr/bin/python3", "tilepull.py", "--service", "kkp", "--cache", "/home/u/my tiles",
          "Lake map", "1:16000"}},
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(splitCommandLine(QString::fromUtf8(c.line)), c.expected) << c.line;
}

TEST(SplitCommandLine, KeepsNonAsciiText)
{
    EXPECT_EQ(splitCommandLine(QStringLiteral(u"\"Pyöräilyreitit ä\" ö")),
              (QStringList{QStringLiteral(u"Pyöräilyreitit ä"), QStringLiteral(u"ö")}));
}

} // namespace
} // namespace pf
