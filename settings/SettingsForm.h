#pragma once

#include "settings/SettingKeys.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pf::settings {

// What loading and saving need of the window, addressed by key. The window implements it over
// a table that binds every key to its control; the matching rules (letter case, list keys,
// save-type names) stay with the settings code, so the window only offers these plain
// operations.
class SettingsForm
{
public:
    virtual ~SettingsForm() = default;

    // Edit boxes, and the shown text of the checked drop-down list.
    virtual QString text(Key key) const = 0;
    virtual void setText(Key key, const QString &text) = 0;

    // The interpreter and script locations, through their accessors (which unquote and trim).
    virtual QString location(Key key) const = 0;
    virtual void setLocation(Key key, const QString &location) = 0;

    // Check boxes. setCheckedAsByClick raises the box's click handler when the state changes,
    // as a click by the user would.
    virtual bool isChecked(Key key) const = 0;
    virtual void setCheckedAsByClick(Key key, bool checked) = 0;

    // Drop-down lists, the checked one included: entries in list order, selection by index
    // (-1: none).
    virtual QStringList entries(Key key) const = 0;
    virtual int selectedIndex(Key key) const = 0;
    virtual void select(Key key, int index) = 0;

    // The checked drop-down list ends with exactly these entries checked, checked in this order
    // (its text lists them in that order).
    virtual void setCheckedEntries(Key key, const QList<int> &inCheckOrder) = 0;
};

} // namespace pf::settings
