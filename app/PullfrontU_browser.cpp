// "Get Params": the map position from the page on screen in the user's browser, or from an
// address dropped on the window or pasted.
#include "app/PullfrontU.h"

#include "ui_PullfrontU.h"

#include "browser/BrowserQuery.h"
#include "browser/MapCapture.h"
#include "platform/core/Error.h"
#include "platform/desktop/Desktop.h"
#include "platform/net/HttpClient.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>

namespace {

// The address a drop or a paste carries: its first link (a URI list, or Firefox's own form),
// else its text's first line.
QString addressOf(const QMimeData *data)
{
    if (!data)
        return {};
    // A URI list may hold comment lines, which Qt reads as addresses of their own.
    for (const QUrl &url : data->urls())
        if (!url.toString().startsWith(QLatin1Char('#')))
            return url.toString();
    // Firefox's own form: UTF-16, the address on the first line and the title on the next.
    if (const QByteArray moz = data->data(QStringLiteral("text/x-moz-url")); !moz.isEmpty())
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(moz.constData()),
                                  moz.size() / 2)
            .section(QLatin1Char('\n'), 0, 0)
            .trimmed();
    if (data->hasText())
        return data->text().trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    return {};
}

} // namespace

void TPullfrontForm::Press::Later::operator()(QObject *object) const
{
    if (auto *query = qobject_cast<pf::BrowserQuery *>(object))
        query->cancel();
    object->deleteLater();
}

void TPullfrontForm::edtCoordEnter(QLineEdit *Sender)
{
    FLastCoordEdit = Sender;
}

pf::HttpClient &TPullfrontForm::httpClient()
{
    if (!m_http) {
        m_http = new pf::HttpClient(this);
        connect(m_http, &pf::HttpClient::finished, this,
                [this](const QByteArray &body) { runGuarded([&] { onMapPage(body); }); });
        connect(m_http, &pf::HttpClient::failed, this, [this](const QString &message) {
            endPress();
            ShowError(message);
        });
    }
    return *m_http;
}

void TPullfrontForm::setUpGetParams()
{
    m_browserSources = [] { return pf::systemBrowserSources(pf::BrowserEnvironment::system()); };

    // What a press waits for, the width of the page under the form. It stays outside the form's
    // scroll area: there a wrapping label would make the area lay the form out at its preferred
    // height and show a scroll bar; here the area, and so the log, gives up the room.
    lblGetParamsStatus = new QLabel(ui->tabTilepull);
    lblGetParamsStatus->setObjectName(QStringLiteral("lblGetParamsStatus"));
    lblGetParamsStatus->setTextFormat(Qt::PlainText);
    lblGetParamsStatus->setWordWrap(true);
    lblGetParamsStatus->setAccessibleName(tr("Get Params status"));
    const QMargins form = ui->glBackground->contentsMargins();
    lblGetParamsStatus->setContentsMargins(form.left(), form.top() / 2, form.right(),
                                           form.bottom() / 2);
    lblGetParamsStatus->hide();
    ui->vlTilepullPage->addWidget(lblGetParamsStatus);

    m_pressTicker = new QTimer(this);
    m_pressTicker->setInterval(1000);
    connect(m_pressTicker, &QTimer::timeout, this, &TPullfrontForm::showPressStatus);
    m_pressEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_pressEscape->setContext(Qt::WindowShortcut);
    m_pressEscape->setEnabled(false);
    connect(m_pressEscape, &QShortcut::activated, this,
            [this] { endPress(tr("Get Params cancelled.")); });

    // An address handed over directly: the button's menu, Ctrl+V on it, or a drop anywhere.
    auto *paste = new QAction(tr("Paste Address"), ui->btnGrabURL);
    paste->setObjectName(QStringLiteral("actPasteAddress"));
    paste->setShortcut(QKeySequence::Paste);
    paste->setShortcutContext(Qt::WidgetShortcut);
    connect(paste, &QAction::triggered, this, [this] { runGuarded([this] { pasteAddress(); }); });
    ui->btnGrabURL->addAction(paste);
    ui->btnGrabURL->setContextMenuPolicy(Qt::ActionsContextMenu);
    setAcceptDrops(true);
}

void TPullfrontForm::btnGrabURLClick()
{
    // A second press by any route (mouse, keyboard, an accessibility action) cancels the first:
    // the button reads "Cancel" meanwhile.
    if (m_press) {
        endPress(tr("Get Params cancelled."));
        return;
    }
    beginPress();
    m_press->query.reset(QueryBrowserWindowInfo(m_browserSources()).release());
    connect(m_press->query.get(), &pf::BrowserQuery::waiting, this,
            [this](const QString &browser, const QDateTime &until) {
                if (!m_press)
                    return;
                if (!m_press->waitUntil.isValid() || until > m_press->waitUntil) {
                    m_press->waitingFor = browser;
                    m_press->waitUntil = until;
                }
                showPressStatus();
            });
    connect(m_press->query.get(), &pf::BrowserQuery::finished, this,
            [this](const pf::QueryOutcome &outcome) {
                runGuarded([&] { onBrowserQueryFinished(outcome); });
            });
    m_press->query->start();
}

