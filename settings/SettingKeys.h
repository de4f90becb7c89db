#pragma once

#include <span>

namespace pf::settings {

// The home page of the Kansalaisen Karttapaikka map service: the site address until the user
// sets another.
inline constexpr char kDefaultSiteUrl[] = "https://asiointi.maanmittauslaitos.fi/karttapaikka/";

// Whether Pullfront may switch the desktop's accessibility on to read Firefox's windows: the
// user's answer ("yes", "no", "always"; empty: not asked yet). No control holds it.
inline constexpr char kAccessibilitySection[] = "Settings";
inline constexpr char kAccessibilityKey[] = "accessibility";

// How a key's value meets its control.
enum class Kind {
    Location,    // edit box of a location: unquoted and trimmed when saved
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

// One key of the settings file with the window's control that holds its value.
struct SettingKey
{
    const char *section;
    const char *key;
    Kind kind;
    const char *defaultValue; // as it would be stored
    const char *control;      // the control's object name in the window
    bool trimOnRead = true;
    bool trimOnWrite = true;
    NoMatch noMatch = NoMatch::SelectNone;
    // Scale and layer lists are filled only when the service is applied, after loading.
    bool restoredAfterServiceApplied = false;
    bool written = true;
    // Text put into the box when the loaded text is empty after trimming.
    const char *fallbackWhenEmpty = nullptr;
};

// Every key of the settings file, in the order of reading and writing.
std::span<const SettingKey> settingKeys();

} // namespace pf::settings
