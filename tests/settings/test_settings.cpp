/*
 * Checks how settings travel between an ini file and the window's controls, with an in-memory form
 * in place of the window and real files in a temporary directory. A test typically writes a file,
 * runs the start-up steps on a form, compares the controls, then saves and reads the file back.
 * The start-up order matters: settings are loaded, the chosen service fills the scale and layer
 * lists, and the stored scale and layer are then picked from those lists. The rules reach the form
 * by control name, so the key table, the form's names and the expected file text must agree.
 */
#include "catalog/Catalog.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "settings/SettingKeys.h"
#include "settings/Settings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <functional>
#include <iterator>
#include <sys/stat.h>

using namespace pf::settings;
using pf::ProfileFile;
using pf::test::readFile;
using pf::test::writeFile;

namespace {

const QString kDefaultUrl = QString::fromLatin1(kDefaultSiteUrl);

// The window's persisted controls, as plain values under the window's control names.
class FakeForm
{
public:
    // One drop-down list. An index of -1 means that nothing is selected; any other index must lie
    // within the entries.
    struct List
    {
        QStringList entries;
        int selected = -1;
        QList<int> checkOrder; // checked drop-down list only
    };

    // Every control must get its map entry here, because the map that holds a name decides which
    // kind of control the lookup hands out. A new setting needs its control added here, or the
    // lookup reports it as unexpected.
    FakeForm()
    {
        for (const char *name :
             {"edtSiteUrl", "edtTileUrl", "dockMap", "edtMapName", "edtCoord_N", "edtCoord_E",
              "edtSize_x", "edtSize_y", "edtCoord_bl_N", "edtCoord_bl_E", "edtCoord_tr_N",
              "edtCoord_tr_E", "edtMapLayerAlpha", "edtCache", "edtStarttime_hhmm", "edtOverlapNx",
              "edtOverlapNy", "edtOverlapKM"})
            texts[QString::fromLatin1(name)] = QString();
        // Kept apart from the other texts because the round-trip test compares those as a whole,
        // while a location may come back changed: a quoted Python path returns without its quotes.
        locations["edtPythonLocation"] = QString();
        locations["edtTilepullLocation"] = QString();
        for (const char *name :
             {"cbMapLayer", "cbMapLayerAlpha", "cbNoBg", "cbCachedonly", "cbPalette", "cbStartTime",
              "cbSave", "cbNownow", "cbOverlap", "cbKKPOrto", "cbKtjraja", "cbTerrain", "cbPTIOrto",
              "cbOpenMapFile", "cbSimulate", "btnMap"})
            checks[QString::fromLatin1(name)] = false;
        // As start-up fills them before loading.
        lists["cmbMapDirection"].entries = {"C", "N", "NE", "E", "SE", "S", "SW", "W", "NW"};
        lists["cmbMapService"].entries = {
            "mmltor=MML Peruskarttarasteri torrent", "rka2013=Retkikartta 2013",
            "kkp=Kansalaisen Karttapaikka", "pti=Paikkatietoikkuna", "rka=Retkikartta YKJ/Tuikki"};
        // Indexing a QMap inserts a default entry, so these two lists exist but stay empty until a
        // service is applied.
        lists["cmbMapScale"];
        lists["cmbMapLayer"];
        lists["ccmbSaveTypes"].entries = {"kmz22", "map", "orux", "tbtar", "tab",
                                          "cal",   "gux", "kmz",  "esri"};
    }

