/*
 * Feeds hand-written and random byte streams through LineAssembler, either directly or behind
 * EscapeFilter, and expects the same lines whatever the size of the pieces. Expected lines for the
 * random and large inputs come from a byte model in the test support code. The tables of cases
 * check that model against results written by hand, which is what lets the other tests lean on it.
 * The helpers build new objects on each call, so no cursor, open line or half-read escape sequence
 * passes from one case to the next.
 */
#include "platform/console/EscapeFilter.h"
#include "platform/process/LineAssembler.h"
#include "tests/support/LineRulesModel.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cstring>

#include <string>
#include <vector>

using pf::EscapeFilter;
using pf::LineAssembler;

namespace {

using Lines = std::vector<std::string>;

// Each line is copied by its explicit length, so a NUL left inside one would show up as a
// difference and not cut the line short.
Lines toStd(const QList<QByteArray> &lines)
{
    Lines out;
    for (const QByteArray &l : lines)
        out.emplace_back(l.constData(), size_t(l.size()));
    return out;
}

// pieceSize must be above zero, or the loop over a non-empty input never advances. The last piece
// is whatever remains: 5 bytes in pieces of 2 are fed as 2, 2 and 1. Empty input makes no feed at
// all.
Lines assemble(const std::string &input, size_t pieceSize)
{
    LineAssembler a;
    for (size_t i = 0; i < input.size(); i += pieceSize)
        a.feed(input.data() + i, qsizetype(std::min(pieceSize, input.size() - i)));
    return toStd(a.lines());
}

// The byte-at-a-time statement of the rules, to check the assembler against.
Lines reference(const std::string &input)
{
    return toStd(pf::test::modelLines(QByteArray::fromStdString(input)));
}

struct LineCase
{
    const char *name;
    std::string input;
    Lines expected;
};

// A std::string made from the pointer alone would stop at the first NUL. The length leaves out the
// literal's own terminator: a, NUL, b, BEL, c and LF make 6.
std::string bytes(const char *s, size_t n)
{
    return std::string(s, n);
}

} // namespace

TEST(LineAssembler, RulesGiveTheSameLinesHoweverTheInputIsSplit)
{
    const std::string longRun(100, 'x');
    // CR and backspace only move the write position and erase nothing; later bytes overwrite what
    // they meet. In the last case y and the tab's eight blanks take columns 0 to 8, the second run
    // takes 9 to 108, and the backspace puts the ! over its last x, which leaves 99 of them.
    const std::vector<LineCase> cases = {
        {"empty input", "", {}},
        {"plain lines", "one\ntwo\n", {"one", "two"}},
        {"last line without LF stays", "one\ntwo", {"one", "two"}},
        {"empty lines", "\n\n", {"", ""}},
        {"CR LF pairs give one line each", "one\r\ntwo\r\n", {"one", "two"}},
        {"CR overwrites from the start, rest stays", "abcdef\rxy\n", {"xycdef"}},
        {"progress line redraws in place", "10%\r20%\r100%\n", {"100%"}},
        {"lone CR opens an empty line", "a\n\r", {"a", ""}},
        {"tab writes eight blanks", "a\tb\n", {"a        b"}},
        {"tab overwrites after CR", "abcdefghij\r\tX", {"        Xj"}},
        {"backspace steps back one", "ab\bc\n", {"ac"}},
        {"backspace stops at the start", "\b\b\bxy\n", {"xy"}},
        {"backspace then CR", "abc\b\b\rZ", {"Zbc"}},
        {"NUL and BEL become blanks", bytes("a\0b\ac\n", 6), {"a b c"}},
        {"other control and high bytes pass",
         "\x1b[1m\x0c\xc3\xa4\xff\n",
         {"\x1b[1m\x0c\xc3\xa4\xff"}},
        {"long run with late specials",
         longRun + "\r" + "y\t" + longRun + "\b!\n",
         {"y        " + std::string(99, 'x') + "!"}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reference(c.input), c.expected) << "the model itself";
        // Pieces of one byte put a cut between CR and LF and around each backspace, while 1 << 20
        // is larger than any input here and feeds it whole.
        for (size_t piece :
             {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), size_t(1) << 20})
            EXPECT_EQ(assemble(c.input, piece), c.expected) << "piece size " << piece;
    }
}

TEST(LineAssembler, MatchesTheByteModelOnRandomInput)
{
    // Mostly text with the special bytes and near-misses (1..6, 11, 12) sprinkled in, so the
    // block scan meets candidates at every offset.
    const char alphabet[] =
        "abcdefghijklmnopqrstuvwxyz0123456789 \n\r\t\b\a\x01\x06\x0b\x0c\x0e\x1b\xe4";
    // The fixed seed makes a failing round fail again with the same input, so the round number in
    // the message is enough to find it.
    QRandomGenerator rng(12345);
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const int length = rng.bounded(1, 600);
        // One byte in 2 to 59 is special, drawn per round, so some inputs are dense with control
        // bytes and others hold long plain runs.
        const int specialRate = rng.bounded(2, 60);
        for (int i = 0; i < length; ++i) {
            if (rng.bounded(specialRate) == 0) {
                // Skips the 26 letters and 10 digits and leaves out the literal's terminator:
                // sizeof is 50, so the draw is 0 to 12 and the index 36 to 48. NUL is therefore
                // added separately below.
                input.push_back(alphabet[26 + 10 + rng.bounded(int(sizeof alphabet) - 1 - 36)]);
                if (rng.bounded(8) == 0)
                    input.push_back('\0');
            } else {
                input.push_back(char('a' + rng.bounded(26)));
            }
        }
        const Lines expected = reference(input);
        ASSERT_EQ(assemble(input, input.size()), expected) << "round " << round;
        ASSERT_EQ(assemble(input, size_t(rng.bounded(1, 40))), expected) << "round " << round;
    }
}

