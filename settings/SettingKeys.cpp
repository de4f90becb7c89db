#include "settings/SettingKeys.h"

#include <array>

namespace pf::settings {

namespace {

constexpr char S[] = "Settings";
constexpr char D[] = "Defaults";

// Text boxes that are loaded exactly as stored (the user may have meant the blanks).
constexpr SettingKey untrimmedText(Key id, const char *key)
{
    return {.id = id,
            .section = D,
            .key = key,
            .kind = Kind::Text,
            .defaultValue = "",
            .trimOnRead = false};
}

constexpr SettingKey text(Key id, const char *section, const char *key)
{
    return {.id = id, .section = section, .key = key, .kind = Kind::Text, .defaultValue = ""};
}

constexpr SettingKey boolean(Key id, const char *key, bool written = true)
{
    return {.id = id,
            .section = D,
            .key = key,
            .kind = Kind::Boolean,
            .defaultValue = "0",
            .written = written};
}

constexpr std::array keys{
    SettingKey{.id = Key::Python,
               .section = S,
               .key = "python",
               .kind = Kind::Location,
               .defaultValue = ""},
    SettingKey{.id = Key::Tilepull,
               .section = S,
               .key = "tilepull",
               .kind = Kind::Location,
               .defaultValue = ""},
    SettingKey{.id = Key::SiteUrl,
               .section = S,
               .key = "siteurl",
               .kind = Kind::Text,
               .defaultValue = "",
               .fallbackWhenEmpty = DefaultSiteUrl},
    text(Key::MapName, D, "map_name"),
    text(Key::CoordN, D, "coord_N"),
    text(Key::CoordE, D, "coord_E"),
    text(Key::SizeX, D, "size_x"),
    text(Key::SizeY, D, "size_y"),
    text(Key::CoordBlN, D, "coord_bl_N"),
    text(Key::CoordBlE, D, "coord_bl_E"),
    text(Key::CoordTrN, D, "coord_tr_N"),
    text(Key::CoordTrE, D, "coord_tr_E"),
    SettingKey{.id = Key::Direction,
               .section = D,
               .key = "direction",
               .kind = Kind::ListEntry,
               .defaultValue = "C",
               .trimOnWrite = false,
               .noMatch = NoMatch::SelectDefault},
    SettingKey{.id = Key::Service,
               .section = D,
               .key = "service",
               .kind = Kind::ListKey,
               .defaultValue = "kkp",
               .trimOnWrite = false,
               .noMatch = NoMatch::SelectNone},
    SettingKey{.id = Key::Scale,
               .section = D,
               .key = "scale",
               .kind = Kind::ListEntry,
               .defaultValue = "",
               .trimOnWrite = false,
               .noMatch = NoMatch::KeepSelection,
               .restoredAfterServiceApplied = true},
    boolean(Key::Layer, "layer"),
    SettingKey{.id = Key::LayerName,
               .section = D,
               .key = "layername",
               .kind = Kind::ListKey,
               .defaultValue = "",
               .trimOnWrite = false,
               .noMatch = NoMatch::KeepSelection,
               .restoredAfterServiceApplied = true},
    boolean(Key::LayerAlpha, "layer_alpha"),
    SettingKey{.id = Key::LayerAlphaValue,
               .section = D,
               .key = "layer_alpha_value",
               .kind = Kind::WholeNumber,
               .defaultValue = "0"},
    boolean(Key::NoBg, "nobg"),
    boolean(Key::CachedOnly, "cachedonly"),
    untrimmedText(Key::Cache, "cache"),
    boolean(Key::Palette, "palette"),
    boolean(Key::StartTime, "starttime"),
    text(Key::StartTimeHhmm, D, "starttime_hhmm"),
    boolean(Key::Save, "save"),
    SettingKey{.id = Key::SaveTypes,
               .section = D,
               .key = "save_types",
               .kind = Kind::NameList,
               .defaultValue = "map"},
    // Set only by editing the file by hand; its box is never shown, so it is never written.
    boolean(Key::NowNow, "_nownow", false),
    boolean(Key::Overlap, "overlap"),
    untrimmedText(Key::OverlapNx, "overlap_nx"),
    untrimmedText(Key::OverlapNy, "overlap_ny"),
    untrimmedText(Key::OverlapKm, "overlap_km"),
    boolean(Key::KkpOrto, "kkp_orto"),
    boolean(Key::Ktjraja, "ktjraja"),
    boolean(Key::Terrain, "terrain"),
    boolean(Key::PtiOrto, "pti_orto"),
    boolean(Key::OpenMapFile, "openmapfile"),
    boolean(Key::Simulate, "simulate"),
};

static_assert(keys.size() == KeyCount);

constexpr bool inKeyOrder()
{
    for (size_t i = 0; i < keys.size(); ++i)
        if (int(keys[i].id) != int(i))
            return false;
    return true;
}
static_assert(inKeyOrder(), "the table lists the keys in the order of Key");

} // namespace

std::span<const SettingKey> settingKeys()
{
    return keys;
}

const SettingKey &settingKey(Key key)
{
    return keys[size_t(key)];
}

} // namespace pf::settings
