// The window asks the user's consent to switching on the desktop's accessibility when the
// accessibility switch wants it, and Pullfront.ini keeps the answer for the next start. The
// switch itself, with its bus, is tested on its own; nothing here reaches a bus.

#include "WindowFixture.h"

#include "platform/browserlink/AccessibilitySwitch.h"

#include <gtest/gtest.h>

using namespace pf;
using namespace pf::test;

TEST_F(WindowTest, TheAccessibilityQuestionIsAskedInPlainWordsAndItsAnswerKept)
{
    openWindow();
    AccessibilitySwitch *accessibility = form->findChild<AccessibilitySwitch *>();
    ASSERT_NE(accessibility, nullptr);
    EXPECT_EQ(accessibility->consent(), AccessibilityConsent::Unasked);

    desktop.nextYesNoAlways = Desktop::YesNoAlways::Always;
    accessibility->askConsent();
    ASSERT_TRUE(waitUntil([&] { return !desktop.questions.isEmpty(); }, 5000));
    EXPECT_EQ(desktop.questions,
              QStringList{"Read the page directly from Firefox? Pullfront switches on the "
                          "desktop's accessibility interface for a moment; screen readers use "
                          "the same interface."});
    EXPECT_EQ(accessibility->consent(), AccessibilityConsent::Always);
    EXPECT_TRUE(readFile(dir() + "/Pullfront.ini").contains("accessibility=always"));

    // The next start asks nothing: the answer is loaded.
    closeWindow();
    openWindow();
    EXPECT_EQ(form->findChild<AccessibilitySwitch *>()->consent(), AccessibilityConsent::Always);

    // No is kept as well.
    desktop.nextYesNoAlways = Desktop::YesNoAlways::No;
    form->findChild<AccessibilitySwitch *>()->askConsent();
    ASSERT_TRUE(waitUntil([&] { return desktop.questions.size() == 2; }, 5000));
    closeWindow();
    EXPECT_TRUE(readFile(dir() + "/Pullfront.ini").contains("accessibility=no"));
}
