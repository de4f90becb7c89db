// The map form through the real window: the catalogue controls, the fetch command in the log,
// the fetch run with the fake script, and opening the map afterwards.
#include "tests/app/WindowFixture.h"

#include "platform/console/ConsoleWindow.h"
#include "platform/process/Process.h"
#include "platform/widgets/CheckedComboBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>

using namespace pf::test;

namespace {

// Opens the window on settings that point at python3 and the fake script, drives its controls by
// object name, and learns what a run received from the JSON record that the script leaves.
class FetchTest : public ScriptWindowTest
{
protected:
    void SetUp() override
    {
        // Must come first: the base step makes the fresh directory current and clears
        // FAKE_TILEPULL_RECORD, so running it later would wipe the value set below.
        ScriptWindowTest::SetUp();
        m_record = dir() + "/record.json";
        qputenv("FAKE_TILEPULL_RECORD", m_record.toUtf8());
        // Written before the window opens, because the locations are taken from the file when the
        // window starts.
        writeSettings(locationSettings());
        openWindow();
    }
    void pickService(const QString &key)
    {
        auto *services = control<QComboBox>("cmbMapService");
        for (int i = 0; i < services->count(); ++i) {
            // The "=" makes the whole key match: "mml" would not pick an entry that starts with
            // "mmltor=".
            if (services->itemText(i).startsWith(key + "=")) {
                // setCurrentIndex does not raise activated by itself, so the signal is emitted by
                // hand after it.
                services->setCurrentIndex(i);
                emit services->activated(i); // what a pick by the user raises
                return;
            }
        }
        ADD_FAILURE() << "no service " << key.toStdString();
    }
    void select(const char *list, const QString &text)
    {
        auto *combo = control<QComboBox>(list);
        const int index = combo->findText(text);
        // A failed ASSERT leaves only this helper; the test is marked failed but runs on with the
        // old selection.
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
    }
    void type(const char *edit, const QString &text) { control<QLineEdit>(edit)->setText(text); }
    void check(const char *box, bool on = true) { control<QCheckBox>(box)->setChecked(on); }
    void showCorners()
    {
        control<QTabWidget>("pcCoordinateMode")
            ->setCurrentWidget(control<QWidget>("tbsCornersMode"));
    }
    QString lastLogLine() const
    {
        // split gives at least one element even for an empty log, so constLast has something to
        // return.
        return control<QPlainTextEdit>("memStdout")->toPlainText().split('\n').constLast();
    }
    QJsonObject recorded() const { return QJsonDocument::fromJson(readFile(m_record)).object(); }
    // Call it after the click that starts a run: it looks only at the busy state, so a process
    // that has not started yet counts as ended.
    bool runEnded()
    {
        return waitUntil([&] { return !form->processComponent()->isBusy(); }, 20000);
    }
    QString prefix() const { return "\"" + python3() + "\" \"fake_tilepull.py\""; }

    // Fills everything but the simulate box, which is left to the caller. The service is picked
    // before the scale because picking one refills the scale list.
    void fillCentreModeForm()
    {
        type("edtMapName", "Nuuksio");
        type("edtCoord_N", "6692000");
        type("edtCoord_E", "3362000");
        type("edtSize_x", "4");
        type("edtSize_y", "3");
        select("cmbMapDirection", "N");
        pickService("kkp");
        select("cmbMapScale", "1:16000");
        type("edtCache", "C:\\tiles");
        check("cbPalette");
        check("cbSave");
        auto *types = control<pf::CheckedComboBox>("ccmbSaveTypes");
        // Clears whatever was checked before, since each checked type adds its own --save option.
        types->deselectAll();
        // Ticked against the list's order (map comes before kmz): the command follows the list.
        types->setChecked(types->items().indexOf("kmz"), true);
        types->setChecked(types->items().indexOf("map"), true);
        check("cbKKPOrto");
    }

