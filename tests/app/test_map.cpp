// The map of the area from the main window: the button, the panel beside the form, the boxes in
// step, the saved state.
#include "map/MapDock.h"
#include "map/MapView.h"
#include "map/MapWindow.h"
#include "map/Projection.h"
#include "tests/app/WindowFixture.h"
#include "tests/map/TileServer.h"

#include <QDockWidget>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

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
    EXPECT_FALSE(dock->isFloating());
    EXPECT_EQ(form->dockWidgetArea(dock), Qt::RightDockWidgetArea);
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
    form->resizeDocks({dock}, {400}, Qt::Horizontal);
    QTest::qWait(50);
    ASSERT_EQ(dock->width(), 400);
    closeWindow();
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return mapShown(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QTest::qWait(50);
    dock = form->mapDock();
    EXPECT_FALSE(dock->isFloating());
    EXPECT_EQ(form->dockWidgetArea(dock), Qt::RightDockWidgetArea);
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

// Every visible widget of the window that its window's edge or its parent's edge cuts.
QStringList widgetsCut(const QWidget &window)
{
    QStringList cut;
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        if (!w->isVisible() || w->isWindow() || w->window() != &window)
            continue;
        const QRect own(w->mapTo(&window, QPoint()), w->size());
        const QWidget *parent = w->parentWidget();
        const QRect around(parent->mapTo(&window, QPoint()), parent->size());
        if (!window.rect().contains(own) || !around.contains(own))
            cut << QStringLiteral("%1 %2,%3 %4x%5")
                       .arg(w->objectName().isEmpty() ? w->metaObject()->className()
                                                      : w->objectName())
                       .arg(own.x())
                       .arg(own.y())
                       .arg(own.width())
                       .arg(own.height());
    }
    return cut;
}

TEST_F(MapFromWindowTest, NothingIsCutByTheWindowsEdgeWithOrWithoutTheMap)
{
    writeSettings(locationSettings() + "tileurl=" + tiles.address().toUtf8() +
                  "\n[Defaults]\ncoord_N=6692000\ncoord_E=3362000\nsize_x=4\nsize_y=3\n");
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->centralWidget(), control<QTabWidget>("pgPages"));
    EXPECT_TRUE(form->findChildren<QMainWindow *>().isEmpty()) << "no main window inside";
    auto *pages = control<QTabWidget>("pgPages");
    for (QWidget *page : {control<QWidget>("tabTilepull"), control<QWidget>("tabSettings")}) {
        pages->setCurrentWidget(page);
        QTest::qWait(50);
        EXPECT_EQ(widgetsCut(*form), QStringList()) << page->objectName().toStdString();
    }
    pages->setCurrentWidget(control<QWidget>("tabTilepull"));
    control<QPushButton>("btnMap")->click();
    ASSERT_TRUE(waitUntil([&] { return mapShown(); }));
    QTest::qWait(50);
    EXPECT_EQ(widgetsCut(*form), QStringList()) << "with the map";
}

TEST_F(MapFromWindowTest, ThePanelKeepsItsWidthWhileItIsUsed)
{
    writeSettings(locationSettings() + "tileurl=" + tiles.address().toUtf8() +
                  "\n[Defaults]\ncoord_N=6692000\ncoord_E=3362000\nsize_x=4\nsize_y=3\n");
    openWindow();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Opened by the keyboard and reached with Tab.
    auto *button = control<QPushButton>("btnMap");
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return mapShown(); }));
    QTest::qWait(50);
    map::MapDock *dock = form->mapDock();
    const int width = dock->width();
    EXPECT_GE(width, map::SmallestMap.width());

    auto *north = control<QLineEdit>("edtCoord_N");
    auto *tileUrl = control<QLineEdit>("edtTileUrl");
    const std::vector<std::pair<const char *, std::function<void()>>> steps = {
        {"Tab to the map", [&] { QTest::keyClick(button, Qt::Key_Tab); }},
        {"an arrow on the map",
         [&] { QTest::keyClick(&form->mapWindow()->view(), Qt::Key_Right); }},
        {"Esc back to the form",
         [&] { QTest::keyClick(&form->mapWindow()->view(), Qt::Key_Escape); }},
        {"an area notice", [&] { north->setText(""); }},
        {"the notice gone", [&] { north->setText("6692000"); }},
        {"a tile notice",
         [&] {
             tileUrl->setText("http://127.0.0.1:9/{z}/{x}/{y}.png");
             emit tileUrl->editingFinished();
             waitUntil([&] { return !form->mapWindow()->tileNotice().isEmpty(); });
         }},
        {"the focus in the form", [&] { control<QWidget>("edtMapName")->setFocus(); }},
        {"the map shut and opened again",
         [&] {
             button->click();
             button->click();
             waitUntil([&] { return mapShown(); });
         }},
    };
    for (const auto &[what, step] : steps) {
        step();
        QTest::qWait(50);
        EXPECT_EQ(dock->width(), width) << what;
    }
    EXPECT_EQ(QApplication::focusWidget(), control<QWidget>("edtMapName"));
}

