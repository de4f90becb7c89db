// The map of the area: a window of its own beside the form, in step with the area boxes.
#include "app/PullfrontU.h"

#include "ui_PullfrontU.h"

#include "map/MapFormLink.h"
#include "map/MapWindow.h"

#include <QPushButton>
#include <QTimer>

pf::map::MapWindow *TPullfrontForm::mapWindow() const
{
    return m_mapWindow;
}

void TPullfrontForm::createMapButton()
{
    // Beside the coordinate tabs, for both modes; the window is open while the button is down.
    m_mapButton = new QPushButton(tr("Map…"), this);
    m_mapButton->setObjectName(QStringLiteral("btnMap"));
    m_mapButton->setCheckable(true);
    m_mapButton->setAccessibleName(tr("Show the area on a map"));
    m_mapButton->setToolTip(tr("Show the area on a map"));
    ui->pcCoordinateMode->setCornerWidget(m_mapButton, Qt::TopRightCorner);
    // Reached after the coordinate pages' boxes.
    QWidget::setTabOrder(ui->pcCoordinateMode, m_mapButton);
    ui->edtTileUrl->setPlaceholderText(pf::map::MapWindow::defaultTileAddress());

    connect(m_mapButton, &QPushButton::toggled, this,
            [this](bool checked) { runGuarded([this, checked] { btnMapClick(checked); }); });
    connect(ui->edtTileUrl, &QLineEdit::editingFinished, this,
            [this] { runGuarded([this] { edtTileUrlExit(); }); });
}

void TPullfrontForm::btnMapClick(bool checked)
{
    if (!checked) {
        if (m_mapWindow)
            m_mapWindow->hide();
        return;
    }
    if (!m_mapWindow) {
        m_mapWindow = new pf::map::MapWindow(this);
        pf::map::AreaControls area;
        area.modePages = ui->pcCoordinateMode;
        area.cornersPage = ui->tbsCornersMode;
        area.boxes = {ui->edtCoord_N,    ui->edtCoord_E,    ui->edtSize_x,     ui->edtSize_y,
                      ui->edtCoord_bl_N, ui->edtCoord_bl_E, ui->edtCoord_tr_N, ui->edtCoord_tr_E};
        area.direction = ui->cmbMapDirection;
        new pf::map::MapFormLink(area, *m_mapWindow, m_mapWindow);
        // Closed by its own frame, the window lets the button up.
        connect(m_mapWindow, &pf::map::MapWindow::shownChanged, m_mapButton,
                &QPushButton::setChecked);
    }
    edtTileUrlExit();
    if (isVisible()) {
        m_mapWindow->showBeside(*this);
        return;
    }
    // Restored at start-up: the map comes once the form is on screen, beside it.
    QTimer::singleShot(0, this, [this] {
        if (m_mapButton->isChecked() && m_mapWindow && isVisible())
            m_mapWindow->showBeside(*this);
    });
}

void TPullfrontForm::edtTileUrlExit()
{
    if (m_mapWindow)
        m_mapWindow->setTileAddress(ui->edtTileUrl->text());
}