    // A full path in the test's own directory, because the script runs in the fixtures folder and
    // not in the directory that is current here.
    QString m_record;
};

TEST_F(FetchTest, SimulateOnlyLogsTheCommandLineAndStartsNothing)
{
    fillCentreModeForm();
    check("cbSimulate");
    click("btnTilepull");
    // The cache and the map name are quoted even without spaces in them, while the coordinates,
    // sizes and scale stay bare.
    EXPECT_EQ(lastLogLine(),
              prefix() + " --service kkp --cache \"C:\\tiles\" --palette --direction N --save map "
                         "--save kmz --orto \"Nuuksio\" 6692000 3362000 4 3 1:16000");
    EXPECT_FALSE(form->processComponent()->isBusy());
    EXPECT_FALSE(QFile::exists(m_record));
}

TEST_F(FetchTest, TheScriptReceivesTheSplitOfTheLoggedLineInItsOwnFolder)
{
    // Set before the click, since a child process gets its environment when it starts.
    qputenv("FAKE_TILEPULL_SCRIPT", "[]");
    showCorners();
    type("edtMapName", "Lake map");
    type("edtCoord_bl_N", "6690000");
    type("edtCoord_bl_E", "3360000");
    type("edtCoord_tr_N", "6700000");
    type("edtCoord_tr_E", "3375000");
    pickService("rka2013");
    select("cmbMapScale", "1:25000");
    check("cbCachedonly");
    check("cbOverlap");
    type("edtOverlapNx", "2");
    type("edtOverlapNy", "2");
    type("edtOverlapKM", "0.5");
    check("cbMapLayer");
    select("cmbMapLayer", "ladut=Ladut ja talviretkeilyreitit");
    check("cbMapLayerAlpha");
    type("edtMapLayerAlpha", "60");
    check("cbNoBg");
    click("btnTilepull");
    ASSERT_TRUE(runEnded());

    // The layer option joins the part of the list entry before "=" with the alpha value:
    // "ladut=Ladut ja talviretkeilyreitit" and 60 give ladut:60.
    EXPECT_EQ(lastLogLine(), prefix() + " --corners --service rka2013 --cachedonly --overlap 2 2 "
                                        "0.5 --layer ladut:60 --nobg \"Lake map\" 6690000 "
                                        "3360000 6700000 3375000 1:25000");
    // The record shows the arguments after splitting: the quotes are gone and "Lake map" is still
    // one argument.
    const QJsonObject rec = recorded();
    EXPECT_EQ(rec.value("argv").toVariant().toStringList(),
              QStringList({"--corners", "--service", "rka2013", "--cachedonly", "--overlap", "2",
                           "2", "0.5", "--layer", "ladut:60", "--nobg", "Lake map", "6690000",
                           "3360000", "6700000", "3375000", "1:25000"}));
    EXPECT_EQ(QDir(rec.value("cwd").toString()).canonicalPath(),
              QDir(fixturesDir()).canonicalPath());
}

TEST_F(FetchTest, HostileMapNameAndCacheReachTheScriptAsTextAndRunNothing)
{
    qputenv("FAKE_TILEPULL_SCRIPT", "[]");
    const QString marker = dir() + "/pwned";
    // Tries a closing quote, a semicolon, $(), backticks and a line break; a shell that
    // interpreted one of the touch commands would create the marker file.
    const QString name =
        "x\" ; touch " + marker + " ; \"$(touch " + marker + ")`touch " + marker + "`\nnext";
    type("edtMapName", name);
    type("edtCache", "$(touch " + marker + ");touch " + marker);
    type("edtCoord_N", "`id`;$(id)");
    click("btnTilepull");
    ASSERT_TRUE(runEnded());

    EXPECT_FALSE(QFile::exists(marker));
    const QStringList argv = recorded().value("argv").toVariant().toStringList();
    // Shows that the script did run; without that, a missing marker would prove nothing.
    ASSERT_FALSE(argv.isEmpty());
    EXPECT_TRUE(argv.contains("$(touch " + marker + ");touch " + marker))
        << argv.join('|').toStdString();
    EXPECT_TRUE(argv.contains("`id`;$(id)"));
}

TEST_F(FetchTest, TheMapIsOpenedAfterASuccessfulRunOnly)
{
    check("cbOpenMapFile");
    type("edtMapName", "Nuuksio");
    qputenv("FAKE_TILEPULL_SCRIPT", R"([{"exit":1}])");
    click("btnTilepull");
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(desktop.openedFiles.isEmpty());
    if (auto *console = form->console())
        console->close();

    qputenv("FAKE_TILEPULL_SCRIPT", "[]");
    type("edtMapName", "Nuuksio");
    click("btnTilepull");
    // Waits for the opening itself and not for the end of the process, because the map is opened
    // only after the run has finished.
    ASSERT_TRUE(waitUntil([&] { return !desktop.openedFiles.isEmpty(); }, 20000));
    // The map is looked for in the script's folder under the typed name, here "Nuuksio" plus
    // ".png".
    const QString expected = QDir(fixturesDir()).absolutePath() + "/Nuuksio.png";
    EXPECT_EQ(desktop.openedFiles.value(0), expected);
    EXPECT_EQ(lastLogLine(), "\"" + expected + "\"");
}

TEST_F(FetchTest, PickingServicesRefillsListsAndFollowsTheEnablingRules)
{
    pickService("kkp");
    select("cmbMapScale", "1:16000");
    pickService("rka2013");
    // A scale that the new service also offers stays selected. Further down, mmltor changes
    // 1:16000 to 1:4000, and going back to kkp keeps 1:4000: the earlier choice is not remembered.
    EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentText(), "1:16000");
    EXPECT_EQ(control<QComboBox>("cmbMapLayer")->count(), 28);
    // As many visible rows as entries, so the open list needs no scrolling.
    EXPECT_EQ(control<QComboBox>("cmbMapLayer")->maxVisibleItems(), 28);
    EXPECT_TRUE(control<QCheckBox>("cbNoBg")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("cbMapLayerAlpha")->isEnabled());
    EXPECT_EQ(control<QTabWidget>("pcModuleOptions")->currentWidget()->objectName(), "tbsNA");

