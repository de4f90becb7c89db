// Pullfront.ini: loading into the controls and saving them back.
#include "app/PullfrontU.h"

#include "ui_PullfrontU.h"

#include "platform/profile/ProfileFile.h"
#include "platform/widgets/CheckedComboBox.h"
#include "settings/SettingKeys.h"
#include "settings/Settings.h"
#include "settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <array>
#include <stdexcept>
#include <variant>

namespace pf {
namespace {

using pf::settings::Key;
using pf::settings::Kind;

// A location box is read and set through its accessors, which unquote and trim.
struct LocationAccess
{
    QString (TPullfrontForm::*getter)() const;
    void (TPullfrontForm::*setter)(const QString &);
};

using Control = std::variant<std::monostate, QLineEdit *, QCheckBox *, QComboBox *,
                             pf::CheckedComboBox *, LocationAccess>;

struct Binding
{
    Key key;
    Control control;
};

// Every persisted key with its control. A control that is missing or misnamed fails the build;
// a key left out, bound twice or bound to the wrong kind of control fails at the first load,
// that is in every window test.
std::array<Binding, pf::settings::KeyCount> bindings(Ui::TPullfrontForm &ui)
{
    return {{
        {Key::Python, LocationAccess{&TPullfrontForm::GetInterpreterLocation,
                                     &TPullfrontForm::SetInterpreterLocation}},
        {Key::Tilepull,
         LocationAccess{&TPullfrontForm::GetScriptLocation, &TPullfrontForm::SetScriptLocation}},
        {Key::SiteUrl, ui.edtSiteUrl},
        {Key::MapName, ui.edtMapName},
        {Key::CoordN, ui.edtCoord_N},
        {Key::CoordE, ui.edtCoord_E},
        {Key::SizeX, ui.edtSize_x},
        {Key::SizeY, ui.edtSize_y},
        {Key::CoordBlN, ui.edtCoord_bl_N},
        {Key::CoordBlE, ui.edtCoord_bl_E},
        {Key::CoordTrN, ui.edtCoord_tr_N},
        {Key::CoordTrE, ui.edtCoord_tr_E},
        {Key::Direction, ui.cmbMapDirection},
        {Key::Service, ui.cmbMapService},
        {Key::Scale, ui.cmbMapScale},
        {Key::Layer, ui.cbMapLayer},
        {Key::LayerName, ui.cmbMapLayer},
        {Key::LayerAlpha, ui.cbMapLayerAlpha},
        {Key::LayerAlphaValue, ui.edtMapLayerAlpha},
        {Key::NoBg, ui.cbNoBg},
        {Key::CachedOnly, ui.cbCachedonly},
        {Key::Cache, ui.edtCache},
        {Key::Palette, ui.cbPalette},
        {Key::StartTime, ui.cbStartTime},
        {Key::StartTimeHhmm, ui.edtStarttime_hhmm},
        {Key::Save, ui.cbSave},
        {Key::SaveTypes, ui.ccmbSaveTypes},
        {Key::NowNow, ui.cbNownow},
        {Key::Overlap, ui.cbOverlap},
        {Key::OverlapNx, ui.edtOverlapNx},
        {Key::OverlapNy, ui.edtOverlapNy},
        {Key::OverlapKm, ui.edtOverlapKM},
        {Key::KkpOrto, ui.cbKKPOrto},
        {Key::Ktjraja, ui.cbKtjraja},
        {Key::Terrain, ui.cbTerrain},
        {Key::PtiOrto, ui.cbPTIOrto},
        {Key::OpenMapFile, ui.cbOpenMapFile},
        {Key::Simulate, ui.cbSimulate},
    }};
}

// Whether a key of this kind can live in this control.
bool fits(Kind kind, const Control &control)
{
    switch (kind) {
    case Kind::Location:
        return std::holds_alternative<LocationAccess>(control);
    case Kind::Text:
    case Kind::WholeNumber:
        return std::holds_alternative<QLineEdit *>(control);
    case Kind::Boolean:
        return std::holds_alternative<QCheckBox *>(control);
    case Kind::ListEntry:
    case Kind::ListKey:
        return std::holds_alternative<QComboBox *>(control);
    case Kind::NameList:
        return std::holds_alternative<pf::CheckedComboBox *>(control);
    }
    return false;
}

// The window's controls as the settings code addresses them: by key, through the table above.
class WindowSettingsForm : public pf::settings::SettingsForm
{
public:
    WindowSettingsForm(TPullfrontForm &window, Ui::TPullfrontForm &ui) : m_window(window)
    {
        for (const Binding &b : bindings(ui)) {
            Control &slot = m_controls.at(size_t(b.key));
            if (!std::holds_alternative<std::monostate>(slot) ||
                !fits(pf::settings::settingKey(b.key).kind, b.control))
                throw std::logic_error(std::string("settings key bound twice or to the wrong "
                                                   "control: ") +
                                       pf::settings::settingKey(b.key).key);
            slot = b.control;
        }
    }

    QString text(Key key) const override
    {
        if (auto *box = get<pf::CheckedComboBox *>(key, false))
            return box->text();
        return get<QLineEdit *>(key)->text();
    }
    void setText(Key key, const QString &text) override { get<QLineEdit *>(key)->setText(text); }

    QString location(Key key) const override
    {
        return (m_window.*get<LocationAccess>(key).getter)();
    }
    void setLocation(Key key, const QString &location) override
    {
        (m_window.*get<LocationAccess>(key).setter)(location);
    }

    bool isChecked(Key key) const override { return get<QCheckBox *>(key)->isChecked(); }
    // The boxes' click handlers follow the checked state, so a change raises them.
    void setCheckedAsByClick(Key key, bool checked) override
    {
        get<QCheckBox *>(key)->setChecked(checked);
    }

    QStringList entries(Key key) const override
    {
        const QComboBox *box = comboBox(key);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
    int selectedIndex(Key key) const override { return comboBox(key)->currentIndex(); }
    void select(Key key, int index) override { comboBox(key)->setCurrentIndex(index); }

    void setCheckedEntries(Key key, const QList<int> &inCheckOrder) override
    {
        auto *box = get<pf::CheckedComboBox *>(key);
        box->deselectAll();
        for (int index : inCheckOrder)
            box->setChecked(index, true);
    }

private:
    template <class T> T get(Key key, bool required = true) const
    {
        if (const T *control = std::get_if<T>(&m_controls.at(size_t(key))))
            return *control;
        if (!required)
            return T{};
        throw std::logic_error(std::string("settings key used as another kind of control: ") +
                               pf::settings::settingKey(key).key);
    }

    // The plain lists and the checked one alike.
    QComboBox *comboBox(Key key) const
    {
        if (auto *box = get<pf::CheckedComboBox *>(key, false))
            return box;
        return get<QComboBox *>(key);
    }

    TPullfrontForm &m_window;
    std::array<Control, pf::settings::KeyCount> m_controls;
};

} // namespace
} // namespace pf

void TPullfrontForm::LoadSettings()
{
    pf::WindowSettingsForm form(*this, *ui);
    pf::settings::loadSettings(form, *SettingsFile);
}

void TPullfrontForm::SaveSettings()
{
    pf::WindowSettingsForm form(*this, *ui);
    pf::settings::saveSettings(form, *SettingsFile);
}

void TPullfrontForm::restoreScaleAndLayer()
{
    pf::WindowSettingsForm form(*this, *ui);
    pf::settings::restoreScaleAndLayer(form, *SettingsFile);
}