    // A small stand-in for the service's apply step: fills the scale and layer lists and picks
    // the default scale and the first layer.
    void applyService()
    {
        // These references point into the map itself, so filling the scale and layer below changes
        // the form directly. That relies on the constructor having created all three lists.
        const List &service = list("cmbMapService");
        // With no service selected the key is empty and the last branch below applies, the same
        // one that serves kkp and the other services without lists of their own.
        const QString key = service.selected >= 0
                                ? pf::catalog::itemKey(service.entries.at(service.selected))
                                : QString();
        List &scale = list("cmbMapScale");
        List &layer = list("cmbMapLayer");
        if (key == "pti") {
            scale.entries = {"1:1000", "1:2000", "1:4000", "1:8000", "1:16000", "1:32000"};
            layer.entries = {"kiinteistotunnukset=Kiinteistötunnukset",
                             "kiinteistojaotus=Kiinteistöjaotus"};
        } else if (key == "rka") {
            scale.entries = {"1:5000", "1:8000", "1:16000", "1:25000", "1:50000"};
            layer.entries = {"yleinenvesialue=Yleiset vesialueet",
                             "viehekalastus=Viehekalastuskohteet", "kunnat=Kunnat"};
        } else {
            scale.entries = {"1:2000", "1:4000", "1:8000", "1:16000", "1:40000"};
            layer.entries = {};
        }
        // 1:16000 occurs in all three scale lists, at index 4, 2 and 3 in the order of the
        // branches, so a default is found whichever service is chosen.
        scale.selected = static_cast<int>(scale.entries.indexOf("1:16000"));
        // Index 0 would be out of range for a service without layers, so an empty list gets -1.
        layer.selected = layer.entries.isEmpty() ? -1 : 0;
    }

    QString selectedText(const QString &control) const
    {
        const List &l = list(control);
        return l.selected >= 0 ? l.entries.at(l.selected) : QString();
    }

    // The names follow the order of checking, not the order of the list: checkOrder {8, 0, 3}
    // gives esri, kmz22, tbtar.
    QStringList checkedNames(const QString &control) const
    {
        QStringList names;
        for (int i : list(control).checkOrder)
            names << list(control).entries.at(i);
        return names;
    }

    // The controls as the window offers them to the settings rules, found by name.
    FindControl controls()
    {
        // The lookup and the controls it returns refer back to this form, so the form must outlive
        // them.
        return [this](const char *name) -> Control {
            const QString control = QString::fromLatin1(name);
            // This name is also a key of lists, so it has to be tested first; otherwise it would
            // be handed out as a single-selection list.
            if (control == "ccmbSaveTypes")
                return NameListControl{[this, control] { return list(control).entries; },
                                       [this, control] { return checkedNames(control).join(u' '); },
                                       [this, control](const QList<int> &inOrder) {
                                           list(control).checkOrder = inOrder;
                                       }};
            if (lists.contains(control))
                return ListControl{[this, control] { return list(control).entries; },
                                   [this, control] { return list(control).selected; },
                                   [this, control](int index) {
                                       // -1 is accepted because it clears the selection. The upper
                                       // bound catches an index set before the list has been
                                       // filled.
                                       EXPECT_GE(index, -1);
                                       EXPECT_LT(index, list(control).entries.size());
                                       list(control).selected = index;
                                   }};
            if (checks.contains(control))
                return CheckControl{[this, control] {
                                        // The hook runs in the middle of a save, which lets a test
                                        // look at the file while values are still being collected.
                                        if (whileSaving)
                                            whileSaving();
                                        return checks.value(control);
                                    },
                                    [this, control](bool checked) {
                                        // A click counts only when the state really changes, so
                                        // setting an unchecked box to unchecked leaves no trace in
                                        // clicks.
                                        if (checks.value(control) != checked)
                                            clicks << control;
                                        checks[control] = checked;
                                    }};
            // The reference is bound to a member map, not to a local copy, so the accessors below
            // stay valid after this lookup returns. An unknown name ends up with texts and fails
            // the expectation.
            QMap<QString, QString> &edits = locations.contains(control) ? locations : texts;
            EXPECT_TRUE(edits.contains(control)) << "unexpected control " << name;
            return TextControl{[&edits, control] { return edits.value(control); },
                               [&edits, control](const QString &text) { edits[control] = text; }};
        };
    }

