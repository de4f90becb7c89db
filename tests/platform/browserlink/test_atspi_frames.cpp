/*
 * Checks how pagesOfFrames turns a list of browser windows into pages and picks the focused one.
 * Each case gives frames and the addresses expected in the same order. An active frame wins, then
 * the latest activation heard; with neither, no page is focused.
 */
#include "platform/browserlink/AtspiSource.h"

#include <gtest/gtest.h>

using namespace pf;

namespace {

// The defaults describe a window that is neither active nor minimised and of which no activation
// was heard. An empty url stands for a window without a document showing.
AccessibleFrame frame(const QString &url, bool active = false, qint64 lastActive = 0,
                      bool iconified = false)
{
    AccessibleFrame f;
    f.name = url + " \u2014 Mozilla Firefox";
    f.url = url;
    f.title = "T " + url;
    f.active = active;
    f.lastActive = lastActive;
    f.iconified = iconified;
    return f;
}

} // namespace

TEST(PagesOfFrames, EachWindowGivesItsPageAndTheWindowUsedLastIsTheFocusedOne)
{
    struct Case
    {
        const char *what;
        QList<AccessibleFrame> frames;
        QStringList urls;
        QString focused; // empty: none
    };
    const Case cases[] = {
        {"the active frame",
         {frame("http://a/"), frame("http://b/", true, 5)},
         {"http://a/", "http://b/"},
         "http://b/"},
        {"none active: the one activated last as heard",
         {frame("http://a/", false, 10), frame("http://b/", false, 0),
          frame("http://c/", false, 20)},
         {"http://a/", "http://b/", "http://c/"},
         "http://c/"},
        {"the active frame beats a later activation heard",
         {frame("http://a/", true, 10), frame("http://b/", false, 20)},
         {"http://a/", "http://b/"},
         "http://a/"},
        {"nothing heard: none focused, the user chooses",
         {frame("http://a/"), frame("http://b/")},
         {"http://a/", "http://b/"},
         {}},
        {"a frame without a document SHOWING gives no page",
         {frame(""), frame("http://b/", false, 3)},
         {"http://b/"},
         "http://b/"},
    };
    for (const Case &c : cases) {
        const QList<BrowserPage> pages = pagesOfFrames(c.frames);
        QStringList urls;
        QString focused;
        for (const BrowserPage &p : pages) {
            urls.append(p.url);
            EXPECT_EQ(p.browser, "Firefox") << c.what;
            EXPECT_TRUE(p.isLive()) << c.what;
            if (p.focused) {
                // Filled by the first focused page, so a second one in the same list is caught
                // here instead of silently replacing it.
                EXPECT_TRUE(focused.isEmpty()) << c.what << ": two focused";
                focused = p.url;
            }
        }
        // Compares the order as well: pages must come as their frames did, whichever is focused.
        EXPECT_EQ(urls, c.urls) << c.what;
        EXPECT_EQ(focused, c.focused) << c.what;
    }
    // A minimised window's page is not on screen.
    EXPECT_FALSE(pagesOfFrames({frame("http://a/", false, 0, true)}).value(0).visible);
}
