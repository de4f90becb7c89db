// "Get Params": the map position from the browser's page.
#include "app/PullfrontU.h"

#include "ui_PullfrontU.h"

#include "browser/BrowserQuery.h"
#include "browser/MapCapture.h"
#include "platform/core/Error.h"
#include "platform/desktop/Desktop.h"
#include "platform/net/Cancel.h"
#include "platform/net/HttpClient.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// While a press waits for the browsers and the page, the window repaints but takes no input:
// Esc (or closing the window) cancels, everything else is held off, so that no second press or
// edit runs inside the first. The busy cursor shows meanwhile.
class BusyPress : public QObject
{
public:
    explicit BusyPress(pf::CancelToken &cancel) : m_cancel(cancel) { begin(); }
    ~BusyPress() override { end(); }

    // Lifts both for a dialog that the user answers.
    void pause() { end(); }
    void resume() { begin(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                m_cancel.cancel();
            return true;
        case QEvent::Close:
            if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
                m_cancel.cancel();
                event->ignore();
                return true;
            }
            return false;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }

private:
    void begin()
    {
        if (m_active)
            return;
        m_active = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        qApp->installEventFilter(this);
    }
    void end()
    {
        if (!m_active)
            return;
        m_active = false;
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }

    pf::CancelToken &m_cancel;
    bool m_active = false;
};

} // namespace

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
    pf::CancelToken cancel;
    BusyPress busy(cancel);
    const std::optional<QString> failure = failureOf([&] {
        const auto choose = [&](const QList<pf::BrowserPage> &pages) {
            QStringList items;
            const QDateTime now = QDateTime::currentDateTime();
            for (const pf::BrowserPage &page : pages)
                items.append(pf::describePage(page, now));
            busy.pause();
            const std::optional<qsizetype> picked = pf::Desktop::instance().chooseItem(
                this, ui->btnGrabURL->text(),
                tr("Several browser windows show a web page. Which one shows the map?"), items);
            busy.resume();
            return picked;
        };
        const pf::BrowserPage page = QueryBrowserWindowInfo(choose, &cancel);
        const pf::MapParams params = pf::captureMapParams(page.url, httpClient(), &cancel);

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
        // Which page the values came from, so that a wrong one never passes unseen.
        appendLog(tr("Get Params: %1").arg(pf::describePage(page, QDateTime::currentDateTime())));
    });
    // A cancelled press (Esc, a closed window, a declined choice) has nothing to report.
    if (failure && !failure->isEmpty()) {
        busy.pause();
        ShowError(*failure);
    }
}