    QMap<QString, QString> texts;
    QMap<QString, QString> locations;
    QMap<QString, bool> checks;
    QMap<QString, List> lists;
    QStringList clicks;
    std::function<void()> whileSaving; // runs as a save reads a check box

private:
    // EXPECT_TRUE records a failure without stopping, so a name that is not there still needs
    // something to return: a shared empty list with no selection.
    const List &list(const QString &control) const
    {
        EXPECT_TRUE(lists.contains(control)) << "unexpected list " << control.toStdString();
        static const List none;
        auto it = lists.find(control);
        return it == lists.end() ? none : *it;
    }
    // For writing there is no shared fallback: an unknown name fails the expectation and then gets
    // a fresh entry in the map.
    List &list(const QString &control)
    {
        EXPECT_TRUE(lists.contains(control)) << "unexpected list " << control.toStdString();
        return lists[control];
    }
};

// Gives each test a directory of its own. The settings file does not exist in it until a test
// writes or saves one, which is how the no-file case is reached.
class SettingsTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath("Pullfront.ini"); }

    // Start-up's share: load, apply the service, restore scale and layer.
    void start(FakeForm &form)
    {
        // One ProfileFile serves both the load and the restore. The restore has to wait for
        // applyService, which fills the scale and layer lists and would overwrite any selection
        // made earlier.
        ProfileFile file(path());
        loadSettings(form.controls(), file);
        form.applyService();
        restoreScaleAndLayer(form.controls(), file);
    }
    void startWith(FakeForm &form, const QByteArray &contents)
    {
        writeFile(path(), contents);
        start(form);
    }
    void save(FakeForm &form)
    {
        // A separate ProfileFile for each save means that nothing held by the start-up's object is
        // carried over; the two meet only through the file on disk.
        ProfileFile file(path());
        saveSettings(form.controls(), file);
    }
    QString stored(const char *section, const char *key) const
    {
        // The marker separates an absent key from one stored with an empty value, which several
        // rules treat differently.
        return ProfileFile(path()).readString(section, key, "<missing>");
    }

    // Every write of a save is synced to disk; these tests are about the rules, so they keep
    // their files in memory where the system offers a memory file system.
    static QString tempTemplate()
    {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        return base + QStringLiteral("/pf-settings-XXXXXX");
    }

    // The Xs in the template are replaced with random characters, and the directory is removed
    // together with the fixture.
    QTemporaryDir m_dir{tempTemplate()};
};

// Guards the order and uniqueness of the key table, which the expected file text and the
// partial-save test below depend on.
TEST(SettingKeys, SixSettingsKeysComeBeforeThirtyFiveDefaultsKeysEachUniqueWithItsOwnControl)
{
    QStringList keys, controls;
    int settings = 0, defaults = 0;
    for (const SettingKey &k : settingKeys()) {
        // Lower-cased because key names are matched without regard to case, so two keys that
        // differ only in case would collide. The check spans both sections.
        keys << QString::fromLatin1(k.key).toLower();
        controls << QString::fromLatin1(k.control);
        if (QString::fromLatin1(k.section) == "Settings") {
            EXPECT_EQ(defaults, 0) << k.key << " comes after a Defaults key";
            ++settings;
        } else {
            EXPECT_STREQ(k.section, "Defaults");
            ++defaults;
        }
    }
    // The 6 and 35 make 41 keys, the same number as the form's controls: 18 texts, 2 locations, 16
    // check boxes and 5 lists.
    EXPECT_EQ(settings, 6);
    EXPECT_EQ(defaults, 35); // "_nownow" is read but never written
    EXPECT_EQ(keys.removeDuplicates(), 0);
    EXPECT_EQ(controls.removeDuplicates(), 0);
}

