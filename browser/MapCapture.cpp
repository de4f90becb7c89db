#include "browser/MapCapture.h"

#include "platform/core/Error.h"
#include "platform/net/HttpClient.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

QByteArray ExtractDigitsAfter(const QByteArray &page, const QByteArray &marker)
{
    const char *begin = page.constData();
    const char *end = begin + page.size();
    // Pages run to tens of megabytes; the C library's search is far quicker on them than a
    // hand-made or standard-library skip search.
    const void *hit =
        ::memmem(begin, size_t(page.size()), marker.constData(), size_t(marker.size()));
    if (!hit)
        return {};
    const char *digits = static_cast<const char *>(hit) + marker.size();
    const char *stop = std::find_if(digits, end, [](char c) { return c < '0' || c > '9'; });
    return QByteArray(digits, stop - digits);
}

namespace pf {

MapParams captureMapParams(const QString &address, HttpClient &client)
{
    const QByteArray page = client.get(address);
    MapParams params{QString::fromLatin1(ExtractDigitsAfter(page, kNorthMarker)),
                     QString::fromLatin1(ExtractDigitsAfter(page, kEastMarker)),
                     QString::fromLatin1(ExtractDigitsAfter(page, kScaleMarker))};
    if (params.north.isEmpty() || params.east.isEmpty() || params.scale.isEmpty())
        throw Error(
            QCoreApplication::translate("pf::MapCapture", "Could not extract parameters from %1")
                .arg(address));
    return params;
}

CoordPair coordinateTarget(bool centreMode, CoordBox lastEntered)
{
    if (centreMode)
        return CoordPair::Centre;
    switch (lastEntered) {
    case CoordBox::bl_N:
    case CoordBox::bl_E:
        return CoordPair::BottomLeft;
    case CoordBox::tr_N:
    case CoordBox::tr_E:
        return CoordPair::TopRight;
    case CoordBox::None:
    case CoordBox::N:
    case CoordBox::E:
        break;
    }
    return CoordPair::None;
}

} // namespace pf
