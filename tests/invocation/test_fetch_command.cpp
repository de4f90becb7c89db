/*
 * Checks how a filled-in form becomes the argument text of a fetch command, and that splitting
 * this text gives back the intended arguments. The compose tests fill a FetchForm, hand it to
 * composeFetchArguments and compare the whole string, so option order, blanks and quotes are fixed
 * as well as the values. The table of variants starts from baseForm and changes a few fields per
 * case. The last two tests send the composed text through splitCommandLine to see what the script
 * would receive.
 */
#include "invocation/CommandLine.h"
#include "invocation/FetchCommand.h"
#include "invocation/Locations.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace pf {
namespace {

TEST(FetchLists, DirectionAndSaveTypeRowsInOrder)
{
    EXPECT_EQ(directionItems(), (QStringList{"C", "N", "NE", "E", "SE", "S", "SW", "W", "NW"}));
    EXPECT_EQ(saveTypeItems(),
              (QStringList{"kmz22", "map", "orux", "tbtar", "tab", "cal", "gux", "kmz", "esri"}));
}

TEST(ComposeFetchArguments, CentreModeGivesEveryOptionInOrderThenNameCentreSizeAndScale)
{
    FetchForm f;
    f.mapName = "Nuuksio";
    f.coordN = "6692000";
    f.coordE = "3362000";
    f.sizeX = "4";
    f.sizeY = "3";
    f.directionText = "N";
    f.serviceKey = "kkp";
    f.scaleText = "1:16000";
    f.cacheText = R"(C:\tiles)";
    f.palette = true;
    f.save = true;
    // The --save options follow this list, one option per type, and not the text of the box: map
    // comes before kmz although the box has them the other way round.
    f.checkedSaveTypesInListOrder = {"map", "kmz"};
    f.saveTypesText = "kmz map"; // the box shows them in the order they were checked
    f.kkpOrto = true;
    // The text starts with a blank so that it can be put straight after a command prefix. The
    // cache path and the map name are quoted, the numbers are not.
    EXPECT_EQ(composeFetchArguments(f),
              QStringLiteral(R"( --service kkp --cache "C:\tiles" --palette --direction N)"
                             R"( --save map --save kmz --orto "Nuuksio" 6692000 3362000 4 3)"
                             R"( 1:16000)"));
}

TEST(ComposeFetchArguments, CornersModeUsesTheCornersAndIgnoresCentreSizeAndDirection)
{
    FetchForm f;
    f.cornersMode = true;
    f.mapName = "Lake map";
    // These four values go out after the map name, in the place that centre and size take in
    // centre mode.
    f.coordBlN = "6690000";
    f.coordBlE = "3360000";
    f.coordTrN = "6700000";
    f.coordTrE = "3375000";
    // Centre values and a direction are on the form too but do not count in corners mode.
    f.coordN = "1";
    f.sizeX = "9";
    f.directionText = "C";
    f.serviceKey = "rka2013";
    f.scaleText = "1:25000";
    f.cachedOnly = true;
    f.overlap = true;
    f.overlapNx = "2";
    f.overlapNy = "2";
    f.overlapKm = "0.5";
    // The layer options need a service with layers, which rka2013 is. The checked alpha is joined
    // to the key with a colon, giving ladut:60, and --nobg follows because the layer is checked.
    f.layerChecked = true;
    f.layerKey = "ladut";
    f.layerAlphaChecked = true;
    f.alphaText = "60";
    f.noBg = true;
    EXPECT_EQ(composeFetchArguments(f),
              QStringLiteral(R"( --corners --service rka2013 --cachedonly --overlap 2 2 0.5)"
                             R"( --layer ladut:60 --nobg "Lake map" 6690000 3360000 6700000)"
                             R"( 3375000 1:25000)"));
}

// A plain centre-mode form; each case changes it and states the whole result.
FetchForm baseForm()
{
    FetchForm f;
    f.serviceKey = "kkp";
    f.directionText = "C";
    f.mapName = "m";
    // Each coordinate and size field gets its own digit, 1 to 4 for centre mode and 5 to 8 for
    // corners mode, so a swapped field shows in the result. Both sets are filled, so a case can
    // switch mode with cornersMode alone.
    f.coordN = "1";
    f.coordE = "2";
    f.sizeX = "3";
    f.sizeY = "4";
    f.coordBlN = "5";
    f.coordBlE = "6";
    f.coordTrN = "7";
    f.coordTrE = "8";
    f.scaleText = "1:16000";
    return f;
}

struct ComposeCase
{
    const char *what;
    // Edits a fresh base form, so a case lists just what differs from it and leaves nothing behind
    // for the next one.
    std::function<void(FetchForm &)> change;
    const char *expected;
};

TEST(ComposeFetchArguments, EachFieldIsTrimmedQuotedOrLeftOutByItsRule)
{
    // Expected texts are matched blank for blank. Each overlap value is written after one blank
    // and without trimming, so three empty boxes give three blanks, and a fourth stands before the
    // map name. Coordinates are trimmed, while blanks at the ends of an unquoted map name stay
    // inside the added quotes.
    const ComposeCase cases[] = {
        {"base", [](FetchForm &) {}, R"( --service kkp --direction C "m" 1 2 3 4 1:16000)"},
        {"corners mode: no direction, corner values", [](FetchForm &f) { f.cornersMode = true; },
         R"( --corners --service kkp "m" 5 6 7 8 1:16000)"},
        {"coordinates trimmed",
         [](FetchForm &f) {
             f.coordN = " 6692000\t";
             f.sizeY = "\n3 ";
         },
         R"( --service kkp --direction C "m" 6692000 2 3 3 1:16000)"},
        {"blank cache", [](FetchForm &f) { f.cacheText = " \t "; },
         R"( --service kkp --direction C "m" 1 2 3 4 1:16000)"},
        {"cache with blanks, trimmed then quoted",
         [](FetchForm &f) { f.cacheText = "  /home/u/my tiles  "; },
         R"( --service kkp --cache "/home/u/my tiles" --direction C "m" 1 2 3 4 1:16000)"},
        {"cache typed with quotes", [](FetchForm &f) { f.cacheText = R"( "/x y" )"; },
         R"( --service kkp --cache "/x y" --direction C "m" 1 2 3 4 1:16000)"},
        {"cache quoted at one end", [](FetchForm &f) { f.cacheText = R"("/x y)"; },
         R"( --service kkp --cache "/x y --direction C "m" 1 2 3 4 1:16000)"},
        {"start time checked but blank",
         [](FetchForm &f) {
             // Check and text are both needed: a text of blanks is empty after trimming and drops
             // the option, just as a missing check does two cases below.
             f.startTime = true;
             f.startTimeText = "  ";
         },
         R"( --service kkp --direction C "m" 1 2 3 4 1:16000)"},
        {"start time trimmed, after nownow",
         [](FetchForm &f) {
             f.nownow = true;
             f.startTime = true;
             f.startTimeText = " 0930 ";
         },
         R"( --service kkp --direction C --nownow --starttime 0930 "m" 1 2 3 4 1:16000)"},
        {"start time text without its check", [](FetchForm &f) { f.startTimeText = "0930"; },
         R"( --service kkp --direction C "m" 1 2 3 4 1:16000)"},
        {"save checked with no type checked", [](FetchForm &f) { f.save = true; },
         R"( --service kkp --direction C "m" 1 2 3 4 1:16000)"},
        {"save types without the save check",
         [](FetchForm &f) {
             f.checkedSaveTypesInListOrder = {"kmz22"};
             f.saveTypesText = "kmz22";
         },
         R"( --service kkp --direction C "m" 1 2 3 4 1:16000)"},
        {"overlap with three empty boxes", [](FetchForm &f) { f.overlap = true; },
         R"( --service kkp --direction C --overlap    "m" 1 2 3 4 1:16000)"},
        {"overlap values untrimmed",
         [](FetchForm &f) {
             // The blank typed before 2 adds to the separating one, and the empty overlapNy leaves
             // its separator behind, hence the double blanks before 2 and before 0.5.
             f.overlap = true;
             f.overlapNx = " 2";
             f.overlapKm = "0.5 ";
         },
         R"( --service kkp --direction C --overlap  2  0.5  "m" 1 2 3 4 1:16000)"},
        {"layer for a service without layers",
         [](FetchForm &f) {
             f.layerChecked = true;
             f.layerAlphaChecked = true;
             f.alphaText = "50";
             f.noBg = true;
         },
         R"( --service kkp --direction C "m" 1 2 3 4 1:16000)"},
        {"nobg without layer",
         [](FetchForm &f) {
             f.serviceKey = "pti";
             f.layerKey = "kiinteistojaotus";
             // This and the alpha count only together with layerChecked, which stays off here, so
             // the filled-in layer key has no effect either.
             f.noBg = true;
             f.layerAlphaChecked = true;
             f.alphaText = "5";
         },
         R"( --service pti --direction C "m" 1 2 3 4 1:16000)"},
        {"alpha 0",
         [](FetchForm &f) {
             f.serviceKey = "pti";
             f.layerChecked = true;
             f.layerKey = "kiinteistojaotus";
             f.layerAlphaChecked = true;
             // Zero is a value like any other number and gives the suffix :0; it is not taken for
             // a missing alpha.
             f.alphaText = "0";
         },
         R"( --service pti --direction C --layer kiinteistojaotus:0 "m" 1 2 3 4 1:16000)"},
        {"layer without alpha, pti options in their order",
         [](FetchForm &f) {
             f.serviceKey = "pti";
             f.layerChecked = true;
             f.layerKey = "kiinteistotunnukset";
             // The alpha text is ignored because layerAlphaChecked is off. Both orto boxes are set
             // below, but pti reads its own, so --orto appears once, after --terrain, and ktjraja
             // is left out.
             f.alphaText = "40";
             f.terrain = true;
             f.ptiOrto = true;
             f.kkpOrto = true;
             f.ktjraja = true;
         },
         R"( --service pti --direction C --layer kiinteistotunnukset --terrain --orto "m" 1 2 3)"
         R"( 4 1:16000)"},
        {"kkp options ignore the pti boxes",
         [](FetchForm &f) {
             f.kkpOrto = true;
             f.ktjraja = true;
             f.terrain = true;
             f.ptiOrto = true;
         },
         R"( --service kkp --direction C --orto --ktjraja "m" 1 2 3 4 1:16000)"},
        {"unknown service: no module options",
         [](FetchForm &f) {
             // Case matters here: "KKP" gets neither the kkp nor the pti options, yet the text
             // itself is passed on unchanged.
             f.serviceKey = "KKP";
             f.kkpOrto = true;
             f.terrain = true;
         },
         R"( --service KKP --direction C "m" 1 2 3 4 1:16000)"},
        {"no service, no direction, no scale",
         [](FetchForm &f) {
             f.serviceKey.clear();
             f.directionText.clear();
             f.scaleText.clear();
             f.kkpOrto = true;
         },
         R"( --service  --direction  "m" 1 2 3 4 )"},
        {"map name with blanks at its ends", [](FetchForm &f) { f.mapName = " my map "; },
         R"( --service kkp --direction C " my map " 1 2 3 4 1:16000)"},
        {"map name typed with quotes and outer blanks",
         [](FetchForm &f) { f.mapName = R"("Lake map"  )"; },
         R"( --service kkp --direction C "Lake map" 1 2 3 4 1:16000)"},
        {"empty map name", [](FetchForm &f) { f.mapName.clear(); },
         R"( --service kkp --direction C "" 1 2 3 4 1:16000)"},
    };
    for (const ComposeCase &c : cases) {
        FetchForm f = baseForm();
        c.change(f);
        EXPECT_EQ(composeFetchArguments(f), QString::fromUtf8(c.expected)) << c.what;
    }
}

// No shell ever sees the command line: the script gets what splitting the logged text gives,
// so shell syntax in a name is plain text inside one argument.
TEST(ComposeFetchArguments, ShellSyntaxInMapNameStaysOneInertArgument)
{
    // The prefix keeps just the file name of the script, so /home/u/maps/tilepull.py arrives as
    // tilepull.py in the second argument.
    const QString prefix =
        commandPrefix(QStringLiteral("/usr/bin/python3"),
                      QStringLiteral("/home/u/maps/tilepull.py"), PathStyle::Posix);
    // Double quotes typed in the name do not arrive, but the blanks next to them do, so the first
    // case ends in a blank. The two backslashes of the last case arrive as two, since no quote
    // follows them.
    const struct
    {
        const char *typed;
        const char *received;
    } cases[] = {
        {R"(x" ; touch /tmp/pwned ; ")", "x ; touch /tmp/pwned ; "},
        {"$(touch /tmp/pwned)", "$(touch /tmp/pwned)"},
        {"`touch /tmp/pwned` && rm -rf ~ | cat > /tmp/x",
         "`touch /tmp/pwned` && rm -rf ~ | cat > /tmp/x"},
        {"a\\\\b $HOME 'q'", "a\\\\b $HOME 'q'"},
    };
    for (const auto &c : cases) {
        FetchForm f = baseForm();
        f.mapName = QString::fromUtf8(c.typed);
        const QStringList argv = splitCommandLine(prefix + composeFetchArguments(f));
        // The full list is compared, so a name that broke into pieces would shift the values after
        // it and fail.
        const QStringList expected{"/usr/bin/python3",
                                   "tilepull.py",
                                   "--service",
                                   "kkp",
                                   "--direction",
                                   "C",
                                   QString::fromUtf8(c.received),
                                   "1",
                                   "2",
                                   "3",
                                   "4",
                                   "1:16000"};
        EXPECT_EQ(argv, expected) << c.typed;
    }
}

TEST(ComposeFetchArguments, QuotedPiecesReachTheScriptAsOneArgumentEach)
{
    FetchForm f = baseForm();
    f.cornersMode = true;
    f.mapName = "Lake map";
    f.cacheText = "/home/u/my tiles/";
    const QStringList argv = splitCommandLine(composeFetchArguments(f));
    // The leading blank yields no empty first argument, and the direction set by baseForm is
    // absent because corners mode drops it. Splitting removes the quotes and keeps the blanks
    // inside the path and the name.
    EXPECT_EQ(argv, (QStringList{"--corners", "--service", "kkp", "--cache", "/home/u/my tiles/",
                                 "Lake map", "5", "6", "7", "8", "1:16000"}));
}

} // namespace
} // namespace pf
