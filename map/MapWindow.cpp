/*
 * Stacks the map view over two message lines and passes signals between the view, the tile loader
 * and whoever holds the window. The area line is read anew from the view at each
 * areaNoticeChanged, while the tile line keeps the latest failure until a tile loads or the
 * address is set. Showing and hiding are reported through shownChanged, which MapFormLink uses to
 * start and stop following the form.
 */
#include "map/MapWindow.h"

#include "map/MapView.h"
#include "map/TileLoader.h"
#include "platform/core/Text.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pf::map {

namespace {

// The label comes without a parent and hidden; the constructor's layout takes ownership, and
// setNotice shows it once it has a text.
QLabel *noticeLabel(const QString &about)
{
    auto *label = new QLabel;
    // Server and system messages are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    // A long message (a server's reason, a host name) wraps within the window's width.
    label->setWordWrap(true);
    // The text's own width is ignored, so a long message cannot force the window wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The message itself is what a screen reader reads as the label's name; an accessible
    // name would stand in its place.
    label->setAccessibleDescription(about);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->hide();
    return label;
}

void setNotice(QLabel *label, const QString &text)
{
    label->setText(text);
    // A hidden label takes no room in the layout, which leaves its height to the map.
    label->setVisible(!text.isEmpty());
}

} // namespace

MapWindow::MapWindow(QWidget *parent, const QString &cacheDirectory)
    : QWidget(parent),
      m_tiles(new TileLoader(
          cacheDirectory.isEmpty() ? TileLoader::defaultCacheDirectory() : cacheDirectory, this))
{
    setObjectName(QStringLiteral("MapWindow"));
    setWindowTitle(tr("Map"));
    setAccessibleName(tr("Map"));
    // The main window alone decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_tiles->setAddressTemplate(defaultTileAddress());

    m_view = new MapView(*m_tiles);
    m_view->setObjectName(QStringLiteral("mapView"));
    // Focus given to the window lands on the view, which handles the keys.
    setFocusProxy(m_view);
    m_areaNotice = noticeLabel(tr("About the area"));
    m_areaNotice->setObjectName(QStringLiteral("lblMapAreaNotice"));
    m_tileNotice = noticeLabel(tr("About the map tiles"));
    m_tileNotice->setObjectName(QStringLiteral("lblMapTileNotice"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_areaNotice);
    layout->addWidget(m_tileNotice);
    resize(560, 480);

    connect(m_view, &MapView::areaEdited, this, &MapWindow::areaEdited);
    connect(m_view, &MapView::leaveRequested, this, &MapWindow::leaveRequested);
    connect(m_view, &MapView::areaNoticeChanged, this,
            [this] { setNotice(m_areaNotice, m_view->areaNotice()); });
    connect(m_tiles, &TileLoader::tileFailed, this, [this](const QString &reason) {
        setNotice(m_tileNotice,
                  tr("No map tiles: %1 The area is drawn on a plain grid.").arg(reason));
    });
    connect(m_tiles, &TileLoader::tileLoaded, this, [this] { setNotice(m_tileNotice, QString()); });
    // The view made its first notice before it was connected, so that one is fetched by hand; a
    // failed projection shows from the start this way.
    setNotice(m_areaNotice, m_view->areaNotice());
}

MapWindow::~MapWindow() = default;

QString MapWindow::defaultTileAddress()
{
    return QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
}

void MapWindow::setTileAddress(const QString &addressTemplate)
{
    // Trimmed first, so an address of spaces alone also means the default.
    const QString address = pf::trimmed(addressTemplate);
    m_tiles->setAddressTemplate(address.isEmpty() ? defaultTileAddress() : address);
    // A failure reported for the former address says nothing about the new one; the view then asks
    // again, and a new failure fills the line.
    setNotice(m_tileNotice, QString());
    m_view->refreshTiles();
}

void MapWindow::setArea(const AreaTexts &texts)
{
    m_view->setArea(texts);
}

QString MapWindow::tileNotice() const
{
    return m_tileNotice->text();
}

QString MapWindow::areaNotice() const
{
    return m_areaNotice->text();
}

void MapWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Sent after the widget counts as visible, because MapFormLink answers by asking isVisible
    // before it fills the map.
    emit shownChanged(true);
}

void MapWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit shownChanged(false);
}

} // namespace pf::map
