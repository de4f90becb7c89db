// "Get Params": the map position from the browser's page.
#include "app/PullfrontU.h"

#include "ui_PullfrontU.h"

#include "browser/BrowserQuery.h"
#include "browser/MapCapture.h"
#include "platform/core/Error.h"
#include "platform/net/HttpClient.h"

#include <QApplication>
#include <QLineEdit>
#include <QScopeGuard>

void TPullfrontForm::edtCoordEnter(QLineEdit *Sender)
{
    FLastCoordEdit = Sender;
}

pf::HttpClient &TPullfrontForm::httpClient()
{
    if (!m_http)
        m_http = std::make_unique<pf::HttpClient>();
    return *m_http;
}

void TPullfrontForm::btnGrabURLClick()
{
    // The query and the download block this thread; the hourglass is the only sign of progress.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    const std::optional<QString> failure = failureOf([this] {
        const QString address = QueryBrowserWindowInfo();
        const pf::MapParams params = pf::captureMapParams(address, httpClient());

        const QLineEdit *last = FLastCoordEdit.data();
        pf::CoordBox box = pf::CoordBox::None;
        const std::pair<const QLineEdit *, pf::CoordBox> boxes[] = {
            {ui->edtCoord_N, pf::CoordBox::N},       {ui->edtCoord_E, pf::CoordBox::E},
            {ui->edtCoord_bl_N, pf::CoordBox::bl_N}, {ui->edtCoord_bl_E, pf::CoordBox::bl_E},
            {ui->edtCoord_tr_N, pf::CoordBox::tr_N}, {ui->edtCoord_tr_E, pf::CoordBox::tr_E}};
        for (const auto &[edit, id] : boxes)
            if (last && last == edit)
                box = id;

        const bool centreMode = ui->pcCoordinateMode->currentWidget() == ui->tbsCenterMode;
        switch (pf::coordinateTarget(centreMode, box)) {
        case pf::CoordPair::Centre:
            ui->edtCoord_N->setText(params.north);
            ui->edtCoord_E->setText(params.east);
            break;
        case pf::CoordPair::BottomLeft:
            ui->edtCoord_bl_N->setText(params.north);
            ui->edtCoord_bl_E->setText(params.east);
            break;
        case pf::CoordPair::TopRight:
            ui->edtCoord_tr_N->setText(params.north);
            ui->edtCoord_tr_E->setText(params.east);
            break;
        case pf::CoordPair::None:
            break;
        }

        // No matching entry leaves the list with none selected; there is no fallback.
        ui->cmbMapScale->setCurrentIndex(ui->cmbMapScale->findText(
            params.scaleEntry(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    });
    if (failure)
        ShowError(*failure);
}
