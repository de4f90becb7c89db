/*
 * Builds the table that ties each key of the settings file to a control of the window, with its
 * kind of value, its default and its rules for loading and saving. Small constexpr helpers fill in
 * what similar keys share, and keys that need another combination are spelled out as a SettingKey.
 * The table is made at compile time and handed out as a read-only span, which the loading and
 * saving code walks from top to bottom.
 */
#include "settings/SettingKeys.h"

#include <array>

namespace pf::settings {

namespace {

// The table keeps bare pointers to these names, which is sound because they live as long as the
// program.
constexpr char kSettings[] = "Settings";
constexpr char kDefaults[] = "Defaults";

// Locations go to the Settings section, unlike the keys of the helpers below. Members not named
// here keep the defaults of SettingKey, so the text is trimmed on reading as well as on writing.
constexpr SettingKey location(const char *key, const char *control)
{
    return {.section = kSettings,
            .key = key,
            .kind = Kind::Location,
            .defaultValue = "",
            .control = control};
}

constexpr SettingKey text(const char *key, const char *control)
{
    return {.section = kDefaults,
            .key = key,
            .kind = Kind::Text,
            .defaultValue = "",
            .control = control};
}

// Text boxes that are loaded exactly as stored (the user may have meant the blanks).
constexpr SettingKey untrimmedText(const char *key, const char *control)
{
    SettingKey k = text(key, control);
    k.trimOnRead = false;
    return k;
}

// The default "0" leaves the box unchecked. With written set to false the key is still loaded, but
// saveSettings() passes it over.
constexpr SettingKey boolean(const char *key, const char *control, bool written = true)
{
    return {.section = kDefaults,
            .key = key,
            .kind = Kind::Boolean,
            .defaultValue = "0",
            .control = control,
            .written = written};
}

// Drop-down lists are saved as shown: the entry's text or key, untrimmed.
constexpr SettingKey list(Kind kind, const char *key, const char *defaultValue, const char *control,
                          NoMatch noMatch, bool restoredAfterServiceApplied)
{
    // noMatch and the restore flag have no default in this helper, so a new list cannot be added
    // without deciding both. An unknown stored direction, for instance, falls back to the entry
    // "C", an unknown service selects nothing, and an unknown scale leaves the list as it stands.
    return {.section = kDefaults,
            .key = key,
            .kind = kind,
            .defaultValue = defaultValue,
            .control = control,
            .trimOnWrite = false,
            .noMatch = noMatch,
            .restoredAfterServiceApplied = restoredAfterServiceApplied};
}

// The order matters when a save fails: a text in edtMapLayerAlpha that is no whole number stops it
// at layer_alpha_value, so the keys above are saved and those from nobg on are not. Each control
// must be of the type its kind calls for, or controlOf() throws when the key is loaded or saved.
// The array takes its length from the list, so a new key needs just its entry.
constexpr std::array kKeys{
    location("python", "edtPythonLocation"),
    location("tilepull", "edtTilepullLocation"),
    SettingKey{.section = kSettings,
               .key = "siteurl",
               .kind = Kind::Text,
               .defaultValue = "",
               .control = "edtSiteUrl",
               .fallbackWhenEmpty = kDefaultSiteUrl},
    // The map of the area: its tile address (empty: the map's default) and whether it is open.
    SettingKey{.section = kSettings,
               .key = "tileurl",
               .kind = Kind::Text,
               .defaultValue = "",
               .control = "edtTileUrl"},
    SettingKey{.section = kSettings,
               .key = "mapview",
               .kind = Kind::Boolean,
               .defaultValue = "0",
               .control = "btnMap"},
    // Where the map panel was (the side, its size, floating or docked), as the panel gives it.
    SettingKey{.section = kSettings,
               .key = "mapdock",
               .kind = Kind::Text,
               .defaultValue = "",
               .control = "dockMap"},
    text("map_name", "edtMapName"),
    text("coord_N", "edtCoord_N"),
    text("coord_E", "edtCoord_E"),
    text("size_x", "edtSize_x"),
    text("size_y", "edtSize_y"),
    text("coord_bl_N", "edtCoord_bl_N"),
    text("coord_bl_E", "edtCoord_bl_E"),
    text("coord_tr_N", "edtCoord_tr_N"),
    text("coord_tr_E", "edtCoord_tr_E"),
    list(Kind::ListEntry, "direction", "C", "cmbMapDirection", NoMatch::SelectDefault, false),
    list(Kind::ListKey, "service", "kkp", "cmbMapService", NoMatch::SelectNone, false),
    list(Kind::ListEntry, "scale", "", "cmbMapScale", NoMatch::KeepSelection, true),
    boolean("layer", "cbMapLayer"),
    list(Kind::ListKey, "layername", "", "cmbMapLayer", NoMatch::KeepSelection, true),
    boolean("layer_alpha", "cbMapLayerAlpha"),
    SettingKey{.section = kDefaults,
               .key = "layer_alpha_value",
               .kind = Kind::WholeNumber,
               .defaultValue = "0",
               .control = "edtMapLayerAlpha"},
    boolean("nobg", "cbNoBg"),
    boolean("cachedonly", "cbCachedonly"),
    untrimmedText("cache", "edtCache"),
    boolean("palette", "cbPalette"),
    boolean("starttime", "cbStartTime"),
    text("starttime_hhmm", "edtStarttime_hhmm"),
    boolean("save", "cbSave"),
    SettingKey{.section = kDefaults,
               .key = "save_types",
               .kind = Kind::NameList,
               .defaultValue = "map",
               .control = "ccmbSaveTypes"},
    // Set only by editing the file by hand; its box is never shown, so it is never written.
    boolean("_nownow", "cbNownow", false),
    boolean("overlap", "cbOverlap"),
    untrimmedText("overlap_nx", "edtOverlapNx"),
    untrimmedText("overlap_ny", "edtOverlapNy"),
    untrimmedText("overlap_km", "edtOverlapKM"),
    boolean("kkp_orto", "cbKKPOrto"),
    boolean("ktjraja", "cbKtjraja"),
    boolean("terrain", "cbTerrain"),
    boolean("pti_orto", "cbPTIOrto"),
    boolean("openmapfile", "cbOpenMapFile"),
    boolean("simulate", "cbSimulate"),
};

} // namespace

std::span<const SettingKey> settingKeys()
{
    // Converts to a span without copying; the array is static, so a caller may keep the span.
    return kKeys;
}

} // namespace pf::settings
