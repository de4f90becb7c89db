/*
 * Compares the texts that LoadTextResource returns with the same texts read directly from the Qt
 * resources, in English and Finnish. The helpers bring both sides to one form, CR LF after every
 * line, so the tests can compare whole texts and count lines. Other tests pin the English wording,
 * the layout of the readme, the conversion of line ends and the message that stands in for a text
 * that is not found.
 */
#include "texts/TextResources.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Splits a loaded text into its lines without their line ends. "a\r\nb\r\n" splits into "a", "b"
// and "", and the empty last piece is checked and dropped, which leaves two lines. An empty text
// gives no lines.
QStringList linesOf(const QString &text)
{
    // Every line ends in CR LF, so the split leaves one empty piece after the last.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // A last piece that is not empty means the final line end is absent; removing it below would
    // then lose a real line, so the failure is recorded first.
    EXPECT_TRUE(lines.last().isEmpty()) << text.toStdString();
    lines.removeLast();
    return lines;
}

struct BuiltIn
{
    // In lower case; the test derives the upper-case resource name and the mixed-case spelling
    // from it.
    const char *name;
    // Empty lines count too, and the number holds for every language in kLanguages.
    int lines;
};

// Every language's texts have the English structure: the same lines, CR LF after each.
const QStringList kLanguages{QString(), QStringLiteral("fi")};

// A built-in text as stored, read straight from the resources: CR LF after each line, the
// final one added where the stored text has none.
QString storedText(const QString &upperName, const QString &language)
{
    QFile stored(language.isEmpty() ? QStringLiteral(":/texts/%1").arg(upperName)
                                    : QStringLiteral(":/texts/%1/%2").arg(language, upperName));
    EXPECT_TRUE(stored.open(QIODevice::ReadOnly)) << stored.fileName().toStdString();
    QString text = QString::fromUtf8(stored.readAll());
    // The loader ends every line, but a stored text may lack its last line end, as the readme
    // does; without this step the two would differ by those two characters.
    if (!text.endsWith(QStringLiteral("\r\n")))
        text += QStringLiteral("\r\n");
    return text;
}

TEST(LoadTextResource, BuiltInTextsInAnyLetterCase)
{
    for (const QString &language : kLanguages) {
        for (const BuiltIn &text :
             {BuiltIn{"readme", 19}, BuiltIn{"actions", 17}, BuiltIn{"getparams", 5}}) {
            const QString lower = QString::fromLatin1(text.name);
            const QString loaded = pf::LoadTextResource(lower, language);
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(lower, language).toStdString());
            const QString stored = storedText(lower.toUpper(), language);
            EXPECT_EQ(loaded.toStdString(), stored.toStdString());
            // A failed load returns a message instead of throwing, so the text itself has to be
            // checked for it.
            EXPECT_FALSE(loaded.startsWith(QStringLiteral("Unable to load")));
            EXPECT_TRUE(loaded.endsWith(QStringLiteral("\r\n")));
            // Matches a CR with no LF after it or an LF with no CR before it, so only whole CR LF
            // pairs pass.
            EXPECT_FALSE(loaded.contains(QRegularExpression(QStringLiteral("\r(?!\n)|(?<!\r)\n"))));
            EXPECT_EQ(linesOf(loaded).size(), text.lines);
            EXPECT_EQ(pf::LoadTextResource(lower.toUpper(), language), stored);
            QString mixed = lower;
            // Only the first letter is raised, as in "Readme", a spelling that is neither the
            // resource's own nor all lower case.
            mixed[0] = mixed[0].toUpper();
            EXPECT_EQ(pf::LoadTextResource(mixed, language), stored);
            // A translated text equal to the English one would mean that the loader fell back to
            // English or that the text was never translated.
            if (!language.isEmpty()) {
                EXPECT_NE(loaded, pf::LoadTextResource(lower, QString())) << "not translated";
            }
        }
    }
}

TEST(LoadTextResource, LanguageWithoutItsOwnTextsGivesEnglish)
{
    for (const char *name : {"readme", "actions", "getparams"})
        EXPECT_EQ(pf::LoadTextResource(QString::fromLatin1(name), QStringLiteral("sv")),
                  storedText(QString::fromLatin1(name).toUpper(), QString()))
            << name;
    // Without installed translations the interface language is English.
    EXPECT_EQ(pf::LoadTextResource(QStringLiteral("actions")),
              storedText(QStringLiteral("ACTIONS"), QString()));
}

