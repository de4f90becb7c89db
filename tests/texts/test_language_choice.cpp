/*
 * Checks the choice of interface language from the user's ordered list and the translations built
 * in. An empty result stands for English.
 */
#include "texts/Language.h"

#include <gtest/gtest.h>

namespace {

TEST(ChooseLanguage, FirstUserLanguageWithATranslationEnglishEndsTheSearch)
{
    struct Case
    {
        // Most preferred first; a tag may carry a script and a territory.
        QStringList user;
        QString chosen;
    };
    const QStringList built{QStringLiteral("fi"), QStringLiteral("pt_BR"), QStringLiteral("pt")};
    // Tags use hyphens and translation names underscores: pt-BR must find pt_BR, while pt-PT has
    // no translation of its own and falls back to pt.
    const Case cases[] = {
        {{"fi-FI"}, "fi"},
        {{"fi"}, "fi"},
        {{"fi-Latn-FI", "fi"}, "fi"},
        {{"sv-FI", "fi-FI"}, "fi"}, // LANGUAGE=sv:fi, no Swedish: Finnish
        {{"sv-FI"}, ""},            // nothing for Swedish: English
        {{"en-US", "fi-FI"}, ""},   // English listed first: English
        {{"en-GB"}, ""},
        {{"C"}, ""},
        {{}, ""},
        {{"pt-BR"}, "pt_BR"}, // the territory's own translation first
        {{"pt-PT"}, "pt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pf::chooseLanguage(c.user, built), c.chosen) << c.user.join(',').toStdString();
    // With no translations at all, even a Finnish user gets English.
    EXPECT_EQ(pf::chooseLanguage({"fi-FI"}, {}), QString());
}

TEST(ChooseLanguage, FinnishIsBuiltIn)
{
    EXPECT_TRUE(pf::builtInTranslations().contains(QStringLiteral("fi")))
        << pf::builtInTranslations().join(',').toStdString();
}

} // namespace
