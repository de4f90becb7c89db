#include "settings/SettingKeys.h"

#include <array>

namespace pf::settings {

namespace {

constexpr char S[] = "Settings";
constexpr char D[] = "Defaults";

// Text boxes that are loaded exactly as stored (the user may have meant the blanks).
constexpr SettingKey untrimmedText(const char *key, const char *control)
{
    return {.section = D,
            .key = key,
            .kind = Kind::Text,
            .defaultValue = "",
            .control = control,
            .trimOnRead = false};
}

constexpr SettingKey text(const char *section, const char *key, const char *control)
{
    return {
        .section = section, .key = key, .kind = Kind::Text, .defaultValue = "", .control = control};
}

constexpr SettingKey boolean(const char *key, const char *control, bool written = true)
{
    return {.section = D,
            .key = key,
            .kind = Kind::Boolean,
            .defaultValue = "0",
            .control = control,
            .written = written};
}

constexpr std::array keys{
    SettingKey{.section = S,
               .key = "python",
               .kind = Kind::Location,
               .defaultValue = "",
               .control = "edtPythonLocation"},
    SettingKey{.section = S,
               .key = "tilepull",
               .kind = Kind::Location,
               .defaultValue = "",
               .control = "edtTilepullLocation"},
    SettingKey{.section = S,
               .key = "siteurl",
               .kind = Kind::Text,
               .defaultValue = "",
               .control = "edtSiteUrl",
               .fallbackWhenEmpty = DefaultSiteUrl},
    text(D, "map_name", "edtMapName"),
    text(D, "coord_N", "edtCoord_N"),
    text(D, "coord_E", "edtCoord_E"),
    text(D, "size_x", "edtSize_x"),
    text(D, "size_y", "edtSize_y"),
    text(D, "coord_bl_N", "edtCoord_bl_N"),
    text(D, "coord_bl_E", "edtCoord_bl_E"),
    text(D, "coord_tr_N", "edtCoord_tr_N"),
    text(D, "coord_tr_E", "edtCoord_tr_E"),
    SettingKey{.section = D,
               .key = "direction",
               .kind = Kind::ListEntry,
               .defaultValue = "C",
               .control = "cmbMapDirection",
               .trimOnWrite = false,
               .noMatch = NoMatch::SelectDefault},
    SettingKey{.section = D,
               .key = "service",
               .kind = Kind::ListKey,
               .defaultValue = "kkp",
               .control = "cmbMapService",
               .trimOnWrite = false,
               .noMatch = NoMatch::SelectNone},
    SettingKey{.section = D,
               .key = "scale",
               .kind = Kind::ListEntry,
               .defaultValue = "",
               .control = "cmbMapScale",
               .trimOnWrite = false,
               .noMatch = NoMatch::KeepSelection,
               .restoredAfterServiceApplied = true},
    boolean("layer", "cbMapLayer"),
    SettingKey{.section = D,
               .key = "layername",
               .kind = Kind::ListKey,
               .defaultValue = "",
               .control = "cmbMapLayer",
               .trimOnWrite = false,
               .noMatch = NoMatch::KeepSelection,
               .restoredAfterServiceApplied = true},
    boolean("layer_alpha", "cbMapLayerAlpha"),
    SettingKey{.section = D,
               .key = "layer_alpha_value",
               .kind = Kind::WholeNumber,
               .defaultValue = "0",
               .control = "edtMapLayerAlpha"},
    boolean("nobg", "cbNoBg"),
    boolean("cachedonly", "cbCachedonly"),
    untrimmedText("cache", "edtCache"),
    boolean("palette", "cbPalette"),
    boolean("starttime", "cbStartTime"),
    text(D, "starttime_hhmm", "edtStarttime_hhmm"),
    boolean("save", "cbSave"),
    SettingKey{.section = D,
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

static_assert(keys.size() == 38);

} // namespace

std::span<const SettingKey> settingKeys()
{
    return keys;
}

} // namespace pf::settings
