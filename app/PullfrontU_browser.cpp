// "Get Params": the map position from the page on screen in the user's browser, or from an
// address dropped on the window or pasted.
#include "app/PullfrontU.h"

#include "ui_PullfrontU.h"

#include "browser/GetParams.h"
#include "platform/browserlink/KnownBrowsers.h"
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

void TPullfrontForm::edtCoordEnter(QLineEdit *Sender)
{
    FLastCoordEdit = Sender;
}

pf::HttpClient &TPullfrontForm::httpClient()
{
    return m_getParams->httpClient();
}

void TPullfrontForm::setBrowserSources(std::function<pf::BrowserSources()> make)
{
    m_getParams->setSources(std::move(make));
}

bool TPullfrontForm::isGettingParams() const
{
    return m_getParams && m_getParams->isRunning();
}

void TPullfrontForm::setUpGetParams()
{
    m_getParams = new pf::GetParams(
        [this] {
            return pf::systemBrowserSources(pf::BrowserEnvironment::system(), m_accessibility,
                                            m_activations);
        },
        this);
    connect(m_getParams, &pf::GetParams::runningChanged, this, &TPullfrontForm::onGetParamsRunning);
    connect(m_getParams, &pf::GetParams::statusChanged, this, &TPullfrontForm::showPressStatus);
    connect(m_getParams, &pf::GetParams::choiceRequested, this,
            [this](const QList<pf::BrowserPage> &pages, const QStringList &entries) {
                runGuarded([&] { onGetParamsChoice(pages, entries); });
            });
    connect(m_getParams, &pf::GetParams::succeeded, this,
            [this](const pf::MapParams &values, const pf::BrowserPage &page) {
                runGuarded([&] { onGetParamsResult(values, page); });
            });
    connect(m_getParams, &pf::GetParams::failed, this, &TPullfrontForm::ShowError);
    // Said while the press goes on, which may still read the page by another way.
    connect(m_getParams, &pf::GetParams::noticed, this,
            [this](const QString &notice) { appendLog(tr("Get Params: %1").arg(notice)); });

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

    m_pressEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_pressEscape->setContext(Qt::WindowShortcut);
    m_pressEscape->setEnabled(false);
    connect(m_pressEscape, &QShortcut::activated, this, &TPullfrontForm::cancelGetParams);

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
    if (m_getParams->isRunning()) {
        cancelGetParams();
        return;
    }
    // While a choice of an earlier press is still open, nothing new starts.
    m_getParams->start();
}

void TPullfrontForm::cancelGetParams()
{
    if (!m_getParams->isRunning())
        return;
    m_getParams->cancel();
    setGetParamsStatus(tr("Get Params cancelled."));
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
    QTimer::singleShot(0, this,
                       [this, address] { runGuarded([&] { getParamsFromAddress(address); }); });
}

void TPullfrontForm::getParamsFromAddress(const QString &address)
{
    // A running press goes on; its button cancels it.
    m_getParams->startFromAddress(address);
}

void TPullfrontForm::onGetParamsRunning(bool running)
{
    ui->btnGrabURL->setText(running ? tr("Cancel") : tr("Get Params"));
    m_pressEscape->setEnabled(running);
    if (running) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QApplication::restoreOverrideCursor();
        setGetParamsStatus(QString());
    }
}

void TPullfrontForm::onGetParamsChoice(const QList<pf::BrowserPage> &, const QStringList &entries)
{
    const std::optional<qsizetype> picked = pf::Desktop::instance().chooseItem(
        this, tr("Get Params"),
        tr("Several browser windows show a web page. Which one shows the map?"), entries);
    // The press may have been cancelled while the list was open (Esc, the button by an
    // accessibility action, the window closed); the object then ignores the answer.
    const bool running = m_getParams->isRunning();
    m_getParams->choose(picked);
    if (running && !picked)
        setGetParamsStatus(tr("Get Params cancelled."));
}

void TPullfrontForm::onGetParamsResult(const pf::MapParams &params, const pf::BrowserPage &page)
{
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
    ui->cmbMapScale->setCurrentIndex(
        ui->cmbMapScale->findText(params.scaleEntry(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    // Which page the values came from, so that a wrong one never passes unseen: its address in
    // full, as far as a log line sensibly goes, where the choice list cuts it short.
    appendLog(tr("Get Params: %1").arg(pf::describePage(page, QDateTime::currentDateTime(), 2000)));
}

void TPullfrontForm::showPressStatus(const pf::GetParamsStatus &status)
{
    using Stage = pf::GetParamsStatus::Stage;
    switch (status.stage) {
    case Stage::Idle:
        return;
    case Stage::Asking:
        setGetParamsStatus(tr("Asking the browsers. Esc cancels."));
        return;
    case Stage::Consenting:
        setGetParamsStatus(tr("Asking whether to read %1 directly.").arg(status.browser));
        return;
    case Stage::Choosing:
        setGetParamsStatus(tr("Several browser windows show a web page."));
        return;
    case Stage::Downloading:
        setGetParamsStatus(
            tr("Downloading %1. Esc cancels.").arg(pf::shownAddress(status.address, 120)));
        return;
    case Stage::Waiting:
        setGetParamsStatus(
            tr("Waiting for %1 to save its tabs: %2 s. Esc cancels.")
                .arg(status.browser)
                .arg(status.secondsLeft) +
            QLatin1Char(' ') +
            (status.browser == pf::knownFirefox().name
                 ? tr("Faster: start Firefox with its remote protocol (--remote-debugging-port), "
                      "or drop or paste the map's address here.")
                 : tr("Faster: drop or paste the map's address here.")));
        return;
    }
}

void TPullfrontForm::setGetParamsStatus(const QString &status)
{
    lblGetParamsStatus->setText(status);
    lblGetParamsStatus->setVisible(!status.isEmpty());
}