TEST_F(SettingsTest, WithoutAFileTheDefaultsShowAndASaveWritesEveryKeyButNownow)
{
    FakeForm form;
    start(form);

    EXPECT_EQ(form.locations["edtPythonLocation"], "");
    EXPECT_EQ(form.locations["edtTilepullLocation"], "");
    EXPECT_EQ(form.texts["edtSiteUrl"], kDefaultUrl);
    EXPECT_EQ(form.selectedText("cmbMapDirection"), "C");
    // A missing service key selects kkp, although it is the third entry in the list, and applying
    // that service then brings the 1:16000 scale.
    EXPECT_EQ(form.selectedText("cmbMapService"), "kkp=Kansalaisen Karttapaikka");
    EXPECT_EQ(form.selectedText("cmbMapScale"), "1:16000");
    EXPECT_EQ(form.checkedNames("ccmbSaveTypes"), QStringList{"map"});
    EXPECT_EQ(form.texts["edtMapLayerAlpha"], "0");
    for (auto it = form.checks.cbegin(); it != form.checks.cend(); ++it)
        EXPECT_FALSE(it.value()) << it.key().toStdString();
    EXPECT_TRUE(form.clicks.isEmpty()) << "no state changed, so no click handler ran";
    EXPECT_FALSE(QFile::exists(path())) << "loading never creates the file";

    save(form);
    // Comparing the whole file fixes the order, the spelling and the line ends of 40 lines, the 41
    // keys less _nownow. The site address is written out because the form shows the default, and
    // layername is empty because kkp has no layers.
    EXPECT_EQ(readFile(path()), QByteArray("[Settings]\n"
                                           "python=\n"
                                           "tilepull=\n"
                                           "siteurl=https://asiointi.maanmittauslaitos.fi/"
                                           "karttapaikka/\n"
                                           "tileurl=\n"
                                           "mapview=0\n"
                                           "mapdock=\n"
                                           "[Defaults]\n"
                                           "map_name=\n"
                                           "coord_N=\n"
                                           "coord_E=\n"
                                           "size_x=\n"
                                           "size_y=\n"
                                           "coord_bl_N=\n"
                                           "coord_bl_E=\n"
                                           "coord_tr_N=\n"
                                           "coord_tr_E=\n"
                                           "direction=C\n"
                                           "service=kkp\n"
                                           "scale=1:16000\n"
                                           "layer=0\n"
                                           "layername=\n"
                                           "layer_alpha=0\n"
                                           "layer_alpha_value=0\n"
                                           "nobg=0\n"
                                           "cachedonly=0\n"
                                           "cache=\n"
                                           "palette=0\n"
                                           "starttime=0\n"
                                           "starttime_hhmm=\n"
                                           "save=0\n"
                                           "save_types=map\n"
                                           "overlap=0\n"
                                           "overlap_nx=\n"
                                           "overlap_ny=\n"
                                           "overlap_km=\n"
                                           "kkp_orto=0\n"
                                           "ktjraja=0\n"
                                           "terrain=0\n"
                                           "pti_orto=0\n"
                                           "openmapfile=0\n"
                                           "simulate=0\n"));
}

TEST_F(SettingsTest, EveryControlSurvivesASaveAndALoad)
{
    FakeForm before;
    start(before);
    before.locations["edtPythonLocation"] = "\"/usr/bin/python3\"";
    before.locations["edtTilepullLocation"] = "/opt/tile pull/tilepull.py";
    // Each text gets a value made from its own control name, so two keys that swapped their
    // controls would show up in the comparison.
    for (auto it = before.texts.begin(); it != before.texts.end(); ++it)
        it.value() = it.key() + "-value";
    // The alpha text must be a whole number, or the save would throw before it reached the later
    // keys.
    before.texts["edtMapLayerAlpha"] = "35";
    // cbNownow stays unchecked because a save does not write it; if checked, it would come back
    // unchecked and the maps would differ.
    for (auto it = before.checks.begin(); it != before.checks.end(); ++it)
        it.value() = it.key() != "cbNownow";
    before.lists["cmbMapDirection"].selected = 6;
    before.lists["cmbMapService"].selected = 4;
    // Index 4 is rka. Its lists must be filled before the scale and layer are chosen, since
    // applying a service resets both selections. Scale 4 is then 1:50000 and layer 2 is kunnat,
    // neither of them a default that could hide a failed restore.
    before.applyService();
    before.lists["cmbMapScale"].selected = 4;
    before.lists["cmbMapLayer"].selected = 2;
    before.lists["ccmbSaveTypes"].checkOrder = {8, 0, 3};
    save(before);

    FakeForm after;
    start(after);
    // The quotes put around the path before the save are gone, because reading drops one enclosing
    // pair.
    EXPECT_EQ(after.locations["edtPythonLocation"], "/usr/bin/python3");
    EXPECT_EQ(after.locations["edtTilepullLocation"], "/opt/tile pull/tilepull.py");
    EXPECT_EQ(after.texts, before.texts);
    EXPECT_EQ(after.checks, before.checks);
    for (const char *name : {"cmbMapDirection", "cmbMapService", "cmbMapScale", "cmbMapLayer"})
        EXPECT_EQ(after.selectedText(name), before.selectedText(name)) << name;
    EXPECT_EQ(after.checkedNames("ccmbSaveTypes"), (QStringList{"esri", "kmz22", "tbtar"}));
}

