// The map of the area from the main window: the button, the boxes in step, the saved state.
#include "map/MapView.h"
#include "map/MapWindow.h"
#include "map/Projection.h"
#include "tests/app/WindowFixture.h"
#include "tests/map/TileServer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace pf::test {
namespace {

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

    // Closed by its frame, the map lets the button up; the button brings it back.
    form->mapWindow()->close();
    EXPECT_FALSE(button->isChecked());
    button->click();
    ASSERT_TRUE(waitUntil([&] { return mapShown(); }));

    closeWindow();
    const QByteArray ini = readFile(dir() + "/Pullfront.ini");
    EXPECT_TRUE(ini.contains("\nmapview=1\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("\ntileurl=" + tiles.address().toUtf8() + "\n"));

    // The next start opens the map again, beside the form once the form is on screen.
    openWindow();
    EXPECT_TRUE(control<QPushButton>("btnMap")->isChecked());
    EXPECT_TRUE(waitUntil([&] { return mapShown(); }));
    control<QPushButton>("btnMap")->click();
    EXPECT_FALSE(form->mapWindow()->isVisible());
    closeWindow();
    EXPECT_TRUE(readFile(dir() + "/Pullfront.ini").contains("\nmapview=0\n"));
}

} // namespace
} // namespace pf::test
