// The map of the area from the main window: the button, the panel beside the form, the boxes in
// step, the saved state.
#include "map/MapDock.h"
#include "map/MapView.h"
#include "map/MapWindow.h"
#include "map/Projection.h"
#include "tests/app/WindowFixture.h"
#include "tests/map/TileServer.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

namespace pf::test {
namespace {

// The offscreen platform's screen is 1280 x 1024 for this program, as a common desktop is; set
// before the application (and its platform) starts.
const bool screenSet = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" PF_SCREEN_1280);
    return true;
}();

class MapFromWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The tile cache goes where the test says, never into the user's.
        qputenv("XDG_CACHE_HOME", (dir() + "/cache").toUtf8());
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        qunsetenv("XDG_CACHE_HOME");
    }
    bool mapShown() const { return form->mapWindow() && form->mapWindow()->isVisible(); }

    TileServer tiles{TileServer::Mode::Tiles};
    map::Projection projection;
};

TEST_F(MapFromWindowTest, TheButtonOpensTheMapInStepWithTheBoxesAndItsStateAndAddressAreKept)
{
    writeSettings("[Settings]\ntileurl=" + tiles.address().toUtf8() +
                  "\n[Defaults]\ncoord_N=6692000\ncoord_E=3362000\nsize_x=4\nsize_y=3\n");
    openWindow();
    EXPECT_EQ(form->mapWindow(), nullptr) << "made on first use";
    auto *button = control<QPushButton>("btnMap");
    EXPECT_FALSE(button->accessibleName().isEmpty());
    EXPECT_EQ(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus);

    button->click();
    ASSERT_TRUE(waitUntil([&] { return mapShown(); }));
    EXPECT_TRUE(button->isChecked());
    const map::MapView &view = form->mapWindow()->view();
    ASSERT_TRUE(view.outline());
    const QPointF sw = view.outline()->corners[0];
    EXPECT_NEAR(sw.x(), projection.toMercator({6690500, 3360000})->x(), 0.01);
    EXPECT_NEAR(sw.y(), projection.toMercator({6690500, 3360000})->y(), 0.01);

    // Typing in the form moves the rectangle; the tiles come from the address in the settings.
    control<QLineEdit>("edtCoord_N")->setText("6693000");
    EXPECT_NEAR(view.outline()->corners[0].y(), projection.toMercator({6691500, 3360000})->y(),
                0.01);
    EXPECT_TRUE(waitUntil([&] { return !tiles.requests().isEmpty(); }));
    // Corners mode shows the corners' rectangle, which is empty here: nothing to draw.
    control<QTabWidget>("pcCoordinateMode")->setCurrentIndex(1);
    EXPECT_FALSE(view.outline());

    // Closed by its own button, the map lets the button up; the button brings it back.
    form->mapDock()->close();
    EXPECT_FALSE(button->isChecked());
    button->click();
    ASSERT_TRUE(waitUntil([&] { return mapShown(); }));

    closeWindow();
    const QByteArray ini = readFile(dir() + "/Pullfront.ini");
    EXPECT_TRUE(ini.contains("\nmapview=1\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("\ntileurl=" + tiles.address().toUtf8() + "\n"));

    // The next start opens the map again, in its panel, once the form is on screen.
    openWindow();
    EXPECT_TRUE(control<QPushButton>("btnMap")->isChecked());
    EXPECT_TRUE(waitUntil([&] { return mapShown(); }));
    control<QPushButton>("btnMap")->click();
    EXPECT_FALSE(form->mapWindow()->isVisible());
    closeWindow();
    EXPECT_TRUE(readFile(dir() + "/Pullfront.ini").contains("\nmapview=0\n"));
}

// Every visible control of the form's pages that the map panel covers.
QStringList controlsUnder(const QWidget &pages, const QWidget &map)
{
    const QRect mapRect(map.mapToGlobal(QPoint()), map.size());
    QStringList covered;
    for (const QWidget *w : pages.findChildren<QWidget *>())
        if (w->isVisible() && QRect(w->mapToGlobal(QPoint()), w->size()).intersects(mapRect))
            covered << w->objectName();
    return covered;
}

TEST_F(MapFromWindowTest, TheMapDocksBesideTheFormCoveringNothingAndKeepsItsPlaceAcrossRuns)
{
    ASSERT_TRUE(screenSet);
    writeSettings("[Settings]\ntileurl=" + tiles.address().toUtf8() +
                  "\n[Defaults]\ncoord_N=6692000\ncoord_E=3362000\nsize_x=4\nsize_y=3\n");
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect free = form->screen()->availableGeometry();
    ASSERT_EQ(form->screen()->geometry().size(), QSize(1280, 1024));
    auto *pages = control<QTabWidget>("pgPages");
    const QSize formSize = form->size();
    const QSize pagesSize = pages->size();

    auto *button = control<QPushButton>("btnMap");
    auto openMap = [&] {
        if (!button->isChecked())
            button->click();
        ASSERT_TRUE(waitUntil([&] { return mapShown(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTest::qWait(50);
    };
    openMap();
    map::MapDock *dock = form->mapDock();
    auto *host = control<QMainWindow>("mapHost");
    EXPECT_FALSE(dock->isFloating());
    EXPECT_EQ(host->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    // The window grew for the map: the form has its room, the map covers none of it, and all of
    // it is on the screen.
    EXPECT_EQ(controlsUnder(*pages, *dock), QStringList());
    EXPECT_EQ(pages->size(), pagesSize);
    EXPECT_TRUE(free.contains(form->frameGeometry())) << form->frameGeometry().x();
    EXPECT_GE(dock->width(), map::SmallestMap.width());
    EXPECT_GT(form->width(), formSize.width());

    // Closed, the window gives the room back.
    button->click();
    EXPECT_FALSE(dock->isVisible());
    QTest::qWait(50);
    EXPECT_EQ(form->size(), formSize);

    // Floating, it keeps its place and size across a restart.
    openMap();
    dock->setFloating(true);
    dock->setGeometry(QRect(60, 90, 420, 360));
    QTest::qWait(50);
    EXPECT_EQ(form->size(), formSize) << "a floating map leaves the window as it was";
    const QRect floating = dock->geometry();
    closeWindow();
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return mapShown(); }));
    dock = form->mapDock();
    EXPECT_TRUE(dock->isFloating());
    EXPECT_EQ(dock->geometry(), floating);

    // Docked again and made narrower, it comes back docked beside the form, as wide as it was.
    dock->setFloating(false);
    QTest::qWait(50);
    control<QMainWindow>("mapHost")->resizeDocks({dock}, {400}, Qt::Horizontal);
    QTest::qWait(50);
    ASSERT_EQ(dock->width(), 400);
    closeWindow();
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return mapShown(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QTest::qWait(50);
    dock = form->mapDock();
    host = control<QMainWindow>("mapHost");
    EXPECT_FALSE(dock->isFloating());
    EXPECT_EQ(host->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_EQ(dock->width(), 400);
    EXPECT_EQ(control<QTabWidget>("pgPages")->size(), pagesSize);
    EXPECT_EQ(controlsUnder(*control<QTabWidget>("pgPages"), *dock), QStringList());
    EXPECT_TRUE(free.contains(form->frameGeometry()));

    // Tab from the map button goes to the map, and Esc on the map hands the focus back to the
    // form.
    form->activateWindow();
    control<QPushButton>("btnMap")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &form->mapWindow()->view());
    QTest::keyClick(&form->mapWindow()->view(), Qt::Key_Escape);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(control<QTabWidget>("pgPages")->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->objectName().toStdString();
}

// A new tile address is taken at once, the map open or closed.
TEST_F(MapFromWindowTest, ATileAddressTypedOnTheSettingsPageIsUsedAtOnce)
{
    writeSettings("[Settings]\ntileurl=" + tiles.address().toUtf8() +
                  "\n[Defaults]\ncoord_N=6692000\ncoord_E=3362000\nsize_x=4\nsize_y=3\n");
    openWindow();
    control<QPushButton>("btnMap")->click();
    ASSERT_TRUE(waitUntil([&] { return !tiles.requests().isEmpty(); }));

    TileServer second(TileServer::Mode::Tiles);
    auto *address = control<QLineEdit>("edtTileUrl");
    address->setText(second.address());
    emit address->editingFinished();
    EXPECT_TRUE(waitUntil([&] { return !second.requests().isEmpty(); }, 1000));

    // Closed, changed, opened again: the third server draws the map.
    control<QPushButton>("btnMap")->click();
    TileServer third(TileServer::Mode::Tiles);
    address->setText(third.address());
    emit address->editingFinished();
    control<QPushButton>("btnMap")->click();
    EXPECT_TRUE(waitUntil([&] { return !third.requests().isEmpty(); }, 1000));
}

} // namespace
} // namespace pf::test