// A stored value counts as checked when it reads as a number other than zero. Words such as true
// or yes are not numbers and read as 0, and a save replaces whatever was there with 1 or 0.
TEST_F(SettingsTest, BooleansReadAsWholeNumbersAndAreWrittenAsOneOrZero)
{
    struct Case
    {
        const char *stored;
        bool checked;
        const char *written;
    };
    for (const Case &c : {Case{"2", true, "1"}, Case{"-1", true, "1"}, Case{"true", false, "0"},
                          Case{"yes", false, "0"}, Case{"$10", true, "1"}, Case{"0", false, "0"},
                          Case{"", false, "0"}, Case{"\"1\"", true, "1"}}) {
        FakeForm form;
        startWith(form, "[Defaults]\npalette=" + QByteArray(c.stored) + "\n");
        EXPECT_EQ(form.checks["cbPalette"], c.checked) << c.stored;
        save(form);
        EXPECT_EQ(stored("Defaults", "palette"), c.written) << c.stored;
    }
}

// Both boxes start unchecked, so layer=1 changes one of them and is recorded as a click, while
// layer_alpha=0 changes nothing and leaves the click list at one name.
TEST_F(SettingsTest, LayerAndLayerAlphaKeepTheirOwnStatesAndTheLayerBoxIsClicked)
{
    FakeForm form;
    startWith(form, "[Defaults]\nlayer=1\nlayer_alpha=0\n");
    EXPECT_TRUE(form.checks["cbMapLayer"]);
    EXPECT_FALSE(form.checks["cbMapLayerAlpha"]);
    EXPECT_EQ(form.clicks, QStringList{"cbMapLayer"});
    save(form);
    EXPECT_EQ(stored("Defaults", "layer"), "1");
    EXPECT_EQ(stored("Defaults", "layer_alpha"), "0");
}

// Both hexadecimal forms are understood, so 0x32 and $32 show 3 * 16 + 2 = 50. Text that is no
// number shows 0, while 150 and -5 pass through without being limited.
TEST_F(SettingsTest, AlphaValueIsShownAsDecimalWithoutRangeCheck)
{
    struct Case
    {
        const char *stored;
        const char *shown;
    };
    for (const Case &c : {Case{"0x32", "50"}, Case{"$32", "50"}, Case{"abc", "0"},
                          Case{"150", "150"}, Case{"-5", "-5"}, Case{"", "0"}}) {
        FakeForm form;
        startWith(form, "[Defaults]\nlayer_alpha_value=" + QByteArray(c.stored) + "\n");
        EXPECT_EQ(form.texts["edtMapLayerAlpha"], c.shown) << c.stored;
    }
}

