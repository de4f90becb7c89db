/*
 * Tests a pair of arrow buttons that steps the number shown in a separate line edit, its buddy.
 * The edit's text is the source of the value: a step reads it, brings it into the range, adds the
 * step, limits the result and writes it back. The last position is kept as well, for when the text
 * is no number or the buddy is gone. The AlphaBox fixture gives each test a fresh pair at 0 with
 * the range 0 to 100.
 */
#include "platform/widgets/UpDown.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The edit is read-only for the user, but setText() and the arrows still change it. Both widgets
// are children of the window and are destroyed with it.
struct AlphaBox
{
    AlphaBox()
    {
        edit = new QLineEdit(&window);
        edit->setReadOnly(true);
        edit->setText(QStringLiteral("0"));
        upDown = new pf::UpDown(&window);
        upDown->setBuddy(edit);
        upDown->setRange(0, 100);
        edit->setGeometry(0, 0, 41, 24);
        upDown->setGeometry(41, 0, 19, 24);
    }
    QWidget window;
    QLineEdit *edit;
    pf::UpDown *upDown;
};

TEST(UpDown, StepsFromTheShownNumberWithinTheRange)
{
    struct Case
    {
        const char *shown;
        int steps;
        const char *expected;
    };
    // Out of range: first brought into the range, then stepped. No number: the last position.
    for (const Case &c :
         {Case{"0", 1, "1"}, Case{"0", -1, "0"}, Case{"99", 1, "100"}, Case{"100", 1, "100"},
          Case{"50", -1, "49"}, Case{"42", 5, "47"}, Case{"98", 5, "100"}, Case{"150", 1, "100"},
          Case{"150", -1, "99"}, Case{"-5", 1, "1"}, Case{"-5", -1, "0"}, Case{"abc", 1, "1"},
          Case{"", -1, "0"}}) {
        // A new box for each case, so the last position is 0: "abc" stepped by 1 gives 1.
        AlphaBox box;
        box.edit->setText(QString::fromLatin1(c.shown));
        // For example, "150" by -1 goes to 100 and then 99, "-5" by 1 goes to 0 and then 1, and
        // "98" by 5 reaches 103 and is cut to 100.
        box.upDown->stepBy(c.steps);
        EXPECT_EQ(box.edit->text().toStdString(), c.expected)
            << c.shown << " stepped by " << c.steps;
    }
}

TEST(UpDown, OutOfRangeNumberShowsUnchangedUntilStepped)
{
    AlphaBox box;
    box.edit->setText(QStringLiteral("250"));
    box.upDown->setRange(0, 100);
    box.window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(box.edit->text(), QStringLiteral("250"));
    // value() reports the number as shown, even outside the range; setting the range must not
    // correct it.
    EXPECT_EQ(box.upDown->value(), 250);
    QTest::mouseClick(box.upDown->downButton(), Qt::LeftButton);
    // Limited to 100 before the step, so the result is 99 and not 249.
    EXPECT_EQ(box.edit->text(), QStringLiteral("99"));
}

TEST(UpDown, NoThousandsSeparatorAndNoWrapAround)
{
    AlphaBox box;
    box.upDown->setRange(0, 5000);
    box.edit->setText(QStringLiteral("999"));
    box.upDown->stepBy(1);
    EXPECT_EQ(box.edit->text(), QStringLiteral("1000"));
    box.upDown->setValue(5000);
    // Wrapping around would give 0 here, and 5000 in the step down from 0 below.
    box.upDown->stepBy(1);
    EXPECT_EQ(box.edit->text(), QStringLiteral("5000"));
    box.upDown->setValue(0);
    box.upDown->stepBy(-1);
    EXPECT_EQ(box.edit->text(), QStringLiteral("0"));
}

TEST(UpDown, ArrowButtonsAndArrowKeysStep)
{
    AlphaBox box;
    box.window.show();
    QSignalSpy changes(box.upDown, &pf::UpDown::valueChanged);

    QTest::mouseClick(box.upDown->upButton(), Qt::LeftButton);
    QTest::mouseClick(box.upDown->upButton(), Qt::LeftButton);
    EXPECT_EQ(box.edit->text(), QStringLiteral("2"));
    QTest::mouseClick(box.upDown->downButton(), Qt::LeftButton);
    EXPECT_EQ(box.edit->text(), QStringLiteral("1"));

    // The keys go to the edit, so the arrows have to act on keys pressed in their buddy. Further
    // down, a key sent to the arrows themselves works too.
    QTest::keyClick(box.edit, Qt::Key_Up);
    QTest::keyClick(box.edit, Qt::Key_Up);
    EXPECT_EQ(box.edit->text(), QStringLiteral("3"));
    QTest::keyClick(box.upDown, Qt::Key_Down);
    EXPECT_EQ(box.edit->text(), QStringLiteral("2"));
    QTest::keyClick(box.edit, Qt::Key_Left); // other keys are the box's own
    EXPECT_EQ(box.edit->text(), QStringLiteral("2"));
    // Three clicks and three arrow keys, one signal each; the Left key adds none.
    EXPECT_EQ(changes.count(), 6);
    EXPECT_EQ(changes.last().at(0).toInt(), 2);

    // At the end of the range a step changes nothing and reports nothing.
    box.upDown->setValue(100);
    // Taken after setValue(), so that a signal from that call does not matter.
    const int before = int(changes.count());
    QTest::keyClick(box.edit, Qt::Key_Up);
    EXPECT_EQ(box.edit->text(), QStringLiteral("100"));
    EXPECT_EQ(changes.count(), before);
}

TEST(UpDown, BuddyMayBeDestroyedFirst)
{
    // Run under the sanitizers, this catches any use of the buddy while it is torn down.
    AlphaBox box;
    box.upDown->setValue(7);
    // Deleting a child also takes it off its parent's list, so the window does not delete it
    // again.
    delete box.edit;
    EXPECT_EQ(box.upDown->buddy(), nullptr);
    box.upDown->stepBy(2);
    // With no text left to read, the step starts from the remembered 7: 7 + 2 = 9.
    EXPECT_EQ(box.upDown->value(), 9);
}

} // namespace
