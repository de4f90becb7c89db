#pragma once

#include <span>

namespace pf::settings {

// The home page of the Kansalaisen Karttapaikka map service: the site address until the user
// sets another.
inline constexpr char DefaultSiteUrl[] = "https://asiointi.maanmittauslaitos.fi/karttapaikka/";

// Every key of the settings file, in the order of reading and writing. The window binds each to
// its control (SettingsForm).
enum class Key {
    Python,
    Tilepull,
    SiteUrl,
    MapName,
    CoordN,
    CoordE,
    SizeX,
    SizeY,
    CoordBlN,
    CoordBlE,
    CoordTrN,
    CoordTrE,
    Direction,
    Service,
    Scale,
    Layer,
    LayerName,
    LayerAlpha,
    LayerAlphaValue,
    NoBg,
    CachedOnly,
    Cache,
    Palette,
    StartTime,
    StartTimeHhmm,
    Save,
    SaveTypes,
    NowNow,
    Overlap,
    OverlapNx,
    OverlapNy,
    OverlapKm,
    KkpOrto,
    Ktjraja,
    Terrain,
    PtiOrto,
    OpenMapFile,
    Simulate,
};
inline constexpr int KeyCount = int(Key::Simulate) + 1;

// How a key's value meets its control.
enum class Kind {
    Location,    // edit box behind the location accessors
    Text,        // edit box
    Boolean,     // check box, stored as "1" or "0"
    WholeNumber, // edit box holding a whole number
    ListEntry,   // drop-down list, stored as the selected entry's text
    ListKey,     // drop-down list, stored as the selected entry's key (before the first "=")
    NameList,    // checked drop-down list, stored as its checked names separated by blanks
};

// What a list does when the stored value matches no entry.
enum class NoMatch {
    SelectNone,
    SelectDefault, // the entry that the key's default names
    KeepSelection,
};

struct SettingKey
{
    Key id;
    const char *section;
    const char *key;
    Kind kind;
    const char *defaultValue; // as it would be stored
    bool trimOnRead = true;
    bool trimOnWrite = true;
    NoMatch noMatch = NoMatch::SelectNone;
    // Scale and layer lists are filled only when the service is applied, after loading.
    bool restoredAfterServiceApplied = false;
    bool written = true;
    // Text put into the box when the loaded text is empty after trimming.
    const char *fallbackWhenEmpty = nullptr;
};

// Every key of the settings file, in the order of reading and writing (the order of Key).
std::span<const SettingKey> settingKeys();

const SettingKey &settingKey(Key key);

} // namespace pf::settings
