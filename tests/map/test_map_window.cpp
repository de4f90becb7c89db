#include "map/MapDock.h"
#include "map/MapFormLink.h"
#include "map/MapView.h"
#include "map/MapWindow.h"
#include "map/Projection.h"
#include "map/TileLoader.h"
#include "tests/map/TileServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLineF>
#include <QNetworkDiskCache>
#include <QSignalSpy>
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

    // With a direction set, Shift and a drag draw the area itself: the direction becomes C and
    // the map shows the rectangle that was drawn, centre and size in the boxes.
    form.direction->setCurrentText("NE");
    ASSERT_EQ(view().outline()->shape, Area::Shape::PointArrow);
    const QPoint a(view().width() / 3, view().height() * 2 / 3);
    const QPoint b(view().width() * 2 / 3, view().height() / 3);
    const KkjRect drawn = KkjRect::spanning(kkjAt(a), kkjAt(b));
    drag(a, b, Qt::ShiftModifier);
    EXPECT_EQ(form.direction->currentText(), "C");
    ASSERT_TRUE(view().outline());
    EXPECT_EQ(view().outline()->shape, Area::Shape::Rectangle);
    EXPECT_NEAR(number(Field::CoordN), drawn.centre().north, 1);
    EXPECT_NEAR(number(Field::CoordE), drawn.centre().east, 1);
    EXPECT_NEAR(form.box(Field::SizeX)->text().toDouble(), drawn.width() / 1000, 0.002);
    EXPECT_NEAR(form.box(Field::SizeY)->text().toDouble(), drawn.height() / 1000, 0.002);
    expectNear(view().outline()->corners[0], *projection.toMercator({drawn.south, drawn.west}), 2);
    expectNear(view().outline()->corners[2], *projection.toMercator({drawn.north, drawn.east}), 2);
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

    // Esc hands the focus back to whoever holds the map.
    QSignalSpy leave(window.get(), &MapWindow::leaveRequested);
    QTest::keyClick(&view(), Qt::Key_Escape);
    EXPECT_EQ(leave.count(), 1);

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
            EXPECT_LE(
                notice->fontMetrics().boundingRect(room, Qt::TextWordWrap, notice->text()).height(),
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
        // Nothing that was refused is kept on disk to be drawn later.
        if (server) {
            QNetworkDiskCache disk;
            disk.setCacheDirectory(freshCache.path());
            for (const QString &tile : server->tilesAsked())
                EXPECT_FALSE(
                    disk.metaData(QUrl(address).resolved(QUrl("/" + tile + ".png"))).isValid())
                    << tile.toStdString();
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

// Every change of the area that the mouse can make, the keys make too: Shift and an arrow move
// the area by a tenth of its size, Ctrl+Shift and an arrow size it about its centre; the boxes
// follow, and the outline is where PROJ puts the new boxes.
TEST_F(MapWindowTest, ShiftAndTheArrowsMoveTheAreaAndCtrlShiftSizesIt)
{
    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        KkjRect expected; // from the rectangle N 6690500..6693500, E 3360000..3364000
    };
    const Qt::KeyboardModifiers size = Qt::ShiftModifier | Qt::ControlModifier;
    const Case cases[] = {
        {"Shift+Right: east by 400 m",
         Qt::Key_Right,
         Qt::ShiftModifier,
         {6690500, 3360400, 6693500, 3364400}},
        {"Shift+Left: west by 400 m",
         Qt::Key_Left,
         Qt::ShiftModifier,
         {6690500, 3359600, 6693500, 3363600}},
        {"Shift+Up: north by 300 m",
         Qt::Key_Up,
         Qt::ShiftModifier,
         {6690800, 3360000, 6693800, 3364000}},
        {"Shift+Down: south by 300 m",
         Qt::Key_Down,
         Qt::ShiftModifier,
         {6690200, 3360000, 6693200, 3364000}},
        {"Ctrl+Shift+Up: 3.3 km high", Qt::Key_Up, size, {6690350, 3360000, 6693650, 3364000}},
        {"Ctrl+Shift+Down: 2.7 km high", Qt::Key_Down, size, {6690650, 3360000, 6693350, 3364000}},
        {"Ctrl+Shift+Right: 4.4 km wide",
         Qt::Key_Right,
         size,
         {6690500, 3359800, 6693500, 3364200}},
        {"Ctrl+Shift+Left: 3.6 km wide", Qt::Key_Left, size, {6690500, 3360200, 6693500, 3363800}},
    };
    for (const AreaMode mode : {AreaMode::Centre, AreaMode::Corners}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (mode == AreaMode::Centre ? ", centre" : ", corners"));
            if (mode == AreaMode::Centre)
                form.setCentre("6692000", "3362000", "4", "3", "C");
            else
                form.setCorners("6690500", "3360000", "6693500", "3364000");
            if (!window)
                open(tiles.address());
            view().setFocus();
            QTest::keyClick(&view(), c.key, c.modifiers);
            const KkjRect &r = c.expected;
            if (mode == AreaMode::Centre) {
                EXPECT_EQ(number(Field::CoordN), long(r.centre().north));
                EXPECT_EQ(number(Field::CoordE), long(r.centre().east));
                EXPECT_DOUBLE_EQ(form.box(Field::SizeX)->text().toDouble(), r.width() / 1000);
                EXPECT_DOUBLE_EQ(form.box(Field::SizeY)->text().toDouble(), r.height() / 1000);
                EXPECT_EQ(form.direction->currentText(), "C");
            } else {
                EXPECT_EQ(number(Field::BlN), long(r.south));
                EXPECT_EQ(number(Field::BlE), long(r.west));
                EXPECT_EQ(number(Field::TrN), long(r.north));
                EXPECT_EQ(number(Field::TrE), long(r.east));
            }
            ASSERT_TRUE(view().outline());
            expectNear(view().outline()->corners[0], *projection.toMercator({r.south, r.west}),
                       0.01);
            expectNear(view().outline()->corners[2], *projection.toMercator({r.north, r.east}),
                       0.01);
        }
    }

    // A point and arrow moves by its size and sizes its boxes; its direction stays.
    form.setCentre("6692000", "3362000", "4", "3", "NE");
    QTest::keyClick(&view(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(number(Field::CoordE), 3362400);
    QTest::keyClick(&view(), Qt::Key_Up, size);
    EXPECT_EQ(form.box(Field::SizeY)->text(), "3.3");
    EXPECT_EQ(form.direction->currentText(), "NE");

    // The keys are listed where the pointer shows them.
    for (const char *key : {"Shift+arrow", "Ctrl+Shift+arrow", "Home", "Esc"})
        EXPECT_TRUE(view().toolTip().contains(key)) << key;
}

// A screen reader reads the notices' messages and the area in words, not only their names.
TEST_F(MapWindowTest, TheNoticesAndTheAreaAreReadOverTheAccessibilityInterface)
{
    TileServer failing(TileServer::Mode::Error500);
    form.setCentre("6692000", "3362000", "4", "3", "C");
    open(failing.address());
    ASSERT_TRUE(waitUntil([&] { return !window->tileNotice().isEmpty(); }));
    QAccessibleInterface *notice =
        QAccessible::queryAccessibleInterface(window->findChild<QLabel *>("lblMapTileNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(QAccessible::Name), window->tileNotice());
    EXPECT_TRUE(notice->text(QAccessible::Name).contains("500"));

    QAccessibleInterface *map = QAccessible::queryAccessibleInterface(&view());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->text(QAccessible::Description),
              "The area: centre N 6692000, E 3362000, 4 km wide and 3 km high, direction C.");
    form.setCorners("6690000", "3360000", "6700000", "3375000");
    EXPECT_EQ(map->text(QAccessible::Description),
              "The area: centre N 6695000, E 3367500, 15 km wide and 10 km high, given by its "
              "corners.");
    form.setCentre("6692000", "3362000", "4", "3", "SW");
    EXPECT_TRUE(map->text(QAccessible::Description).contains("direction SW"));

    // A message about the area is read as it is shown.
    form.setCentre("6692000", "", "4", "3", "C");
    QAccessibleInterface *area =
        QAccessible::queryAccessibleInterface(window->findChild<QLabel *>("lblMapAreaNotice"));
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(window->areaNotice().isEmpty());
    EXPECT_EQ(area->text(QAccessible::Name), window->areaNotice());
    EXPECT_EQ(map->text(QAccessible::Description), window->areaNotice());
}

// The tiles of the area as the window shows them: one colour each, as the servers send them.
QList<QRgb> shownColours(const MapWindow &window)
{
    QList<QRgb> colours;
    for (const PlacedTile &t : visibleTiles(window.view().viewport()))
        if (const QPixmap *tile = window.tiles().tile(t.key))
            colours << tile->toImage().pixel(128, 128);
    return colours;
}

TEST_F(MapWindowTest, ANewTileAddressIsUsedAtOnceAndNeverShowsAnotherServersTiles)
{
    const QRgb green = qRgb(0, 200, 0);
    const QRgb red = qRgb(220, 0, 0);
    TileServer slowGreen(TileServer::Mode::Tiles);
    slowGreen.setTile(TileServer::png(256, green));
    slowGreen.setDelayMs(400);
    TileServer red1(TileServer::Mode::Tiles);
    red1.setTile(TileServer::png(256, red));
    form.setCorners("6690000", "3360000", "6700000", "3375000");

    // Switched while the first server's tiles are on their way: they never show as the
    // second's, and the second is asked at once.
    open(slowGreen.address());
    ASSERT_TRUE(waitUntil([&] { return !slowGreen.requests().isEmpty(); }));
    window->setTileAddress(red1.address());
    EXPECT_TRUE(waitUntil([&] { return !red1.requests().isEmpty(); }, 500));
    ASSERT_TRUE(waitUntil([&] { return allTilesShown(); }));
    QTest::qWait(600);
    const qsizetype visible = visibleTiles(view().viewport()).size();
    EXPECT_EQ(shownColours(*window), QList<QRgb>(visible, red));

    // Back to the first: its tiles come, none of the second's stands in for them meanwhile.
    window->setTileAddress(slowGreen.address());
    EXPECT_TRUE(shownColours(*window).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return allTilesShown(); }));
    EXPECT_EQ(shownColours(*window), QList<QRgb>(visible, green));

    // Each address's tiles are kept: switching back shows them at once and asks for nothing.
    const qsizetype redAsked = red1.requests().size();
    window->setTileAddress(red1.address());
    EXPECT_TRUE(allTilesShown());
    EXPECT_EQ(shownColours(*window), QList<QRgb>(visible, red));

    // A hidden map takes the new address too, and asks its new server once shown again.
    TileServer other(TileServer::Mode::Tiles);
    window->hide();
    window->setTileAddress(other.address());
    QTest::qWait(200);
    EXPECT_TRUE(other.requests().isEmpty()) << "a hidden map asks for nothing";
    window->show();
    EXPECT_TRUE(waitUntil([&] { return !other.requests().isEmpty(); }, 1000));
    EXPECT_EQ(red1.requests().size(), redAsked);
}