// Each arrow moves the view by its step along its own direction only: the point that was in the
// middle of the map, through PROJ, is that step away on the screen, and in the form's grid it lies
// east or north of where the middle now is, with little of the other direction.
TEST_F(MapFromWindowTest, AnArrowPansOnlyAlongItselfAtEveryZoom)
{
    writeSettings(locationSettings() + "tileurl=" + tiles.address().toUtf8() +
                  "\n[Defaults]\ncoord_N=6692000\ncoord_E=3362000\nsize_x=4\nsize_y=3\n");
    openWindow();
    control<QPushButton>("btnMap")->click();
    ASSERT_TRUE(waitUntil([&] { return mapShown(); }));
    QTest::qWait(50);
    map::MapView &view = form->mapWindow()->view();
    const QPointF centre = *projection.toMercator({6692000, 3362000});

    struct Case
    {
        Qt::Key key;
        QPointF screen;  // where the old middle goes
        int east, north; // the way the view moves in the form's grid
    };
    const Case cases[] = {{Qt::Key_Right, {-64, 0}, 1, 0},
                          {Qt::Key_Left, {64, 0}, -1, 0},
                          {Qt::Key_Up, {0, 64}, 0, 1},
                          {Qt::Key_Down, {0, -64}, 0, -1}};
    for (int zoom : {8, 14}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", key "
                                            << QKeySequence(c.key).toString().toStdString());
            view.setViewport(centre, zoom);
            const QPointF middle(view.width() / 2.0, view.height() / 2.0);
            const std::optional<map::KkjPoint> before =
                projection.toKkj(view.viewport().toMercator(middle));
            ASSERT_TRUE(before);
            QTest::keyClick(&view, c.key);
            QTest::qWait(20);
            EXPECT_EQ(view.viewport().zoom, zoom);
            const QPointF moved =
                view.viewport().toScreen(*projection.toMercator(*before)) - middle;
            EXPECT_NEAR(moved.x(), c.screen.x(), 0.01);
            EXPECT_NEAR(moved.y(), c.screen.y(), 0.01);
            const std::optional<map::KkjPoint> after =
                projection.toKkj(view.viewport().toMercator(middle));
            ASSERT_TRUE(after);
            const double east = after->east - before->east;
            const double north = after->north - before->north;
            const double along = c.east != 0 ? east * c.east : north * c.north;
            const double across = c.east != 0 ? north : east;
            EXPECT_GT(along, 0);
            // The grid turns a few degrees from the map's north here; a step off the arrow's
            // line would be of the step's own size.
            EXPECT_LT(std::abs(across), along * 0.1) << east << " " << north;
        }
    }
}

// A panel placed by a window that kept its pages in a main window of their own loads as it was.
TEST_F(MapFromWindowTest, APanelStateSavedByTheEarlierWindowStillLoads)
{
    QByteArray saved;
    {
        QMainWindow earlier;
        earlier.setObjectName("mapHost");
        earlier.setCentralWidget(new QWidget);
        auto *panel = new QDockWidget;
        panel->setObjectName("dockMap");
        earlier.addDockWidget(Qt::LeftDockWidgetArea, panel);
        saved = "400 600 " + earlier.saveState().toBase64();
    }
    writeSettings(locationSettings() + "tileurl=" + tiles.address().toUtf8() +
                  "\nmapview=1\nmapdock=" + saved + "\n");
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return mapShown(); }));
    QTest::qWait(50);
    EXPECT_FALSE(form->mapDock()->isFloating());
    EXPECT_EQ(form->dockWidgetArea(form->mapDock()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(form->mapDock()->width(), 400);
    closeWindow();
    EXPECT_TRUE(readFile(dir() + "/Pullfront.ini").contains("\nmapdock=400 "));
}

} // namespace
} // namespace pf::test
