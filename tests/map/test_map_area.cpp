/*
 * Tests the arithmetic behind choosing an area on a map, using plain values and no window. Box
 * texts become an Area through parseArea, dragRect turns a handle's movement into a new rectangle,
 * and withRect writes a rectangle back as texts. The rest covers finding the handle under a
 * pointer, thinning outlines to straight lines, and the Mercator and tile sums of the view. Points
 * in KKJ are given north first, while Mercator and screen points are x first, and screen y grows
 * downward, so the order and the signs differ between the groups.
 */
#include "map/MapArea.h"
#include "map/Outline.h"
#include "map/TileMath.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace pf::map {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// KkjRect; in the unnamed one below it would not be found. The order printed is that of the braced
// values in the tests.
inline void PrintTo(const KkjRect &r, std::ostream *os)
{
    *os << "{S " << r.south << " W " << r.west << " N " << r.north << " E " << r.east << "}";
}

namespace {

AreaTexts corners(const char *blN, const char *blE, const char *trN, const char *trE)
{
    AreaTexts t;
    t.mode = AreaMode::Corners;
    t[Field::BlN] = blN;
    t[Field::BlE] = blE;
    t[Field::TrN] = trN;
    t[Field::TrE] = trE;
    t.direction = "C";
    return t;
}

// Leaves the mode at its default, which the tests using this need to be the centre mode. The size
// x runs east and y runs north, both in kilometres.
AreaTexts centre(const char *n, const char *e, const char *x, const char *y, const char *direction)
{
    AreaTexts t;
    t[Field::CoordN] = n;
    t[Field::CoordE] = e;
    t[Field::SizeX] = x;
    t[Field::SizeY] = y;
    t.direction = direction;
    return t;
}

TEST(BoxNumber, DecimalNumbersOnlyTrimmed)
{
    struct Case
    {
        const char *text;
        std::optional<double> number;
    };
    // After trimming, the whole text has to be a finite decimal number. A sign and an exponent are
    // fine, but a decimal comma, blanks between digits, hexadecimal, "inf" and "nan" are not.
    // Empty and wrong text give the same result, so parseArea needs more than this to mark only
    // the wrong ones.
    const Case cases[] = {
        {"6692000", 6692000},
        {" 6692000\t", 6692000},
        {"0.5", 0.5},
        {"-4", -4},
        {"+4", 4},
        {"1e3", 1000},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"66x", std::nullopt},
        {"6692000,5", std::nullopt},
        {"6 692 000", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(boxNumber(c.text), c.number);
    }
}

TEST(ParseArea, CornersGiveTheRectangleOfTheTwoCornersWhicheverWayRound)
{
    Area a = parseArea(corners("6690000", "3360000", "6700000", "3375000"));
    EXPECT_EQ(a.shape, Area::Shape::Rectangle);
    EXPECT_EQ(a.rect, (KkjRect{6690000, 3360000, 6700000, 3375000}));
    EXPECT_TRUE(a.invalid.isEmpty());

    // The same corners swapped must give the same rectangle, with south below north and west below
    // east.
    a = parseArea(corners("6700000", "3375000", "6690000", "3360000"));
    EXPECT_EQ(a.rect, (KkjRect{6690000, 3360000, 6700000, 3375000}));
}

TEST(ParseArea, CentreWithDirectionCIsCentreAndSizeInKilometres)
{
    const Area a = parseArea(centre("6692000", "3362000", "4", "3", "C"));
    EXPECT_EQ(a.shape, Area::Shape::Rectangle);
    // The 4 km run east and west, 2000 m each side of 3362000, and the 3 km run north and south,
    // 1500 m each side of 6692000.
    EXPECT_EQ(a.rect, (KkjRect{6690500, 3360000, 6693500, 3364000}));
    EXPECT_EQ(a.centre, (KkjPoint{6692000, 3362000}));
}

TEST(ParseArea, CentreWithAnotherDirectionIsThePointAndArrowWithoutSizes)
{
    Area a = parseArea(centre("6692000", "3362000", "4", "3", "N"));
    EXPECT_EQ(a.shape, Area::Shape::PointArrow);
    EXPECT_EQ(a.centre, (KkjPoint{6692000, 3362000}));
    EXPECT_EQ(a.direction, "N");

    // The sizes are not drawn, so a wrong one is marked but draws the point all the same.
    a = parseArea(centre("6692000", "3362000", "four", "", "SW"));
    EXPECT_EQ(a.shape, Area::Shape::PointArrow);
    // Only "four" is marked; the empty size beside it is not.
    EXPECT_EQ(a.invalid, QList<Field>{Field::SizeX});
    EXPECT_FALSE(a.keepsView);
}

TEST(ParseArea, TextThatIsNotANumberKeepsTheViewAndMarksOnlyTheShownModesBoxes)
{
    // The first text ends in the letter O, not a zero. The bad text in CoordN belongs to the mode
    // that is not shown and must stay unmarked.
    AreaTexts t = corners("669000O", "3360000", "6700000", "x");
    t[Field::CoordN] = "not used in corners mode";
    const Area a = parseArea(t);
    EXPECT_EQ(a.shape, Area::Shape::None);
    EXPECT_TRUE(a.keepsView);
    EXPECT_EQ(a.invalid, (QList<Field>{Field::BlN, Field::TrE}));
}

TEST(ParseArea, AnEmptyBoxLeavesNothingToShowButMarksNothing)
{
    // A box holding just a blank counts as empty. Unlike wrong text, it does not keep the view.
    const Area a = parseArea(centre("6692000", "3362000", "4", " ", "C"));
    EXPECT_EQ(a.shape, Area::Shape::None);
    EXPECT_FALSE(a.keepsView);
    EXPECT_TRUE(a.invalid.isEmpty());
}

TEST(WithRect, CornersModeWritesTheCornersInWholeMetres)
{
    const AreaTexts before = corners("1", "2", "3", "4");
    // Rounding is to the nearest metre, with the half going up here: 6700000.5 becomes 6700001,
    // while 3374999.49 becomes 3374999.
    const AreaTexts after = withRect(before, {6690000.4, 3360000.6, 6700000.5, 3374999.49});
    EXPECT_EQ(after[Field::BlN], "6690000");
    EXPECT_EQ(after[Field::BlE], "3360001");
    EXPECT_EQ(after[Field::TrN], "6700001");
    EXPECT_EQ(after[Field::TrE], "3374999");
}

TEST(WithRect, CentreModeWritesCentreInMetresAndSizesInKilometresLeavingTheCorners)
{
    AreaTexts before = centre("1", "2", "3", "4", "C");
    before[Field::BlN] = "kept";
    // The centre is the mean of the sides, (6690000 + 6693500) / 2 = 6691750. The width of 4250 m
    // is written as 4.25 and the height of 3500 m as 3.5. The corner boxes belong to the other
    // mode, so their text is left as it was.
    const AreaTexts after = withRect(before, {6690000, 3360000, 6693500, 3364250});
    EXPECT_EQ(after[Field::CoordN], "6691750");
    EXPECT_EQ(after[Field::CoordE], "3362125");
    EXPECT_EQ(after[Field::SizeX], "4.25");
    EXPECT_EQ(after[Field::SizeY], "3.5");
    EXPECT_EQ(after[Field::BlN], "kept");
    EXPECT_EQ(after.direction, "C");
}

TEST(KilometresText, ToTheMetreWithoutTrailingZeros)
{
    EXPECT_EQ(kilometresText(4000), "4");
    EXPECT_EQ(kilometresText(4500), "4.5");
    EXPECT_EQ(kilometresText(250), "0.25");
    EXPECT_EQ(kilometresText(1), "0.001");
    EXPECT_EQ(kilometresText(0.4), "0");
    // Rounded to 12346 m first and then written in kilometres, which is why three decimals are the
    // most that appear.
    EXPECT_EQ(kilometresText(12345.6), "12.346");
}

TEST(DragRect, EachHandleInEachMode)
{
    const KkjRect r{1000, 2000, 3000, 6000}; // centre north 2000, east 4000
    // The drag starts at zero, so each row's "to" is also the distance moved, north first.
    const KkjPoint from{0, 0};
    struct Case
    {
        const char *name;
        Handle handle;
        KkjPoint to;
        AreaMode mode;
        KkjRect expected;
    };
    // In corners mode only the held sides move, and the result is put in order again: the
    // south-west corner goes to 3500, 7000, past the fixed one at 3000, 6000, which then becomes
    // the south-west. In centre mode the opposite side mirrors the move to keep the centre: the
    // north side dragged to 1500 lies 500 below the centre at 2000, giving 1500 to 2500.
    const Case cases[] = {
        {"corner follows",
         Handle::NorthEast,
         {100, 200},
         AreaMode::Corners,
         {1000, 2000, 3100, 6200}},
        {"edge follows", Handle::West, {100, -500}, AreaMode::Corners, {1000, 1500, 3000, 6000}},
        {"corner dragged past the other",
         Handle::SouthWest,
         {2500, 5000},
         AreaMode::Corners,
         {3000, 6000, 3500, 7000}},
        {"inside moves", Handle::Inside, {-10, 20}, AreaMode::Corners, {990, 2020, 2990, 6020}},
        {"inside moves, centre mode",
         Handle::Inside,
         {-10, 20},
         AreaMode::Centre,
         {990, 2020, 2990, 6020}},
        {"edge sizes about the centre",
         Handle::East,
         {0, 500},
         AreaMode::Centre,
         {1000, 1500, 3000, 6500}},
        {"edge dragged across the centre",
         Handle::North,
         {-1500, 0},
         AreaMode::Centre,
         {1500, 2000, 2500, 6000}},
        {"corner sizes both",
         Handle::SouthWest,
         {-500, 1000},
         AreaMode::Centre,
         {500, 3000, 3500, 5000}},
        {"nothing held", Handle::None, {5, 5}, AreaMode::Corners, r},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dragRect(r, c.handle, from, c.to, c.mode), c.expected);
    }
}

