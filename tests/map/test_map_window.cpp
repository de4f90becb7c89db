#include "map/MapFormLink.h"
#include "map/MapView.h"
#include "map/MapWindow.h"
#include "map/Projection.h"
#include "map/TileLoader.h"
#include "tests/map/TileServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLineF>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>


namespace pf::map {
namespace {

using pf::test::TileServer;
using pf::test::waitUntil;

// The form's area controls as the main window has them.
struct Form
{
    QWidget widget;
    QTabWidget *pages = new QTabWidget;
    QWidget *centrePage = new QWidget;
    QWidget *cornersPage = new QWidget;
    std::array<QLineEdit *, FieldCount> boxes{};
    QComboBox *direction = new QComboBox;

    Form()
    {
        auto *layout = new QVBoxLayout(&widget);
        layout->addWidget(pages);
        pages->addTab(centrePage, "Center Mode");
        pages->addTab(cornersPage, "Corners Mode");
        auto *centreLayout = new QVBoxLayout(centrePage);
        auto *cornersLayout = new QVBoxLayout(cornersPage);
        for (int f = 0; f < FieldCount; ++f) {
            boxes[size_t(f)] = new QLineEdit;
            (f < 4 ? centreLayout : cornersLayout)->addWidget(boxes[size_t(f)]);
        }
        centreLayout->addWidget(direction);
        direction->addItems({"C", "N", "NE", "E", "SE", "S", "SW", "W", "NW"});
    }
    QLineEdit *box(Field f) const { return boxes[size_t(f)]; }
    AreaControls controls() { return {pages, cornersPage, boxes, direction}; }
    void setCorners(const QString &blN, const QString &blE, const QString &trN, const QString &trE)
    {
        pages->setCurrentWidget(cornersPage);
        box(Field::BlN)->setText(blN);
        box(Field::BlE)->setText(blE);
        box(Field::TrN)->setText(trN);
        box(Field::TrE)->setText(trE);
    }
    void setCentre(const QString &n, const QString &e, const QString &x, const QString &y,
                   const QString &dir)
    {
        pages->setCurrentWidget(centrePage);
        box(Field::CoordN)->setText(n);
        box(Field::CoordE)->setText(e);
        box(Field::SizeX)->setText(x);
        box(Field::SizeY)->setText(y);
        direction->setCurrentText(dir);
    }
};

class MapWindowTest : public ::testing::Test
{
protected:
    void open(const QString &tileAddress)
    {
        ASSERT_TRUE(cache.isValid());
        window = std::make_unique<MapWindow>(nullptr, cache.path());
        window->setTileAddress(tileAddress);
        link = std::make_unique<MapFormLink>(form.controls(), *window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    MapView &view() const { return window->view(); }

    // The screen point of a mercator point in the view.
    QPoint onScreen(QPointF mercator) const
    {
        return view().viewport().toScreen(mercator).toPoint();
    }
    KkjPoint kkjAt(QPoint screen) const
    {
        return *projection.toKkj(view().viewport().toMercator(screen));
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(&view(), Qt::LeftButton, modifiers, from);
        // In steps, as a hand moves.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(&view(), from + (to - from) * i / 4);
        QTest::mouseRelease(&view(), Qt::LeftButton, modifiers, to);
    }
    bool allTilesShown() const
    {
        for (const PlacedTile &t : visibleTiles(view().viewport()))
            if (!window->tiles().tile(t.key))
                return false;
        return true;
    }
    long number(Field f) const { return form.box(f)->text().toLong(); }

    Projection projection;
    QTemporaryDir cache;
    TileServer tiles{TileServer::Mode::Tiles};
    Form form;
    std::unique_ptr<MapWindow> window;
    std::unique_ptr<MapFormLink> link;
};

void expectNear(QPointF actual, QPointF expected, double metres)
{
    EXPECT_NEAR(actual.x(), expected.x(), metres);
    EXPECT_NEAR(actual.y(), expected.y(), metres);
}

TEST_F(MapWindowTest, RectangleFollowsTypedValuesAndANonNumberLeavesItAndMarksTheBox)
{
    form.setCorners("6690000", "3360000", "6700000", "3375000");
    open(tiles.address());
    ASSERT_TRUE(view().outline());
    expectNear(view().outline()->corners[0], *projection.toMercator({6690000, 3360000}), 0.01);
    expectNear(view().outline()->corners[2], *projection.toMercator({6700000, 3375000}), 0.01);
    EXPECT_TRUE(window->areaNotice().isEmpty());

    // Typed as a person types: the rectangle follows the box.
    QLineEdit *trE = form.box(Field::TrE);
    trE->selectAll();
    QTest::keyClicks(trE, "3380000");
    expectNear(view().outline()->corners[2], *projection.toMercator({6700000, 3380000}), 0.01);
    EXPECT_FALSE(MapFormLink::isMarked(*trE));

    // A letter in place of a digit: the rectangle stays where it was, the box is marked.
    trE->setText("338000O");
    expectNear(view().outline()->corners[2], *projection.toMercator({6700000, 3380000}), 0.01);
    EXPECT_TRUE(MapFormLink::isMarked(*trE));
    EXPECT_FALSE(trE->accessibleDescription().isEmpty());
    EXPECT_FALSE(window->areaNotice().isEmpty());
    EXPECT_EQ(trE->text(), "338000O"); // the form's text is the user's

    trE->setText("3390000");
    EXPECT_FALSE(MapFormLink::isMarked(*trE));
    expectNear(view().outline()->corners[2], *projection.toMercator({6700000, 3390000}), 0.01);

    // Centre mode with C: the rectangle of centre and size.
    form.setCentre("6692000", "3362000", "4", "3", "C");
    expectNear(view().outline()->corners[0], *projection.toMercator({6690500, 3360000}), 0.01);
    expectNear(view().outline()->corners[2], *projection.toMercator({6693500, 3364000}), 0.01);

    // A hidden map marks nothing.
    form.box(Field::SizeX)->setText("four");
    EXPECT_TRUE(MapFormLink::isMarked(*form.box(Field::SizeX)));
    window->hide();
    EXPECT_FALSE(MapFormLink::isMarked(*form.box(Field::SizeX)));
}

TEST_F(MapWindowTest, AnAreaTypedOutOfSightBringsTheViewToItOnceTypingPauses)
{
    form.setCorners("6690000", "3360000", "6700000", "3375000");
    open(tiles.address());
    // What Get Params does: whole new numbers in the boxes, far away (Utsjoki).
    form.setCorners("7750000", "3495000", "7760000", "3505000");
    const QRectF shown(view().rect());
    auto inView = [&] {
        const auto &o = view().outline();
        return o && shown.contains(view().viewport().toScreen(o->corners[0])) &&
               shown.contains(view().viewport().toScreen(o->corners[2]));
    };
    EXPECT_TRUE(waitUntil(inView, 5000));
}

TEST_F(MapWindowTest, DragsWriteTheBoxesInWholeMetres)
{
    form.setCorners("6690000", "3360000", "6700000", "3375000");
    open(tiles.address());
    ASSERT_TRUE(view().outline());

    // The north-east corner, dragged 40 px east and 30 px north.
    const QPoint ne = onScreen(view().outline()->corners[2]);
    const QPoint to = ne + QPoint(40, -30);
    const KkjPoint from = kkjAt(ne);
    const KkjPoint at = kkjAt(to);
    drag(ne, to);
    EXPECT_NEAR(number(Field::TrN), 6700000 + at.north - from.north, 1);
    EXPECT_NEAR(number(Field::TrE), 3375000 + at.east - from.east, 1);
    EXPECT_GT(number(Field::TrE), 3375000);
    EXPECT_EQ(form.box(Field::BlN)->text(), "6690000");
    EXPECT_EQ(form.box(Field::BlE)->text(), "3360000");
    for (Field f : {Field::TrN, Field::TrE})
        EXPECT_FALSE(form.box(f)->text().contains('.')) << "whole metres";

    // Shift and a drag on the map draw a new rectangle.
    const QPoint a = QPoint(view().width() / 4, view().height() * 3 / 4);
    const QPoint b = QPoint(view().width() / 2, view().height() / 2);
    const KkjRect drawn = KkjRect::spanning(kkjAt(a), kkjAt(b));
    drag(a, b, Qt::ShiftModifier);
    EXPECT_NEAR(number(Field::BlN), drawn.south, 1);
    EXPECT_NEAR(number(Field::BlE), drawn.west, 1);
    EXPECT_NEAR(number(Field::TrN), drawn.north, 1);
    EXPECT_NEAR(number(Field::TrE), drawn.east, 1);
}

TEST_F(MapWindowTest, CentreModeDragMovesTheCentreAndAnEdgeSetsTheSize)
{
    form.setCentre("6692000", "3362000", "4", "3", "C");
    open(tiles.address());
    ASSERT_TRUE(view().outline());

    const QPoint middle = onScreen(view().outline()->centre) + QPoint(5, 5);
    const KkjPoint from = kkjAt(middle);
    const KkjPoint at = kkjAt(middle + QPoint(-30, 20));
    drag(middle, middle + QPoint(-30, 20));
    EXPECT_NEAR(number(Field::CoordN), 6692000 + at.north - from.north, 1);
    EXPECT_NEAR(number(Field::CoordE), 3362000 + at.east - from.east, 1);
    EXPECT_EQ(form.box(Field::SizeX)->text(), "4");
    EXPECT_EQ(form.box(Field::SizeY)->text(), "3");

    // The east edge, halfway between its corners, dragged further east: the centre stays.
    const QString n = form.box(Field::CoordN)->text();
    const QString e = form.box(Field::CoordE)->text();
    const auto &o = *view().outline();
    const QPoint edge =
        ((view().viewport().toScreen(o.corners[1]) + view().viewport().toScreen(o.corners[2])) / 2)
            .toPoint();
    // The edge lies 2 km east of the centre; it moves by what 25 px are in metres there.
    const double eastward = kkjAt(edge + QPoint(25, 0)).east - kkjAt(edge).east;
    drag(edge, edge + QPoint(25, 0));
    EXPECT_EQ(form.box(Field::CoordN)->text(), n);
    EXPECT_EQ(form.box(Field::CoordE)->text(), e);
    EXPECT_NEAR(form.box(Field::SizeX)->text().toDouble(), 2 * (2000 + eastward) / 1000, 0.003);
    EXPECT_GT(form.box(Field::SizeX)->text().toDouble(), 4.5);
    EXPECT_EQ(form.box(Field::SizeY)->text(), "3");
}

// Pixels of the area's colour farther than `radius` from a screen point.
int areaPixelsAway(const QImage &image, QPoint centre, int radius)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 60 && c.blue() < 100 &&
                QLineF(QPointF(x, y), centre).length() > radius)
                ++count;
        }
    return count;
}

TEST_F(MapWindowTest, DirectionOtherThanCDrawsThePointAndArrowButNoRectangleAndSaysSo)
{
    form.setCentre("6692000", "3362000", "4", "3", "C");
    open(tiles.address());
    const QPoint centre = onScreen(view().outline()->centre);
    EXPECT_GT(areaPixelsAway(view().grab().toImage(), centre, 70), 100);

    form.direction->setCurrentText("N");
    ASSERT_TRUE(view().outline());
    EXPECT_EQ(view().outline()->shape, Area::Shape::PointArrow);
    EXPECT_TRUE(view().outline()->ring.isEmpty());
    EXPECT_TRUE(window->areaNotice().contains("N"));
    EXPECT_FALSE(window->areaNotice().isEmpty());
    const QImage image = view().grab().toImage();
    EXPECT_EQ(areaPixelsAway(image, onScreen(view().outline()->centre), 70), 0);
    // The arrow points north: area-coloured pixels above the point, none below it.
    EXPECT_GT(areaPixelsAway(image.copy(0, 0, image.width(), centre.y() - 12), centre, 0), 20);
    EXPECT_EQ(areaPixelsAway(
                  image.copy(0, centre.y() + 12, image.width(), image.height() - centre.y() - 12),
                  centre, 0),
              0);

    // Dragging the point moves the centre; the sizes stay as typed.
    const QPoint p = onScreen(view().outline()->centre);
    drag(p, p + QPoint(0, -40));
    EXPECT_GT(number(Field::CoordN), 6692000);
    EXPECT_EQ(form.box(Field::SizeX)->text(), "4");
}

TEST_F(MapWindowTest, KeyboardPansAndZoomsAndTheWheelZooms)
{
    form.setCorners("6690000", "3360000", "6700000", "3375000");
    open(tiles.address());
    view().setFocus();
    const MapViewport start = view().viewport();
    QTest::keyClick(&view(), Qt::Key_Right);
    EXPECT_GT(view().viewport().centre.x(), start.centre.x());
    QTest::keyClick(&view(), Qt::Key_Up);
    EXPECT_GT(view().viewport().centre.y(), start.centre.y());
    QTest::keyClick(&view(), Qt::Key_Plus);
    EXPECT_EQ(view().viewport().zoom, start.zoom + 1);
    QTest::keyClick(&view(), Qt::Key_Minus);
    QTest::keyClick(&view(), Qt::Key_Minus);
    EXPECT_EQ(view().viewport().zoom, start.zoom - 1);
    QTest::keyClick(&view(), Qt::Key_Home);
    EXPECT_EQ(view().viewport().zoom, start.zoom);

    QWheelEvent wheel(QPointF(50, 60), view().mapToGlobal(QPointF(50, 60)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view(), &wheel);
    EXPECT_EQ(view().viewport().zoom, start.zoom + 1);

    // A plain drag of the map pans it and writes nothing.
    const MapViewport before = view().viewport();
    drag(QPoint(10, 10), QPoint(60, 40));
    EXPECT_LT(view().viewport().centre.x(), before.centre.x());
    EXPECT_EQ(form.box(Field::TrE)->text(), "3375000");
}

TEST_F(MapWindowTest, TilesAreAskedWithTheUserAgentTwoAtATimeAndComeFromTheCacheTheSecondTime)
{
    form.setCorners("6690000", "3360000", "6700000", "3375000");
    open(tiles.address());
    ASSERT_TRUE(waitUntil([&] { return allTilesShown(); }, 10000));
    const qsizetype asked = tiles.requests().size();
    EXPECT_GE(asked, 4);
    for (const QByteArray &head : tiles.requests())
        EXPECT_TRUE(head.contains("\r\nUser-Agent: Pullfront/" PF_VERSION "\r\n")) << head.data();
    EXPECT_LE(tiles.mostConnectionsAtOnce(), 2);
    EXPECT_TRUE(window->tileNotice().isEmpty());

    // A new window (nothing in memory) on the same disk cache asks the server for nothing.
    link.reset();
    window.reset();
    open(tiles.address());
    ASSERT_TRUE(waitUntil([&] { return allTilesShown(); }, 10000));
    EXPECT_EQ(tiles.requests().size(), asked);
}

TEST_F(MapWindowTest, DecodedTilesStayWithinTheirMemoryBudget)
{
    form.setCorners("6690000", "3360000", "6700000", "3375000");
    QTemporaryDir freshCache;
    window = std::make_unique<MapWindow>(nullptr, freshCache.path());
    TileLoader::Limits limits;
    limits.decodedBytes = 4 * 256 * 1024; // four tiles of 256 x 256
    window->tiles().setLimits(limits);
    window->setTileAddress(tiles.address());
    link = std::make_unique<MapFormLink>(form.controls(), *window);
    window->show();
    const qsizetype visible = visibleTiles(view().viewport()).size();
    ASSERT_GT(visible, 4);
    ASSERT_TRUE(waitUntil(
        [&] { return tiles.requests().size() >= visible && !window->tiles().requestsUnderWay(); },
        10000));
    EXPECT_LE(window->tiles().decodedBytes(), limits.decodedBytes);
    EXPECT_GT(window->tiles().decodedBytes(), 0);
}

TEST_F(MapWindowTest, BadServersAndNoServerLeaveTheViewUsableWithANotice)
{
    struct Case
    {
        const char *name;
        std::optional<TileServer::Mode> mode; // nothing: no server listens
    };
    const Case cases[] = {
        {"no answer", TileServer::Mode::Silent},
        {"a byte at a time, never done", TileServer::Mode::Trickle},
        {"500", TileServer::Mode::Error500},
        {"50 MB unannounced", TileServer::Mode::Huge},
        {"50 MB announced", TileServer::Mode::Announced},
        {"not an image", TileServer::Mode::NotAnImage},
        {"1000 x 1000 image", TileServer::Mode::LargeImage},
        {"connection refused", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TileServer> server;
        QString address = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
        if (c.mode) {
            server = std::make_unique<TileServer>(*c.mode);
            address = server->address();
        }
        QTemporaryDir freshCache;
        window = std::make_unique<MapWindow>(nullptr, freshCache.path());
        TileLoader::Limits limits;
        limits.stallMs = 1000;
        limits.deadlineMs = 2000;
        window->tiles().setLimits(limits);
        window->setTileAddress(address);
        link = std::make_unique<MapFormLink>(form.controls(), *window);
        form.setCorners("6690000", "3360000", "6700000", "3375000");
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

        // The event loop keeps turning while the tiles fail: a timer of 50 ms is never late by
        // more than a frame's worth of work.
        QElapsedTimer clock;
        clock.start();
        qint64 worstGap = 0;
        qint64 last = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(50);
        EXPECT_TRUE(waitUntil([&] { return !window->tileNotice().isEmpty(); }, 10000));
        EXPECT_LT(worstGap, 500);
        EXPECT_TRUE(window->findChild<QLabel *>("lblMapTileNotice")->isVisible());
        EXPECT_FALSE(window->tileNotice().contains('\n'));
        // A narrow window still shows the whole message: it wraps rather than runs off the edge.
        {
            const QSize size = window->size();
            window->resize(260, size.height());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const auto *notice = window->findChild<QLabel *>("lblMapTileNotice");
            const QRect room = notice->contentsRect();
            EXPECT_LE(room.right(), window->rect().right());
            EXPECT_LE(notice->fontMetrics()
                          .boundingRect(room, Qt::TextWordWrap, notice->text())
                          .height(),
                      room.height())
                << notice->text().toStdString();
            window->resize(size);
        }

        // Still a map: the outline is there and drawn, keys and drags work.
        ASSERT_TRUE(view().outline());
        const QPoint centre = onScreen(view().outline()->centre);
        EXPECT_GT(areaPixelsAway(view().grab().toImage(), centre, 70), 100);
        const MapViewport before = view().viewport();
        view().setFocus();
        QTest::keyClick(&view(), Qt::Key_Left);
        EXPECT_LT(view().viewport().centre.x(), before.centre.x());
        const QPoint ne = onScreen(view().outline()->corners[2]);
        drag(ne, ne + QPoint(20, 0));
        EXPECT_GT(number(Field::TrE), 3375000);
        for (const PlacedTile &t : visibleTiles(view().viewport())) {
            EXPECT_FALSE(window->tiles().tile(t.key));
        }
        if (server) {
            // The loader hangs up soon after a tile's worth; the rest is what the sockets hold.
            EXPECT_LT(server->mostBytesOnOneRequest(), TileServer::HugeBytes / 10);
            std::printf("%s: most bytes sent on one request %lld, all %lld\n", c.name,
                        server->mostBytesOnOneRequest(), server->bodyBytesSent());
        }

        link.reset();
        window.reset();
    }
}

} // namespace
} // namespace pf::map
