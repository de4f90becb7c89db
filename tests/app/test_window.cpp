// The window's frame: start page, caption, log, accessibility, browse buttons, close.
#include "tests/app/WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using namespace pf::test;

namespace {

struct StartPageCase
{
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char *name;
    // A null array means that no settings file is written at all, which is not the same as an
    // empty file.
    QByteArray settings;
    const char *expectedPage;
};

class StartPage : public WindowTest, public ::testing::WithParamInterface<StartPageCase>
{
};

TEST_P(StartPage, OpensOnSettingsUntilBothLocationsAreSet)
{
    // isNull and not isEmpty: an empty but non-null value would still write a file with nothing in
    // it.
    if (!GetParam().settings.isNull())
        writeSettings(GetParam().settings);
    openWindow();
    EXPECT_EQ(control<QTabWidget>("pgPages")->currentWidget()->objectName(),
              GetParam().expectedPage);
}

// One location alone keeps the window on the Settings page, whichever of the two it is. In the
// last case the stored value is four quote characters and nothing else, and it must count as a
// location that is not set.
INSTANTIATE_TEST_SUITE_P(
    Locations, StartPage,
    ::testing::Values(
        StartPageCase{"NoFile", QByteArray(), "tabSettings"},
        StartPageCase{"OnlyPython", "[Settings]\npython=/usr/bin/python3\n", "tabSettings"},
        StartPageCase{"OnlyScript", "[Settings]\ntilepull=/opt/t/tilepull.py\n", "tabSettings"},
        StartPageCase{"Both", "[Settings]\npython=/usr/bin/python3\ntilepull=/opt/t/tilepull.py\n",
                      "tabTilepull"},
        StartPageCase{"PythonIsOnlyAPairOfQuotes",
                      "[Settings]\npython=\"\"\"\"\ntilepull=/opt/t/tilepull.py\n", "tabSettings"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowTest, CaptionAndApplicationTitleCarryTheVersionAndTheLogStartsEmpty)
{
    openWindow();
    EXPECT_EQ(form->windowTitle(), "Pullfront 2.8");
    EXPECT_EQ(pf::applicationTitle(), "Pullfront 2.8");
    // Qt's display name would be appended to every other window's title ("Error — Pullfront 2.8").
    EXPECT_NE(QGuiApplication::applicationDisplayName(), "Pullfront 2.8");
    EXPECT_TRUE(control<QPlainTextEdit>("memStdout")->toPlainText().isEmpty());
    EXPECT_TRUE(control<QPlainTextEdit>("memStdout")->isReadOnly());
    EXPECT_EQ(form->size(), QSize(804, 624));
    EXPECT_EQ(form->minimumSize(), QSize(800, 350));

    // At the smallest size the log gives way; it never covers the form above it.
    form->resize(800, 350);
    // Lets the resize and the layout that follows it take effect before the geometry is read.
    QCoreApplication::processEvents();
    const QWidget *panel = control<QWidget>("pnlBackground");
    const QWidget *log = control<QWidget>("memStdout");
    // QRect::bottom() is the last row inside the rectangle, so a log whose top is greater shares
    // no row with the panel. A log squeezed to no height covers nothing, wherever its top lies.
    EXPECT_TRUE(log->geometry().height() <= 0 || log->geometry().top() > panel->geometry().bottom())
        << "log overlaps the form: " << log->geometry().top() << "+" << log->geometry().height();
}

TEST_F(WindowTest, EveryInteractiveControlHasAnAccessibleName)
{
    openWindow();
    QStringList unnamed;
    for (QWidget *widget : form->findChildren<QWidget *>()) {
        // Buttons count even when they refuse the keyboard focus, since they can still be clicked
        // and a screen reader still has to name them.
        const bool interactive = widget->focusPolicy() != Qt::NoFocus ||
                                 qobject_cast<QAbstractButton *>(widget) != nullptr;
        // Leaves out helper widgets inside compound controls: those without an object name and
        // those with Qt's own "qt_" names.
        if (!interactive || widget->objectName().isEmpty() ||
            widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        // A widget without an accessible interface gets an empty name here and so lands in the
        // list of failures. The names are gathered first, so that one run reports every control
        // that lacks one.
        const QString name = iface ? iface->text(QAccessible::Name) : QString();
        if (name.trimmed().isEmpty())
            unnamed << widget->objectName();
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control<QWidget>("memStdout"))
                  ->text(QAccessible::Name),
              "Log");
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(control<QWidget>("memHelp"))->text(QAccessible::Name),
        "Read me");
}

// The name of the control that has the focus: a tab bar stands for its page control.
QString focusedControl()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("(none)");
    // The tab bar inside a QTabWidget takes the focus under a "qt_" name of Qt's own, so the
    // parent's name is given: pgPages for the bar of the main pages.
    if (focus->objectName().startsWith(QLatin1String("qt_")) && focus->parentWidget())
        return focus->parentWidget()->objectName();
    return focus->objectName();
}

// Goes round the page with the Tab key from the given control and answers the controls met in
// order. Each button or link met must look different while the keyboard focus is on it.
QStringList tabRound(QWidget *start)
{
    // The start control must be on the page in front, because a hidden widget does not get the
    // keyboard focus.
    start->setFocus(Qt::OtherFocusReason);
    QStringList visited{focusedControl()};
    // The limit ends the round when Tab gets caught among controls that never lead back to the
    // start; the list then differs from the expected one and the test fails instead of hanging.
    for (int i = 0; i < 100; ++i) {
        QWidget *focus = QApplication::focusWidget();
        const bool showsFocus = qobject_cast<QAbstractButton *>(focus) ||
                                focus->objectName() == QLatin1String("JvLinkLabel");
        // The picture is taken while the control has the focus and again after Tab has moved it
        // on. Two equal pictures mean that a keyboard user could not see where the focus was.
        const QImage focused = focus->grab().toImage();
        QTest::keyClick(focus, Qt::Key_Tab);
        if (showsFocus) {
            EXPECT_NE(focused, focus->grab().toImage())
                << focus->objectName().toStdString() << " shows no keyboard focus";
        }
        // Back at the start the round is complete; the first control is not added a second time.
        if (focusedControl() == visited.first())
            break;
        visited << focusedControl();
    }
    return visited;
}

TEST_F(WindowTest, TabVisitsEveryControlInTheOrderOfTheFormAndButtonsShowIt)
{
    writeSettings(locationSettings());
    openWindow();
    // QApplication::focusWidget() is null as long as no window of the program is active, and
    // tabRound works on what it returns.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Tab passes over widgets that are hidden, disabled or refuse the focus, so controls of the
    // form such as edtCoord_bl_N are absent. A control added to the page, or one that starts out
    // reachable, needs its place in this list.
    const QStringList tilepull{"edtMapName",
                               "pcCoordinateMode",
                               "edtCoord_N",
                               "edtCoord_E",
                               "edtSize_x",
                               "edtSize_y",
                               "cmbMapDirection",
                               "btnMap",
                               "cmbMapService",
                               "cmbMapScale",
                               "udMapLayerAlpha",
                               "cbCachedonly",
                               "edtCache",
                               "btnCacheBrowse",
                               "cbPalette",
                               "cbStartTime",
                               "edtStarttime_hhmm",
                               "cbSave",
                               "ccmbSaveTypes",
                               "cbOverlap",
                               "edtOverlapNx",
                               "edtOverlapNy",
                               "edtOverlapKM",
                               "pcModuleOptions",
                               "cbKKPOrto",
                               "cbKtjraja",
                               "btnGrabURL",
                               "btnGetParamsHelp",
                               "cbOpenMapFile",
                               "cbSimulate",
                               "btnTilepull",
                               "btnHelp",
                               "btnInfo",
                               "JvLinkLabel",
                               "btnActionsHelp",
                               "memStdout",
                               "pgPages"};
    QStringList visited = tabRound(control<QWidget>("edtMapName"));
    EXPECT_EQ(visited, tilepull) << visited.join(", ").toStdString();

    control<QTabWidget>("pgPages")->setCurrentWidget(control<QWidget>("tabSettings"));
    // The log is not met in this round, and the tab bar again comes last before the first control.
    const QStringList settings{"memHelp",
                               "edtPythonLocation",
                               "btnBrowsePython",
                               "edtTilepullLocation",
                               "btnBrowseTilepull",
                               "edtSiteUrl",
                               "btnConnectBrowsers",
                               "edtTileUrl",
                               "pgPages"};
    visited = tabRound(control<QWidget>("memHelp"));
    EXPECT_EQ(visited, settings) << visited.join(", ").toStdString();
}

// The help picture is read only when a button first draws it; what is drawn must be the file.
TEST_F(WindowTest, HelpButtonsShowTheHelpPicture)
{
    openWindow();
    const QImage expected = QIcon(":/icons/help.png").pixmap(16, 16).toImage();
    // Without this check a picture missing from the resources could compare equal to a button that
    // shows nothing.
    ASSERT_FALSE(expected.isNull());
    for (const char *name : {"btnActionsHelp", "btnGetParamsHelp"}) {
        auto *button = control<QToolButton>(name);
        EXPECT_EQ(button->icon().pixmap(button->iconSize()).toImage(), expected) << name;
        EXPECT_EQ(button->icon().availableSizes(), QList<QSize>({QSize(16, 16)})) << name;
    }
}

TEST_F(WindowTest, BrowseReplacesTheWholeLocationAndCancelKeepsIt)
{
    openWindow();
    auto *python = control<QLineEdit>("edtPythonLocation");
    python->setText("/old/python3");

    // An empty answer from the desktop stands for a cancelled dialog.
    desktop.nextFile.clear();
    click("btnBrowsePython");
    EXPECT_EQ(python->text(), "/old/python3");

    desktop.nextFile = "/usr/local/bin/python3";
    click("btnBrowsePython");
    EXPECT_EQ(python->text(), "/usr/local/bin/python3");

    desktop.nextFile = "/home/u/maps/tilepull.py";
    click("btnBrowseTilepull");
    EXPECT_EQ(control<QLineEdit>("edtTilepullLocation")->text(), "/home/u/maps/tilepull.py");
    // The dialog still carries the filters of the last browse, the one for the script.
    EXPECT_EQ(form->openDialog()->nameFilters(),
              QStringList({"Tilepull script (tilepull.py)", "All files (*)"}));
}

// Started from the menu, the current directory is the settings folder: the "..." dialogs open
// where the field's file or folder is, else in the home folder, never there.
TEST_F(WindowTest, BrowseDialogsOpenAtTheFieldsFolderElseAtHome)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString root = files.path();
    for (const char *folder : {"tools", "my maps", "tiles", "home"})
        ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
    writeFile(root + "/tools/python3", "");
    writeFile(root + "/my maps/tilepull.py", "");
    // This folder really exists below the current directory, so the relative values "maps" and
    // "maps/tilepull.py" would lead there if they were resolved. The cases below want the home
    // folder for both.
    ASSERT_TRUE(QDir(dir()).mkpath("maps"));
    const QString home = root + "/home";
    // HOME belongs to the whole process and is put back at the end for the tests that follow. The
    // ASSERT lines stand before the change, so none of them can return with the temporary home
    // still set.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.toLocal8Bit());

