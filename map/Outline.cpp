/*
 * Builds an area's outline in Web Mercator metres, and answers two questions about its drawn form:
 * which handle a pointer has hold of, and which short segments can be drawn as one line. outlineOf
 * works in metres while hitTest works on screen, so a caller converts the corners in between. Both
 * depend on one corner order, south-west first and then counterclockwise, with edge c running from
 * corner c to the next.
 */
#include "map/Outline.h"

#include "map/Projection.h"

#include <QLineF>

#include <cmath>

namespace pf::map {

namespace {

constexpr int PointsPerEdge = 16;

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    // A segment of no length would divide by zero, so t stays 0 and the distance is to a.
    double t = length2 > 0 ? QPointF::dotProduct(p - a, ab) / length2 : 0;
    // Past an end, the nearest point is that end: p (5,3) against (0,0)-(4,0) gives t = 1.25, cut
    // to 1, and a distance of about 3.16, not 3.
    t = std::clamp(t, 0.0, 1.0);
    return QLineF(p, a + t * ab).length();
}

} // namespace

std::optional<Outline> outlineOf(const Area &area, const Projection &projection)
{
    Outline outline;
    outline.shape = area.shape;
    if (area.shape == Area::Shape::None)
        return std::nullopt;
    const std::optional<QPointF> centre = projection.toMercator(area.centre);
    if (!centre)
        return std::nullopt;
    outline.centre = *centre;

    if (area.shape == Area::Shape::PointArrow) {
        const std::optional<KkjPoint> step = directionStep(area.direction);
        // Without a step, or when its point cannot be projected, toward stays empty and the
        // outline is still returned.
        if (step)
            outline.toward = projection.toMercator(
                {area.centre.north + step->north * 1000, area.centre.east + step->east * 1000});
        return outline;
    }

    const KkjRect &r = area.rect;
    const KkjPoint corners[] = {
        {r.south, r.west}, {r.south, r.east}, {r.north, r.east}, {r.north, r.west}};
    for (int c = 0; c < 4; ++c) {
        const KkjPoint a = corners[c];
        const KkjPoint b = corners[(c + 1) % 4];
        for (int i = 0; i < PointsPerEdge; ++i) {
            // t stops at 15/16, because the next edge adds the shared corner as its own first
            // point. The ring gets 4 * 16 points, plus one to close it.
            const double t = double(i) / PointsPerEdge;
            const std::optional<QPointF> p = projection.toMercator(
                {a.north + (b.north - a.north) * t, a.east + (b.east - a.east) * t});
            if (!p)
                return std::nullopt;
            if (i == 0)
                outline.corners[size_t(c)] = *p;
            outline.ring << *p;
        }
    }
    outline.ring << outline.ring.first();
    return outline;
}

Handle hitTest(Area::Shape shape, const std::array<QPointF, 4> &screenCorners, QPointF screenCentre,
               QPointF pos, double tolerance)
{
    if (shape == Area::Shape::PointArrow)
        return QLineF(pos, screenCentre).length() <= 2 * tolerance ? Handle::Inside : Handle::None;
    if (shape != Area::Shape::Rectangle)
        return Handle::None;
    const Handle cornerHandles[] = {Handle::SouthWest, Handle::SouthEast, Handle::NorthEast,
                                    Handle::NorthWest};
    for (int c = 0; c < 4; ++c)
        if (QLineF(pos, screenCorners[size_t(c)]).length() <= tolerance)
            return cornerHandles[c];
    // Edges run from corner c to c + 1: south, east, north, west.
    const Handle edgeHandles[] = {Handle::South, Handle::East, Handle::North, Handle::West};
    // Near a corner two edges are within tolerance as well, so this test must follow the corner
    // test.
    for (int c = 0; c < 4; ++c)
        if (distanceToSegment(pos, screenCorners[size_t(c)], screenCorners[size_t((c + 1) % 4)]) <=
            tolerance)
            return edgeHandles[c];
    QPolygonF quad;
    for (const QPointF &p : screenCorners)
        quad << p;
    return quad.containsPoint(pos, Qt::OddEvenFill) ? Handle::Inside : Handle::None;
}

QList<QLineF> straightRuns(const QPolygonF &line, double tolerance)
{
    QList<QLineF> runs;
    qsizetype start = 0;
    const auto straightTo = [&](qsizetype to) {
        for (qsizetype i = start + 1; i < to; ++i)
            if (distanceToSegment(line[i], line[start], line[to]) > tolerance)
                return false;
        return true;
    };
    while (start + 1 < line.size()) {
        qsizetype end = start + 1;
        // Stops at the first point that bends too far. With tolerance 0.1, (0,0) (1,0) (2,0) (2,1)
        // (2,2) gives two runs that meet at (2,0).
        while (end + 1 < line.size() && straightTo(end + 1))
            ++end;
        runs << QLineF(line[start], line[end]);
        start = end;
    }
    return runs;
}

} // namespace pf::map