TEST(DirectionStep, CompassPointsOnlyLetterCaseIgnored)
{
    EXPECT_EQ(directionStep("N"), (KkjPoint{1, 0}));
    EXPECT_EQ(directionStep("w"), (KkjPoint{0, -1}));
    const std::optional<KkjPoint> se = directionStep("SE");
    ASSERT_TRUE(se);
    EXPECT_LT(se->north, 0);
    EXPECT_GT(se->east, 0);
    // A diagonal step has length 1 like the straight ones, so an arrow is equally long in each
    // direction.
    EXPECT_NEAR(se->north * se->north + se->east * se->east, 1, 1e-12);
    EXPECT_FALSE(directionStep("C"));
    EXPECT_FALSE(directionStep(""));
}

TEST(HitTest, CornersBeforeEdgesBeforeInside)
{
    // Screen corners south-west, south-east, north-east, north-west (y grows downward).
    const std::array<QPointF, 4> c{QPointF(0, 100), QPointF(100, 100), QPointF(100, 0),
                                   QPointF(0, 0)};
    const QPointF mid(50, 50);
    const auto hit = [&](QPointF p) { return hitTest(Area::Shape::Rectangle, c, mid, p, 6); };
    // This point is also inside and within reach of two edges, yet the corner wins. The tolerance
    // of 6 reaches outside as well: (104, -3) is 5 px from its corner, and (-5, 40) still holds
    // the west edge.
    EXPECT_EQ(hit({2, 98}), Handle::SouthWest);
    EXPECT_EQ(hit({104, -3}), Handle::NorthEast);
    EXPECT_EQ(hit({50, 104}), Handle::South);
    EXPECT_EQ(hit({97, 50}), Handle::East);
    EXPECT_EQ(hit({50, 2}), Handle::North);
    EXPECT_EQ(hit({-5, 40}), Handle::West);
    EXPECT_EQ(hit({40, 60}), Handle::Inside);
    EXPECT_EQ(hit({150, 50}), Handle::None);
    // A point and arrow is held at its point only.
    EXPECT_EQ(hitTest(Area::Shape::PointArrow, c, mid, {55, 52}, 6), Handle::Inside);
    // The point lies inside the four corners, which must not matter for this shape.
    EXPECT_EQ(hitTest(Area::Shape::PointArrow, c, mid, {70, 70}, 6), Handle::None);
}

