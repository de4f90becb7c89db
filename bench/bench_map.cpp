// The map of the area against a local tile server, shown on an X server (scripts/bench runs this
// on Xvfb), as a person sees it:
//  - first full view: from showing a fresh map window (empty memory and disk cache) to every
//    tile of its 1024 x 768 view decoded and painted;
//  - panning: a drag across the map, one frame per 4 px of pointer movement. A frame is the
//    pointer event, the paint it causes, the flush to the X server (the next paint waits until
//    the server has taken the last one) and whatever else the event loop does before the next
//    move, such as tiles arriving and being decoded. The baseline is a bare Qt window of the same
//    size that repaints itself in one colour the same way;
//  - the same drag with the tile server down.
// The tile server runs on a thread of its own, so that its work is not counted as the map's, and
// sends tiles with a street map's detail as 8-bit paletted PNGs, as the standard tiles are.

#include "bench/BenchUtil.h"
#include "map/MapFormLink.h"
#include "map/MapView.h"
#include "map/MapWindow.h"
#include "map/TileLoader.h"
#include "tests/map/TileServer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace pf::bench;
using namespace pf::map;

constexpr int ViewRuns = 5;
constexpr int PanFrames = 400;
constexpr double FirstViewTarget = 1.0;
constexpr double FrameTarget = 0.016;
constexpr QSize ViewSize(1024, 768);

// Fields, water, roads and names on a light ground, saved with a palette of 256 colours.
QByteArray streetMapTile()
{
    QImage image(TileSize, TileSize, QImage::Format_RGB32);
    image.fill(QColor(242, 239, 233));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(25);
    auto point = [&] { return QPointF(random.bounded(256.0), random.bounded(256.0)); };
    const QColor areas[] = {{170, 211, 223}, {205, 235, 176}, {224, 223, 223}, {173, 209, 158}};
    for (int i = 0; i < 16; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(areas[i % 4]);
        p.drawPolygon(QPolygonF{point(), point(), point(), point(), point()});
    }
    const QColor roads[] = {{255, 255, 255}, {247, 250, 191}, {252, 214, 164}, {232, 146, 162}};
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 40; ++i) {
        p.setPen(QPen(roads[i % 4], 1 + i % 6, Qt::SolidLine, Qt::RoundCap));
        p.drawPolyline(QPolygonF{point(), point(), point(), point()});
    }
    p.setPen(QColor(80, 80, 80));
    for (int i = 0; i < 8; ++i)
        p.drawText(point(), QStringLiteral("Nuuksio"));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_Indexed8).save(&buffer, "PNG");
    return bytes;
}

// The tile server on a thread of its own, as a real one is another machine's work.
class ServerThread
{
public:
    explicit ServerThread(const QByteArray &tile)
    {
        QSemaphore ready;
        m_thread.reset(QThread::create([this, tile, &ready] {
            pf::test::TileServer server(pf::test::TileServer::Mode::Tiles);
            server.setTile(tile);
            m_address = server.address();
            ready.release();
            QEventLoop().exec();
        }));
        m_thread->start();
        ready.acquire();
    }
    ~ServerThread()
    {
        m_thread->quit();
        m_thread->wait();
    }
    QString address() const { return m_address; }

private:
    std::unique_ptr<QThread> m_thread;
    QString m_address;
};

// A tile address where nothing listens: the port of a server that has just closed.
QString downAddress()
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(closed.serverPort());
}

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

// The window's size for a map of ViewSize: the layout's margins around it.
void sizeForView(MapWindow &window)
{
    window.resize(ViewSize + QSize(8, 8));
}

// Seconds from show() to the first paint with every tile there; negative when it never came.
double firstFullView(const QString &address)
{
    QTemporaryDir cache;
    MapWindow window(nullptr, cache.path());
    window.setTileAddress(address);
    sizeForView(window);
    const double start = nowSeconds();
    window.show();
    window.setArea(nuuksio());
    while (!allTilesShown(window)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (nowSeconds() - start > 10)
            return -1;
    }
    window.view().repaint();
    if (window.view().size() != ViewSize) {
        std::fprintf(stderr, "first view at %dx%d\n", window.view().width(),
                     window.view().height());
        return -1;
    }
    return nowSeconds() - start;
}

// Lets a window that was shown or resized take its size on the X server and paint once.
void settle(const QWidget *widget)
{
    const double start = nowSeconds();
    while ((widget->size() != ViewSize || nowSeconds() - start < 0.3) && nowSeconds() - start < 10)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void send(QWidget &to, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, to.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&to, &event);
}

// Counts the paints a widget really gets.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Drag
{
    std::vector<double> frames; // seconds, sorted
    bool allPainted = false;    // every frame was painted, at ViewSize, by panning
    double p99() const { return frames.empty() ? 0 : frames[frames.size() * 99 / 100]; }
};

