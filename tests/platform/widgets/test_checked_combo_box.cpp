/*
 * Exercises a combo box in which several entries can be checked and whose text is the checked
 * entries joined by spaces. Entries are toggled through setChecked(), the two actions, mouse
 * clicks and the space key, and each way must lead to the same text. The order of checking is part
 * of the state: text() and checkedInOrder() follow it, checkedInListOrder() does not. The last
 * test compares the closed box pixel by pixel with an ordinary combo box.
 */
#include "platform/widgets/CheckedComboBox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The tests use positions in this list, so reordering it breaks their expected texts. "kmz" is
// also the beginning of "kmz22", so entries must be told apart by position or whole text.
const QStringList kTypes{"kmz22", "map", "orux", "tbtar", "tab", "cal", "gux", "kmz", "esri"};

TEST(CheckedComboBox, TextJoinsCheckedEntriesInCheckOrder)
{
    pf::CheckedComboBox box;
    box.setItems(kTypes);
    // Watched from after the filling, so that only the setChecked() calls count.
    QSignalSpy changes(&box, &pf::CheckedComboBox::checkedChanged);

    box.setChecked(3, true);
    box.setChecked(0, true);
    box.setChecked(5, true);
    box.setChecked(0, true); // already checked: no change, no second entry
    EXPECT_EQ(box.text(), QStringLiteral("tbtar kmz22 cal"));
    EXPECT_EQ(box.checkedInOrder(), (QStringList{"tbtar", "kmz22", "cal"}));
    EXPECT_EQ(box.checkedInListOrder(), (QStringList{"kmz22", "tbtar", "cal"}));
    // Four calls but three changes, as the repeated check of entry 0 is silent.
    EXPECT_EQ(changes.count(), 3);

    // Unchecking takes the entry out of the order and checking appends it: "tbtar kmz22 cal"
    // becomes "tbtar cal", then "tbtar cal kmz22".
    box.setChecked(0, false);
    box.setChecked(0, true); // checked again: now last
    EXPECT_EQ(box.text(), QStringLiteral("tbtar cal kmz22"));
    EXPECT_TRUE(box.isChecked(0));
    EXPECT_FALSE(box.isChecked(1));
    // A position past the end answers false instead of failing.
    EXPECT_FALSE(box.isChecked(99));

    // Filling the box drops the checks, even when the entries are the same as before.
    box.setItems(kTypes);
    EXPECT_EQ(box.text(), QString());
    EXPECT_TRUE(box.checkedInListOrder().isEmpty());
}

TEST(CheckedComboBox, SelectAllGivesListOrderAndDeselectAllEmpties)
{
    pf::CheckedComboBox box;
    box.setItems(kTypes);
    // Checked backwards on purpose: if "Select all" merely appended the missing entries, the text
    // would start with "esri map".
    box.setChecked(8, true);
    box.setChecked(1, true);

    EXPECT_EQ(box.selectAllAction()->text(), QStringLiteral("&Select all"));
    EXPECT_EQ(box.deselectAllAction()->text(), QStringLiteral("&Deselect all"));
    QSignalSpy changes(&box, &pf::CheckedComboBox::checkedChanged);

    box.selectAllAction()->trigger();
    EXPECT_EQ(box.text(), kTypes.join(QLatin1Char(' ')));
    EXPECT_EQ(box.checkedInOrder(), kTypes);
    // An entry checked again after "Select all" goes to the end.
    box.setChecked(2, false);
    box.setChecked(2, true);
    EXPECT_EQ(box.text(), QStringLiteral("kmz22 map tbtar tab cal gux kmz esri orux"));

    box.deselectAllAction()->trigger();
    EXPECT_EQ(box.text(), QString());
    for (int i = 0; i < kTypes.size(); ++i)
        EXPECT_FALSE(box.isChecked(i)) << i;
    // Select all, uncheck, check and deselect all make four: an action on the whole list reports
    // once, not once per entry.
    EXPECT_EQ(changes.count(), 4);
}

TEST(CheckedComboBox, ClickInTheListTogglesAndKeepsItOpen)
{
    QWidget window;
    auto *box = new pf::CheckedComboBox(&window);
    box->setGeometry(10, 10, 65, 24);
    box->setItems(kTypes);
    // With room for all nine rows, no row needs scrolling before it can be clicked.
    box->setMaxVisibleItems(int(kTypes.size()));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The list opens with a press on the closed box; the release that ends this click may
    // land on an entry of the list, which must not toggle it.
    QTest::mousePress(box, Qt::LeftButton, {}, box->rect().center());
    QAbstractItemView *list = box->view();
    ASSERT_TRUE(list->isVisible());
    // The rows' rectangles are used for aiming, so the popup has to be on the screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {},
                        list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(box->text(), QString());
    EXPECT_TRUE(list->isVisible());
    // The rectangle is looked up at each click, so it is right even if the list's layout has
    // changed.
    auto clickRow = [list](int row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    };
    clickRow(4);
    clickRow(1);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("tab map"));
    // A second click on "tab" unchecks it and leaves "map" in place.
    clickRow(4);
    EXPECT_EQ(box->text(), QStringLiteral("map"));
    EXPECT_TRUE(list->isVisible());

    // Space toggles the current entry too.
    list->setCurrentIndex(list->model()->index(7, 0));
    // The key goes to the list, not to the box. Row 7 is "kmz", which lands behind "map" as the
    // latest check.
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(box->text(), QStringLiteral("map kmz"));

    // The right-click menu of the list.
    const QPoint inside = list->visualRect(list->model()->index(0, 0)).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, inside,
                                list->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(list->viewport(), &menuEvent);
    ASSERT_TRUE(box->contextMenu()->isVisible());
    box->selectAllAction()->trigger();
    // Triggering an action from code does not close the menu, so it is hidden by hand before the
    // test goes on.
    box->contextMenu()->hide();
    EXPECT_EQ(box->text(), kTypes.join(QLatin1Char(' ')));

    box->hidePopup();
    EXPECT_FALSE(list->isVisible());
}

TEST(CheckedComboBox, ClosedBoxShowsTheTextAndCannotBeTypedInto)
{
    QWidget window;
    auto *box = new pf::CheckedComboBox(&window);
    box->setGeometry(0, 0, 160, 24);
    box->setItems(kTypes);
    // The reference for the drawing; it has the same size as the box, since the images are
    // compared whole.
    auto *plain = new QComboBox(&window);
    plain->setGeometry(0, 40, 160, 24);
    // Neither may have the focus or the pointer, so that both are drawn alike.
    box->setFocusPolicy(Qt::NoFocus);
    plain->setFocusPolicy(Qt::NoFocus);
    // The window goes to (200, 200), so the pointer in the screen's corner lies outside it.
    QCursor::setPos(0, 0);
    window.move(200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    box->setChecked(1, true);
    box->setChecked(0, true);
    EXPECT_EQ(box->text(), QStringLiteral("map kmz22"));

    // The closed box looks like a plain one whose entry is that text.
    plain->addItem(box->text());
    EXPECT_EQ(box->grab().toImage(), plain->grab().toImage());
    plain->setItemText(0, QStringLiteral("kmz22"));
    // Shows that the comparison can fail: a different text must give a different picture.
    EXPECT_NE(box->grab().toImage(), plain->grab().toImage());

    EXPECT_FALSE(box->isEditable());
    // "esri" is a real entry, so a search by typed letters would find something to select. The
    // text must stay as it was.
    QTest::keyClicks(box, QStringLiteral("esri"));
    EXPECT_EQ(box->text(), QStringLiteral("map kmz22"));
}

} // namespace
