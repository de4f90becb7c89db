#pragma once

#include "browser/GetParams.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QShortcut;
class QTimer;

namespace Ui {
class TPullfrontForm;
}

namespace pf {
class AccessibilitySwitch;
class ActivationLog;
class BalloonHint;
class ConsoleWindow;
class HttpClient;
class Process;
class ProfileFile;
class ScriptRunner;
} // namespace pf

namespace pf::map {
class MapDock;
class MapWindow;
} // namespace pf::map

class QPushButton;

// The one main window: the pages are its central widget and the map one of its docks. Handlers
// keep the names of the controls and events they serve; the work itself lives in the subsystems
// (invocation, catalog, browser, settings, texts, map).
class TPullfrontForm : public QMainWindow
{
    Q_OBJECT

public:
    using TerminateHandler = void (TPullfrontForm::*)(pf::Process *Sender, quint32 ExitCode);

    explicit TPullfrontForm(QWidget *parent = nullptr);
    ~TPullfrontForm() override;

    // The one modal error dialog.
    void ShowError(const QString &message);

    // Script locations (the edit boxes are their only copy).
    QString GetInterpreterLocation() const;
    QString GetScriptLocation() const;
    void SetInterpreterLocation(const QString &location);
    void SetScriptLocation(const QString &location);
    QString CommandPrefix() const;
    QString ScriptDirectory() const;

    // The one way the script is started. Returns true when a child was started.
    bool RunScript(const QString &Arguments, bool Capture, TerminateHandler OnDone,
                   bool SimulateOnly);

    // Settings file; the path is fixed at start-up.
    void LoadSettings();
    void SaveSettings();
    const pf::ProfileFile *settingsFile() const { return SettingsFile.get(); }

    pf::Process *processComponent() const { return m_process; }
    // The console of the current or last script run; null once it has been closed.
    pf::ConsoleWindow *console() const;
    pf::BalloonHint *balloonHint() const { return m_balloon; }
    QFileDialog *openDialog() const { return OpenDialog; } // null until the first browse
    // The HTTP client of "Get Params"; it keeps its cookies for the life of the window.
    pf::HttpClient &httpClient();
    // Where a press of "Get Params" looks for browsers (tests bring their own).
    void setBrowserSources(std::function<pf::BrowserSources()> make);
    bool isGettingParams() const;
    QString outputFileName() const { return FOutputFileName; }
    QLineEdit *lastCoordEdit() const { return FLastCoordEdit; }
    // The map of the area, in its panel beside the form; null until it is first opened.
    pf::map::MapWindow *mapWindow() const;
    pf::map::MapDock *mapDock() const;

    // Runs a handler the way the event loop does: a failure that escapes it is shown in the
    // application error box and the program goes on.
    void runGuarded(const std::function<void()> &handler);

    // Runs work and gives the message of the failure that escaped it, if any.
    static std::optional<QString> failureOf(const std::function<void()> &work);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Start-up and close.
    void FormCreate();
    void FormClose();
    void wireEvents();
    void fitTilepullPage();
    // Firefox read through the desktop's accessibility: the user's consent, the setting put back.
    void setUpAccessibility();

    // Locations.
    void btnBrowsePythonClick();
    void btnBrowseTilepullClick();
    QString browseForFile(const QString &filter, const QString &currentValue);
    void btnConnectBrowsersClick();

    // Help and Info.
    void btnHelpClick();
    void btnInfoClick();
    void prcHelpTerminate(pf::Process *Sender, quint32 ExitCode);
    void appendLog(const QString &line);

    // Catalogue.
    void fillServiceList();
    void cmbMapServiceChange();
    void cbMapLayerClick();
    bool pcModuleOptionsChanging();
    QString selectedServiceKey() const;
    QString selectedLayerKey() const;

    // Fetch.
    void fillFetchLists();
    void btnTilepullClick();
    void prcRunCommandLineTerminate(pf::Process *Sender, quint32 ExitCode);
    void pcCoordinateModeChange();
    void btnCacheBrowseClick();

    // Browser capture.
    void btnGrabURLClick();
    void edtCoordEnter(QLineEdit *Sender);
    void setUpGetParams();
    void pasteAddress();
    void getParamsFromAddress(const QString &address);
    void cancelGetParams();
    void onGetParamsRunning(bool running);
    void onGetParamsChoice(const QList<pf::BrowserPage> &pages, const QStringList &entries);
    void onGetParamsResult(const pf::MapParams &values, const pf::BrowserPage &page);
    void showPressStatus(const pf::GetParamsStatus &status);
    void setGetParamsStatus(const QString &status);

    // Texts, balloons and the site link.
    void btnActionsHelpClick();
    void btnGetParamsHelpClick();
    void edtSiteUrlExit();
    void JvLinkLabelClick();

    // The map of the area.
    void createMapButton();
    void btnMapClick(bool checked);
    void edtTileUrlExit();

    // Restores the saved scale and layer once the service has been applied.
    void restoreScaleAndLayer();

    std::unique_ptr<Ui::TPullfrontForm> ui;
    QFileDialog *OpenDialog = nullptr;
    pf::Process *m_process = nullptr;
    std::unique_ptr<pf::ScriptRunner> m_runner;
    QPointer<pf::ConsoleWindow> m_console;
    pf::BalloonHint *m_balloon = nullptr;
    // The press of "Get Params", made with the window; it holds all of a press's state.
    pf::GetParams *m_getParams = nullptr;
    QLabel *lblGetParamsStatus = nullptr;
    QShortcut *m_pressEscape = nullptr;
    std::unique_ptr<pf::ProfileFile> SettingsFile;
    pf::AccessibilitySwitch *m_accessibility = nullptr;
    pf::ActivationLog *m_activations = nullptr;
    QPushButton *m_mapButton = nullptr;
    pf::map::MapDock *m_mapDock = nullptr;
    QPointer<pf::map::MapWindow> m_mapWindow;

    QString FOutputFileName;
    // The Help and Info files this run wrote, which close deletes; files of those names that the
    // user keeps there are theirs.
    QStringList m_writtenOutputs;
    QPointer<QLineEdit> FLastCoordEdit;
    bool m_closed = false;
    int m_designedMinimumWidth = 0;
};