TEST_F(SettingsTest, AlphaTextThatIsNoWholeNumberStopsTheSaveAtThatKey)
{
    writeFile(path(), "[Defaults]\nnobg=1\nlayer_alpha_value=20\n");
    FakeForm form;
    start(form);
    // map_name comes before layer_alpha_value in the table, so the new name is expected in the
    // file even though the save ends with an error.
    form.texts["edtMapName"] = "Nuuksio";
    form.texts["edtMapLayerAlpha"] = "abc";
    try {
        save(form);
        FAIL() << "saving a non-number alpha succeeded";
    } catch (const pf::Error &e) {
        EXPECT_EQ(e.message(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(stored("Defaults", "map_name"), "Nuuksio") << "keys before it are written";
    EXPECT_EQ(stored("Defaults", "layer_alpha_value"), "20");
    EXPECT_EQ(stored("Defaults", "nobg"), "1") << "keys after it keep their old values";
    // simulate is the last key a save writes and was not in the file to begin with, so its absence
    // shows that the save went no further than the bad value.
    EXPECT_EQ(stored("Defaults", "simulate"), "<missing>");
}

TEST_F(SettingsTest, ListsMatchIgnoringCaseWithTheirOwnFallbacks)
{
    struct Case
    {
        const char *line; // the stored key and value
        const char *control;
        const char *selected; // entry text, empty for none
        const char *savedKey;
        const char *savedValue;
    };
    // An unknown direction falls back to C, but an unknown or empty service selects nothing and is
    // saved empty. Only a missing service key brings kkp. Services match by the key before the
    // equals sign, so the title Paikkatietoikkuna finds nothing.
    const Case cases[] = {
        {"direction=X", "cmbMapDirection", "C", "direction", "C"},
        {"direction=ne", "cmbMapDirection", "NE", "direction", "NE"},
        {"direction=  sw ", "cmbMapDirection", "SW", "direction", "SW"},
        {"direction=", "cmbMapDirection", "C", "direction", "C"},
        {"service=KKP", "cmbMapService", "kkp=Kansalaisen Karttapaikka", "service", "kkp"},
        {"service= pti ", "cmbMapService", "pti=Paikkatietoikkuna", "service", "pti"},
        {"service=xyz", "cmbMapService", "", "service", ""},
        {"service=", "cmbMapService", "", "service", ""},
        {"service=Paikkatietoikkuna", "cmbMapService", "", "service", ""},
        {"unrelated=1", "cmbMapService", "kkp=Kansalaisen Karttapaikka", "service", "kkp"},
    };
    for (const Case &c : cases) {
        FakeForm form;
        startWith(form, "[Defaults]\n" + QByteArray(c.line) + "\n");
        EXPECT_EQ(form.selectedText(c.control), c.selected) << c.line;
        save(form);
        // What is saved is the list's own spelling, not the stored one: ne comes back as NE and
        // KKP as kkp.
        EXPECT_EQ(stored("Defaults", c.savedKey), c.savedValue) << c.line;
    }
}

TEST_F(SettingsTest, ScaleAndLayerAreRestoredAfterTheServiceIsApplied)
{
    struct Case
    {
        const char *stored;
        const char *scale;
        const char *layer;
    };
    // A stored scale that the service lacks, such as 1:1000 for kkp, leaves the default in place,
    // and an unknown layer leaves the first one. Layers match by key alone, so the full entry
    // Kunnat=Kunnat is not recognised.
    const Case cases[] = {
        {"service=pti\nscale=1:1000\n", "1:1000", "kiinteistotunnukset=Kiinteistötunnukset"},
        {"service=kkp\nscale=1:1000\n", "1:16000", ""},
        {"service=rka\nlayername=kunnat\n", "1:16000", "kunnat=Kunnat"},
        {"service=rka\nlayername= KUNNAT \nscale=1:25000\n", "1:25000", "kunnat=Kunnat"},
        {"service=rka\nlayername=nope\n", "1:16000", "yleinenvesialue=Yleiset vesialueet"},
        {"service=rka\nlayername=Kunnat=Kunnat\n", "1:16000", "yleinenvesialue=Yleiset vesialueet"},
        {"service=pti\nlayername=kiinteistojaotus\n", "1:16000",
         "kiinteistojaotus=Kiinteistöjaotus"},
    };
    for (const Case &c : cases) {
        writeFile(path(), "[Defaults]\n" + QByteArray(c.stored));
        // The start-up steps are spelled out here instead of calling start(), so that the lists
        // can be examined between the load and the restore.
        ProfileFile file(path());
        FakeForm form;
        loadSettings(form.controls(), file);
        EXPECT_TRUE(form.lists["cmbMapScale"].entries.isEmpty()) << "loading fills no list";
        EXPECT_EQ(form.lists["cmbMapScale"].selected, -1) << c.stored;
        EXPECT_EQ(form.lists["cmbMapLayer"].selected, -1) << c.stored;
        form.applyService();
        restoreScaleAndLayer(form.controls(), file);
        EXPECT_EQ(form.selectedText("cmbMapScale"), c.scale) << c.stored;
        EXPECT_EQ(form.selectedText("cmbMapLayer"), c.layer) << c.stored;
        save(form);
        EXPECT_EQ(stored("Defaults", "scale"), c.scale) << c.stored;
        // The file holds the layer's key, not the whole entry, so the expected text is cut down
        // the same way: kunnat=Kunnat becomes kunnat.
        EXPECT_EQ(stored("Defaults", "layername"), pf::catalog::itemKey(QString::fromUtf8(c.layer)))
            << c.stored;
    }
}

TEST_F(SettingsTest, SaveTypesAreCheckedInTheOrderNamed)
{
    struct Case
    {
        QByteArray contents;
        QStringList checked;
        const char *saved;
    };
    // Names are split at spaces and matched without regard to case; unknown and repeated names are
    // dropped. A tab does not separate, so map and esri joined by one form a single unknown name
    // and nothing is checked. A missing key means map, an empty value means none.
    const Case cases[] = {
        {"[Defaults]\nsave_types=KMZ  map\n", {"kmz", "map"}, "kmz map"},
        {"[Defaults]\nsave_types=\n", {}, ""},
        {"[Defaults]\n", {"map"}, "map"},
        {"[Defaults]\nsave_types= map xyz MAP esri \n", {"map", "esri"}, "map esri"},
        {"[Defaults]\nsave_types=map\tesri\n", {}, ""},
    };
    for (const Case &c : cases) {
        FakeForm form;
        startWith(form, c.contents);
        EXPECT_EQ(form.checkedNames("ccmbSaveTypes"), c.checked) << c.contents.constData();
        save(form);
        EXPECT_EQ(stored("Defaults", "save_types"), c.saved) << c.contents.constData();
    }
}

TEST_F(SettingsTest, EmptySiteAddressShowsTheDefaultButIsSavedEmpty)
{
    // Four ways of having no address: an empty value, blanks, a missing key and an empty file. All
    // of them show the default.
    for (const QByteArray &contents :
         {QByteArray("[Settings]\nsiteurl=\n"), QByteArray("[Settings]\nsiteurl=   \n"),
          QByteArray("[Settings]\n"), QByteArray()}) {
        FakeForm form;
        startWith(form, contents);
        EXPECT_EQ(form.texts["edtSiteUrl"], kDefaultUrl) << contents.constData();
    }

    FakeForm form;
    startWith(form, "[Settings]\nsiteurl=  https://example.org/map  \n");
    EXPECT_EQ(form.texts["edtSiteUrl"], "https://example.org/map");
    // Clearing the field is stored as an empty value, not as the default address, so the default
    // appears again at the next start.
    form.texts["edtSiteUrl"] = "  ";
    save(form);
    EXPECT_EQ(stored("Settings", "siteurl"), "");
    FakeForm next;
    start(next);
    EXPECT_EQ(next.texts["edtSiteUrl"], kDefaultUrl);
}

// The name is trimmed as it is read. The cache and the overlap distance keep their quoted blanks
// on screen and lose them when saved.
TEST_F(SettingsTest, TextsAreTrimmedOnWriteAndOnReadWhereTheTableSaysSo)
{
    FakeForm form;
    // The file's own rules trim a value and drop one pair of quotes; only quoted blanks reach
    // the table's trimming.
    startWith(form, "[Settings]\npython=\"  '/opt/py 3/python'  \"\n"
                    "[Defaults]\nmap_name=\"  Nuuksio \"\ncache=\"  /tmp/c  \"\n"
                    "overlap_km=' 2 '\nstarttime_hhmm= 0930\n");
    // The file's rules take off the double quotes, and trimming then removes the blanks inside
    // them. The single quotes remain, because just one pair is dropped per reading.
    EXPECT_EQ(form.locations["edtPythonLocation"], "'/opt/py 3/python'");
    EXPECT_EQ(form.texts["edtMapName"], "Nuuksio");
    EXPECT_EQ(form.texts["edtCache"], "  /tmp/c  ");
    EXPECT_EQ(form.texts["edtOverlapKM"], " 2 ");
    EXPECT_EQ(form.texts["edtStarttime_hhmm"], "0930");
    save(form);
    EXPECT_EQ(stored("Settings", "python"), "/opt/py 3/python"); // single quotes dropped on reading
    EXPECT_TRUE(readFile(path()).contains("\npython='/opt/py 3/python'\n"));
    EXPECT_EQ(stored("Defaults", "cache"), "/tmp/c");
    EXPECT_EQ(stored("Defaults", "overlap_km"), "2");
    EXPECT_TRUE(readFile(path()).contains("\ncache=/tmp/c\n"));
}

TEST_F(SettingsTest, HandEnteredNownowAndUnknownLinesSurviveEverySave)
{
    // The odd capitals and the blanks around the equals sign check that the key is still
    // recognised and that the line is kept byte for byte.
    const QByteArray hand = "; my notes\r\n[Defaults]\r\n_NowNow = 1\r\nmine=keep me\r\n";
    FakeForm form;
    startWith(form, hand);
    EXPECT_TRUE(form.checks["cbNownow"]);
    save(form);
    // The second save runs with the box unchecked, so the 1 in the file must survive both states,
    // and the next start shows the box checked again.
    form.checks["cbNownow"] = false;
    save(form);
    const QByteArray after = readFile(path());
    EXPECT_TRUE(after.startsWith(hand)) << after.constData();
    // The search is case-sensitive, so the hand-written _NowNow line does not match; only a newly
    // added key would.
    EXPECT_FALSE(after.contains("\n_nownow=")) << "never written";
    EXPECT_TRUE(after.contains("\r\nsimulate=0\r\n")) << "new lines take the file's CR LF";
    FakeForm next;
    start(next);
    EXPECT_TRUE(next.checks["cbNownow"]);
}

// The keys reach the file in one save at the end, never one by one.
TEST_F(SettingsTest, NothingReachesTheFileUntilTheWholeSaveIsWritten)
{
    const QByteArray original = "[Settings]\npython=/old\n[Defaults]\nnobg=1\n";
    writeFile(path(), original);
    FakeForm form;
    start(form);
    form.locations["edtPythonLocation"] = "/new";
    form.checks["cbNoBg"] = false;
    QList<QByteArray> seen;
    // Set after the start-up, so that only reads made by the save are recorded. The changed Python
    // path comes before the check boxes in the table, so writing key by key would already show it
    // here.
    form.whileSaving = [&]() { seen << readFile(path()); };
    save(form);
    form.whileSaving = nullptr;
    // One reading for each of the 16 check boxes except cbNownow, which a save skips.
    ASSERT_EQ(seen.size(), 15);
    EXPECT_EQ(seen.count(original), seen.size());
    EXPECT_EQ(stored("Settings", "python"), "/new");
    EXPECT_EQ(stored("Defaults", "nobg"), "0");
}

// Files written on the program's first platform are Windows-1252.
TEST_F(SettingsTest, AnOldWindows1252FileKeepsItsLettersAndIsSavedAsUtf8)
{
    FakeForm form;
    // The byte E4 is ä in Windows-1252, but followed by a plain letter it is not valid UTF-8,
    // which sets such a file apart from a UTF-8 one.
    startWith(form,
              "[Defaults]\r\nmap_name=M\xe4kel\xe4\r\ncache=C:\\Kartat\\\xc4h\xe4t\xe4ri\r\n");
    EXPECT_EQ(form.texts["edtMapName"], QStringLiteral("Mäkelä"));
    EXPECT_EQ(form.texts["edtCache"], QStringLiteral("C:\\Kartat\\Ähätäri"));
    save(form);
    // After the save each ä takes two bytes, C3 A4, while the CR LF line ends and the order of the
    // keys are unchanged.
    const QByteArray saved = readFile(path());
    EXPECT_TRUE(saved.startsWith("[Defaults]\r\nmap_name=M\xc3\xa4kel\xc3\xa4\r\n"
                                 "cache=C:\\Kartat\\\xc3\x84h\xc3\xa4t\xc3\xa4ri\r\n"))
        << saved.left(80).constData();
    FakeForm next;
    start(next);
    EXPECT_EQ(next.texts["edtMapName"], QStringLiteral("Mäkelä"));
}

TEST_F(SettingsTest, ReadOnlyFileGivesOneErrorNamingItsPathAndStaysUnchanged)
{
    const QByteArray original = "[Settings]\npython=/old\n";
    writeFile(path(), original);
    // Mode 0444 leaves the file readable, so the start-up still works and the failure comes from
    // the save alone.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0444), 0);
    FakeForm form;
    start(form);
    form.locations["edtPythonLocation"] = "/new";
    int errors = 0;
    try {
        save(form);
    } catch (const pf::Error &e) {
        ++errors;
        EXPECT_EQ(e.message(), "Unable to write to " + path() + "\nPermission denied");
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(readFile(path()), original);
}

TEST_F(SettingsTest, SettingsFileLivesInTheDirectoryCurrentAtCreation)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    ProfileFile file = createSettingsFile();
    // The old directory is restored before anything is loaded or saved, so the file must have
    // fixed its full path when it was created. The current directory belongs to the whole process
    // and would otherwise affect later tests.
    QDir::setCurrent(before);
    EXPECT_EQ(file.path(), path());
    FakeForm form;
    loadSettings(form.controls(), file);
    form.texts["edtMapName"] = "here";
    saveSettings(form.controls(), file);
    EXPECT_EQ(stored("Defaults", "map_name"), "here");
}

} // namespace
