/*
 * Runs tables of texts and paths through the helpers that quote, unquote and split locations, then
 * through the ones that build a command line or a map file path from them. The path rule is passed
 * in as a PathStyle rather than taken from the host, so the Windows rows run on Posix too and the
 * other way round. Expected values are whole strings, added quotes included, which makes the
 * tables a record of the exact text that gets logged. The later tables lean on the quoting rules
 * set out by the first ones.
 */
#include "invocation/Locations.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace pf {
namespace {

const QChar kQuote(u'"');

struct TextCase
{
    const char *input;
    const char *expected;
};

TEST(QuoteIfNeeded, QuotesUnlessQuotedAtEitherEnd)
{
    // One quote at either end is enough to leave the text alone, even when that leaves it
    // unbalanced: "quoted at start" with only an opening quote comes back unchanged. A lone quote
    // is both the first and the last character, so nothing is added to it, while empty text has
    // neither and gets a pair.
    const TextCase cases[] = {
        {R"(C:\Program Files\x\python.exe)", R"("C:\Program Files\x\python.exe")"},
        {"/usr/bin/python3", R"("/usr/bin/python3")"},
        {R"("quoted at start)", R"("quoted at start)"},
        {R"(quoted at end")", R"(quoted at end")"},
        {R"("both")", R"("both")"},
        {R"(in"side)", R"("in"side")"}, // inner quotes are not escaped
        {" padded ", R"(" padded ")"},
        {"\"", "\""},
        {"", R"("")"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuoteIfNeeded(QString::fromUtf8(c.input), kQuote), QString::fromUtf8(c.expected))
            << c.input;
}

TEST(QuoteIfNeeded, EmptyTextGivesTwoQuoteCharacters)
{
    // A null string has no first or last character to look at and must still give a pair. The
    // single quote shows that the added character is the one passed in.
    EXPECT_EQ(QuoteIfNeeded(QString(), QChar(u'\'')), QStringLiteral("''"));
}

TEST(Unquote, StripsOnlyAPairOfEndQuotes)
{
    // A lone quote counts as both ends and gives empty text, so code that cuts one character from
    // each side has to allow for a length of one. With a quote at one end only, the text stays
    // whole.
    const TextCase cases[] = {
        {"\"", ""},         {R"("")", ""},       {R"("x)", R"("x)"},     {R"(x")", R"(x")"},
        {"", ""},           {R"("a b")", "a b"}, {R"(""a"")", R"("a")"}, // one pair only
        {"plain", "plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Unquote(QString::fromUtf8(c.input), kQuote), QString::fromUtf8(c.expected))
            << c.input;
}

TEST(LocationFromEdit, UnquotesBeforeTrimming)
{
    // The second row shows the order. Its outer blanks hide the quotes from the unquoting, and the
    // trimming that follows removes only the blanks, so the quotes stay. Trimming first would lose
    // them.
    const TextCase cases[] = {
        {R"("/opt/py/python3")", "/opt/py/python3"},
        {R"(  "/opt/py/python3"  )", R"("/opt/py/python3")"},
        {R"(" /opt/py/python3 ")", "/opt/py/python3"},
        {"\t/opt/x\n", "/opt/x"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(locationFromEdit(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
}

struct PathCase
{
    PathStyle style;
    const char *location;
    const char *directory;
    // A file name can be put straight behind this: it ends in a separator, is a bare drive such as
    // "C:", or is empty.
    const char *folderPrefix;
    const char *commandPrefix; // with the interpreter "py"
};

// A root keeps its separator as directory, so "/tilepull.py" gives "/" and not an empty text. "C:"
// gets no separator added, because "C:\" would name the drive's root instead of its current
// folder. A location that ends in a separator has an empty file name, which still appears in the
// command as a quoted empty argument.
const PathCase kPathCases[] = {
    {PathStyle::Posix, "/home/u/maps/tilepull.py", "/home/u/maps", "/home/u/maps/",
     R"("py" "tilepull.py")"},
    {PathStyle::Posix, "/tilepull.py", "/", "/", R"("py" "tilepull.py")"},
    {PathStyle::Posix, "tilepull.py", "", "", R"("py" "tilepull.py")"},
    {PathStyle::Posix, "/home/u/maps/", "/home/u/maps", "/home/u/maps/", R"("py" "")"},
    {PathStyle::Posix, "//tilepull.py", "//", "//", R"("py" "tilepull.py")"},
    {PathStyle::Posix, "rel/dir/tilepull.py", "rel/dir", "rel/dir/", R"("py" "tilepull.py")"},
    // A backslash or colon is an ordinary character on Posix.
    {PathStyle::Posix, R"(C:\maps\tilepull.py)", "", "", R"("py" "C:\maps\tilepull.py")"},
    {PathStyle::Windows, R"(C:\maps\tilepull.py)", R"(C:\maps)", R"(C:\maps\)",
     R"("py" "tilepull.py")"},
    {PathStyle::Windows, R"(C:\tilepull.py)", R"(C:\)", R"(C:\)", R"("py" "tilepull.py")"},
    {PathStyle::Windows, R"(\\server\share\tilepull.py)", R"(\\server\share)", R"(\\server\share\)",
     R"("py" "tilepull.py")"},
    {PathStyle::Windows, "C:tilepull.py", "C:", "C:", R"("py" "tilepull.py")"},
    {PathStyle::Windows, "tilepull.py", "", "", R"("py" "tilepull.py")"},
    {PathStyle::Windows, R"(C:\maps\)", R"(C:\maps)", R"(C:\maps\)", R"("py" "")"},
    {PathStyle::Windows, R"(\tilepull.py)", R"(\)", R"(\)", R"("py" "tilepull.py")"},
    // A forward slash is an ordinary character in the Windows rule.
    {PathStyle::Windows, "/home/u/tilepull.py", "", "", R"("py" "/home/u/tilepull.py")"},
};

TEST(ScriptPaths, DirectoryFolderPrefixAndCommandFileName)
{
    for (const PathCase &c : kPathCases) {
        const QString location = QString::fromUtf8(c.location);
        const bool win = c.style == PathStyle::Windows;
        // Some locations occur under both styles, so the trace needs the style to tell the rows
        // apart.
        SCOPED_TRACE(std::string(win ? "windows " : "posix ") + c.location);
        EXPECT_EQ(scriptDirectory(location, c.style), QString::fromUtf8(c.directory));
        EXPECT_EQ(scriptFolderPrefix(location, c.style), QString::fromUtf8(c.folderPrefix));
        EXPECT_EQ(commandPrefix(QStringLiteral("py"), location, c.style),
                  QString::fromUtf8(c.commandPrefix));
    }
}

TEST(CommandPrefix, QuotesInterpreterAndScriptFileName)
{
    EXPECT_EQ(commandPrefix(QStringLiteral(R"(C:\Python\python.exe)"),
                            QStringLiteral(R"(C:\maps\tilepull.py)"), PathStyle::Windows),
              QStringLiteral(R"("C:\Python\python.exe" "tilepull.py")"));
    // The blank in "my maps" leaves no trace, as only the script's file name enters the command.
    EXPECT_EQ(commandPrefix(QStringLiteral("/usr/bin/python3"),
                            QStringLiteral("/home/u/my maps/tilepull.py"), PathStyle::Posix),
              QStringLiteral(R"("/usr/bin/python3" "tilepull.py")"));
    // Already quoted at one end: left as it is.
    EXPECT_EQ(commandPrefix(QStringLiteral(R"("/usr/bin/python3)"),
                            QStringLiteral("/home/u/tilepull.py"), PathStyle::Posix),
              QStringLiteral(R"("/usr/bin/python3 "tilepull.py")"));
    // Missing locations still give one argument each.
    EXPECT_EQ(commandPrefix(QString(), QStringLiteral("/home/u/"), PathStyle::Posix),
              QStringLiteral(R"("" "")"));
}

struct MapCase
{
    PathStyle style;
    const char *name;
    const char *script;
    const char *logged;
};

TEST(MapFilePath, ExtensionFolderAndQuoting)
{
    // The name is unquoted, then trimmed, given ".png" if it has no extension, put behind the
    // script's folder prefix and quoted as a whole. Only a dot after the last separator counts:
    // "v1.2/area" gets ".png", "Nuuksio." does not. In the Windows rule a colon ends the search as
    // well, so "x.y:z" gets it too.
    const MapCase cases[] = {
        {PathStyle::Posix, "Nuuksio", "/home/u/maps/tilepull.py", R"("/home/u/maps/Nuuksio.png")"},
        {PathStyle::Posix, "Nuuksio.jpg", "/home/u/maps/tilepull.py",
         R"("/home/u/maps/Nuuksio.jpg")"},
        {PathStyle::Posix, "Nuuksio.", "/m/tilepull.py", R"("/m/Nuuksio.")"},
        {PathStyle::Posix, "v1.2/area", "/m/tilepull.py", R"("/m/v1.2/area.png")"},
        {PathStyle::Posix, R"(  "Lake map"  )", "/m/tilepull.py", R"("/m/"Lake map".png")"},
        {PathStyle::Posix, R"(" Lake map ")", "/m/tilepull.py", R"("/m/Lake map.png")"},
        {PathStyle::Posix, "Nuuksio", "tilepull.py", R"("Nuuksio.png")"},
        {PathStyle::Posix, "Nuuksio", "/tilepull.py", R"("/Nuuksio.png")"},
        {PathStyle::Posix, "", "/m/tilepull.py", R"("/m/.png")"},
        // A backslash does not end an extension on Posix.
        {PathStyle::Posix, R"(a.b\c)", "/m/tilepull.py", R"("/m/a.b\c")"},
        {PathStyle::Windows, "Nuuksio", R"(C:\maps\tilepull.py)", R"("C:\maps\Nuuksio.png")"},
        {PathStyle::Windows, "Nuuksio.jpg", R"(C:\tilepull.py)", R"("C:\Nuuksio.jpg")"},
        {PathStyle::Windows, R"(v1.2\area)", R"(C:\maps\tilepull.py)",
         R"("C:\maps\v1.2\area.png")"},
        {PathStyle::Windows, "x.y:z", "C:tilepull.py", R"("C:x.y:z.png")"},
        {PathStyle::Windows, "Nuuksio", R"(\\server\share\tilepull.py)",
         R"("\\server\share\Nuuksio.png")"},
        // A leading quote that Unquote leaves alone keeps the text from being quoted again.
        {PathStyle::Posix, R"("open)", "tilepull.py", R"("open.png)"},
    };
    for (const MapCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " | " + c.script);
        const QString name = QString::fromUtf8(c.name);
        const QString script = QString::fromUtf8(c.script);
        EXPECT_EQ(mapFilePath(name, script, c.style), QString::fromUtf8(c.logged));
    }
}

TEST(MapFileLocation, IsTheLoggedPathWithoutAddedQuotes)
{
    EXPECT_EQ(mapFileLocation(QStringLiteral("my map"), QStringLiteral("/home/u/m/tilepull.py"),
                              PathStyle::Posix),
              QStringLiteral("/home/u/m/my map.png"));
    // The name ends in a quote but does not start with one, so unquoting leaves it whole and
    // ".png" lands behind the quote.
    EXPECT_EQ(mapFileLocation(QStringLiteral(R"(say "hi")"),
                              QStringLiteral("/home/u/m/tilepull.py"), PathStyle::Posix),
              QStringLiteral(R"(/home/u/m/say "hi".png)"));
}

} // namespace
} // namespace pf
