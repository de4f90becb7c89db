/*
 * Draws map tiles with the area's outline over them and turns mouse and key input into new area
 * texts. setArea parses the texts into m_area and projects that into m_outline, which painting,
 * hit testing and the placing of the view share. A drag or a key that changes the area goes
 * through edit, which emits areaEdited and makes sure that setArea has taken the texts. Pans,
 * zooms and resizes end in refreshTiles, whose zero-length timer gathers several of them into one
 * tile request.
 */
#include "map/MapView.h"

#include "map/Projection.h"
#include "map/TileLoader.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace pf::map {

namespace {

constexpr double HandleTolerance = 6;
constexpr int KeyPanPixels = 64;
constexpr int FollowDelayMs = 400;
constexpr int PointZoom = 12;
// The middle of Finland in its own grid, for the first view before any area is known.
constexpr KkjPoint FinlandMiddle{7000000, 3500000};
constexpr int OverviewZoom = 5;

// Opposite corners share a diagonal cursor. Where there is no handle the open hand shows, since a
// plain drag there pans the map.
Qt::CursorShape cursorFor(Handle handle)
{
    switch (handle) {
    case Handle::SouthWest:
    case Handle::NorthEast:
        return Qt::SizeBDiagCursor;
    case Handle::SouthEast:
    case Handle::NorthWest:
        return Qt::SizeFDiagCursor;
    case Handle::North:
    case Handle::South:
        return Qt::SizeVerCursor;
    case Handle::East:
    case Handle::West:
        return Qt::SizeHorCursor;
    case Handle::Inside:
        return Qt::SizeAllCursor;
    case Handle::None:
        break;
    }
    return Qt::OpenHandCursor;
}

} // namespace

MapView::MapView(TileLoader &tiles, QWidget *parent) : QWidget(parent), m_tiles(tiles)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held, and the cursor could not
    // change over the handles.
    setMouseTracking(true);
    setMinimumSize(240, 180);
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(tr("Map of the area"));
    setToolTip(tr("Arrow keys: pan the map.\n"
                  "Shift+arrow keys: move the area by a tenth of its size.\n"
                  "Ctrl+Shift+arrow keys: make the area larger (up, right) or smaller (down, "
                  "left).\n"
                  "+ and -: zoom in and out. Home: show the whole area.\n"
                  "Esc: back to the form.\n"
                  "Mouse: drag the rectangle's corners, edges or inside to change the area; drag "
                  "with Shift held to draw a new one."));
    // A projection that fails is kept as a message and the widget still works as a plain map:
    // m_outline then stays empty and kkjAt gives no point, so a left drag can only pan.
    try {
        m_projection = std::make_unique<Projection>();
    } catch (const pf::Error &error) {
        m_setupFailure = error.message();
    }
    m_view.size = size();
    m_view.zoom = OverviewZoom;
    if (m_projection)
        m_view.centre = m_projection->toMercator(FinlandMiddle).value_or(QPointF());

    m_follow.setSingleShot(true);
    // Starting a running timer begins it anew: with keys 200 ms apart, the view moves 400 ms after
    // the last of them.
    m_follow.setInterval(FollowDelayMs);
    connect(&m_follow, &QTimer::timeout, this, &MapView::showAreaIfOutOfView);
    m_requestSoon.setSingleShot(true);
    m_requestSoon.setInterval(0);
    connect(&m_requestSoon, &QTimer::timeout, this, &MapView::requestTiles);
    setAccessibleDescription(areaInWords());
    connect(&m_tiles, &TileLoader::tileLoaded, this, qOverload<>(&QWidget::update));
}

MapView::~MapView() = default;

void MapView::setArea(const AreaTexts &texts)
{
    m_texts = texts;
    const Area parsed = parseArea(texts);
    // Compared before m_area is replaced. Only what places the area counts, so texts that differ
    // but parse to the same area do not move the view.
    const bool changed = !(parsed.shape == m_area.shape && parsed.rect == m_area.rect &&
                           parsed.centre == m_area.centre && parsed.direction == m_area.direction);
    if (!parsed.keepsView) {
        m_area = parsed;
        m_outline = m_projection ? outlineOf(m_area, *m_projection) : std::nullopt;
    } else {
        // The last readable area and its outline stay; only the list of bad boxes and the flag are
        // taken over, which areaNotice then reads from m_area.
        m_area.invalid = parsed.invalid;
        m_area.keepsView = true;
    }
    setAccessibleDescription(areaInWords());
    emit areaNoticeChanged();
    update();
    // During a drag the view must stand still, or the area would slide away from under the pointer
    // that is shaping it.
    if (!changed || parsed.keepsView || m_drag != Drag::None || !m_outline)
        return;
    // The first area is shown at once; later ones once typing has paused, so that a number typed
    // digit by digit does not send the view (and tile requests) to every place in between.
    if (!m_placed)
        showArea();
    else
        m_follow.start();
}

