#include "map/MapDock.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>

namespace pf::map {

namespace {

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

MapDock::MapDock(QMainWindow &host) : QDockWidget(tr("Map"), &host), m_host(host)
{
    setObjectName(QStringLiteral("dockMap"));
    setAccessibleName(tr("Map"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    // The main window alone decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_host.addDockWidget(Qt::RightDockWidgetArea, this);
    hide();
    // Floated, the panel leaves the form its room; docked again, the window grows again.
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        if (floating)
            giveBack();
        else if (isVisible())
            grow();
    });
}

void MapDock::open()
{
    // A Wayland compositor places windows itself, so a floating map cannot come back where it
    // was: there the map comes docked.
    if (isFloating() && onWayland())
        setFloating(false);
    if (!isFloating())
        grow();
    show();
    raise();
}

void MapDock::shut()
{
    // Hidden first: the window giving its room back is not the user narrowing the panel.
    hide();
    giveBack();
}

void MapDock::grow()
{
    QWidget *window = m_host.window();
    if (m_grown || !window || window->isMaximized() || window->isFullScreen())
        return;
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    std::optional<Qt::DockWidgetArea> area;
    if (m_sideChosen)
        area = m_host.dockWidgetArea(this);
    const QSize wanted = m_dockedSize.isValid() ? m_dockedSize : FirstMap;
    // The panel and the handle between it and the form.
    const int handle = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, &m_host);
    const DockRoom room = roomForMap(window->frameGeometry(), screen->availableGeometry(),
                                     wanted + QSize(handle, handle), area);
    if (m_host.dockWidgetArea(this) != room.area)
        m_host.addDockWidget(room.area, this);
    m_sideChosen = true;
    window->move(room.frame.topLeft());
    window->resize(window->size() + room.growth);
    m_growth = room.growth;
    m_grown = true;
    // The panel takes what the window grew by; where the screen is full, what the map needs.
    const bool across = room.area == Qt::LeftDockWidgetArea || room.area == Qt::RightDockWidgetArea;
    m_host.resizeDocks({this},
                       {across ? std::max(room.growth.width() - handle, SmallestMap.width())
                               : std::max(room.growth.height() - handle, SmallestMap.height())},
                       across ? Qt::Horizontal : Qt::Vertical);
}

void MapDock::giveBack()
{
    if (!m_grown)
        return;
    m_grown = false;
    QWidget *window = m_host.window();
    if (window && !window->isMaximized() && !window->isFullScreen())
        window->resize(window->size() - m_growth);
}

void MapDock::resizeEvent(QResizeEvent *event)
{
    QDockWidget::resizeEvent(event);
    if (!isFloating() && isVisible())
        m_dockedSize = size();
}

QString MapDock::savedState() const
{
    return QStringLiteral("%1 %2 %3")
        .arg(m_dockedSize.width())
        .arg(m_dockedSize.height())
        .arg(QString::fromLatin1(m_host.saveState().toBase64()));
}

void MapDock::restoreSaved(const QString &state)
{
    const QStringList parts = state.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return;
    const QSize docked(parts[0].toInt(), parts[1].toInt());
    // A floating panel restored shows at once, as a window; it is put back as it was without
    // telling anyone, since whether it shows is not the saved state's to say.
    const QSignalBlocker quiet(toggleViewAction());
    const bool wasHidden = isHidden();
    if (!m_host.restoreState(QByteArray::fromBase64(parts[2].toLatin1())))
        return;
    setVisible(!wasHidden);
    m_sideChosen = true;
    if (docked.width() >= SmallestMap.width() / 2 && docked.height() >= SmallestMap.height() / 2)
        m_dockedSize = docked;
}

DockRoom roomForMap(const QRect &frame, const QRect &available, QSize mapSize,
                    std::optional<Qt::DockWidgetArea> area)
{
    DockRoom room;
    if (area && *area != Qt::NoDockWidgetArea)
        room.area = *area;
    else
        room.area = available.width() - frame.width() >= SmallestMap.width()
                        ? Qt::RightDockWidgetArea
                        : Qt::BottomDockWidgetArea;
    const bool across = room.area == Qt::LeftDockWidgetArea || room.area == Qt::RightDockWidgetArea;
    QRect grown = frame;
    if (across)
        grown.setWidth(
            std::max(frame.width(), std::min(frame.width() + mapSize.width(), available.width())));
    else
        grown.setHeight(std::max(frame.height(),
                                 std::min(frame.height() + mapSize.height(), available.height())));
    // Wholly on the screen where it fits: moved back from the right and bottom edges first.
    if (grown.right() > available.right())
        grown.moveRight(available.right());
    if (grown.bottom() > available.bottom())
        grown.moveBottom(available.bottom());
    if (grown.left() < available.left())
        grown.moveLeft(available.left());
    if (grown.top() < available.top())
        grown.moveTop(available.top());
    room.frame = grown;
    room.growth = grown.size() - frame.size();
    return room;
}

} // namespace pf::map