    openWindow();
    struct Case
    {
        const char *field;
        const char *button;
        QString value;
        QString startFolder;
        // Empty where the dialog has no existing file to select.
        QString selectedFile; // for the file dialogs
    };
    // A quoted path is unquoted before its folder is looked up. A bare name, an empty field, a
    // relative path and a file whose folder is gone all lead to the home folder. For the cache, a
    // folder that does not exist yet opens its parent: tiles/new starts in tiles.
    const Case cases[] = {
        {"edtPythonLocation", "btnBrowsePython", root + "/tools/python3", root + "/tools",
         root + "/tools/python3"},
        {"edtTilepullLocation", "btnBrowseTilepull", "\"" + root + "/my maps/tilepull.py\"",
         root + "/my maps", root + "/my maps/tilepull.py"},
        {"edtPythonLocation", "btnBrowsePython", "python3", home, {}},
        {"edtTilepullLocation", "btnBrowseTilepull", "", home, {}},
        {"edtTilepullLocation", "btnBrowseTilepull", root + "/gone/tilepull.py", home, {}},
        {"edtTilepullLocation", "btnBrowseTilepull", "maps/tilepull.py", home, {}},
        {"edtCache", "btnCacheBrowse", root + "/tiles", root + "/tiles", {}},
        {"edtCache", "btnCacheBrowse", root + "/tiles/new", root + "/tiles", {}},
        {"edtCache", "btnCacheBrowse", "maps", home, {}},
        {"edtCache", "btnCacheBrowse", "", home, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.button) + " with " + c.value.toStdString());
        control<QLineEdit>(c.field)->setText(c.value);
        // Cleared so that a click which opens no dialog cannot pass on the folder left by the case
        // before.
        desktop.lastFileDialogFolder.clear();
        desktop.lastFolderStart.clear();
        click(c.button);
        if (QByteArray(c.button) == "btnCacheBrowse") {
            EXPECT_EQ(desktop.lastFolderStart, c.startFolder);
        } else {
            EXPECT_EQ(desktop.lastFileDialogFolder, c.startFolder);
            // With no file expected, the check is that the python3 selected by the first case does
            // not linger in a later dialog.
            if (!c.selectedFile.isEmpty())
                EXPECT_EQ(desktop.lastFileDialogSelection, QStringList{c.selectedFile});
            else
                EXPECT_FALSE(desktop.lastFileDialogSelection.contains(root + "/tools/python3"));
        }
    }
    qputenv("HOME", oldHome);
}

TEST_F(WindowTest, LocationsAreUnquotedThenTrimmedAndPrefixAndFolderFollowThem)
{
    openWindow();
    control<QLineEdit>("edtPythonLocation")->setText("\"/opt/py 3/python3\"");
    control<QLineEdit>("edtTilepullLocation")->setText("  /home/u/my maps/tilepull.py ");
    EXPECT_EQ(form->GetInterpreterLocation(), "/opt/py 3/python3");
    // The script appears by its file name alone, which works because its folder, given by
    // ScriptDirectory, is where the run takes place. Both parts are quoted, so blanks in a path do
    // not split it.
    EXPECT_EQ(form->CommandPrefix(), "\"/opt/py 3/python3\" \"tilepull.py\"");
    EXPECT_EQ(form->ScriptDirectory(), "/home/u/my maps");

    // Here the order matters: the quotes are not outermost when unquoting looks at the text, so
    // they stay, and trimming then takes only the blanks. Trimming first would have given
    // /usr/bin/python3 without quotes.
    control<QLineEdit>("edtPythonLocation")->setText(" \"/usr/bin/python3\" ");
    EXPECT_EQ(form->GetInterpreterLocation(), "\"/usr/bin/python3\"");
}

} // namespace