TEST(LoadTextResource, ActionsAndGetParamsWordForWord)
{
    const QStringList actions = linesOf(pf::LoadTextResource(QStringLiteral("actions")));
    // Stops the test here if the count is wrong, since the indexes below go up to 16.
    ASSERT_EQ(actions.size(), 17);
    EXPECT_EQ(actions[0], QStringLiteral("Tilepull"));
    EXPECT_EQ(actions[4], QString());
    EXPECT_EQ(actions[6],
              QStringLiteral("Runs 'tilepull --help' and redirects output to an application"));
    EXPECT_EQ(actions[15], QStringLiteral("Address of the web page can be set in the Settings "
                                          "tab. Link is available"));
    EXPECT_EQ(actions[16], QStringLiteral("only if the address is set."));

    const QString getParams = pf::LoadTextResource(QStringLiteral("getparams"));
    EXPECT_EQ(getParams, QStringLiteral("Get Coord N, Coord E and Map Scale parameters\r\n"
                                        "from map service web page. Browser must be running\r\n"
                                        "and its current page must contain coordinate\r\n"
                                        "and scale information. May not work with all "
                                        "browsers.\r\n"
                                        "Works only with Kansalaisen Karttapaikka map service."
                                        "\r\n"));
}

TEST(LoadTextResource, ReadmeHasEightBlocksAndNoFinalLineEndStored)
{
    for (const QString &language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        // The file is read directly and not through storedText, which would add the very line end
        // whose absence is checked here.
        QFile stored(language.isEmpty() ? QStringLiteral(":/texts/README")
                                        : QStringLiteral(":/texts/%1/README").arg(language));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray bytes = stored.readAll();
        EXPECT_FALSE(bytes.endsWith('\n'));
        EXPECT_FALSE(bytes.endsWith('\r'));

        const QStringList lines = linesOf(pf::LoadTextResource(QStringLiteral("readme"), language));
        ASSERT_EQ(lines.size(), 19);
        // Blocks of 1, 4, 1, 1, 1, 2, 1 and 1 lines, one empty line between each two.
        const QList<int> gaps{1, 6, 8, 10, 12, 15, 17};
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].isEmpty(), gaps.contains(i)) << "line " << i;
        for (int item : {3, 4, 5})
            EXPECT_TRUE(lines[item].startsWith(QString::number(item - 2) + QStringLiteral(". ")));
        EXPECT_TRUE(lines[3].contains(QStringLiteral("python.org")));
        EXPECT_TRUE(lines[13].endsWith(QLatin1Char(':'))) << "the disclaimer's heading";
        EXPECT_FALSE(lines.join(QString()).contains(QLatin1Char('@'))) << "no e-mail address";
    }

    // The exact wording is checked in English only; the loop above checks what holds in each
    // language.
    const QStringList lines = linesOf(pf::LoadTextResource(QStringLiteral("readme")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("graphical user interface (GUI)")));
    EXPECT_EQ(lines[13], QStringLiteral("DISCLAIMER:"));
}

TEST(LoadTextResource, LineEndsBecomeCrLfAfterEveryLine)
{
    struct Case
    {
        const char *name;
        const char *expected;
    };
    // An empty line inside or at the end of a text is kept, as the last two line ends of "mixed"
    // show, while an empty text stays empty and gains no line end. The comparison covers the full
    // length, so a NUL left in a loaded text would fail it.
    for (const Case &c : {
             Case{"lfonly", "one\r\ntwo\r\n\r\nfour\r\n"},
             Case{"cronly", "one\r\ntwo\r\n\r\nfour\r\n"},
             Case{"mixed", "a\r\nb\r\nc\r\nd\r\n\r\n"},
             Case{"withnul", "before\r\ncut\r\n"},
             Case{"empty", ""},
         })
        EXPECT_EQ(pf::LoadTextResource(QString::fromLatin1(c.name)).toStdString(),
                  std::string(c.expected))
            << c.name;
}

TEST(LoadTextResource, MissingTextGivesMessageWithNameAsAsked)
{
    // Names with folders in them are not followed, even where they spell out a path such as
    // texts/README. The message repeats the name in the caller's own letter case, and an empty
    // name leaves two spaces in a row.
    for (const char *name : {"NoSuchText", "", "../icons/help.png", "texts/README", "."})
        EXPECT_EQ(pf::LoadTextResource(QString::fromLatin1(name)),
                  QStringLiteral("Unable to load text from resources. Resource %1 not found")
                      .arg(QString::fromLatin1(name)))
            << name;
}

} // namespace