// Distance from p to the segment of line.
double distanceTo(QPointF p, const QLineF &line)
{
    // Projects p on the line, with t running from 0 at p1 to 1 at p2. The clamp makes an end the
    // nearest point when p lies beyond it. The line must have some length, since its square is the
    // divisor.
    const QPointF d = line.p2() - line.p1();
    const double t =
        std::clamp(QPointF::dotProduct(p - line.p1(), d) / QPointF::dotProduct(d, d), 0.0, 1.0);
    return QLineF(p, line.p1() + t * d).length();
}

TEST(StraightRuns, StraightEdgesBecomeOneLineEachAndCurvesStayWithinTheTolerance)
{
    // A square with 16 points along each edge, closed, as an outline's ring is.
    const QPointF corners[] = {{0, 100}, {100, 100}, {100, 0}, {0, 0}};
    QPolygonF square;
    // Each edge starts at its corner and stops one step short of the next, so no corner is
    // doubled. The first point added again afterwards closes the ring.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 16; ++i)
            square << corners[c] + (corners[(c + 1) % 4] - corners[c]) * (i / 16.0);
    square << square.first();
    const QList<QLineF> squareRuns = straightRuns(square, 0.25);
    ASSERT_EQ(squareRuns.size(), 4);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(squareRuns[c], QLineF(corners[c], corners[(c + 1) % 4]));

    // A gentle curve, 2000 px in radius over 30 degrees: more than one line, end to end, and
    // every point of the curve on one of them.
    QPolygonF arc;
    // The 65 points lie about 0.47 degrees apart. A chord over four steps bows some 0.27 px from
    // the arc, just over the 0.25 allowed, so several lines are needed, though fewer than the 64
    // steps.
    for (int i = 0; i <= 64; ++i) {
        const double a = qDegreesToRadians(30.0 * i / 64);
        arc << QPointF(2000 * std::cos(a), 2000 * std::sin(a));
    }
    const QList<QLineF> arcRuns = straightRuns(arc, 0.25);
    EXPECT_GT(arcRuns.size(), 4);
    EXPECT_LT(arcRuns.size(), 64);
    EXPECT_EQ(arcRuns.first().p1(), arc.first());
    EXPECT_EQ(arcRuns.last().p2(), arc.last());
    // Each line starts exactly where the one before ended, so the drawn outline has no gaps.
    for (qsizetype i = 1; i < arcRuns.size(); ++i)
        EXPECT_EQ(arcRuns[i].p1(), arcRuns[i - 1].p2());
    for (const QPointF &p : arc) {
        double nearest = 1e9;
        for (const QLineF &run : arcRuns)
            nearest = std::min(nearest, distanceTo(p, run));
        EXPECT_LE(nearest, 0.25) << p.x() << "," << p.y();
    }

    // Fewer than two points make no line, and two make exactly one.
    EXPECT_TRUE(straightRuns({}, 0.25).isEmpty());
    EXPECT_TRUE(straightRuns(QPolygonF{QPointF(1, 1)}, 0.25).isEmpty());
    EXPECT_EQ(straightRuns(QPolygonF{QPointF(1, 1), QPointF(5, 1)}, 0.25),
              QList<QLineF>{QLineF(1, 1, 5, 1)});
}

