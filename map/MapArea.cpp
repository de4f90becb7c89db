/*
 * Turns the area texts into geometry and map edits back into texts, with free functions that share
 * no state. parseArea reads the boxes through boxNumber; steppedArea starts from its result,
 * computes in metres and hands the new area to withRect or withCentre. dragRect knows rectangles
 * alone, so its result reaches the boxes through a function such as withRect. Sizes are kilometres
 * in the boxes and metres in KkjRect: reading multiplies by 1000, kilometresText divides again.
 */
#include "map/MapArea.h"

#include "platform/core/Text.h"

#include <algorithm>
#include <cmath>

namespace pf::map {

namespace {

// Both lists must keep the same length: parseArea picks one with a conditional inside a range-for,
// which needs two arrays of one type.
constexpr Field CentreFields[] = {Field::CoordN, Field::CoordE, Field::SizeX, Field::SizeY};
constexpr Field CornerFields[] = {Field::BlN, Field::BlE, Field::TrN, Field::TrE};

bool isCentreDirection(const QString &direction)
{
    return pf::trimmed(direction).compare(QLatin1String("C"), Qt::CaseInsensitive) == 0;
}

void setText(AreaTexts &texts, Field field, const QString &text)
{
    texts[field] = text;
}

} // namespace

// Orders the two points per axis, so opposite corners may come in either order and south <= north,
// west <= east still hold. Braced KkjRect values elsewhere skip this ordering and must list south,
// west, north, east themselves.
KkjRect KkjRect::spanning(KkjPoint a, KkjPoint b)
{
    return {std::min(a.north, b.north), std::min(a.east, b.east), std::max(a.north, b.north),
            std::max(a.east, b.east)};
}

std::optional<double> boxNumber(const QString &text)
{
    const QString number = pf::trimmed(text);
    if (number.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

Area parseArea(const AreaTexts &texts)
{
    Area area;
    const bool corners = texts.mode == AreaMode::Corners;
    // Covers the size boxes even when the direction makes them unneeded: with direction "NE" and
    // "abc" in SizeX, SizeX is listed as invalid, yet the shape is still a PointArrow.
    for (Field f : corners ? CornerFields : CentreFields)
        if (!boxNumber(texts[f]) && !pf::trimmed(texts[f]).isEmpty())
            area.invalid << f;

    // The boxes the shape is drawn from; the size boxes do not count for a point and arrow.
    QList<Field> needed;
    if (corners)
        needed = {Field::BlN, Field::BlE, Field::TrN, Field::TrE};
    else if (isCentreDirection(texts.direction))
        needed = {Field::CoordN, Field::CoordE, Field::SizeX, Field::SizeY};
    else
        needed = {Field::CoordN, Field::CoordE};
    for (Field f : needed) {
        if (!boxNumber(texts[f])) {
            // Looks at the whole needed list, not just the box that stopped the loop, so an empty
            // CoordN together with "abc" in CoordE still keeps the view.
            area.keepsView = std::any_of(needed.begin(), needed.end(),
                                         [&](Field g) { return area.invalid.contains(g); });
            return area;
        }
    }
    // Dereferences without a check, so it may be used for boxes in needed alone; the loop above
    // has proved those to be numbers.
    auto value = [&](Field f) { return *boxNumber(texts[f]); };

    if (corners) {
        area.shape = Area::Shape::Rectangle;
        area.rect = KkjRect::spanning({value(Field::BlN), value(Field::BlE)},
                                      {value(Field::TrN), value(Field::TrE)});
        area.centre = area.rect.centre();
        return area;
    }
    area.centre = {value(Field::CoordN), value(Field::CoordE)};
    if (isCentreDirection(texts.direction)) {
        // Kilometres to half a side in metres: a SizeY of 12 gives 6000 north and south of the
        // centre. A negative size swaps the edges, which spanning puts right.
        const double halfNorth = value(Field::SizeY) * 1000 / 2;
        const double halfEast = value(Field::SizeX) * 1000 / 2;
        area.shape = Area::Shape::Rectangle;
        area.rect = KkjRect::spanning({area.centre.north - halfNorth, area.centre.east - halfEast},
                                      {area.centre.north + halfNorth, area.centre.east + halfEast});
    } else {
        area.shape = Area::Shape::PointArrow;
        area.direction = pf::trimmed(texts.direction);
    }
    return area;
}

QString metresText(double metres)
{
    return QString::number(std::llround(metres));
}

QString kilometresText(double metres)
{
    // Rounded to the metre first, then cut down: 12500 becomes "12.500" and then "12.5". The three
    // fixed decimals guarantee a point, which stops the loop before it can eat the zeros of
    // "10.000".
    QString text = QString::number(double(std::llround(metres)) / 1000, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

AreaTexts withRect(const AreaTexts &texts, const KkjRect &rect)
{
    AreaTexts out = texts;
    if (texts.mode == AreaMode::Corners) {
        setText(out, Field::BlN, metresText(rect.south));
        setText(out, Field::BlE, metresText(rect.west));
        setText(out, Field::TrN, metresText(rect.north));
        setText(out, Field::TrE, metresText(rect.east));
    } else {
        const KkjPoint centre = rect.centre();
        setText(out, Field::CoordN, metresText(centre.north));
        setText(out, Field::CoordE, metresText(centre.east));
        setText(out, Field::SizeX, kilometresText(rect.width()));
        setText(out, Field::SizeY, kilometresText(rect.height()));
    }
    return out;
}

AreaTexts withCentre(const AreaTexts &texts, KkjPoint centre)
{
    AreaTexts out = texts;
    setText(out, Field::CoordN, metresText(centre.north));
    setText(out, Field::CoordE, metresText(centre.east));
    return out;
}

std::optional<AreaTexts> steppedArea(const AreaTexts &texts, int east, int north, bool resize)
{
    const Area area = parseArea(texts);
    double width = area.rect.width();
    double height = area.rect.height();
    // A point and arrow has no rectangle, so the width and height read above are zero and the size
    // boxes stand in for them, sign dropped.
    if (area.shape == Area::Shape::PointArrow) {
        const std::optional<double> x = boxNumber(texts[Field::SizeX]);
        const std::optional<double> y = boxNumber(texts[Field::SizeY]);
        if (!x || !y)
            return std::nullopt;
        width = std::abs(*x) * 1000;
        height = std::abs(*y) * 1000;
    } else if (area.shape != Area::Shape::Rectangle) {
        return std::nullopt;
    }
    const KkjPoint c = area.centre;
    if (!resize) {
        const double dn = north * height / 10;
        const double de = east * width / 10;
        if (texts.mode == AreaMode::Corners) {
            const KkjRect &r = area.rect;
            return withRect(texts, {r.south + dn, r.west + de, r.north + dn, r.east + de});
        }
        // Writes the centre alone, so the size texts stay exactly as typed while the area moves.
        return withCentre(texts, {c.north + dn, c.east + de});
    }
    // A step of 0 leaves that side as it is. Growing and shrinking do not cancel out: 10 km grows
    // to 11 km, then shrinks to 9.9 km.
    width *= 1 + east / 10.0;
    height *= 1 + north / 10.0;
    if (area.shape == Area::Shape::PointArrow) {
        AreaTexts out = texts;
        setText(out, Field::SizeX, kilometresText(width));
        setText(out, Field::SizeY, kilometresText(height));
        return out;
    }
    return withRect(texts, {c.north - height / 2, c.east - width / 2, c.north + height / 2,
                            c.east + width / 2});
}

KkjRect dragRect(const KkjRect &start, Handle handle, KkjPoint from, KkjPoint to, AreaMode mode)
{
    const double dn = to.north - from.north;
    const double de = to.east - from.east;
    if (handle == Handle::None)
        return start;
    if (handle == Handle::Inside)
        return {start.south + dn, start.west + de, start.north + dn, start.east + de};

    const bool south =
        handle == Handle::South || handle == Handle::SouthWest || handle == Handle::SouthEast;
    const bool north =
        handle == Handle::North || handle == Handle::NorthWest || handle == Handle::NorthEast;
    const bool west =
        handle == Handle::West || handle == Handle::SouthWest || handle == Handle::NorthWest;
    const bool east =
        handle == Handle::East || handle == Handle::SouthEast || handle == Handle::NorthEast;

    // An edge dragged past the opposite one turns the rectangle over, and spanning names the edges
    // anew.
    if (mode == AreaMode::Corners) {
        KkjPoint a{start.south, start.west};
        KkjPoint b{start.north, start.east};
        if (south)
            a.north += dn;
        if (north)
            b.north += dn;
        if (west)
            a.east += de;
        if (east)
            b.east += de;
        return KkjRect::spanning(a, b);
    }

    // Centre mode: the centre stays; the dragged side's distance from it is the half size.
    const KkjPoint c = start.centre();
    // An axis whose sides are not dragged keeps this half size. Dragging the north side of a 10000
    // m high area out by 1000 m makes the half 6000 and the height 12000; abs keeps it positive
    // when the pointer crosses the centre.
    double halfNorth = start.height() / 2;
    double halfEast = start.width() / 2;
    if (south)
        halfNorth = std::abs(start.south + dn - c.north);
    if (north)
        halfNorth = std::abs(start.north + dn - c.north);
    if (west)
        halfEast = std::abs(start.west + de - c.east);
    if (east)
        halfEast = std::abs(start.east + de - c.east);
    return {c.north - halfNorth, c.east - halfEast, c.north + halfNorth, c.east + halfEast};
}

std::optional<KkjPoint> directionStep(const QString &direction)
{
    const QString d = pf::trimmed(direction).toUpper();
    // About 0.707 on both axes gives a diagonal step the length 1, the same as a straight one.
    const double r = std::sqrt(0.5);
    struct Step
    {
        const char *name;
        KkjPoint step;
    };
    const Step steps[] = {{"N", {1, 0}},  {"NE", {r, r}},   {"E", {0, 1}},  {"SE", {-r, r}},
                          {"S", {-1, 0}}, {"SW", {-r, -r}}, {"W", {0, -1}}, {"NW", {r, -r}}};
    for (const Step &s : steps)
        if (d == QLatin1String(s.name))
            return s.step;
    return std::nullopt;
}

} // namespace pf::map
