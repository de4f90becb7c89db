#include "app/PullfrontU.h"

#include "ui_PullfrontU.h"

#include "invocation/Locations.h"
#include "invocation/ScriptRunner.h"
#include "map/MapDock.h"
#include "map/MapWindow.h"
#include "platform/browserlink/AccessibilitySwitch.h"
#include "platform/console/ConsoleWindow.h"
#include "platform/core/Error.h"
#include "platform/core/PathStyle.h"
#include "platform/core/Text.h"
#include "platform/desktop/Desktop.h"
#include "platform/net/HttpClient.h"
#include "platform/process/Process.h"
#include "platform/profile/ProfileFile.h"
#include "platform/widgets/BalloonHint.h"
#include "platform/widgets/LinkLabel.h"
#include "settings/Settings.h"
#include "texts/TextResources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>

namespace {
// Set once, by the project's version in CMake.
const QString kVersion = QStringLiteral(PF_VERSION);
const QString kHelpFile = QStringLiteral("Help.txt");
const QString kInfoFile = QStringLiteral("Info.txt");
} // namespace

TPullfrontForm::TPullfrontForm(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TPullfrontForm>())
{
    ui->setupUi(this);
    m_designedMinimumWidth = minimumWidth();

    // The window's own icon is the application's.
    const QIcon help(QStringLiteral(":/icons/help.png"));
    ui->btnActionsHelp->setIcon(help);
    ui->btnGetParamsHelp->setIcon(help);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui->memStdout->setFont(fixed);
    ui->memHelp->setFont(fixed);

    // The file dialog and the HTTP client are made on first use: both are costly to build and
    // many runs never need them.
    m_process = new pf::Process(this);
    m_runner = std::make_unique<pf::ScriptRunner>(*m_process,
                                                  [this](const QString &line) { appendLog(line); });
    m_balloon = new pf::BalloonHint(this);

    resize(804, 624);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    createMapButton();
    wireEvents();
    runGuarded([this] { FormCreate(); });
    ui->pnlTilepullContent->installEventFilter(this);
}

void TPullfrontForm::showEvent(QShowEvent *event)
{
    // The drop-downs measure their entries as they are first shown, just before this: the window
    // takes its width now, before it is on screen, so that a map docked later is not narrowed
    // for it.
    fitTilepullPage();
    QMainWindow::showEvent(event);
}

void TPullfrontForm::fitTilepullPage()
{
    // The Tilepull page scrolls only up and down: the window is never narrower than the page's
    // content (the design size where that is room enough), so nothing is cut at its edge.
    const int needed = ui->pnlTilepullContent->minimumSizeHint().width() +
                       ui->scrTilepull->verticalScrollBar()->sizeHint().width() +
                       2 * ui->scrTilepull->frameWidth();
    if (needed == ui->scrTilepull->minimumWidth())
        return;
    ui->scrTilepull->setMinimumWidth(needed);
    const int pages = ui->pgPages->minimumSizeHint().width();
    // A window narrower than this grows.
    setMinimumWidth(std::max(m_designedMinimumWidth, pages));
    // The map docked beside the pages keeps its width: the window grows for the pages instead.
    const Qt::DockWidgetArea side = m_mapDock ? dockWidgetArea(m_mapDock) : Qt::NoDockWidgetArea;
    if (m_mapDock && m_mapDock->isVisible() && !m_mapDock->isFloating() &&
        (side == Qt::LeftDockWidgetArea || side == Qt::RightDockWidgetArea) && !isMaximized() &&
        !isFullScreen() && ui->pgPages->width() < pages)
        resize(width() + pages - ui->pgPages->width(), height());
}

TPullfrontForm::~TPullfrontForm()
{
    if (m_getParams)
        m_getParams->cancel();
    // The map's panel goes with the window's children, after this object's own parts: its
    // button no longer reaches the handler.
    if (m_mapButton)
        m_mapButton->disconnect(this);
    // The map follows the form's boxes: it goes before they do.
    delete m_mapWindow;
}