// Megabytes of output grow the buffer many times, and a line of several megabytes stays open
// across many reads; nothing may be lost on the way.
TEST(LineAssembler, LargeOutputKeepsEveryLine)
{
    QByteArray input;
    for (int tile = 0; input.size() < 6 * 1024 * 1024; ++tile) {
        input += "log\t" + QByteArray::number(tile) + "\tfetching\n";
        // Each redraw is at least as long as the one before, so nothing of an older one shows.
        // Tile 7 ends as "progress 100% of tile 7 |", the backspace having let the bar replace the
        // dash.
        for (int step = 0; step <= 100; step += 25)
            input +=
                "\rprogress " + QByteArray::number(step) + "% of tile " + QByteArray::number(tile);
        input += " -\b|\n";
        // The CR comes after 3 MiB of one line, so "start" must land on the first five bytes of
        // that line, however far back in the buffer they are, and leave the rest.
        if (tile == 5000)
            input += QByteArray(3 * 1024 * 1024, 'L') + "\rstart\n";
    }
    const QList<QByteArray> expected = pf::test::modelLines(input);

    // 4093 is no power of two, so the cuts drift against any block size that is one.
    for (const qsizetype piece : {qsizetype(65536), qsizetype(4093)}) {
        LineAssembler a;
        for (qsizetype at = 0; at < input.size(); at += piece)
            a.feed(input.constData() + at, qMin(piece, input.size() - at));
        // The count is asserted first because the loop below asks for each expected index.
        ASSERT_EQ(a.lineCount(), expected.size()) << "piece size " << piece;
        for (qsizetype i = 0; i < expected.size(); ++i)
            ASSERT_EQ(a.line(i), expected.at(i)) << "line " << i << ", piece size " << piece;

        // Cleared, it takes the next output.
        a.clear();
        a.feed("again\n");
        EXPECT_EQ(a.lines(), QList<QByteArray>{"again"});
        // A moved assembler takes its lines along and leaves an empty one that still works.
        LineAssembler moved = std::move(a);
        EXPECT_EQ(moved.lines(), QList<QByteArray>{"again"});
        a.feed("new\n");
        EXPECT_EQ(a.lines(), QList<QByteArray>{"new"});
    }
}

TEST(LineAssembler, TailBoundsKeepTheNewestLinesAndCutLongOnes)
{
    LineAssembler a;
    a.setMaxLines(100);
    a.setMaxLineLength(10);
    for (int i = 0; i < 1000; ++i)
        a.feed(QByteArray("line ") + QByteArray::number(i) + "\n");
    a.feed("0123456789abcdef\rX");
    ASSERT_GE(a.completedCount(), 100);
    ASSERT_LE(a.completedCount(), 200);
    EXPECT_EQ(a.completedLine(a.completedCount() - 1), QByteArrayView("line 999"));
    EXPECT_EQ(a.completedLine(0),
              QByteArray("line ") + QByteArray::number(1000 - a.completedCount()));
    // Bytes past column 10 are dropped, not wrapped, and the CR still returns to column 0, where X
    // replaces the 0.
    EXPECT_EQ(a.openLine(), QByteArrayView("X123456789"));

    // Only completed lines go. The open line keeps its text and its write position, so the Y that
    // follows lands in column 1 and gives "XY23456789".
    a.discardCompleted();
    EXPECT_EQ(a.completedCount(), 0);
    a.feed("Y\n");
    ASSERT_EQ(a.completedCount(), 1);
    EXPECT_EQ(a.completedLine(0), QByteArrayView("XY23456789"));

    // Only empty lines, past the bound, before any text was ever stored.
    LineAssembler empty;
    empty.setMaxLines(2);
    empty.setMaxLineLength(10);
    empty.feed("\n\n\n\n\n\n\n");
    EXPECT_EQ(empty.lines(), QList<QByteArray>(empty.completedCount(), QByteArray()));
    EXPECT_LE(empty.completedCount(), 4);
    empty.discardCompleted();
    // After a final LF no new line is open until something is written, so nothing is left to
    // count.
    EXPECT_EQ(empty.lineCount(), 0);
}

