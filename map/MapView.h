#pragma once

#include "map/MapArea.h"
#include "map/Outline.h"
#include "map/TileMath.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace pf::map {

class Projection;
class TileLoader;

// The slippy map with the area on it. The map follows the boxes it is given (setArea) and
// reports every change that the user makes on it as the new box texts (areaEdited).
//
// Mouse: a drag on the map pans it, the wheel zooms around the pointer, a drag of the
// rectangle's corner, edge or inside (or of the centre point) changes the area, and a drag with
// Shift or Ctrl held draws a new rectangle. Keyboard: the arrows pan, Shift and the arrows move
// the area by a tenth of its size, Ctrl+Shift and the arrows grow or shrink it, + and - zoom,
// Home shows the whole area again and Esc hands the focus back (leaveRequested).
class MapView : public QWidget
{
    Q_OBJECT

public:
    explicit MapView(TileLoader &tiles, QWidget *parent = nullptr);
    ~MapView() override;

    void setArea(const AreaTexts &texts);
    const AreaTexts &areaTexts() const { return m_texts; }
    const Area &area() const { return m_area; }
    // The outline that is drawn (the last area that could be shown).
    const std::optional<Outline> &outline() const { return m_outline; }

    const MapViewport &viewport() const { return m_view; }
    void setViewport(QPointF centre, int zoom);
    // Moves and zooms the view so the whole area shows.
    void showArea();

    // One line about the area for the window to show: why no rectangle, or why the view stays.
    QString areaNotice() const;
    // The area in words, for those who do not see the map: its centre, size and direction.
    QString areaInWords() const;
    // Asks for the tiles of the view as it stands once the current event is done, when shown.
    void refreshTiles();
    // Why the view could not set itself up (no projection), or empty.
    QString setupFailure() const { return m_setupFailure; }

signals:
    void areaEdited(const pf::map::AreaTexts &texts);
    void areaNoticeChanged();
    // Esc: the user is done with the map for now.
    void leaveRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    enum class Drag { None, Pan, Handle, Draw };

    void viewChanged();
    void requestTiles();
    void showAreaIfOutOfView();
    std::optional<KkjPoint> kkjAt(QPointF screen) const;
    std::array<QPointF, 4> screenCorners() const;
    void updateCursor(QPointF pos);
    void edit(const AreaTexts &texts);

    TileLoader &m_tiles;
    std::unique_ptr<Projection> m_projection;
    QString m_setupFailure;
    MapViewport m_view;
    bool m_placed = false; // the view has been placed for its first area or overview

    AreaTexts m_texts;
    Area m_area;
    std::optional<Outline> m_outline;
    QTimer m_follow; // shows the area once typing has paused
    // The tiles are asked for once a change is complete: a resize and the first placing, one
    // after the other, ask only for what is then drawn.
    QTimer m_requestSoon;

    Drag m_drag = Drag::None;
    Handle m_handle = Handle::None;
    QPointF m_pressPos;
    QPointF m_lastPos;
    KkjRect m_startRect;
    KkjPoint m_startCentre;
    KkjPoint m_startPoint;
    int m_wheelSteps = 0;
};

} // namespace pf::map
