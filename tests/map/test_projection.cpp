#include "map/Projection.h"

#include <gtest/gtest.h>

namespace pf::map {
namespace {

// Known points, converted once with PROJ's own command-line tool (proj-bin), which takes and
// gives each system's axes in its defined order (KKJ: north then east; Web Mercator: x then y):
//   printf '6692000 3362000\n...' | cs2cs -d 4 EPSG:2393 EPSG:3857
//   printf '2750000 8450000\n...' | cs2cs -d 4 EPSG:3857 EPSG:2393
struct KnownPoint
{
    const char *place;
    KkjPoint kkj;
    QPointF mercator;
};

const KnownPoint ToMercator[] = {
    {"Nuuksio", {6692000, 3362000}, {2727281.3533, 8470365.7319}},
    {"Helsinki", {6672000, 3385000}, {2774841.2657, 8431755.9050}},
    {"Utsjoki", {7755000, 3500000}, {3005125.5957, 11027661.0478}},
    {"Hanko", {6640000, 3280000}, {2568676.4022, 8358431.4935}},
    {"Joensuu", {6944000, 3642000}, {3312795.6923, 8996403.0380}},
    {"Kilpisjarvi", {7662000, 3250000}, {2310899.8163, 10727744.5268}},
    {"Vaasa", {7000000, 3230000}, {2411555.3693, 9100822.2629}},
};

const KnownPoint ToKkj[] = {
    {"south coast", {6681485.4511, 3372922.3533}, {2750000, 8450000}},
    {"Oulu region", {7165587.5457, 3454717.2943}, {2900000, 9500000}},
    {"east", {6851991.4086, 3639841.5409}, {3300000, 8800000}},
    {"Aland", {6621063.4257, 3142019.6260}, {2300000, 8300000}},
    {"Lapland", {7494824.9779, 3344574.5613}, {2600000, 10300000}},
};

constexpr double Millimetre = 0.001;

TEST(Projection, KnownPointsToWebMercatorAndBack)
{
    const Projection projection;
    for (const KnownPoint &known : ToMercator) {
        SCOPED_TRACE(known.place);
        const std::optional<QPointF> m = projection.toMercator(known.kkj);
        ASSERT_TRUE(m);
        EXPECT_NEAR(m->x(), known.mercator.x(), Millimetre);
        EXPECT_NEAR(m->y(), known.mercator.y(), Millimetre);
        // And back to where it started.
        const std::optional<KkjPoint> back = projection.toKkj(*m);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->north, known.kkj.north, Millimetre);
        EXPECT_NEAR(back->east, known.kkj.east, Millimetre);
    }
}

TEST(Projection, KnownPointsFromWebMercator)
{
    const Projection projection;
    for (const KnownPoint &known : ToKkj) {
        SCOPED_TRACE(known.place);
        const std::optional<KkjPoint> k = projection.toKkj(known.mercator);
        ASSERT_TRUE(k);
        EXPECT_NEAR(k->north, known.kkj.north, Millimetre);
        EXPECT_NEAR(k->east, known.kkj.east, Millimetre);
    }
}

TEST(Projection, PointsItCannotTakeGiveNothing)
{
    const Projection projection;
    EXPECT_FALSE(projection.toMercator({qInf(), 3362000}));
    EXPECT_FALSE(projection.toMercator({6692000, qQNaN()}));
    EXPECT_FALSE(projection.toKkj({qQNaN(), 0}));
}

} // namespace
} // namespace pf::map