TEST(TileMath, WorldPixelsAndBack)
{
    // The world is 256 px times two to the power of the zoom, with its origin in the north-west.
    // At zoom 1 it is 512 px wide, so the middle is at 256.
    EXPECT_EQ(mercatorToWorld({0, 0}, 1), QPointF(256, 256));
    EXPECT_EQ(mercatorToWorld({-MercatorHalfWorld, MercatorHalfWorld}, 3), QPointF(0, 0));
    EXPECT_EQ(mercatorToWorld({MercatorHalfWorld, -MercatorHalfWorld}, 2), QPointF(1024, 1024));
    const QPointF p(2727281.3533, 8470365.7319);
    const QPointF back = worldToMercator(mercatorToWorld(p, 15), 15);
    EXPECT_NEAR(back.x(), p.x(), 1e-6);
    EXPECT_NEAR(back.y(), p.y(), 1e-6);
}

TEST(TileMath, ZoomKeepsThePointUnderThePointerAndStopsAtTheLimits)
{
    MapViewport view{{2727281, 8470365}, 12, {560, 480}};
    // Away from the view's middle, so the centre has to move for this point to stay put.
    const QPointF pointer(100, 400);
    const QPointF under = view.toMercator(pointer);
    view.zoomAround(1, pointer);
    EXPECT_EQ(view.zoom, 13);
    EXPECT_NEAR(view.toMercator(pointer).x(), under.x(), 1e-3);
    EXPECT_NEAR(view.toMercator(pointer).y(), under.y(), 1e-3);
    // Far more steps than there are levels: the zoom stops at the limit instead of running below
    // it.
    view.zoomAround(-20, pointer);
    EXPECT_EQ(view.zoom, MinZoom);
    view.zoom = MaxZoom;
    view.zoomAround(1, pointer);
    EXPECT_EQ(view.zoom, MaxZoom);
}

