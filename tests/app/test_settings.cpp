// Pullfront.ini through the real window: defaults, restoring scale and layer after the service
// is applied, the full round trip of every persisted control, and a refused save at close.
#include "tests/app/WindowFixture.h"

#include "platform/widgets/CheckedComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>

#include <sys/stat.h>

using namespace pf::test;

namespace {

// The test without a file wants each of these unchecked; the round trip checks them all and wants
// them still checked after a restart. cbNownow is not among them, because closing the window adds
// no key for it to a new file.
const char *const kPersistedChecks[] = {
    "cbMapLayer",  "cbMapLayerAlpha", "cbNoBg",        "cbCachedonly", "cbPalette",
    "cbStartTime", "cbSave",          "cbOverlap",     "cbKKPOrto",    "cbKtjraja",
    "cbTerrain",   "cbPTIOrto",       "cbOpenMapFile", "cbSimulate"};

// The two location fields and edtMapLayerAlpha are not listed, since the round trip gives them
// values of their own: quotes to be stripped, a path with a blank, a number.
const char *const kPersistedEdits[] = {
    "edtMapName",        "edtCoord_N",    "edtCoord_E",    "edtSize_x",     "edtSize_y",
    "edtCoord_bl_N",     "edtCoord_bl_E", "edtCoord_tr_N", "edtCoord_tr_E", "edtCache",
    "edtStarttime_hhmm", "edtOverlapNx",  "edtOverlapNy",  "edtOverlapKM",  "edtSiteUrl"};

class SettingsWindowTest : public WindowTest
{
protected:
    // A value with blanks around it that the box accepts (the start time takes four
    // characters).
    static QString valueFor(const char *edit)
    {
        // The control's own name is part of its value, so two fields whose keys were swapped in
        // the file would show up as a mismatch. For edtCache the value is " edtCache value ", and
        // after the restart the test expects "edtCache value".
        const QString name = QString::fromLatin1(edit);
        if (name == "edtStarttime_hhmm")
            return QStringLiteral("0930");
        if (name == "edtSiteUrl")
            return QStringLiteral("  https://example.org/kartta ");
        return QStringLiteral(" %1 value ").arg(name);
    }

    QString iniPath() const { return dir() + "/Pullfront.ini"; }
    QString currentText(const char *combo) const
    {
        return control<QComboBox>(combo)->currentText();
    }
    pf::CheckedComboBox *saveTypes() const { return control<pf::CheckedComboBox>("ccmbSaveTypes"); }