// Tiles as a polite client keeps them: a tile without a lifetime is kept a week, one with a
// lifetime as long as it says. A restart with the same disk cache shows whether the server was
// asked again.
TEST_F(MapWindowTest, TilesAreKeptAsLongAsTheirServerSaysOrAWeekWhenItSaysNothing)
{
    struct Case
    {
        const char *name;
        QByteArray headers;
        bool askedAgain;
        QByteArray etag; // the server answers 304 to a request that names it
    };
    const Case cases[] = {
        {"no lifetime", "", false, {}},
        {"max-age 0", "Cache-Control: max-age=0\r\n", true, {}},
        {"no-cache", "Cache-Control: no-cache\r\n", true, {}},
        {"an hour", "Cache-Control: max-age=3600\r\n", false, {}},
        {"expired", "Expires: Thu, 01 Jan 2015 00:00:00 GMT\r\n", true, {}},
        {"max-age 0, unchanged: 304", "Cache-Control: max-age=0\r\n", true, "\"t1\""},
    };
    form.setCorners("6690000", "3360000", "6700000", "3375000");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TileServer server(TileServer::Mode::Tiles);
        server.setLifetimeHeaders(c.headers);
        server.setETag(c.etag);
        QTemporaryDir disk;
        for (int run = 0; run < 2; ++run) {
            link.reset();
            window = std::make_unique<MapWindow>(nullptr, disk.path());
            window->setTileAddress(server.address());
            link = std::make_unique<MapFormLink>(form.controls(), *window);
            window->show();
            ASSERT_TRUE(waitUntil([&] { return allTilesShown(); }));
        }
        const qsizetype visible = visibleTiles(view().viewport()).size();
        EXPECT_EQ(server.requests().size(), c.askedAgain ? 2 * visible : visible);
        // An unchanged tile costs its server a short answer and is drawn from the disk.
        EXPECT_EQ(server.notModifiedSent(), c.etag.isEmpty() ? 0 : visible);
    }
}