void MapView::setViewport(QPointF centre, int zoom)
{
    m_view.centre = centre;
    m_view.zoom = std::clamp(zoom, MinZoom, MaxZoom);
    viewChanged();
}

void MapView::showArea()
{
    if (!m_outline)
        return;
    // Once this is set, setArea waits for the typing pause before it moves the view, and
    // resizeEvent no longer places it.
    m_placed = true;
    if (m_outline->shape == Area::Shape::Rectangle) {
        const QRectF bounds = m_outline->ring.boundingRect();
        setViewport(bounds.center(), zoomToFit(bounds, size()));
    } else {
        // A point has no extent to fit, so the zoom is only raised, never lowered: from 5 it goes
        // to 12, while 15 stays 15.
        setViewport(m_outline->centre, std::max(m_view.zoom, PointZoom));
    }
}

// A rectangle counts as in view only when the bounding box of its whole outline is; one that is
// cut off at an edge is shown anew, which can change the zoom as well as the centre.
void MapView::showAreaIfOutOfView()
{
    if (!m_outline)
        return;
    const QRectF shown(rect());
    QRectF onScreen;
    if (m_outline->shape == Area::Shape::Rectangle) {
        QPolygonF ring;
        for (const QPointF &p : m_outline->ring)
            ring << m_view.toScreen(p);
        onScreen = ring.boundingRect();
    } else {
        // The point is given a size because QRectF::contains is false for a rectangle without
        // width or height.
        onScreen = QRectF(m_view.toScreen(m_outline->centre), QSizeF(1, 1));
    }
    if (!shown.contains(onScreen))
        showArea();
}

// Gives the first reason that applies, so the order matters: a failed projection comes before an
// unreadable box, and that before the shape. A rectangle that has its outline gives an empty text,
// which MapWindow takes as the sign to hide the line.
QString MapView::areaNotice() const
{
    if (!m_setupFailure.isEmpty())
        return m_setupFailure;
    if (m_area.keepsView)
        return tr("A marked box does not hold a number; the map shows the area as it was.");
    switch (m_area.shape) {
    case Area::Shape::None:
        return tr("Fill in the coordinates to see the area on the map.");
    case Area::Shape::PointArrow:
        return tr("Direction %1: the script places the area from this point, so no rectangle "
                  "is drawn.")
            .arg(m_area.direction);
    case Area::Shape::Rectangle:
        break;
    }
    if (!m_outline)
        return tr("The area lies outside what the map can show.");
    return QString();
}

// Falls back to areaNotice where there is no current area to describe. For a point the sizes are
// quoted from the boxes as typed; for a rectangle they are measured from m_area.rect.
QString MapView::areaInWords() const
{
    if (!m_setupFailure.isEmpty() || m_area.keepsView || m_area.shape == Area::Shape::None)
        return areaNotice();
    const QString north = metresText(m_area.centre.north);
    const QString east = metresText(m_area.centre.east);
    if (m_area.shape == Area::Shape::PointArrow)
        return tr("The area: from the point N %1, E %2, %3 km wide and %4 km high, direction "
                  "%5; the script places it from the point.")
            .arg(north, east, pf::trimmed(m_texts[Field::SizeX]),
                 pf::trimmed(m_texts[Field::SizeY]), m_area.direction);
    const QString width = kilometresText(m_area.rect.width());
    const QString height = kilometresText(m_area.rect.height());
    if (m_texts.mode == AreaMode::Corners)
        return tr("The area: centre N %1, E %2, %3 km wide and %4 km high, given by its "
                  "corners.")
            .arg(north, east, width, height);
    return tr("The area: centre N %1, E %2, %3 km wide and %4 km high, direction C.")
        .arg(north, east, width, height);
}

void MapView::refreshTiles()
{
    m_requestSoon.start();
    update();
}

