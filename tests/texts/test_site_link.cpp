/*
 * Checks the two uses of the site address the user types: the caption of the link, which keeps the
 * address as typed apart from the trimming, and the URL handed to the browser, which is parsed,
 * normalised and limited to web addresses. Input has three outcomes: a URL, no value for blank
 * text, or an error.
 */
#include "texts/SiteLink.h"

#include "platform/core/Error.h"

#include <gtest/gtest.h>

namespace {

TEST(SiteLink, CaptionHoldsTheTrimmedAddressBetweenTheTags)
{
    EXPECT_EQ(pf::siteLinkCaption(QStringLiteral(" \t https://x.org/map \r\n")),
              QStringLiteral("<link>https://x.org/map</link>"));
    // A blank address still yields the pair of tags, with nothing between them.
    EXPECT_EQ(pf::siteLinkCaption(QStringLiteral("   ")), QStringLiteral("<link></link>"));
    // Only codes 0..32 are trimmed; a no-break space stays.
    EXPECT_EQ(pf::siteLinkCaption(QString(QChar(0xA0)) + QStringLiteral("a ")),
              QStringLiteral("<link>") + QChar(0xA0) + QStringLiteral("a</link>"));
}

TEST(SiteLink, OpensWebAddressesOnly)
{
    struct Case
    {
        const char *typed;
        const char *opened; // nullptr: nothing is opened; "!": refused
    };
    for (const Case &c : {
             Case{"https://asiointi.maanmittauslaitos.fi/karttapaikka/",
                  "https://asiointi.maanmittauslaitos.fi/karttapaikka/"},
             Case{"  http://x.org/a?b=1&c=<2>  ", "http://x.org/a?b=1&c=%3C2%3E"},
             Case{"x.org/map", "http://x.org/map"},
             Case{"HTTPS://X.org", "https://x.org"},
             Case{"", nullptr},
             Case{" \t ", nullptr},
             Case{"file:///etc/passwd", "!"},
             Case{"/usr/bin/xterm", "!"},
             Case{"javascript:alert(1)", "!"},
             Case{"mailto:someone@x.org", "!"},
             Case{"http://", "!"},
             Case{"  file:///tmp/x.desktop ", "!"},
         }) {
        SCOPED_TRACE(c.typed);
        if (c.opened && QByteArray(c.opened) == "!") {
            try {
                pf::siteAddressToOpen(QString::fromLatin1(c.typed));
                // Reached only when no error was thrown, so an address that should be refused
                // fails the test here.
                ADD_FAILURE() << "accepted";
            } catch (const pf::Error &error) {
                // The message quotes the address trimmed but otherwise as typed.
                EXPECT_EQ(error.message(), QString::fromLatin1(c.typed).trimmed() +
                                               QStringLiteral(" is not a web address"));
            }
            continue;
        }
        const std::optional<QUrl> url = pf::siteAddressToOpen(QString::fromLatin1(c.typed));
        if (!c.opened) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(), c.opened);
    }
}

} // namespace