// Only what is drawn is asked for: the first placing of a new map, after its resize, asks for
// the tiles of the area's view and for nothing of the overview it starts from.
TEST_F(MapWindowTest, NoTileIsAskedThatIsNeverDrawn)
{
    form.setCorners("6690000", "3360000", "6700000", "3375000");
    open(tiles.address());
    ASSERT_TRUE(waitUntil([&] { return allTilesShown(); }));
    QStringList drawn;
    for (const PlacedTile &t : visibleTiles(view().viewport()))
        drawn << QStringLiteral("%1/%2/%3").arg(t.key.zoom).arg(t.key.x).arg(t.key.y);
    QStringList asked = tiles.tilesAsked();
    asked.sort();
    drawn.sort();
    EXPECT_EQ(asked, drawn);
}

// A server that says it is busy (429, 503) is left alone for as long as it asks, or for the
// loader's pause when it names no time, whatever the user does meanwhile; the window says so.
TEST_F(MapWindowTest, ABusyServerIsLeftAloneForAsLongAsItAsks)
{
    struct Case
    {
        const char *name;
        QByteArray status;
        QByteArray retryAfter;
        int pauseMs;
    };
    const Case cases[] = {
        // Twice the fallback below, so that a loader falling back is caught.
        {"429, Retry-After 3", "429 Too Many Requests", "Retry-After: 3\r\n", 3000},
        {"503 without Retry-After", "503 Service Unavailable", "", 1500},
    };
    EXPECT_GE(TileLoader::Limits().busyPauseMs, 60000);
    form.setCorners("6690000", "3360000", "6700000", "3375000");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TileServer busy(TileServer::Mode::Busy);
        busy.setBusy(c.status, c.retryAfter);
        QTemporaryDir disk;
        link.reset();
        window = std::make_unique<MapWindow>(nullptr, disk.path());
        TileLoader::Limits limits;
        limits.busyPauseMs = 1500;
        window->tiles().setLimits(limits);
        window->setTileAddress(busy.address());
        link = std::make_unique<MapFormLink>(form.controls(), *window);
        QElapsedTimer clock;
        clock.start();
        window->show();
        ASSERT_TRUE(waitUntil([&] { return !window->tileNotice().isEmpty(); }));
        EXPECT_TRUE(window->tileNotice().contains(c.status.left(3)))
            << window->tileNotice().toStdString();
        EXPECT_TRUE(window->tiles().isPaused());
        QTest::qWait(100); // the requests that were on their way when it answered
        const qsizetype first = busy.requests().size();
        EXPECT_LE(first, 2);

        // Panning and zooming while it waits ask it for nothing.
        view().setFocus();
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Plus, Qt::Key_Left})
            QTest::keyClick(&view(), key);
        QTest::qWait(c.pauseMs - int(clock.elapsed()) - 300);
        EXPECT_EQ(busy.requests().size(), first);

        // Once the time is up it is asked again, no sooner, and once more held off.
        ASSERT_TRUE(waitUntil([&] { return busy.requests().size() > first; }, c.pauseMs + 2000));
        EXPECT_GE(clock.elapsed(), c.pauseMs - 100);
        QTest::qWait(300);
        EXPECT_LE(busy.requests().size(), first + 2);
        EXPECT_TRUE(window->tiles().isPaused());
    }
}

