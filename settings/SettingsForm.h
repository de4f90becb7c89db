#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pf::settings {

// What loading and saving need of the window, addressed by control name. The window implements
// it over its widgets; the matching rules (letter case, list keys, save-type names) stay with
// the settings code, so the window only offers these plain operations.
class SettingsForm
{
public:
    virtual ~SettingsForm() = default;

    // Edit boxes, and the shown text of the checked drop-down list.
    virtual QString text(const QString &control) const = 0;
    virtual void setText(const QString &control, const QString &text) = 0;

    // The interpreter and script locations, through their accessors (which unquote and trim).
    virtual QString location(const QString &control) const = 0;
    virtual void setLocation(const QString &control, const QString &location) = 0;

    // Check boxes. setCheckedAsByClick raises the box's click handler when the state changes,
    // as a click by the user would.
    virtual bool isChecked(const QString &control) const = 0;
    virtual void setCheckedAsByClick(const QString &control, bool checked) = 0;

    // Drop-down lists, the checked one included: entries in list order, selection by index
    // (-1: none).
    virtual QStringList entries(const QString &control) const = 0;
    virtual int selectedIndex(const QString &control) const = 0;
    virtual void select(const QString &control, int index) = 0;

    // The checked drop-down list ends with exactly these entries checked, checked in this order
    // (its text lists them in that order).
    virtual void setCheckedEntries(const QString &control, const QList<int> &inCheckOrder) = 0;
};

} // namespace pf::settings
