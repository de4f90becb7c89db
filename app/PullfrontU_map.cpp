// The map of the area: a panel beside the form (or floating), in step with the area boxes.
#include "app/PullfrontU.h"

#include "ui_PullfrontU.h"

#include "map/MapDock.h"
#include "map/MapFormLink.h"
#include "map/MapView.h"
#include "map/MapWindow.h"

#include <QAction>
#include <QPushButton>
#include <QTimer>

pf::map::MapWindow *TPullfrontForm::mapWindow() const
{
    return m_mapWindow;
}

pf::map::MapDock *TPullfrontForm::mapDock() const
{
    return m_mapDock;
}

void TPullfrontForm::createMapButton()
{
    // The map docks beside the pages at once, without an animation to wait for.
    setAnimated(false);
    m_mapDock = new pf::map::MapDock(*this);

    // Beside the coordinate tabs, for both modes; the map is shown while the button is down.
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
    // Closed by its own button or frame, the panel lets the button up.
    connect(m_mapDock->toggleViewAction(), &QAction::toggled, m_mapButton,
            &QPushButton::setChecked);
    connect(ui->edtTileUrl, &QLineEdit::editingFinished, this,
            [this] { runGuarded([this] { edtTileUrlExit(); }); });
}

void TPullfrontForm::btnMapClick(bool checked)
{
    if (!checked) {
        m_mapDock->shut();
        return;
    }
    if (!m_mapWindow) {
        m_mapWindow = new pf::map::MapWindow(m_mapDock);
        m_mapDock->setWidget(m_mapWindow);
        pf::map::AreaControls area;
        area.modePages = ui->pcCoordinateMode;
        area.cornersPage = ui->tbsCornersMode;
        area.boxes = {ui->edtCoord_N,    ui->edtCoord_E,    ui->edtSize_x,     ui->edtSize_y,
                      ui->edtCoord_bl_N, ui->edtCoord_bl_E, ui->edtCoord_tr_N, ui->edtCoord_tr_E};
        area.direction = ui->cmbMapDirection;
        new pf::map::MapFormLink(area, *m_mapWindow, m_mapWindow);
        // Tab from the button goes to the map, and on from the map to what followed the button.
        QWidget::setTabOrder(m_mapButton, &m_mapWindow->view());
        // Esc on the map: back to the box last typed in, or to the button that opened it.
        connect(m_mapWindow, &pf::map::MapWindow::leaveRequested, this, [this] {
            activateWindow();
            QWidget *back = FLastCoordEdit && FLastCoordEdit->isVisible()
                                ? static_cast<QWidget *>(FLastCoordEdit.data())
                                : m_mapButton;
            back->setFocus(Qt::OtherFocusReason);
        });
    }
    edtTileUrlExit();
    if (isVisible()) {
        m_mapDock->open();
        return;
    }
    // Restored at start-up: the map comes once the form is on screen, so the window grows from
    // where it is.
    QTimer::singleShot(0, this, [this] {
        if (m_mapButton->isChecked() && isVisible())
            m_mapDock->open();
    });
}

void TPullfrontForm::edtTileUrlExit()
{
    // Open or not, the map uses the new address from now on.
    if (m_mapWindow)
        m_mapWindow->setTileAddress(ui->edtTileUrl->text());
}