// Back and forth from `pos`, so that both loaded tiles and new ones come into view.
Drag drag(QWidget &target, QPointF pos)
{
    PaintCounter counter;
    target.installEventFilter(&counter);
    Drag result;
    send(target, QEvent::MouseButtonPress, pos, Qt::LeftButton);
    for (int i = 0; i < PanFrames; ++i) {
        const double dx = (i / 100) % 2 == 0 ? 4 : -4;
        pos += QPointF(dx, 1);
        const double t0 = nowSeconds();
        send(target, QEvent::MouseMove, pos, Qt::LeftButton);
        target.repaint();
        QCoreApplication::processEvents();
        result.frames.push_back(nowSeconds() - t0);
    }
    send(target, QEvent::MouseButtonRelease, pos, Qt::NoButton);
    target.removeEventFilter(&counter);
    std::sort(result.frames.begin(), result.frames.end());
    result.allPainted = counter.paints >= PanFrames && target.size() == ViewSize;
    if (target.size() != ViewSize)
        std::fprintf(stderr, "painted at %dx%d\n", target.width(), target.height());
    return result;
}

// A drag on a map window that shows the area, once its first view is complete or has failed.
Drag dragMap(const QString &address)
{
    QTemporaryDir cache;
    MapWindow window(nullptr, cache.path());
    window.setTileAddress(address);
    sizeForView(window);
    window.show();
    window.setArea(nuuksio());
    const double start = nowSeconds();
    while (!allTilesShown(window) && window.tileNotice().isEmpty() && nowSeconds() - start < 10)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // A notice under the map takes some of its height; the window grows by as much.
    MapView &map = window.view();
    window.resize(window.size() + ViewSize - map.size());
    settle(&map);
    // Pressed left of the rectangle, the drag pans the map; on the rectangle it would move it.
    if (!map.outline())
        return {};
    QRectF outline;
    for (const QPointF &p : map.outline()->ring)
        outline |= QRectF(map.viewport().toScreen(p), QSizeF(1, 1));
    const QPointF pressAt(outline.left() - 20, map.height() / 2.0);
    const AreaTexts before = map.areaTexts();
    const QPointF centre = map.viewport().centre;
    Drag result = drag(map, pressAt);
    if (pressAt.x() < 0 || !(map.areaTexts() == before) || map.viewport().centre == centre) {
        std::fprintf(stderr, "the drag did not pan the map\n");
        result.allPainted = false;
    }
    return result;
}

// The floor: a bare window of the same size that fills itself with one colour.
class BareWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::lightGray); }
};

void printDragRows(const QString &what, const Drag &map, const Drag &floor)
{
    if (map.frames.empty() || floor.frames.empty()) {
        printRow(QStringLiteral("map: frame while panning%1").arg(what), QStringLiteral("-"),
                 QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("< 16 ms"),
                 "FAILED: no area to pan beside");
        return;
    }
    printRow(QStringLiteral("map: frame while panning%1 (99th percentile of %2)")
                 .arg(what)
                 .arg(PanFrames),
             formatSeconds(map.p99()),
             formatSeconds(floor.p99()) + QStringLiteral(" (bare window)"),
             formatRatio(map.p99() / floor.p99()), QStringLiteral("< 16 ms"),
             !map.allPainted           ? "FAILED: not every frame panned and painted at 1024 x 768"
             : map.p99() < FrameTarget ? "met"
                                       : "MISSED");
    printRow(QStringLiteral("  reference: median and slowest frame%1").arg(what),
             formatSeconds(median(map.frames)) + QStringLiteral(", ") +
                 formatSeconds(map.frames.back()),
             formatSeconds(median(floor.frames)) + QStringLiteral(", ") +
                 formatSeconds(floor.frames.back()),
             QStringLiteral("-"), QStringLiteral("-"), "(reference)");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QByteArray tile = streetMapTile();
    std::fprintf(stderr, "platform %s, tile of %lld bytes\n", qPrintable(app.platformName()),
                 qint64(tile.size()));
    ServerThread server(tile);

    std::vector<double> views;
    for (int i = 0; i < ViewRuns; ++i)
        views.push_back(firstFullView(server.address()));
    const bool allCame = std::all_of(views.begin(), views.end(), [](double s) { return s >= 0; });
    const double view = median(views);
    printRow(QStringLiteral("map: first full view, 1024 x 768, local tile server (median of %1)")
                 .arg(ViewRuns),
             allCame ? formatSeconds(view) : QStringLiteral("never"), QStringLiteral("-"),
             QStringLiteral("-"), QStringLiteral("< 1 s"), allCame && view < FirstViewTarget);

    BareWindow bare;
    bare.resize(ViewSize);
    bare.show();
    settle(&bare);
    const Drag floor = drag(bare, QPointF(20, ViewSize.height() / 2.0));
    bare.hide();

    printDragRows(QString(), dragMap(server.address()), floor);
    printDragRows(QStringLiteral(", tile server down"), dragMap(downAddress()), floor);
    return 0;
}
