/*
 * One PROJ transformation, set up in the constructor, serves both directions: toMercator runs it
 * forward and toKkj inverts it. Coordinates go in and come out east first, while KkjPoint holds
 * north first, so each method swaps them on the grid side.
 */
#include "map/Projection.h"

#include "platform/core/Error.h"

#include <proj.h>

#include <QCoreApplication>

#include <cmath>

namespace pf::map {

Projection::Projection()
{
    m_context = proj_context_create();
    // Never reach out for transformation grids over the network.
    proj_context_set_enable_network(m_context, 0);
    PJ *raw = proj_create_crs_to_crs(m_context, "EPSG:2393", "EPSG:3857", nullptr);
    // East before north on both sides, whatever the order the coordinate systems define.
    m_transform = raw ? proj_normalize_for_visualization(m_context, raw) : nullptr;
    // Normalizing returns a new object, so the first one is released here whether or not that
    // succeeded.
    if (raw)
        proj_destroy(raw);
    if (!m_transform) {
        // The reason is copied before the context goes. The destructor does not run when a
        // constructor throws, so the context must be freed here.
        const QString reason =
            QString::fromUtf8(proj_context_errno_string(m_context, proj_context_errno(m_context)));
        proj_context_destroy(m_context);
        throw pf::Error(QCoreApplication::translate("pf::map::Projection",
                                                    "Cannot transform map coordinates: %1")
                            .arg(reason));
    }
}

Projection::~Projection()
{
    // The transformation was created in the context, so it goes first.
    proj_destroy(m_transform);
    proj_context_destroy(m_context);
}

std::optional<QPointF> Projection::toMercator(KkjPoint point) const
{
    if (!std::isfinite(point.north) || !std::isfinite(point.east))
        return std::nullopt;
    const PJ_COORD out = proj_trans(m_transform, PJ_FWD, proj_coord(point.east, point.north, 0, 0));
    // PROJ marks a point it cannot transform with HUGE_VAL in the result, so the result is checked
    // before use.
    if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y) || out.xy.x == HUGE_VAL)
        return std::nullopt;
    return QPointF(out.xy.x, out.xy.y);
}

std::optional<KkjPoint> Projection::toKkj(QPointF mercator) const
{
    if (!std::isfinite(mercator.x()) || !std::isfinite(mercator.y()))
        return std::nullopt;
    const PJ_COORD out =
        proj_trans(m_transform, PJ_INV, proj_coord(mercator.x(), mercator.y(), 0, 0));
    if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y) || out.xy.x == HUGE_VAL)
        return std::nullopt;
    return KkjPoint{out.xy.y, out.xy.x};
}

} // namespace pf::map
