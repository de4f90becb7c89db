#pragma once

// The slippy-map tile scheme over Web Mercator metres: where a point is drawn at a zoom level,
// which tiles a view needs, and a tile's address. Scales and offsets only; the projection itself
// is PROJ's (Projection).

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

namespace pf::map {

inline constexpr int TileSize = 256;
inline constexpr int MinZoom = 1;
inline constexpr int MaxZoom = 19;
// Half the width of the Web Mercator world (EPSG:3857's bounds), in metres: the tile grid's edge.
inline constexpr double MercatorHalfWorld = 20037508.342789244;

struct TileKey
{
    int zoom = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileKey &) const = default;
};
size_t qHash(const TileKey &key, size_t seed = 0);

// Pixels of the whole world at a zoom level (256 << zoom wide), y downward from the north edge.
QPointF mercatorToWorld(QPointF mercator, int zoom);
QPointF worldToMercator(QPointF world, int zoom);

// A view: its centre in Web Mercator metres, its zoom level and its size in pixels.
struct MapViewport
{
    QPointF centre;
    int zoom = MinZoom;
    QSize size;

    QPointF toScreen(QPointF mercator) const;
    QPointF toMercator(QPointF screen) const;
    // Moves the view by a distance in pixels (a drag of the map moves it the other way).
    void panPixels(QPointF delta);
    // One zoom step in (+1) or out (-1), keeping the mercator point under the screen point.
    void zoomAround(int steps, QPointF screen);
};

// The tiles the viewport shows, the centre's first, with their top-left corner on screen. The
// world repeats east and west; rows beyond the poles are left out.
struct PlacedTile
{
    TileKey key; // x wrapped into the grid
    QPointF topLeft;
};
QList<PlacedTile> visibleTiles(const MapViewport &view);

// The largest zoom at which bounds (Web Mercator metres) fit in size with a margin.
int zoomToFit(const QRectF &bounds, QSize size);

// A tile's address: {z}, {x} and {y} of the template replaced.
QString tileUrl(const QString &addressTemplate, const TileKey &key);

} // namespace pf::map