// finish() must follow the last piece and come before the lines are read: only then is it known
// that an unterminated string will get no end, and its held text is passed on.
Lines filterLines(const std::string &input, size_t piece)
{
    EscapeFilter filter;
    LineAssembler lines;
    for (size_t i = 0; i < input.size(); i += piece)
        filter.feed(input.data() + i, qsizetype(std::min(piece, input.size() - i)), lines);
    filter.finish(lines);
    return toStd(lines.lines());
}

TEST(EscapeFilter, DropsSequencesEvenWhenSplit)
{
    const qsizetype max = EscapeFilter::kMaxStringLength;
    // Four bytes short of the bound, so the cases can step across it. With "012" added the string
    // holds max - 1 bytes and a terminator still drops it; with "0123" it holds max, and the byte
    // after that shows as text. The ESC and ] that open it are not counted.
    const std::string filler(size_t(max - 4), 'x');
    // Some literals are split after a hex escape because C++ reads as many hex digits as follow:
    // written in one piece, the 7 and b after \x1b would become part of the escape.
    const std::vector<LineCase> cases = {
        {"colour CSI", "\x1b[1;31mred\x1b[0m plain\n", {"red plain"}},
        {"private CSI and erase line", "\x1b[?25l\x1b[2Kbar\x1b[K\n", {"bar"}},
        {"OSC ended by BEL", "\x1b]0;title\abody\n", {"body"}},
        {"OSC ended by ST", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\\n", {"link"}},
        {"two-byte ESC",
         "a\x1b"
         "7b\x1b"
         "8c\n",
         {"abc"}},
        {"ESC ESC restarts", "\x1b\x1b[31mx\n", {"x"}},
        {"CR inside CSI still acts", "abc\x1b[\r1mZ\n", {"Zbc"}},
        {"text around is kept as is", "no escapes\r\n", {"no escapes"}},
        {"CAN ends an OSC", "\x1b]0;never ended\x18Traceback\n", {"Traceback"}},
        {"SUB ends a DCS",
         "\x1bPq#0;2\x1a"
         "error: 3\n",
         {"error: 3"}},
        {"CAN cancels a CSI",
         "\x1b[12\x18"
         "34m\n",
         {"34m"}},
        {"ESC inside a string starts a new sequence", "\x1b]x\x1b[1mbold\n", {"bold"}},
        {"string up to the bound is dropped", "\x1b]0;" + filler + "\ashown\n", {"shown"}},
        {"text after the bound shows again",
         "a\x1b]" + filler + "0123" + "Traceback\nerror\n",
         {"aTraceback", "error"}},
        {"the bound counts only the string", "\x1b]" + filler + "012\x1b\\after\n", {"after"}},
        // The output ends inside a string: it was none, and the script's last words show.
        {"a stray OSC before the last lines",
         "ok\n\x1b]error: disk full\nTraceback (most recent call last):\n  File \"t.py\"\n",
         {"ok", "error: disk full", "Traceback (most recent call last):", "  File \"t.py\""}},
        {"an open DCS then an ESC at the very end", "\x1bPlast words\x1b", {"last words"}},
        {"a string ended by ST shows nothing", "\x1b]0;title\x1b\\", {}},
        {"a cancelled string shows nothing", "\x1b]0;title\x18", {}},
        {"past the bound only the rest shows", "\x1b]" + filler + "0123tail", {"tail"}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray input = QByteArray::fromStdString(c.input);
        // The model filters the whole input first and then splits it into lines, the same order in
        // which filterLines() chains the two classes.
        EXPECT_EQ(toStd(pf::test::modelLines(pf::test::modelFiltered(input, max))), c.expected)
            << "the model itself";
        for (size_t piece : {size_t(1), size_t(2), size_t(5), size_t(1000), c.input.size()})
            EXPECT_EQ(filterLines(c.input, piece), c.expected) << "piece size " << piece;
    }
}

TEST(EscapeFilter, MatchesTheByteModelOnRandomInput)
{
    // Escape introducers, terminators and cancels at every offset, with strings near the bound.
    const std::vector<std::string> atoms = {"\x1b", "[",  "]",  "P",   "\\", "\a",   "\x18",
                                            "\x1a", "\r", "\n", "1;2", "m",  "text", "\xc3\xa4"};
    QRandomGenerator rng(54321);
    for (int round = 0; round < 200; ++round) {
        std::string input;
        // The limit is drawn again on each pass, so the longer the input gets, the likelier it is
        // to stop. It is at least 1, so no input is empty.
        while (input.size() < size_t(rng.bounded(1, 12000))) {
            // About one atom in 50 is a run of 4000 to 4199 plain bytes, as short atoms alone
            // would seldom fill a string up to the bound before something ends it.
            if (rng.bounded(50) == 0)
                input += std::string(size_t(rng.bounded(4000, 4200)), 'o');
            else
                input += atoms[size_t(rng.bounded(int(atoms.size())))];
        }
        const Lines expected = toStd(pf::test::modelLines(pf::test::modelFiltered(
            QByteArray::fromStdString(input), EscapeFilter::kMaxStringLength)));
        ASSERT_EQ(filterLines(input, input.size()), expected) << "round " << round;
        ASSERT_EQ(filterLines(input, size_t(rng.bounded(1, 300))), expected) << "round " << round;
    }
}
