#pragma once

// The area as drawn: its outline in Web Mercator metres and what a pointer on screen takes hold
// of.

#include "map/MapArea.h"

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPolygonF>

#include <array>
#include <optional>

namespace pf::map {

class Projection;

struct Outline
{
    Area::Shape shape = Area::Shape::None;
    // Rectangle: the grid rectangle's edge, closed, with points along each edge (a grid line is
    // slightly curved in Web Mercator); corners south-west, south-east, north-east, north-west.
    QPolygonF ring;
    std::array<QPointF, 4> corners;
    QPointF centre;
    // PointArrow: a point one kilometre from the centre toward the direction.
    std::optional<QPointF> toward;
};

// Nothing when the area has no shape or lies where PROJ cannot take it.
std::optional<Outline> outlineOf(const Area &area, const Projection &projection);

// The handle under pos: corners first, then edges, then the inside; screen corners in the order
// of Outline::corners. A point and arrow has only its inside: the point.
Handle hitTest(Area::Shape shape, const std::array<QPointF, 4> &screenCorners, QPointF screenCentre,
               QPointF pos, double tolerance);

// The polyline as few straight lines, end to end, that pass within `tolerance` of each of its
// points. Drawn as separate antialiased lines, the ring shows beads where lines meet; where its
// edges are straight on screen, this draws each as one line.
QList<QLineF> straightRuns(const QPolygonF &line, double tolerance);

} // namespace pf::map