    // Picks a service the way the user does, so the window applies it.
    void chooseService(const QString &key)
    {
        auto *box = control<QComboBox>("cmbMapService");
        for (int i = 0; i < box->count(); ++i) {
            // With the "=" in the comparison a key matches only as a whole: "rka" finds "rka=..."
            // but not an item whose longer key merely begins with rka.
            if (box->itemText(i).startsWith(key + "=")) {
                box->setCurrentIndex(i);
                // Qt emits activated for a choice made by the user, not for setCurrentIndex, so
                // the signal is sent by hand.
                emit box->activated(i);
                return;
            }
        }
        ADD_FAILURE() << "no service " << key.toStdString();
    }
};

TEST_F(SettingsWindowTest, WithoutAFileTheWindowShowsTheDefaultsAndCloseWritesTheFile)
{
    openWindow();
    EXPECT_EQ(control<QLineEdit>("edtPythonLocation")->text(), "");
    EXPECT_EQ(control<QLineEdit>("edtTilepullLocation")->text(), "");
    EXPECT_EQ(control<QLineEdit>("edtSiteUrl")->text(),
              "https://asiointi.maanmittauslaitos.fi/karttapaikka/");
    EXPECT_EQ(currentText("cmbMapDirection"), "C");
    EXPECT_EQ(currentText("cmbMapService"), "kkp=Kansalaisen Karttapaikka");
    EXPECT_EQ(currentText("cmbMapScale"), "1:16000");
    EXPECT_EQ(saveTypes()->text(), "map");
    EXPECT_EQ(control<QLineEdit>("edtMapLayerAlpha")->text(), "0");
    for (const char *name : kPersistedChecks)
        EXPECT_FALSE(control<QCheckBox>(name)->isChecked()) << name;
    EXPECT_FALSE(control<QCheckBox>("cbNownow")->isChecked());

    closeWindow();
    const QByteArray file = readFile(iniPath());
    EXPECT_TRUE(file.startsWith("[Settings]\npython=\ntilepull=\nsiteurl=https://"));
    // That makes 42 line ends, so one key more or fewer in the file written at close fails here.
    EXPECT_EQ(file.count('\n'), 2 + 6 + 34);
    EXPECT_FALSE(file.contains("_nownow"));
    EXPECT_TRUE(desktop.errors.isEmpty());
}

TEST_F(SettingsWindowTest, StoredScaleAndLayerAreSelectedAfterTheServiceIsApplied)
{
    struct Case
    {
        QByteArray stored;
        // A null scale or layer means the case does not look at that box; an empty string is a
        // real expectation, that the box shows no text.
        const char *scale;
        const char *layer;
    };
    // The same stored scale 1:1000 is kept for pti but gives way to 1:16000 for kkp, the scale
    // also shown without a file. A layer is stored by the part before "=": kunnat selects
    // "kunnat=Kunnat", and an unknown name ends at yleinenvesialue.
    const Case cases[] = {
        {"service=pti\nscale=1:1000\n", "1:1000", nullptr},
        {"service=kkp\nscale=1:1000\n", "1:16000", ""},
        {"service=rka\nlayername=kunnat\n", nullptr, "kunnat=Kunnat"},
        {"service=rka\nlayername=nothing-like-it\n", nullptr, "yleinenvesialue=Yleiset vesialueet"},
    };
    for (const Case &c : cases) {
        // Closing the window saves the file, so each case has to write its own before the next
        // window reads it.
        writeSettings("[Defaults]\n" + c.stored);
        openWindow();
        if (c.scale) {
            EXPECT_EQ(currentText("cmbMapScale"), c.scale) << c.stored.constData();
        }
        if (c.layer) {
            EXPECT_EQ(currentText("cmbMapLayer"), QString::fromUtf8(c.layer))
                << c.stored.constData();
        }
        closeWindow();
    }
}

TEST_F(SettingsWindowTest, EveryPersistedControlSurvivesACloseAndAStart)
{
    openWindow();
    control<QLineEdit>("edtPythonLocation")->setText("\"/usr/bin/python3\"");
    control<QLineEdit>("edtTilepullLocation")->setText("/opt/tile pull/tilepull.py");
    for (const char *name : kPersistedEdits)
        control<QLineEdit>(name)->setText(valueFor(name));
    // The service goes first, because applying it affects which scale and layer are selected; set
    // before it, the choices below could be replaced.
    chooseService("rka");
    control<QComboBox>("cmbMapDirection")->setCurrentText("SW");
    control<QComboBox>("cmbMapScale")->setCurrentText("1:50000");
    control<QComboBox>("cmbMapLayer")->setCurrentIndex(6);
    const QString layer = currentText("cmbMapLayer");
    for (const char *name : kPersistedChecks)
        control<QCheckBox>(name)->setChecked(true);
    control<QLineEdit>("edtMapLayerAlpha")->setText("35");
    // The default choice "map" would otherwise stay checked and show up in the text compared at
    // the end.
    saveTypes()->deselectAll();
    for (const char *type : {"esri", "kmz22", "tab"})
        saveTypes()->setChecked(saveTypes()->items().indexOf(type), true);
    closeWindow();
    ASSERT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join(", ").toStdString();

    openWindow();
    EXPECT_EQ(control<QLineEdit>("edtPythonLocation")->text(), "/usr/bin/python3");
    EXPECT_EQ(control<QLineEdit>("edtTilepullLocation")->text(), "/opt/tile pull/tilepull.py");
    for (const char *name : kPersistedEdits)
        EXPECT_EQ(control<QLineEdit>(name)->text(), valueFor(name).trimmed()) << name;
    EXPECT_EQ(currentText("cmbMapService").section('=', 0, 0), "rka");
    EXPECT_EQ(currentText("cmbMapDirection"), "SW");
    EXPECT_EQ(currentText("cmbMapScale"), "1:50000");
    EXPECT_EQ(currentText("cmbMapLayer"), layer);
    for (const char *name : kPersistedChecks)
        EXPECT_TRUE(control<QCheckBox>(name)->isChecked()) << name;
    EXPECT_EQ(control<QLineEdit>("edtMapLayerAlpha")->text(), "35");
    EXPECT_EQ(saveTypes()->text(), "esri kmz22 tab");
}

TEST_F(SettingsWindowTest, HandEnteredNownowChecksTheHiddenBoxAndStaysInTheFile)
{
    writeSettings("[Defaults]\n_nownow=1\n");
    // The first close must keep the key for the second run to find it; a single run would prove
    // only the reading.
    for (int run = 0; run < 2; ++run) {
        openWindow();
        EXPECT_TRUE(control<QCheckBox>("cbNownow")->isChecked()) << "run " << run;
        closeWindow();
    }
    EXPECT_TRUE(readFile(iniPath()).startsWith("[Defaults]\n_nownow=1\n"));
}

TEST_F(SettingsWindowTest, ReadOnlyFileGivesOneErrorAtCloseAndStaysUnchanged)
{
    const QByteArray original = "[Settings]\npython=/usr/bin/python3\n";
    writeSettings(original);
    ASSERT_EQ(::chmod(QFile::encodeName(iniPath()).constData(), 0444), 0);
    openWindow();
    // This edit must not reach the file: if the save got through, the comparison with the original
    // text would fail.
    control<QLineEdit>("edtMapName")->setText("Nuuksio");
    closeWindow();
    EXPECT_EQ(desktop.errors,
              QStringList{"Unable to write to " + iniPath() + "\nPermission denied"});
    EXPECT_EQ(readFile(iniPath()), original);
}

} // namespace