void TPullfrontForm::pasteAddress()
{
    getParamsFromAddress(addressOf(QApplication::clipboard()->mimeData()));
}

void TPullfrontForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (!addressOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TPullfrontForm::dropEvent(QDropEvent *event)
{
    const QString address = addressOf(event->mimeData());
    if (address.isEmpty())
        return;
    event->acceptProposedAction();
    // Answered after the drop has ended, so that the source's drag is not held by a message.
    QTimer::singleShot(0, this, [this, address] {
        runGuarded([&] { getParamsFromAddress(address); });
    });
}

void TPullfrontForm::getParamsFromAddress(const QString &address)
{
    if (m_press)
        return; // the running press goes on; its button cancels it
    if (!pf::isWebAddress(address)) {
        ShowError(tr("Not a web address: %1").arg(pf::shownAddress(address)));
        return;
    }
    beginPress();
    pf::BrowserPage page;
    page.url = address;
    page.browser = tr("dropped or pasted");
    downloadMapPage(page);
}

void TPullfrontForm::onBrowserQueryFinished(const pf::QueryOutcome &outcome)
{
    if (!m_press)
        return;
    switch (outcome.kind) {
    case pf::QueryOutcome::Kind::Failed:
        endPress();
        ShowError(outcome.message);
        return;
    case pf::QueryOutcome::Kind::Page:
        downloadMapPage(outcome.page);
        return;
    case pf::QueryOutcome::Kind::Choose: {
        QStringList items;
        const QDateTime now = QDateTime::currentDateTime();
        for (const pf::BrowserPage &page : outcome.choices)
            items.append(pf::describePage(page, now));
        setGetParamsStatus(tr("Several browser windows show a web page."));
        const std::optional<qsizetype> picked = pf::Desktop::instance().chooseItem(
            this, tr("Get Params"),
            tr("Several browser windows show a web page. Which one shows the map?"), items);
        // The press may have been cancelled (the window closed) while the list was open.
        if (!m_press)
            return;
        if (!picked || *picked < 0 || *picked >= outcome.choices.size()) {
            endPress(tr("Get Params cancelled."));
            return;
        }
        downloadMapPage(outcome.choices.at(*picked));
        return;
    }
    }
}

void TPullfrontForm::downloadMapPage(const pf::BrowserPage &page)
{
    m_press->query.reset();
    m_press->page = page;
    m_press->waitUntil = QDateTime();
    setGetParamsStatus(
        tr("Downloading %1. Esc cancels.").arg(pf::shownAddress(page.url, 120)));
    httpClient().get(page.url);
}

void TPullfrontForm::onMapPage(const QByteArray &body)
{
    if (!m_press)
        return;
    const pf::BrowserPage page = m_press->page;
    endPress();
    const std::optional<QString> failure = failureOf([&] {
        const pf::MapParams params = pf::mapParamsOfPage(body, page.url);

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
    if (failure && !failure->isEmpty())
        ShowError(*failure);
}

void TPullfrontForm::showPressStatus()
{
    if (!m_press)
        return;
    if (!m_press->waitUntil.isValid()) {
        setGetParamsStatus(tr("Asking the browsers. Esc cancels."));
        return;
    }
    const qint64 left = std::max<qint64>(
        0, (QDateTime::currentDateTimeUtc().msecsTo(m_press->waitUntil) + 999) / 1000);
    setGetParamsStatus(
        tr("Waiting for %1 to save its tabs: %2 s. Esc cancels.").arg(m_press->waitingFor).arg(left) +
        QLatin1Char(' ') +
        tr("Faster: start Firefox with its remote protocol (--remote-debugging-port), or drop or "
           "paste the map's address here."));
}

void TPullfrontForm::setGetParamsStatus(const QString &status)
{
    lblGetParamsStatus->setText(status);
    lblGetParamsStatus->setVisible(!status.isEmpty());
}

void TPullfrontForm::beginPress()
{
    m_press.emplace();
    ui->btnGrabURL->setText(tr("Cancel"));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_pressEscape->setEnabled(true);
    m_pressTicker->start();
    showPressStatus();
}

void TPullfrontForm::endPress(const QString &status)
{
    if (!m_press)
        return;
    m_press.reset();
    if (m_http)
        m_http->cancel();
    m_pressTicker->stop();
    m_pressEscape->setEnabled(false);
    ui->btnGrabURL->setText(tr("Get Params"));
    QApplication::restoreOverrideCursor();
    setGetParamsStatus(status);
}