void MapView::viewChanged()
{
    refreshTiles();
}

void MapView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshTiles();
}

void MapView::requestTiles()
{
    // A hidden map asks for nothing; it asks for its view when it is shown again.
    if (!isVisible())
        return;
    QList<TileKey> keys;
    for (const PlacedTile &tile : visibleTiles(m_view))
        keys << tile.key;
    m_tiles.request(keys);
}

// Goes from a widget position through Mercator to the grid that the boxes use. Callers must expect
// no value: a press then starts a pan, and a move of a drag that edits is skipped.
std::optional<KkjPoint> MapView::kkjAt(QPointF screen) const
{
    if (!m_projection)
        return std::nullopt;
    return m_projection->toKkj(m_view.toMercator(screen));
}

// Without an outline this gives four zero points, not a failure, so callers check m_outline first.
std::array<QPointF, 4> MapView::screenCorners() const
{
    std::array<QPointF, 4> corners;
    if (m_outline)
        for (size_t i = 0; i < 4; ++i)
            corners[i] = m_view.toScreen(m_outline->corners[i]);
    return corners;
}

void MapView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(232, 232, 228));

    // Tiles, or a plain grid where a tile is missing; a coarser tile already loaded stands in
    // while the right one comes.
    const QPen gridPen(QColor(200, 200, 196));
    for (const PlacedTile &tile : visibleTiles(m_view)) {
        const QRectF target(tile.topLeft, QSizeF(TileSize, TileSize));
        if (const QPixmap *pixmap = m_tiles.tile(tile.key)) {
            p.drawPixmap(target, *pixmap, QRectF(pixmap->rect()));
            continue;
        }
        bool covered = false;
        // Looks for the nearest loaded parent, at most four levels up, and stretches the part of
        // it that covers this tile. For tile x 13, y 6 two levels up, the parent is 3, 1; with a
        // pixmap 256 wide, part is 64 and the source starts at (13 - 12) * 64 = 64 across and (6 -
        // 4) * 64 = 128 down.
        for (int up = 1; up <= 4 && tile.key.zoom - up >= 0 && !covered; ++up) {
            const TileKey parent{tile.key.zoom - up, tile.key.x >> up, tile.key.y >> up};
            if (const QPixmap *pixmap = m_tiles.tile(parent)) {
                const double part = double(pixmap->width()) / (1 << up);
                const QRectF source((tile.key.x - (parent.x << up)) * part,
                                    (tile.key.y - (parent.y << up)) * part, part, part);
                p.drawPixmap(target, *pixmap, source);
                covered = true;
            }
        }
        if (!covered) {
            p.setPen(gridPen);
            p.drawRect(target);
        }
    }

    const QColor areaColour(200, 0, 40);
    if (m_outline && m_outline->shape == Area::Shape::Rectangle) {
        QPolygonF ring;
        for (const QPointF &point : m_outline->ring)
            ring << m_view.toScreen(point);
        // Drawn for every frame of a drag, so in the raster engine's fast forms: the fill without
        // antialiasing (the white band hides its edge) and the edge as separate opaque lines,
        // which Qt rasterizes directly; a wide stroke of the polygon, or a translucent one, goes
        // through its general path stroker at several times the cost.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 0, 40, 40));
        p.drawPolygon(ring);
        const QList<QLineF> edges = straightRuns(ring, 0.25);
        p.setRenderHint(QPainter::Antialiasing);
        // White goes first and wider: 4 pixels under a coloured line of 2 leave a white rim of one
        // pixel on either side, which keeps the edge visible on tiles of any colour.
        p.setPen(QPen(Qt::white, 4));
        p.drawLines(edges);
        p.setPen(QPen(areaColour, 2));
        p.drawLines(edges);
        p.setBrush(Qt::white);
        p.setPen(QPen(areaColour, 1.5));
        for (const QPointF &corner : screenCorners())
            p.drawRect(QRectF(corner - QPointF(4, 4), QSizeF(8, 8)));
        const QPointF c = m_view.toScreen(m_outline->centre);
        p.drawLine(c - QPointF(5, 0), c + QPointF(5, 0));
        p.drawLine(c - QPointF(0, 5), c + QPointF(0, 5));
    } else if (m_outline && m_outline->shape == Area::Shape::PointArrow) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = m_view.toScreen(m_outline->centre);
        if (m_outline->toward) {
            QPointF d = m_view.toScreen(*m_outline->toward) - c;
            const double length = std::hypot(d.x(), d.y());
            // Both points can fall on the same screen position; there is no direction then, and
            // dividing by the length would give values that are not numbers.
            if (length > 0) {
                // Scaled to length 1, so the arrow is equally long at every zoom. A point 30 right
                // and 40 up gives (0.6, -0.8), and the tip lies 56 pixels out, at (33.6, -44.8)
                // from the centre.
                d /= length;
                const QPointF tip = c + d * 56;
                const QPointF side(-d.y(), d.x());
                QPainterPath arrow;
                // The shaft starts 10 pixels out, clear of the circle of radius 7, and ends 12
                // before the tip, inside the head, which is 14 long.
                arrow.moveTo(c + d * 10);
                arrow.lineTo(tip - d * 12);
                p.setPen(QPen(areaColour, 3, Qt::SolidLine, Qt::RoundCap));
                p.drawPath(arrow);
                p.setBrush(areaColour);
                p.drawPolygon(QPolygonF{tip, tip - d * 14 + side * 7, tip - d * 14 - side * 7});
            }
        }
        p.setBrush(Qt::white);
        p.setPen(QPen(areaColour, 3));
        p.drawEllipse(c, 7, 7);
    }

    // The tile data's licence asks for this on the map itself.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QString attribution = tr("© OpenStreetMap contributors");
    const QFontMetrics metrics(font());
    QRect box = metrics.boundingRect(attribution).adjusted(-4, -1, 4, 1);
    // The metrics give a box around the text's baseline origin, so it has to be moved to the
    // corner before use.
    box.moveBottomRight(rect().bottomRight());
    p.fillRect(box, QColor(255, 255, 255, 200));
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter, attribution);

    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        // Drawn one pixel inwards, so that the pen of width 2 is not cut off at the widget's edge.
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void MapView::resizeEvent(QResizeEvent *)
{
    m_view.size = size();
    // showArea ends in viewChanged too; the call below then merely restarts the same timer, and
    // one request follows.
    if (!m_placed && m_outline)
        showArea();
    viewChanged();
}

