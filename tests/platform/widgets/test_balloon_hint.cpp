/*
 * Pins down where a balloon hint appears, how long it stays and how it reacts to its host window.
 * The tests build a Window fixture, put it on the screen, call showAt() for one of its two anchors
 * and then read the balloon's state back. Two states matter: isOpen() tells that the balloon has
 * not been closed, isShowing() that it can be seen now. Minimising clears the second and keeps the
 * first, while closing clears both. The window has to be shown before showAt(), because the
 * expected positions are global coordinates.
 */
#include "platform/widgets/BalloonHint.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

// Gives the expected stem tip from the anchor's present position, so call it after a move, not
// before. The y value is height(), the row just under the widget: a 97 by 25 button gives the
// local point (48, 25).
QPoint bottomMiddle(const QWidget *anchor)
{
    return anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
}

// Timers running for the object or anything it owns.
qsizetype timersOf(QObject *root)
{
    // The dispatcher reports timers for one object at a time, hence the walk over the descendants,
    // which findChildren() searches recursively.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    qsizetype count = dispatcher->registeredTimers(root).size();
    for (QObject *child : root->findChildren<QObject *>())
        count += dispatcher->registeredTimers(child).size();
    return count;
}

int visibleBalloons()
{
    // Balloons are recognised by their accessible name, so a change of that name makes this count
    // 0. Hidden top-level widgets stay in the list, which is why visibility is tested too.
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->accessibleName() == QStringLiteral("Help balloon"))
            ++count;
    return count;
}

// A host window with two anchors of different shape: a bar over the full width and a small button.
// The pointers are children of the window and are destroyed with it.
struct Window
{
    Window()
    {
        window.resize(600, 300);
        bar = new QWidget(&window);
        bar->setGeometry(0, 200, 600, 57);
        button = new QPushButton(QStringLiteral("Get Params"), &window);
        button->setGeometry(250, 20, 97, 25);
        balloon = new pf::BalloonHint(&window);
    }
    void show(const QPoint &at)
    {
        // Moved before it is shown, then waited for, so that mapToGlobal() gives settled
        // positions.
        window.move(at);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    QWidget *bar;
    QPushButton *button;
    pf::BalloonHint *balloon;
};

TEST(BalloonHint, StemPointsAtTheMiddleOfTheAnchorsBottomEdge)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Room below, no room below (the balloon goes above), close to the right edge.
    for (const QPoint &at :
         {screen.topLeft() + QPoint(20, 20), QPoint(screen.left() + 20, screen.bottom() - 265),
          QPoint(screen.right() - 620, screen.top() + 40)}) {
        // At the second position the window starts 265 pixels above the screen's bottom. The bar
        // ends at 200 + 57 = 257, which leaves about 8 pixels under it, while the button ends at
        // 45 and leaves about 220.
        Window w;
        w.show(at);
        for (QWidget *anchor : {static_cast<QWidget *>(w.bar), static_cast<QWidget *>(w.button)}) {
            w.balloon->showAt(anchor, QStringLiteral("line one\r\nline two\r\n"));
            ASSERT_TRUE(w.balloon->isShowing());
            EXPECT_EQ(w.balloon->anchor(), anchor);
            EXPECT_EQ(w.balloon->stemTip(), bottomMiddle(anchor));
            const QRect geometry = w.balloon->balloonWindow()->geometry();
            EXPECT_TRUE(geometry.contains(w.balloon->stemTip())) << at.x() << "," << at.y();
            EXPECT_TRUE(screen.contains(geometry)) << at.x() << "," << at.y();
            // The stem reaches the tip: the balloon's shape comes within 2 pixels of it.
            const QPoint local = w.balloon->stemTip() - geometry.topLeft();
            // The mask is in the balloon window's own coordinates, so the global tip has been made
            // local first.
            const QRegion shape = w.balloon->balloonWindow()->mask();
            bool reached = false;
            for (int dy = -2; dy <= 2; ++dy)
                reached = reached || shape.contains(local + QPoint(0, dy));
            EXPECT_TRUE(reached) << at.x() << "," << at.y();
        }
    }
}

TEST(BalloonHint, OneAtATimeAndStaysUntilClosed)
{
    Window w;
    w.show(QPoint(40, 40));
    // Created before the first showAt(), so a close caused by replacing a balloon is counted.
    QSignalSpy closed(w.balloon, &pf::BalloonHint::closed);

    w.balloon->showAt(w.bar, QStringLiteral("actions"));
    w.balloon->showAt(w.button, QStringLiteral("getparams"));
    EXPECT_EQ(visibleBalloons(), 1);
    EXPECT_EQ(w.balloon->anchor(), w.button);
    EXPECT_EQ(w.balloon->text(), QStringLiteral("getparams"));
    // The second showAt() closed the first balloon, and that is reported like any other close.
    EXPECT_EQ(closed.count(), 1);

    // Showing the same one again replaces it by itself.
    w.balloon->showAt(w.button, QStringLiteral("getparams"));
    EXPECT_EQ(visibleBalloons(), 1);

    // No time-out: nothing of the balloon has a timer that could take it away.
    EXPECT_EQ(timersOf(w.balloon) + timersOf(w.balloon->balloonWindow()), 0);
    EXPECT_TRUE(w.balloon->isShowing());

    QTest::mouseClick(w.balloon->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(w.balloon->isShowing());
    EXPECT_FALSE(w.balloon->isOpen());
    EXPECT_EQ(visibleBalloons(), 0);
}

TEST(BalloonHint, FollowsTheWindowAndHidesWhileItIsMinimised)
{
    Window w;
    w.show(QPoint(40, 40));
    w.balloon->showAt(w.button, QStringLiteral("getparams"));

    w.window.move(140, 90);
    // The window system may carry out a move later, so the test waits for it. Without the new
    // position the next check would prove nothing.
    ASSERT_TRUE(pf::test::waitUntil([&] { return w.window.pos() == QPoint(140, 90); }, 2000));
    EXPECT_EQ(w.balloon->stemTip(), bottomMiddle(w.button));

    w.button->move(10, 100); // the anchor moves inside the window
    // No waiting here: moving a visible child delivers its move event at once. The window stays
    // where it is, so the balloon has to watch the anchor as well.
    EXPECT_EQ(w.balloon->stemTip(), bottomMiddle(w.button));
    EXPECT_TRUE(w.balloon->balloonWindow()->geometry().contains(w.balloon->stemTip()));

    w.window.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(pf::test::waitUntil([&] { return !w.balloon->isShowing(); }, 2000));
    // Still open while hidden, which is what lets it come back when the window is restored.
    EXPECT_TRUE(w.balloon->isOpen());

    w.window.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(pf::test::waitUntil([&] { return w.balloon->isShowing(); }, 2000));
    EXPECT_EQ(w.balloon->stemTip(), bottomMiddle(w.button));
}

TEST(BalloonHint, GoesWithTheWindowOnClose)
{
    Window w;
    w.show(QPoint(40, 40));
    w.balloon->showAt(w.bar, QStringLiteral("actions"));
    ASSERT_TRUE(w.balloon->isShowing());
    w.window.close();
    EXPECT_FALSE(w.balloon->isShowing());
    EXPECT_FALSE(w.balloon->isOpen());
    // Showing the window again does not bring back a closed balloon.
    w.window.show();
    // Gives a delayed reappearance the chance to happen before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.balloon->isShowing());
}

} // namespace
