#pragma once

#include "platform/profile/ProfileFile.h"
#include "settings/SettingsForm.h"

#include <QString>

namespace pf::settings {

inline constexpr char SettingsFileName[] = "Pullfront.ini";

// The settings file of this run: "Pullfront.ini" in the directory that is current now. The
// path is fixed here; the caller keeps the object for the life of the process.
ProfileFile createSettingsFile();

// Reads the file once and every key from it into its control, except the scale and the layer,
// whose lists the service fills later. Never fails because of the file's contents.
void loadSettings(SettingsForm &form, ProfileFile &file);

// Selects the stored scale and layer, as loaded, once the service has been applied, each only
// when its list holds it; otherwise the apply step's choice stays.
void restoreScaleAndLayer(SettingsForm &form, const ProfileFile &file);

// Writes every key but "_nownow" in table order and saves the file once, all or nothing. Throws
// pf::Error when the save is refused (the file stays as it was) or a value cannot be converted
// (the keys before it are saved, the rest keep their stored values).
void saveSettings(const SettingsForm &form, ProfileFile &file);

} // namespace pf::settings