void TPullfrontForm::wireEvents()
{
    auto click = [this](QAbstractButton *button, void (TPullfrontForm::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); });
    };
    click(ui->btnBrowsePython, &TPullfrontForm::btnBrowsePythonClick);
    click(ui->btnBrowseTilepull, &TPullfrontForm::btnBrowseTilepullClick);
    click(ui->btnConnectBrowsers, &TPullfrontForm::btnConnectBrowsersClick);
    click(ui->btnHelp, &TPullfrontForm::btnHelpClick);
    click(ui->btnInfo, &TPullfrontForm::btnInfoClick);
    click(ui->btnTilepull, &TPullfrontForm::btnTilepullClick);
    click(ui->btnCacheBrowse, &TPullfrontForm::btnCacheBrowseClick);
    click(ui->btnGrabURL, &TPullfrontForm::btnGrabURLClick);
    setUpGetParams();
    click(ui->btnActionsHelp, &TPullfrontForm::btnActionsHelpClick);
    click(ui->btnGetParamsHelp, &TPullfrontForm::btnGetParamsHelpClick);

    // A change of the checked state, by the user or by code, is the box's click event.
    connect(ui->cbMapLayer, &QCheckBox::toggled, this,
            [this] { runGuarded([this] { cbMapLayerClick(); }); });
    // Only a pick by the user applies the service; selections set by code raise nothing.
    connect(ui->cmbMapService, &QComboBox::activated, this,
            [this] { runGuarded([this] { cmbMapServiceChange(); }); });
    // Code sets the coordinate page with signals blocked, so this is the user's switch.
    connect(ui->pcCoordinateMode, &QTabWidget::currentChanged, this,
            [this] { runGuarded([this] { pcCoordinateModeChange(); }); });
    connect(ui->JvLinkLabel, &pf::LinkLabel::clicked, this,
            [this] { runGuarded([this] { JvLinkLabelClick(); }); });

    ui->edtSiteUrl->installEventFilter(this);
    for (QLineEdit *edit : {ui->edtCoord_N, ui->edtCoord_E, ui->edtCoord_bl_N, ui->edtCoord_bl_E,
                            ui->edtCoord_tr_N, ui->edtCoord_tr_E})
        edit->installEventFilter(this);
    ui->pcModuleOptions->installEventFilter(this);
    ui->pcModuleOptions->tabBar()->installEventFilter(this);
}

bool TPullfrontForm::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == ui->pnlTilepullContent && type == QEvent::LayoutRequest) {
        fitTilepullPage();
    } else if (watched == ui->edtSiteUrl && type == QEvent::FocusOut) {
        runGuarded([this] { edtSiteUrlExit(); });
    } else if (type == QEvent::FocusIn) {
        if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && edit != ui->edtSiteUrl)
            runGuarded([this, edit] { edtCoordEnter(edit); });
    } else if (watched == ui->pcModuleOptions->tabBar()) {
        // Every page change the user starts on the tab buttons is asked first. Tab and
        // Shift+Tab only move the focus on, so they are never held there.
        const bool focusKey =
            type == QEvent::KeyPress && (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab ||
                                         static_cast<QKeyEvent *>(event)->key() == Qt::Key_Backtab);
        const bool userChange = type == QEvent::MouseButtonPress ||
                                type == QEvent::MouseButtonDblClick || type == QEvent::Wheel ||
                                (type == QEvent::KeyPress && !focusKey);
        if (userChange && !pcModuleOptionsChanging())
            return true;
    } else if (watched == ui->pcModuleOptions && type == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool pageKey = (key->modifiers() & Qt::ControlModifier) &&
                             (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                              key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown);
        if (pageKey && !pcModuleOptionsChanging())
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

std::optional<QString> TPullfrontForm::failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const pf::Error &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    }
    return std::nullopt;
}

void TPullfrontForm::runGuarded(const std::function<void()> &handler)
{
    const std::optional<QString> failure = failureOf(handler);
    if (!failure)
        return;
    QApplication::restoreOverrideCursor();
    pf::Desktop::instance().showApplicationError(this, pf::applicationTitle(),
                                                 pf::withFinalFullStop(*failure));
}

void TPullfrontForm::FormCreate()
{
    fillServiceList();
    ui->cmbMapLayer->clear();
    fillFetchLists();

    SettingsFile = std::make_unique<pf::ProfileFile>(pf::settings::createSettingsFile());
    LoadSettings();
    if (const std::optional<QString> refusal = pf::settings::refusedSettingsMessage(*SettingsFile))
        ShowError(*refusal);
    setUpAccessibility();

    const bool locationsSet = !GetInterpreterLocation().isEmpty() && !GetScriptLocation().isEmpty();
    ui->pgPages->setCurrentWidget(locationsSet ? ui->tabTilepull : ui->tabSettings);

    setWindowTitle(windowTitle() + QLatin1Char(' ') + kVersion);
    pf::setApplicationTitle(windowTitle());

    ui->memHelp->setPlainText(pf::LoadTextResource(QStringLiteral("readme")));
    edtSiteUrlExit();
    cmbMapServiceChange();
    restoreScaleAndLayer();
    ui->memStdout->clear();
}

void TPullfrontForm::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    event->accept();
}

void TPullfrontForm::FormClose()
{
    // A child that still runs is left running; its end is no longer handled.
    m_process->abandon();
    if (const std::optional<QString> failure = failureOf([this] { SaveSettings(); }))
        ShowError(*failure);
    if (m_accessibility)
        m_accessibility->shutdown();
    // The map's state is saved; a floating map closes with the window.
    if (m_mapDock && m_mapDock->isFloating())
        m_mapDock->hide();
    for (const QString &written : std::as_const(m_writtenOutputs))
        QFile::remove(written);
    m_balloon->hide();
}

