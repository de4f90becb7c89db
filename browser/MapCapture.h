#pragma once

#include <QByteArray>
#include <QString>

namespace pf {

// Each value of a map page follows the start of its hidden input, up to the quote that opens
// the value. (No raw string literals here: moc misreads them in the headers it scans.)
inline const QByteArray kNorthMarker =
    QByteArrayLiteral("<input type=\"hidden\" name=\"n\" value=\"");
inline const QByteArray kEastMarker =
    QByteArrayLiteral("<input type=\"hidden\" name=\"e\" value=\"");
inline const QByteArray kScaleMarker =
    QByteArrayLiteral("<input type=\"hidden\" name=\"scale\" value=\"");

struct MapParams
{
    QString north;
    QString east;
    QString scale;

    // The scale list entry the scale stands for.
    QString scaleEntry() const { return QStringLiteral("1:") + scale; }
};

// The three values of a downloaded page; fails with "Could not extract parameters from %s" (the
// address as the window shows outside addresses) when any is empty.
MapParams mapParamsOfPage(const QByteArray &page, const QString &address);

// The coordinate boxes, by the one that received the focus last.
enum class CoordBox { None, N, E, bl_N, bl_E, tr_N, tr_E };
// Which pair of boxes receives the captured north and east values.
enum class CoordPair { None, Centre, BottomLeft, TopRight };

CoordPair coordinateTarget(bool centreMode, CoordBox lastEntered);

} // namespace pf

// The decimal digits directly after the first exact occurrence of the marker; empty when the
// marker is missing or no digit follows it.
QByteArray ExtractDigitsAfter(const QByteArray &page, const QByteArray &marker);