    check("cbMapLayer");
    EXPECT_TRUE(control<QCheckBox>("cbMapLayerAlpha")->isEnabled());
    EXPECT_TRUE(control<QLineEdit>("edtMapLayerAlpha")->isEnabled());
    check("cbMapLayer", false);
    EXPECT_FALSE(control<QCheckBox>("cbNoBg")->isEnabled());

    pickService("mmltor");
    EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentText(), "1:4000");
    EXPECT_EQ(control<QComboBox>("cmbMapLayer")->count(), 0);
    EXPECT_FALSE(control<QComboBox>("cmbMapLayer")->isEnabled());
    pickService("kkp");
    EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentText(), "1:4000");
    EXPECT_EQ(control<QTabWidget>("pcModuleOptions")->currentWidget()->objectName(), "tbsKKP");
}

TEST_F(FetchTest, TheUserCannotSwitchTheModuleOptionsPage)
{
    pickService("kkp");
    auto *pages = control<QTabWidget>("pcModuleOptions");
    QTabBar *bar = pages->tabBar();
    // Two different tabs are clicked, so at least one of them is not the current page.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    EXPECT_EQ(pages->currentWidget()->objectName(), "tbsKKP");
    // The focus is put inside the page because QTabWidget switches pages on a Ctrl+Tab that
    // reaches it from a child widget.
    control<QWidget>("cbKKPOrto")->setFocus();
    QTest::keyClick(control<QWidget>("cbKKPOrto"), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pages->currentWidget()->objectName(), "tbsKKP");
}

TEST_F(FetchTest, SwitchingTheCoordinateModeMovesTheFocusAndTheLastCoordinateBox)
{
    // Focus moves only in an active window, and the box that lastCoordEdit returns is expected to
    // change with the mode.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto *modes = control<QTabWidget>("pcCoordinateMode");
    QTabBar *bar = modes->tabBar();
    // The corners tab goes first: clicking the tab that is already current would change nothing.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(form->lastCoordEdit(), control<QLineEdit>("edtCoord_bl_N"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(form->lastCoordEdit(), control<QLineEdit>("edtCoord_N"));
}

TEST_F(FetchTest, TheCacheFolderDialogReplacesTheTextOrLeavesItOnCancel)
{
    type("edtCache", "old");
    desktop.nextFolder.clear();
    click("btnCacheBrowse");
    EXPECT_EQ(control<QLineEdit>("edtCache")->text(), "old");
    EXPECT_EQ(desktop.lastFolderTitle, "Select Cache Directory");
    // The trailing space checks that the chosen folder is taken over exactly, without trimming.
    desktop.nextFolder = "/home/u/tile cache ";
    click("btnCacheBrowse");
    EXPECT_EQ(control<QLineEdit>("edtCache")->text(), "/home/u/tile cache ");
}

} // namespace
