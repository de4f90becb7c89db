// The map of the area against its local tile server (the same server the tests use):
//  - first full view: from showing a fresh map window (empty memory and disk cache) to every
//    tile of its 1024 x 768 view decoded and painted;
//  - panning: a drag across the map, one frame per 4 px of pointer movement, each frame the
//    pointer event and the paint it causes, with tiles arriving meanwhile as they do.
// On the offscreen platform the paint goes to the same raster backing store as on X11.

#include "bench/BenchUtil.h"
#include "map/MapFormLink.h"
#include "map/MapView.h"
#include "map/MapWindow.h"
#include "map/TileLoader.h"
#include "tests/map/TileServer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

using namespace pf::bench;
using namespace pf::map;

constexpr int ViewRuns = 5;
constexpr int PanFrames = 400;
constexpr double FirstViewTarget = 1.0;
constexpr double FrameTarget = 0.016;

bool allTilesShown(const MapWindow &window)
{
    for (const PlacedTile &t : visibleTiles(window.view().viewport()))
        if (!window.tiles().tile(t.key))
            return false;
    return true;
}

AreaTexts nuuksio()
{
    AreaTexts texts;
    texts.mode = AreaMode::Corners;
    texts[Field::BlN] = "6690000";
    texts[Field::BlE] = "3360000";
    texts[Field::TrN] = "6700000";
    texts[Field::TrE] = "3375000";
    return texts;
}

// Seconds from show() to the first paint with every tile there; negative when it never came.
double firstFullView(const QString &address)
{
    QTemporaryDir cache;
    MapWindow window(nullptr, cache.path());
    window.setTileAddress(address);
    window.resize(1024 + 8, 768 + 60);
    const double start = nowSeconds();
    window.show();
    window.setArea(nuuksio());
    while (!allTilesShown(window)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (nowSeconds() - start > 10)
            return -1;
    }
    window.view().repaint();
    return nowSeconds() - start;
}

void send(QWidget &to, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, to.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&to, &event);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    pf::test::TileServer server(pf::test::TileServer::Mode::Tiles);

    std::vector<double> views;
    for (int i = 0; i < ViewRuns; ++i)
        views.push_back(firstFullView(server.address()));
    const bool allCame = std::all_of(views.begin(), views.end(), [](double s) { return s >= 0; });
    const double view = median(views);
    printRow(QStringLiteral("map: first full view, 1024 x 768, local tile server (median of %1)")
                 .arg(ViewRuns),
             allCame ? formatSeconds(view) : QStringLiteral("never"), QStringLiteral("-"),
             QStringLiteral("-"), QStringLiteral("< 1 s"), allCame && view < FirstViewTarget);

    QTemporaryDir cache;
    MapWindow window(nullptr, cache.path());
    window.setTileAddress(server.address());
    window.resize(1024 + 8, 768 + 60);
    window.show();
    window.setArea(nuuksio());
    const double start = nowSeconds();
    while (!allTilesShown(window) && nowSeconds() - start < 10)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

    // Back and forth across the area, so that both loaded tiles and new ones come into view.
    MapView &map = window.view();
    std::vector<double> frames;
    QPointF pos(200, 200);
    send(map, QEvent::MouseButtonPress, pos, Qt::LeftButton);
    for (int i = 0; i < PanFrames; ++i) {
        const double dx = (i / 100) % 2 == 0 ? 4 : -4;
        pos += QPointF(dx, 1);
        const double t0 = nowSeconds();
        send(map, QEvent::MouseMove, pos, Qt::LeftButton);
        map.repaint();
        frames.push_back(nowSeconds() - t0);
        // Whatever arrived meanwhile is taken in between frames, as the event loop does.
        QCoreApplication::processEvents();
    }
    send(map, QEvent::MouseButtonRelease, pos, Qt::NoButton);
    std::sort(frames.begin(), frames.end());
    const double p99 = frames[frames.size() * 99 / 100];
    printRow(QStringLiteral("map: frame while panning (99th percentile of %1)").arg(PanFrames),
             formatSeconds(p99), QStringLiteral("-"), QStringLiteral("-"),
             QStringLiteral("< 16 ms"), p99 < FrameTarget);
    printRow(QStringLiteral("  reference: median and slowest frame"), formatSeconds(median(frames)),
             formatSeconds(frames.back()) + QStringLiteral(" (slowest)"), QStringLiteral("-"),
             QStringLiteral("-"), "(reference)");
    return 0;
}
