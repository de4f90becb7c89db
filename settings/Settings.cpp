#include "settings/Settings.h"

#include "catalog/Catalog.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "settings/SettingKeys.h"

#include <QCoreApplication>
#include <QDir>

namespace pf::settings {

namespace {

QString str(const char *latin1)
{
    return QString::fromLatin1(latin1);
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

void loadList(SettingsForm &form, const SettingKey &k, Key control, const QString &value)
{
    const bool byKey = k.kind == Kind::ListKey;
    const QStringList entries = form.entries(control);
    int index = findEntry(entries, value, byKey);
    if (index < 0) {
        switch (k.noMatch) {
        case NoMatch::KeepSelection:
            return;
        case NoMatch::SelectDefault:
            index = findEntry(entries, str(k.defaultValue), byKey);
            break;
        case NoMatch::SelectNone:
            break;
        }
    }
    form.select(control, index);
}

// The names are cut at every single blank; unknown and empty pieces are skipped, and a name
// given twice is checked once, where it first appears.
void loadNameList(SettingsForm &form, Key control, const QString &value)
{
    const QStringList entries = form.entries(control);
    QList<int> checked;
    for (const QString &piece : value.split(u' ')) {
        const int index = findEntry(entries, piece, false);
        if (!piece.isEmpty() && index >= 0 && !checked.contains(index))
            checked.append(index);
    }
    form.setCheckedEntries(control, checked);
}

void loadKey(SettingsForm &form, const ProfileFile &file, const SettingKey &k)
{
    const QString section = str(k.section);
    const QString key = str(k.key);
    const Key control = k.id;
    const auto storedText = [&]() {
        const QString value = file.readString(section, key, str(k.defaultValue));
        return k.trimOnRead ? pf::trimmed(value) : value;
    };
    const auto storedNumber = [&]() {
        return file.readInteger(section, key, parseWholeNumber(str(k.defaultValue)).value_or(0));
    };

    switch (k.kind) {
    case Kind::Location:
        form.setLocation(control, storedText());
        break;
    case Kind::Text:
        form.setText(control, storedText());
        if (k.fallbackWhenEmpty && pf::trimmed(form.text(control)).isEmpty())
            form.setText(control, str(k.fallbackWhenEmpty));
        break;
    case Kind::Boolean:
        form.setCheckedAsByClick(control, storedNumber() != 0);
        break;
    case Kind::WholeNumber:
        form.setText(control, QString::number(storedNumber()));
        break;
    case Kind::ListEntry:
    case Kind::ListKey:
        loadList(form, k, control, storedText());
        break;
    case Kind::NameList:
        loadNameList(form, control, storedText());
        break;
    }
}

void saveKey(const SettingsForm &form, ProfileFile &file, const SettingKey &k)
{
    const QString section = str(k.section);
    const QString key = str(k.key);
    const Key control = k.id;
    const auto write = [&](const QString &value) {
        file.writeString(section, key, k.trimOnWrite ? pf::trimmed(value) : value);
    };
    const auto selectedEntry = [&]() {
        const int index = form.selectedIndex(control);
        const QStringList entries = form.entries(control);
        return index >= 0 && index < entries.size() ? entries.at(index) : QString();
    };

    switch (k.kind) {
    case Kind::Location:
        write(form.location(control));
        break;
    case Kind::Text:
    case Kind::NameList:
        write(form.text(control));
        break;
    case Kind::Boolean:
        file.writeBool(section, key, form.isChecked(control));
        break;
    case Kind::WholeNumber: {
        const QString text = form.text(control);
        const std::optional<qint32> number = parseWholeNumber(text);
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
        write(catalog::itemKey(selectedEntry()));
        break;
    }
}

} // namespace

ProfileFile createSettingsFile()
{
    return ProfileFile(QDir::currentPath() + u'/' + str(SettingsFileName));
}

void loadSettings(SettingsForm &form, ProfileFile &file)
{
    file.load();
    for (const SettingKey &k : settingKeys())
        if (!k.restoredAfterServiceApplied)
            loadKey(form, file, k);
}

void restoreScaleAndLayer(SettingsForm &form, const ProfileFile &file)
{
    for (const SettingKey &k : settingKeys())
        if (k.restoredAfterServiceApplied)
            loadKey(form, file, k);
}

void saveSettings(const SettingsForm &form, ProfileFile &file)
{
    try {
        for (const SettingKey &k : settingKeys())
            if (k.written)
                saveKey(form, file, k);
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