TEST(TileMath, PanMovesByPixelsWrapsEastWestAndStopsAtThePoles)
{
    MapViewport view{{0, 0}, 2, {256, 256}};
    // At zoom 2 the world is 1024 px wide, so 256 px is half of MercatorHalfWorld. The 512 px
    // after it lead to one and a half times that value, which wraps to minus one half.
    view.panPixels({256, 0});
    EXPECT_NEAR(view.centre.x(), MercatorHalfWorld / 2, 1e-6);
    view.panPixels({512, 0}); // over the antimeridian and round
    EXPECT_NEAR(view.centre.x(), -MercatorHalfWorld / 2, 1e-6);
    // Up on the screen is north. This goes far beyond the pole and is held there, as y does not
    // wrap.
    view.panPixels({0, -5000});
    EXPECT_NEAR(view.centre.y(), MercatorHalfWorld, 1e-6);
}

TEST(TileMath, VisibleTilesCoverTheViewCentreFirstAndWrap)
{
    const MapViewport view{{0, 0}, 1, {512, 256}};
    const QList<PlacedTile> tiles = visibleTiles(view);
    ASSERT_EQ(tiles.size(), 4);
    QList<QPair<int, int>> keys;
    for (const PlacedTile &t : tiles) {
        EXPECT_EQ(t.key.zoom, 1);
        keys << qMakePair(t.key.x, t.key.y);
    }
    // Sorted because only the set of tiles is checked here, not their order.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (QList<QPair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    // The view shows world rows 128 to 384, so the upper tiles begin 128 px above it. All four are
    // equally far from the middle, and one of the upper row is expected first.
    EXPECT_NEAR(tiles.first().topLeft.y(), -128, 1e-6);

    // At the west edge of the world the tiles west of it are the east end's.
    const QList<PlacedTile> west = visibleTiles({{-MercatorHalfWorld, 0}, 2, {256, 256}});
    ASSERT_EQ(west.size(), 4);
    QSet<int> xs;
    for (const PlacedTile &t : west)
        xs << t.key.x;
    EXPECT_EQ(xs, (QSet<int>{3, 0}));

    EXPECT_TRUE(visibleTiles({{0, 0}, 3, {0, 0}}).isEmpty());
}

TEST(TileMath, ZoomToFitLeavesAMargin)
{
    // 10 km at Nuuksio in a 560 x 480 view: 261 px at zoom 12, 523 px at 13.
    const QRectF tenKm(2722281, 8465365, 10000, 10000);
    // The 523 px at zoom 13 are more than the view's height of 480, so 12 is the closest that
    // fits.
    EXPECT_EQ(zoomToFit(tenKm, {560, 480}), 12);
    // An area without size fits at any zoom, so the upper limit decides. The whole world is
    // already 512 px at zoom 1, too tall for the view, and ends at the lower limit.
    EXPECT_EQ(zoomToFit(QRectF(0, 0, 0, 0), {560, 480}), MaxZoom);
    EXPECT_EQ(zoomToFit(QRectF(-MercatorHalfWorld, -MercatorHalfWorld, 2 * MercatorHalfWorld,
                               2 * MercatorHalfWorld),
                        {560, 480}),
              MinZoom);
}

TEST(TileUrl, FillsTheTemplate)
{
    EXPECT_EQ(tileUrl("https://tile.openstreetmap.org/{z}/{x}/{y}.png", {12, 2330, 1185}),
              "https://tile.openstreetmap.org/12/2330/1185.png");
    // Each {z} is filled, not just the first, and a template may leave out a part such as {x}.
    EXPECT_EQ(tileUrl("http://h/{z}-{z}/{y}", {3, 1, 2}), "http://h/3-3/2");
}

} // namespace
} // namespace pf::map
