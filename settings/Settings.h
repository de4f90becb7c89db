#pragma once

#include "platform/profile/ProfileFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace pf::settings {

inline constexpr char kSettingsFileName[] = "Pullfront.ini";

// A control as loading and saving use it: the window makes one from each widget that the key
// table names, tests make them over plain values. The matching rules (letter case, list keys,
// save-type names) stay here, so a control only offers these plain operations.
struct TextControl
{
    std::function<QString()> text;
    std::function<void(const QString &)> setText;
};

// setChecked raises the box's click handler when the state changes, as a click would.
struct CheckControl
{
    std::function<bool()> isChecked;
    std::function<void(bool)> setChecked;
};

// A drop-down list: its entries in list order, the selection by index (-1: none).
struct ListControl
{
    std::function<QStringList()> entries;
    std::function<int()> currentIndex;
    std::function<void(int)> setCurrentIndex;
};

// The checked drop-down list: its text lists the checked entries in the order they were
// checked; checkInOrder leaves exactly these entries checked, in this order.
struct NameListControl
{
    std::function<QStringList()> entries;
    std::function<QString()> text;
    std::function<void(const QList<int> &)> checkInOrder;
};

using Control = std::variant<TextControl, CheckControl, ListControl, NameListControl>;

// The control of the given object name, of the kind its key needs. Throws std::logic_error
// when there is none of that name or kind.
using FindControl = std::function<Control(const char *name)>;

// The settings file of this run: "Pullfront.ini" in the directory that is current now. The
// path is fixed here; the caller keeps the object for the life of the process. It names the
// programs that Pullfront runs, so only the user's own file is read or written over.
ProfileFile createSettingsFile();

// Why the settings file was left unread, for the one message at start-up: which file, whose it
// is and what to do. Nothing when it was read or there is none.
std::optional<QString> refusedSettingsMessage(const ProfileFile &file);

// Reads the file once and every key from it into its control, except the scale and the layer,
// whose lists the service fills later. Never fails because of the file's contents.
void loadSettings(const FindControl &controls, ProfileFile &file);

// Selects the stored scale and layer, as loaded, once the service has been applied, each only
// when its list holds it; otherwise the apply step's choice stays.
void restoreScaleAndLayer(const FindControl &controls, const ProfileFile &file);

// Writes every key but "_nownow" in table order and saves the file once, all or nothing. Throws
// pf::Error when the save is refused (the file stays as it was) or a value cannot be converted
// (the keys before it are saved, the rest keep their stored values).
void saveSettings(const FindControl &controls, ProfileFile &file);

} // namespace pf::settings
