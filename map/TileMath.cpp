/*
 * Converts between Web Mercator metres, world pixels at a zoom level and screen positions, and
 * works out from them which tiles cover a view. World pixels are the common ground: a viewport's
 * centre is placed there, and half the view's size is the offset to the screen's top-left corner.
 * The conversions depend on the zoom, so a position in world pixels means nothing at another
 * level.
 */
#include "map/TileMath.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace pf::map {

size_t qHash(const TileKey &key, size_t seed)
{
    // Hashes the same three fields that equality compares, so equal keys hash alike, as QHash
    // needs.
    return qHashMulti(seed, key.zoom, key.x, key.y);
}

namespace {

double worldPixels(int zoom)
{
    return std::ldexp(double(TileSize), zoom);
}

} // namespace

QPointF mercatorToWorld(QPointF mercator, int zoom)
{
    const double scale = worldPixels(zoom) / (2 * MercatorHalfWorld);
    // Mercator y grows northward and world y downward, hence the reversed subtraction. At zoom 1
    // the world is 512 pixels wide, and (0,0) lands on (256,256).
    return {(mercator.x() + MercatorHalfWorld) * scale, (MercatorHalfWorld - mercator.y()) * scale};
}

QPointF worldToMercator(QPointF world, int zoom)
{
    const double scale = (2 * MercatorHalfWorld) / worldPixels(zoom);
    return {world.x() * scale - MercatorHalfWorld, MercatorHalfWorld - world.y() * scale};
}

QPointF MapViewport::toScreen(QPointF mercator) const
{
    return mercatorToWorld(mercator, zoom) - mercatorToWorld(centre, zoom) +
           QPointF(size.width() / 2.0, size.height() / 2.0);
}

QPointF MapViewport::toMercator(QPointF screen) const
{
    return worldToMercator(screen - QPointF(size.width() / 2.0, size.height() / 2.0) +
                               mercatorToWorld(centre, zoom),
                           zoom);
}

void MapViewport::panPixels(QPointF delta)
{
    QPointF world = mercatorToWorld(centre, zoom) + delta;
    // fmod keeps the sign of its input, so the wrap below adds the edge and takes fmod again: with
    // an edge of 512, -10 becomes 502 and 520 becomes 8.
    const double edge = worldPixels(zoom);
    // East and west wrap around; north and south stop at the grid's edge.
    world.setX(std::fmod(std::fmod(world.x(), edge) + edge, edge));
    world.setY(std::clamp(world.y(), 0.0, edge));
    centre = worldToMercator(world, zoom);
}

void MapViewport::zoomAround(int steps, QPointF screen)
{
    const int next = std::clamp(zoom + steps, MinZoom, MaxZoom);
    if (next == zoom)
        return;
    // Must be read before zoom changes, since toMercator uses the current zoom.
    const QPointF anchor = toMercator(screen);
    zoom = next;
    // Put the anchor back under the screen point.
    centre += anchor - toMercator(screen);
}

QList<PlacedTile> visibleTiles(const MapViewport &view)
{
    QList<PlacedTile> tiles;
    if (view.size.isEmpty())
        return tiles;
    const QPointF topLeftWorld = mercatorToWorld(view.centre, view.zoom) -
                                 QPointF(view.size.width() / 2.0, view.size.height() / 2.0);
    const int count = 1 << view.zoom;
    // A hair's breadth is not a tile: edges that fall on a tile border within rounding stay
    // out.
    const double eps = 1e-6;
    // A view from 512 to 1024 takes columns 2 and 3: 1024 / 256 is 4, and less eps it floors to 3.
    // Columns are not limited to the grid here, unlike rows.
    const int x0 = int(std::floor(topLeftWorld.x() / TileSize + eps));
    const int y0 = std::max(0, int(std::floor(topLeftWorld.y() / TileSize + eps)));
    const int x1 = int(std::floor((topLeftWorld.x() + view.size.width()) / TileSize - eps));
    const int y1 = std::min(
        count - 1, int(std::floor((topLeftWorld.y() + view.size.height()) / TileSize - eps)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // The key wraps but the position uses the plain x: with 4 columns, x = -1 asks for
            // column 3 and draws it left of column 0. A view wider than the world therefore lists
            // the same key more than once.
            const int wrapped = ((x % count) + count) % count;
            tiles.append(
                {{view.zoom, wrapped, y}, QPointF(x * TileSize, y * TileSize) - topLeftWorld});
        }
    }
    // The middle of the view loads first.
    const QPointF middle(view.size.width() / 2.0 - TileSize / 2.0,
                         view.size.height() / 2.0 - TileSize / 2.0);
    // Squared distances order the same as distances. Tiles equally far away keep their row by row
    // order.
    std::stable_sort(tiles.begin(), tiles.end(), [&](const PlacedTile &a, const PlacedTile &b) {
        const QPointF da = a.topLeft - middle;
        const QPointF db = b.topLeft - middle;
        return QPointF::dotProduct(da, da) < QPointF::dotProduct(db, db);
    });
    return tiles;
}

int zoomToFit(const QRectF &bounds, QSize size)
{
    // A quarter of the view is left around the area, so its edges are easy to take hold of.
    const double margin = 0.75;
    // Tries the closest zoom first. Bounds 10000 m wide in an 800 pixel view may take 600 pixels:
    // zoom 14 needs about 1046, zoom 13 about 523, so the width allows 13. MinZoom is the answer
    // even when the bounds do not fit there.
    for (int zoom = MaxZoom; zoom > MinZoom; --zoom) {
        const double scale = worldPixels(zoom) / (2 * MercatorHalfWorld);
        if (bounds.width() * scale <= size.width() * margin &&
            bounds.height() * scale <= size.height() * margin)
            return zoom;
    }
    return MinZoom;
}

QString tileUrl(const QString &addressTemplate, const TileKey &key)
{
    QString url = addressTemplate;
    url.replace(QLatin1String("{z}"), QString::number(key.zoom));
    url.replace(QLatin1String("{x}"), QString::number(key.x));
    url.replace(QLatin1String("{y}"), QString::number(key.y));
    return url;
}

} // namespace pf::map
