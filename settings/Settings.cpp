/*
 * Moves values between the settings file and the window's controls, driven by the table from
 * settingKeys(). loadKey() and saveKey() handle one key each and choose by its kind how the value
 * is converted and which type of control it meets. Loading takes two passes over the same
 * ProfileFile: loadSettings() loads the file and fills what it can, and restoreScaleAndLayer()
 * fills the lists that have entries only once the service is applied. saveSettings() writes the
 * values into the ProfileFile and then saves it.
 */
#include "settings/Settings.h"

#include "catalog/Catalog.h"
#include "invocation/Locations.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "settings/SettingKeys.h"

#include <QCoreApplication>
#include <QDir>

#include <stdexcept>
#include <string>

namespace pf::settings {

namespace {

// For the ASCII names and defaults of the key table: each byte becomes one character, so UTF-8
// text beyond ASCII would come out garbled.
QString str(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// The key's control, which must be of the kind the key needs.
template <class T> T controlOf(const FindControl &controls, const SettingKey &k)
{
    Control control = controls(k.control);
    if (T *typed = std::get_if<T>(&control))
        return std::move(*typed);
    // A mismatch is a mistake in the table or the window, not in the user's data. The handler in
    // saveSettings() takes Error alone, so this exception passes it by and nothing is saved.
    throw std::logic_error(std::string("settings key bound to the wrong kind of control: ") +
                           k.key);
}

// First entry whose text (or key) equals the value, letter case ignored; -1 when none does.
int findEntry(const QStringList &entries, const QString &value, bool byKey)
{
    for (int i = 0; i < entries.size(); ++i) {
        const QString candidate = byKey ? catalog::itemKey(entries.at(i)) : entries.at(i);
        if (QString::compare(candidate, value, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void loadList(const ListControl &list, const SettingKey &k, const QString &value)
{
    const bool byKey = k.kind == Kind::ListKey;
    const QStringList entries = list.entries();
    int index = findEntry(entries, value, byKey);
    if (index < 0) {
        switch (k.noMatch) {
        case NoMatch::KeepSelection:
            // Leaves before setCurrentIndex(), which would otherwise be given -1 and not keep the
            // selection.
            return;
        case NoMatch::SelectDefault:
            // Stays -1 when the default has no entry either; the outcome is then that of
            // SelectNone.
            index = findEntry(entries, str(k.defaultValue), byKey);
            break;
        case NoMatch::SelectNone:
            break;
        }
    }
    list.setCurrentIndex(index);
}

// The names are cut at every single blank; unknown and empty pieces are skipped, and a name
// given twice is checked once, where it first appears.
void loadNameList(const NameListControl &list, const QString &value)
{
    const QStringList entries = list.entries();
    QList<int> checked;
    // With the entries "map" and "png", the value "png  map PNG xyz" gives the indexes 1, 0: the
    // empty piece and "xyz" are skipped, "PNG" repeats the first, and the order of the value is
    // kept.
    for (const QString &piece : value.split(u' ')) {
        const int index = findEntry(entries, piece, false);
        if (!piece.isEmpty() && index >= 0 && !checked.contains(index))
            checked.append(index);
    }
    list.checkInOrder(checked);
}

void loadKey(const FindControl &controls, const ProfileFile &file, const SettingKey &k)
{
    const QString section = str(k.section);
    const QString key = str(k.key);
    const auto storedText = [&]() {
        const QString value = file.readString(section, key, str(k.defaultValue));
        return k.trimOnRead ? pf::trimmed(value) : value;
    };
    // The table holds defaults as text, so they are converted here; one that is no whole number
    // counts as 0. Check boxes use this reader too, and a stored 2 checks the box just as 1 does.
    const auto storedNumber = [&]() {
        return file.readInteger(section, key, parseWholeNumber(str(k.defaultValue)).value_or(0));
    };

    switch (k.kind) {
    case Kind::Location:
    case Kind::Text: {
        const auto edit = controlOf<TextControl>(controls, k);
        edit.setText(storedText());
        // Tests the text the box now holds, after it was set; blanks alone count as empty, even
        // for a key that is loaded untrimmed.
        if (k.fallbackWhenEmpty && pf::trimmed(edit.text()).isEmpty())
            edit.setText(str(k.fallbackWhenEmpty));
        break;
    }
    case Kind::Boolean:
        controlOf<CheckControl>(controls, k).setChecked(storedNumber() != 0);
        break;
    case Kind::WholeNumber:
        controlOf<TextControl>(controls, k).setText(QString::number(storedNumber()));
        break;
    case Kind::ListEntry:
    case Kind::ListKey:
        loadList(controlOf<ListControl>(controls, k), k, storedText());
        break;
    case Kind::NameList:
        loadNameList(controlOf<NameListControl>(controls, k), storedText());
        break;
    }
}

void saveKey(const FindControl &controls, ProfileFile &file, const SettingKey &k)
{
    const QString section = str(k.section);
    const QString key = str(k.key);
    // Text values are written through here, so that trimOnWrite is obeyed in one place; check
    // boxes and whole numbers use the typed writers of the file instead.
    const auto write = [&](const QString &value) {
        file.writeString(section, key, k.trimOnWrite ? pf::trimmed(value) : value);
    };
    const auto selectedEntry = [&]() {
        const auto list = controlOf<ListControl>(controls, k);
        const int index = list.currentIndex();
        const QStringList entries = list.entries();
        // Without a selection, or with an index beyond the entries, this gives an empty text
        // rather than reading outside the list.
        return index >= 0 && index < entries.size() ? entries.at(index) : QString();
    };

    switch (k.kind) {
    case Kind::Location:
        write(locationFromEdit(controlOf<TextControl>(controls, k).text()));
        break;
    case Kind::Text:
        write(controlOf<TextControl>(controls, k).text());
        break;
    case Kind::NameList:
        write(controlOf<NameListControl>(controls, k).text());
        break;
    case Kind::Boolean:
        file.writeBool(section, key, controlOf<CheckControl>(controls, k).isChecked());
        break;
    case Kind::WholeNumber: {
        const QString text = controlOf<TextControl>(controls, k).text();
        const std::optional<qint32> number = parseWholeNumber(text);
        // Thrown before anything is written for this key; the message quotes the text as it stands
        // in the box.
        if (!number)
            throw Error(
                QCoreApplication::translate("pf::settings", "'%1' is not a valid integer value")
                    .arg(text));
        file.writeInteger(section, key, *number);
        break;
    }
    case Kind::ListEntry:
        write(selectedEntry());
        break;
    case Kind::ListKey:
        // Stores the key alone, which is what loadList() compares for this kind, so the rest of
        // the entry's text may change without losing the stored choice.
        write(catalog::itemKey(selectedEntry()));
        break;
    }
}

} // namespace

ProfileFile createSettingsFile()
{
    // The full path is fixed now from the current folder: changing the folder later does not move
    // the file, and a start from another folder uses another file.
    return ProfileFile(QDir::currentPath() + u'/' + str(kSettingsFileName),
                       ProfileFile::Owner::UserOnly);
}

std::optional<QString> refusedSettingsMessage(const ProfileFile &file)
{
    const std::optional<Ownership> whose = file.refusedOwner();
    if (!whose)
        return std::nullopt;
    // Any verdict but OtherUser gets the second wording, so a verdict added to Ownership needs a
    // decision here. Passing both values to one arg() call fills them in a single pass, so a path
    // that happens to contain "%2" is left intact.
    const QString why =
        whose->verdict == Ownership::Verdict::OtherUser
            ? QCoreApplication::translate("pf::settings",
                                          "Pullfront did not read %1: the file belongs to %2, and "
                                          "settings of another user could run programs in your "
                                          "name.")
                  .arg(file.path(), userName(whose->owner))
            : QCoreApplication::translate("pf::settings",
                                          "Pullfront did not read %1: the file belongs to %2, but "
                                          "other users can write to it, and their settings could "
                                          "run programs in your name.")
                  .arg(file.path(), userName(whose->owner));
    return why + u'\n' +
           QCoreApplication::translate(
               "pf::settings",
               "Pullfront starts with its defaults and will not save over that file. Start "
               "Pullfront from a folder of your own, or from the menu.");
}

void loadSettings(const FindControl &controls, ProfileFile &file)
{
    // Must come before the loop, and before restoreScaleAndLayer(), which reads from this same
    // object without loading it again.
    file.load();
    for (const SettingKey &k : settingKeys())
        if (!k.restoredAfterServiceApplied)
            loadKey(controls, file, k);
}

void restoreScaleAndLayer(const FindControl &controls, const ProfileFile &file)
{
    // To be called after loadSettings() and once the service has filled its lists: while they lack
    // the stored entry, KeepSelection makes loadList() return without selecting it.
    for (const SettingKey &k : settingKeys())
        if (k.restoredAfterServiceApplied)
            loadKey(controls, file, k);
}

void saveSettings(const FindControl &controls, ProfileFile &file)
{
    try {
        // Keys with written set to false are left out, so saving never puts the state of their
        // controls into the file.
        for (const SettingKey &k : settingKeys())
            if (k.written)
                saveKey(controls, file, k);
    } catch (const Error &) {
        // A value that cannot be converted ends the save there, but what came before it is
        // saved, as the keys were when each was written on its own. A refused save of those
        // is the earlier failure and the one reported.
        file.save();
        throw;
    }
    file.save();
}

} // namespace pf::settings
