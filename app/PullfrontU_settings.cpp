// Pullfront.ini: loading into the controls and saving them back.
#include "app/PullfrontU.h"

#include "platform/profile/ProfileFile.h"
#include "platform/widgets/CheckedComboBox.h"
#include "settings/Settings.h"
#include "settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>

#include <stdexcept>

namespace {

// The window's controls as the settings code addresses them: by name.
class WindowSettingsForm : public pf::settings::SettingsForm
{
public:
    // One walk over the window's widgets instead of one per key.
    explicit WindowSettingsForm(TPullfrontForm &window) : m_window(window)
    {
        for (QWidget *widget : window.findChildren<QWidget *>()) {
            if (!widget->objectName().isEmpty() && !m_controls.contains(widget->objectName()))
                m_controls.insert(widget->objectName(), widget);
        }
    }

    QString text(const QString &control) const override
    {
        if (auto *box = qobject_cast<pf::CheckedComboBox *>(m_controls.value(control)))
            return box->text();
        return find<QLineEdit>(control)->text();
    }
    void setText(const QString &control, const QString &text) override
    {
        find<QLineEdit>(control)->setText(text);
    }

    QString location(const QString &control) const override
    {
        return isPython(control) ? m_window.GetInterpreterLocation() : m_window.GetScriptLocation();
    }
    void setLocation(const QString &control, const QString &location) override
    {
        if (isPython(control))
            m_window.SetInterpreterLocation(location);
        else
            m_window.SetScriptLocation(location);
    }

    bool isChecked(const QString &control) const override
    {
        return find<QCheckBox>(control)->isChecked();
    }
    // The boxes' click handlers follow the checked state, so a change raises them.
    void setCheckedAsByClick(const QString &control, bool checked) override
    {
        find<QCheckBox>(control)->setChecked(checked);
    }

    QStringList entries(const QString &control) const override
    {
        const QComboBox *box = find<QComboBox>(control);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
    int selectedIndex(const QString &control) const override
    {
        return find<QComboBox>(control)->currentIndex();
    }
    void select(const QString &control, int index) override
    {
        find<QComboBox>(control)->setCurrentIndex(index);
    }

    void setCheckedEntries(const QString &control, const QList<int> &inCheckOrder) override
    {
        auto *box = find<pf::CheckedComboBox>(control);
        box->deselectAll();
        for (int index : inCheckOrder)
            box->setChecked(index, true);
    }

private:
    bool isPython(const QString &control) const
    {
        if (control == QLatin1String("edtPythonLocation"))
            return true;
        if (control == QLatin1String("edtTilepullLocation"))
            return false;
        throw std::logic_error("not a location: " + control.toStdString());
    }

    template <class T> T *find(const QString &control) const
    {
        if (T *widget = qobject_cast<T *>(m_controls.value(control)))
            return widget;
        throw std::logic_error("no such control: " + control.toStdString());
    }

    TPullfrontForm &m_window;
    QHash<QString, QWidget *> m_controls;
};

} // namespace

void TPullfrontForm::LoadSettings()
{
    WindowSettingsForm form(*this);
    pf::settings::loadSettings(form, *SettingsFile);
}

void TPullfrontForm::SaveSettings()
{
    WindowSettingsForm form(*this);
    pf::settings::saveSettings(form, *SettingsFile);
}

void TPullfrontForm::restoreScaleAndLayer()
{
    WindowSettingsForm form(*this);
    pf::settings::restoreScaleAndLayer(form, *SettingsFile);
}
