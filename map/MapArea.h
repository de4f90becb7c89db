#pragma once

// The map area as the form's boxes give it, in the Finnish uniform coordinate system (KKJ / YKJ,
// EPSG:2393, metres), and the box texts that an edit on the map writes back. Plain values: no
// widgets, no projection.

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace pf::map {

enum class AreaMode { Centre, Corners };

// The form's area boxes. Centre mode uses the first four, corners mode the last four.
enum class Field { CoordN, CoordE, SizeX, SizeY, BlN, BlE, TrN, TrE };
inline constexpr int FieldCount = int(Field::TrE) + 1;

// The boxes as typed, the direction as selected and the coordinate page shown.
struct AreaTexts
{
    AreaMode mode = AreaMode::Centre;
    std::array<QString, FieldCount> fields;
    QString direction;

    QString &operator[](Field f) { return fields[size_t(f)]; }
    const QString &operator[](Field f) const { return fields[size_t(f)]; }
    bool operator==(const AreaTexts &) const = default;
};

struct KkjPoint
{
    double north = 0;
    double east = 0;
    bool operator==(const KkjPoint &) const = default;
};

// A grid-aligned rectangle, south <= north and west <= east.
struct KkjRect
{
    double south = 0;
    double west = 0;
    double north = 0;
    double east = 0;

    static KkjRect spanning(KkjPoint a, KkjPoint b);
    KkjPoint centre() const { return {(south + north) / 2, (west + east) / 2}; }
    double height() const { return north - south; }
    double width() const { return east - west; }
    bool operator==(const KkjRect &) const = default;
};

// What the boxes describe, as far as the map can show it.
struct Area
{
    enum class Shape {
        None,       // a box the shape needs is empty or not a number
        Rectangle,  // corners mode, or centre mode with direction C
        PointArrow, // centre mode with another direction: the script places the area itself
    };
    Shape shape = Shape::None;
    KkjRect rect;         // Rectangle
    KkjPoint centre;      // Rectangle and PointArrow
    QString direction;    // PointArrow: the direction text as selected
    QList<Field> invalid; // boxes of the shown mode whose text is not blank and not a number
    // A box that the shape needs is not a number: the view keeps what it showed (an empty box
    // only leaves nothing to show).
    bool keepsView = false;
};

// The number in a box: the trimmed text as a decimal number (a point, an optional exponent), or
// nothing when it is empty or is no finite number.
std::optional<double> boxNumber(const QString &text);

Area parseArea(const AreaTexts &texts);

// The boxes after the area has been set to rect on the map: corners mode writes the corners,
// centre mode the centre and the sizes (in kilometres); coordinates in whole metres. Other boxes
// keep their texts.
AreaTexts withRect(const AreaTexts &texts, const KkjRect &rect);

// The boxes after the centre point has moved (centre mode; corners mode moves the rectangle).
AreaTexts withCentre(const AreaTexts &texts, KkjPoint centre);

// Whole metres as the boxes hold them, and a length in metres as kilometres (to the metre).
QString metresText(double metres);
QString kilometresText(double metres);

// One keyboard step of the area: moved by a tenth of its size toward east and north (each -1, 0
// or 1), or, with resize, grown (1) or shrunk (-1) by a tenth of its width and height about its
// centre. A point and arrow moves by its size boxes and resizes them. Nothing when the boxes
// hold no such area.
std::optional<AreaTexts> steppedArea(const AreaTexts &texts, int east, int north, bool resize);

// What a drag on the map takes hold of.
enum class Handle {
    None,
    Inside,
    South,
    West,
    North,
    East,
    SouthWest,
    SouthEast,
    NorthEast,
    NorthWest
};

// The rectangle after the handle has been dragged by (to - from). In corners mode the dragged
// edges follow the pointer; in centre mode the centre stays and the size follows the pointer on
// both sides.
KkjRect dragRect(const KkjRect &start, Handle handle, KkjPoint from, KkjPoint to, AreaMode mode);

// A unit step toward a compass direction ("N", "NE", ... "NW", letter case ignored), north and
// east components; nothing for "C" or an unknown text.
std::optional<KkjPoint> directionStep(const QString &direction);

} // namespace pf::map