// A tile that failed is not asked for again when the same view is drawn again: its server is
// asked once per retry time, not once per repaint.
TEST_F(MapWindowTest, AFailedTileIsNotAskedAgainOnTheNextRefreshOfTheSameView)
{
    TileServer failing(TileServer::Mode::Error500);
    form.setCorners("6690000", "3360000", "6700000", "3375000");
    open(failing.address());
    const qsizetype visible = visibleTiles(view().viewport()).size();
    ASSERT_TRUE(waitUntil([&] {
        return failing.requests().size() >= visible && !window->tiles().requestsUnderWay();
    }));
    const qsizetype asked = failing.requests().size();
    EXPECT_EQ(asked, visible);

    // Drawn again as it is: nothing is asked.
    view().refreshTiles();
    QTest::qWait(300);
    EXPECT_EQ(failing.requests().size(), asked);

    // A zoom step in asks for its own tiles; back out, the failed ones are not asked again.
    view().setFocus();
    QTest::keyClick(&view(), Qt::Key_Plus);
    const qsizetype zoomed = visibleTiles(view().viewport()).size();
    ASSERT_TRUE(waitUntil([&] {
        return failing.requests().size() >= asked + zoomed && !window->tiles().requestsUnderWay();
    }));
    QTest::keyClick(&view(), Qt::Key_Minus);
    view().refreshTiles();
    QTest::qWait(300);
    EXPECT_EQ(failing.requests().size(), asked + zoomed);
}

