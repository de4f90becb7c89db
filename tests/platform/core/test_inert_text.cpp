/*
 * Runs pf::inertText over a table of strings and compares each result with the expected text.
 * Inputs that need exact UTF-16 code units, such as lone surrogate halves, are built with units().
 * Each result must also be valid UTF-16, whatever the input was.
 */
#include "platform/core/InertText.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// Takes code units rather than code points, so a list can hold half a surrogate pair, which
// decoding UTF-8 would not yield.
QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (const char16_t u : list)
        s.append(QChar(u));
    return s;
}

struct Case
{
    const char *what;
    QString in;
    QString out;
};

TEST(InertText, JudgesWholeCodePointsInEveryPlane)
{
    const QString grin = QString::fromUtf8("\xf0\x9f\x98\x80"); // U+1F600
    // Blanks replace one for one, so CR LF leaves two. Pairs are judged by the code point they
    // form: 0xd834 0xdd73 is U+1D173 and goes, 0xd83d 0xde00 is U+1F600 and stays.
    const Case cases[] = {
        {"plain text with accents stays", QString::fromUtf8("Kartta \xc3\xa4\xc3\xb6"),
         QString::fromUtf8("Kartta \xc3\xa4\xc3\xb6")},
        {"tab, line feed, carriage return become blanks", "a\tb\r\nc", "a b  c"},
        {"line and paragraph separators become blanks", units({'a', 0x2028, 'b', 0x2029}), "a b "},
        {"other controls go", units({'a', 0x07, 0x1b, 0x7f, 0x85, 'b'}), "ab"},
        {"format characters of the first plane go", units({'a', 0x202e, 0x2066, 0x200b, 0xfeff}),
         "a"},
        {"tag characters go", units({'a', 0xdb40, 0xdc41, 0xdb40, 0xdc42, 'b'}), "ab"},
        {"a format character of plane 1 goes", units({'x', 0xd834, 0xdd73, 'y'}), "xy"},
        {"a lone high half goes", units({'a', 0xd800, 'b'}), "ab"},
        {"a lone low half goes", units({'a', 0xdc00, 'b'}), "ab"},
        {"a high half at the end goes", units({'a', 0xd83d}), "a"},
        {"halves in the wrong order go", units({0xde00, 0xd83d, 'b'}), "b"},
        {"a pair above the first plane stays", units({'a', 0xd83d, 0xde00}), "a" + grin},
        {"a lone half before a pair leaves the pair", units({0xd800, 0xd83d, 0xde00}), grin},
        {"a letter of plane 1 stays", units({0xd800, 0xdc00}), units({0xd800, 0xdc00})},
    };
    for (const Case &c : cases) {
        const QString got = pf::inertText(c.in);
        EXPECT_EQ(got, c.out) << c.what;
        EXPECT_TRUE(QStringView(got).isValidUtf16()) << c.what;
    }
}

} // namespace
