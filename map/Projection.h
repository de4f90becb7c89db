#pragma once

#include "map/MapArea.h"

#include <QPointF>

#include <optional>

struct pj_ctx;
struct PJconsts;

namespace pf::map {

// The form's coordinates (KKJ / Finland Uniform Coordinate System, EPSG:2393) to and from the
// tile servers' Web Mercator (EPSG:3857, x east and y north in metres), by PROJ. One object per
// thread; PROJ picks the datum shift for the area it has.
class Projection
{
public:
    // Throws pf::Error when PROJ cannot set up the transformation (its database missing).
    Projection();
    ~Projection();
    Projection(const Projection &) = delete;
    Projection &operator=(const Projection &) = delete;

    // Nothing when the point lies outside what PROJ can transform.
    std::optional<QPointF> toMercator(KkjPoint point) const;
    std::optional<KkjPoint> toKkj(QPointF mercator) const;

private:
    pj_ctx *m_context = nullptr;
    PJconsts *m_transform = nullptr;
};

} // namespace pf::map