// Chooses what the whole drag does: Shift or Ctrl draws a new rectangle even on top of a handle,
// then comes a handle under the pointer, and anything else pans. The choice stands until the
// button is released.
void MapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPointF pos = event->position();
    m_pressPos = m_lastPos = pos;
    // A view move still waiting from typing would otherwise shift the map in the middle of the
    // drag.
    m_follow.stop();
    const std::optional<KkjPoint> at = kkjAt(pos);
    if ((event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) && at) {
        m_drag = Drag::Draw;
        m_startPoint = *at;
        return;
    }
    m_handle = m_outline ? hitTest(m_outline->shape, screenCorners(),
                                   m_view.toScreen(m_outline->centre), pos, HandleTolerance)
                         : Handle::None;
    if (m_handle != Handle::None && at) {
        m_drag = Drag::Handle;
        // Each move is worked out from these values at the press and not from the previous move,
        // so rounding in the texts cannot add up along the drag.
        m_startRect = m_area.rect;
        m_startCentre = m_area.centre;
        m_startPoint = *at;
    } else {
        m_drag = Drag::Pan;
        setCursor(Qt::ClosedHandCursor);
    }
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    switch (m_drag) {
    case Drag::None:
        updateCursor(pos);
        return;
    case Drag::Pan:
        // Old minus new position: a pointer that moves 10 pixels right pans the view by -10, which
        // keeps the same ground under it.
        m_view.panPixels(m_lastPos - pos);
        m_lastPos = pos;
        viewChanged();
        return;
    case Drag::Handle:
    case Drag::Draw:
        break;
    }
    const std::optional<KkjPoint> at = kkjAt(pos);
    // Off the projection the last edit stands; the drag goes on once the pointer is back.
    if (!at)
        return;
    m_lastPos = pos;
    if (m_drag == Drag::Draw) {
        AreaTexts texts = withRect(m_texts, KkjRect::spanning(m_startPoint, *at));
        // A drawn rectangle is the area itself, so centre mode takes it centred.
        if (texts.mode == AreaMode::Centre)
            texts.direction = QStringLiteral("C");
        edit(texts);
    } else if (m_handle == Handle::Inside && m_texts.mode == AreaMode::Centre) {
        // Only the centre is given, moved by as much as the pointer. Grabbed at north 7000200 with
        // the centre at 7000000, a pointer now at 7001200 puts the centre at 7001000, so the area
        // does not jump to the pointer.
        edit(withCentre(m_texts, {m_startCentre.north + at->north - m_startPoint.north,
                                  m_startCentre.east + at->east - m_startPoint.east}));
    } else {
        edit(withRect(m_texts, dragRect(m_startRect, m_handle, m_startPoint, *at, m_texts.mode)));
    }
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Each move has already passed its edit on, so the release has nothing to save.
    m_drag = Drag::None;
    m_handle = Handle::None;
    updateCursor(event->position());
}

