#pragma once

#include "map/MapArea.h"

#include <QWidget>

class QLabel;

namespace pf::map {

class MapView;
class TileLoader;

// The map as the main window's dock holds it (or on its own): the view, one line about the area
// and one line about the tiles (offline, a failing server, a server that asks for a pause).
class MapWindow : public QWidget
{
    Q_OBJECT

public:
    // cacheDirectory: the tiles' disk cache; empty for TileLoader::defaultCacheDirectory().
    explicit MapWindow(QWidget *parent = nullptr, const QString &cacheDirectory = QString());
    ~MapWindow() override;

    static QString defaultTileAddress();

    // Empty text: the default address.
    void setTileAddress(const QString &addressTemplate);
    void setArea(const AreaTexts &texts);

    MapView &view() const { return *m_view; }
    TileLoader &tiles() const { return *m_tiles; }
    QString tileNotice() const;
    QString areaNotice() const;

signals:
    void areaEdited(const pf::map::AreaTexts &texts);
    void shownChanged(bool shown);
    // Esc on the map: the focus goes back to the form.
    void leaveRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TileLoader *m_tiles = nullptr;
    MapView *m_view = nullptr;
    QLabel *m_areaNotice = nullptr;
    QLabel *m_tileNotice = nullptr;
};

} // namespace pf::map