void TPullfrontForm::ShowError(const QString &message)
{
    pf::Desktop::instance().showError(this, message);
}

// ----- Locations -----

QString TPullfrontForm::GetInterpreterLocation() const
{
    return pf::locationFromEdit(ui->edtPythonLocation->text());
}

QString TPullfrontForm::GetScriptLocation() const
{
    return pf::locationFromEdit(ui->edtTilepullLocation->text());
}

void TPullfrontForm::SetInterpreterLocation(const QString &location)
{
    ui->edtPythonLocation->setText(pf::trimmed(location));
}

void TPullfrontForm::SetScriptLocation(const QString &location)
{
    ui->edtTilepullLocation->setText(pf::trimmed(location));
}

QString TPullfrontForm::CommandPrefix() const
{
    return pf::commandPrefix(GetInterpreterLocation(), GetScriptLocation(), pf::nativePathStyle());
}

QString TPullfrontForm::ScriptDirectory() const
{
    return pf::scriptDirectory(GetScriptLocation(), pf::nativePathStyle());
}

QString TPullfrontForm::browseForFile(const QString &filter, const QString &currentValue)
{
    // The dialog keeps the filter position last chosen; it opens where the field's file is.
    if (!OpenDialog) {
        OpenDialog = new QFileDialog(this);
        OpenDialog->setFileMode(QFileDialog::ExistingFile);
        OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    }
    const QStringList filters{filter, tr("All files (*)")};
    const int lastFilter = OpenDialog->nameFilters().indexOf(OpenDialog->selectedNameFilter());
    OpenDialog->setNameFilters(filters);
    if (lastFilter > 0 && lastFilter < filters.size())
        OpenDialog->selectNameFilter(filters.at(lastFilter));
    OpenDialog->setDirectory(pf::dialogStartFolder(currentValue));
    const QFileInfo current(currentValue);
    OpenDialog->selectFile(current.isAbsolute() && current.isFile() ? currentValue : QString());
    return pf::Desktop::instance().runFileDialog(*OpenDialog);
}

void TPullfrontForm::btnBrowsePythonClick()
{
    const QString chosen =
        browseForFile(tr("Python interpreter (python3 python)"), GetInterpreterLocation());
    if (!chosen.isEmpty())
        SetInterpreterLocation(chosen);
}

void TPullfrontForm::btnBrowseTilepullClick()
{
    const QString chosen = browseForFile(tr("Tilepull script (tilepull.py)"), GetScriptLocation());
    if (!chosen.isEmpty())
        SetScriptLocation(chosen);
}

// ----- Runner, Help and Info -----

pf::ConsoleWindow *TPullfrontForm::console() const
{
    return m_console;
}

void TPullfrontForm::appendLog(const QString &line)
{
    ui->memStdout->appendPlainText(line);
}

bool TPullfrontForm::RunScript(const QString &Arguments, bool Capture, TerminateHandler OnDone,
                               bool SimulateOnly)
{
    const pf::ScriptStart start = m_runner->run(
        {GetInterpreterLocation(), GetScriptLocation(), Arguments, Capture, SimulateOnly},
        [this, OnDone](pf::Process *sender, quint32 exitCode) {
            runGuarded([&] { (this->*OnDone)(sender, exitCode); });
        });
    if (!start.refusal.isEmpty()) {
        ShowError(start.refusal);
        if (start.locationsMissing)
            ui->pgPages->setCurrentWidget(ui->tabSettings);
    }
    if (start.run && !Capture)
        m_console = pf::ConsoleWindow::open(start.run, start.commandLine);
    return start.run != nullptr;
}

void TPullfrontForm::btnHelpClick()
{
    // The file name changes only for a run that really starts.
    if (RunScript(QStringLiteral(" --help"), true, &TPullfrontForm::prcHelpTerminate, false))
        FOutputFileName = kHelpFile;
}

void TPullfrontForm::btnInfoClick()
{
    if (RunScript(QStringLiteral(" --info"), true, &TPullfrontForm::prcHelpTerminate, false))
        FOutputFileName = kInfoFile;
}

void TPullfrontForm::prcHelpTerminate(pf::Process *Sender, quint32 ExitCode)
{
    Q_UNUSED(Sender);
    Q_UNUSED(ExitCode);
    const pf::ScriptRunner::Output output = m_runner->writeCapturedOutput(FOutputFileName);
    if (!m_writtenOutputs.contains(output.path))
        m_writtenOutputs.append(output.path);
    if (!output.passedOver.isEmpty())
        appendLog(output.passedOverMessage());
    // What the viewer shows must be what was written, not a file someone put in its place.
    if (const std::optional<QString> refusal = pf::ScriptRunner::refusalToOpen(output.path))
        ShowError(*refusal);
    else
        pf::Desktop::instance().openFile(output.path);
}