void MapView::wheelEvent(QWheelEvent *event)
{
    m_wheelSteps += event->angleDelta().y();
    // A notch of a common wheel is 120; finer devices send less, and the rest is carried over.
    // Three deltas of 50 give no step, no step, then 150 / 120 = 1 with 30 left. Turning back
    // works alike, as the division and the remainder both keep the sign.
    const int steps = m_wheelSteps / 120;
    m_wheelSteps %= 120;
    if (steps != 0) {
        m_view.zoomAround(steps, event->position());
        viewChanged();
    }
    event->accept();
}

void MapView::keyPressEvent(QKeyEvent *event)
{
    const QPointF middle(width() / 2.0, height() / 2.0);
    // The keypad modifier is left out on purpose of the comparison: Qt sets it for arrows on the
    // keypad, which thus count as plain arrows.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (event->key() == Qt::Key_Escape && held == Qt::NoModifier) {
        emit leaveRequested();
        return;
    }
    // Shift moves the area, Ctrl+Shift sizes it; whatever the mouse does to it, the keys do.
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right ||
                       event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    if (arrow && (held == Qt::ShiftModifier || held == (Qt::ShiftModifier | Qt::ControlModifier))) {
        const int east = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
        const int north = event->key() == Qt::Key_Up ? 1 : event->key() == Qt::Key_Down ? -1 : 0;
        // Where no step is possible nothing changes, but the key is still used up and does not
        // pan.
        if (const std::optional<AreaTexts> stepped =
                steppedArea(m_texts, east, north, held & Qt::ControlModifier)) {
            edit(*stepped);
            // A key step has no pause to wait for, so an area pushed past the edge is shown at
            // once and not after m_follow.
            showAreaIfOutOfView();
        }
        return;
    }
    if (arrow && held != Qt::NoModifier)
        return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
        m_view.panPixels({-KeyPanPixels, 0});
        break;
    case Qt::Key_Right:
        m_view.panPixels({KeyPanPixels, 0});
        break;
    case Qt::Key_Up:
        m_view.panPixels({0, -KeyPanPixels});
        break;
    case Qt::Key_Down:
        m_view.panPixels({0, KeyPanPixels});
        break;
    case Qt::Key_Plus:
    // Many keyboards have plus on the shifted equals key, so zooming in works without Shift.
    case Qt::Key_Equal:
        m_view.zoomAround(1, middle);
        break;
    case Qt::Key_Minus:
        m_view.zoomAround(-1, middle);
        break;
    case Qt::Key_Home:
        showArea();
        // showArea has refreshed the view itself, and without an outline there is nothing to
        // refresh.
        return;
    default:
        return QWidget::keyPressEvent(event);
    }
    viewChanged();
}

// Hit tests with the same arguments as mousePressEvent, so the cursor shows what a press without
// Shift or Ctrl would take hold of.
void MapView::updateCursor(QPointF pos)
{
    const Handle handle = m_outline
                              ? hitTest(m_outline->shape, screenCorners(),
                                        m_view.toScreen(m_outline->centre), pos, HandleTolerance)
                              : Handle::None;
    setCursor(cursorFor(handle));
}

void MapView::edit(const AreaTexts &texts)
{
    // Small pointer moves can give the same texts again; stopping here spares the boxes and
    // listeners a change that is none.
    if (texts == m_texts)
        return;
    // The signal runs its direct receivers before it returns. With a MapFormLink attached, write
    // and formChanged have by then usually called setArea, so m_texts already equals texts and the
    // call below is skipped.
    emit areaEdited(texts);
    // Whoever writes the boxes hands them back with setArea; a view on its own follows itself.
    if (!(texts == m_texts))
        setArea(texts);
}

} // namespace pf::map