// Where the map panel goes and how the window grows for it, on screens of several sizes.
TEST(RoomForMap, BesideWhereTheScreenHasRoomElseBelowAndAlwaysOnTheScreen)
{
    struct Case
    {
        const char *name;
        QRect frame;
        QRect available;
        std::optional<Qt::DockWidgetArea> keep;
        Qt::DockWidgetArea area;
        QRect grown;
    };
    const QSize map(480, 400);
    const Case cases[] = {
        {"wide screen: beside, as it is",
         {100, 50, 804, 624},
         {0, 0, 1920, 1080},
         {},
         Qt::RightDockWidgetArea,
         {100, 50, 1284, 624}},
        {"1280 wide, centred: beside, moved left to fit",
         {238, 200, 804, 624},
         {0, 0, 1280, 1024},
         {},
         Qt::RightDockWidgetArea,
         {0, 200, 1280, 624}},
        {"1024 wide: below, moved up to fit",
         {110, 100, 804, 624},
         {0, 0, 1024, 768},
         {},
         Qt::BottomDockWidgetArea,
         {110, 0, 804, 768}},
        {"a side kept from before",
         {0, 0, 804, 624},
         {0, 0, 1920, 1080},
         Qt::LeftDockWidgetArea,
         Qt::LeftDockWidgetArea,
         {0, 0, 1284, 624}},
        {"a screen with a panel on the left",
         {300, 0, 1000, 600},
         {64, 0, 1216, 1024},
         {},
         Qt::BottomDockWidgetArea,
         {280, 0, 1000, 1000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DockRoom room = roomForMap(c.frame, c.available, map, c.keep);
        EXPECT_EQ(room.area, c.area);
        EXPECT_EQ(room.frame, c.grown);
        EXPECT_EQ(room.growth, c.grown.size() - c.frame.size());
        EXPECT_TRUE(c.available.contains(room.frame));
    }
}

} // namespace
} // namespace pf::map
