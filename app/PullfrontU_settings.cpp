// Pullfront.ini: loading into the controls and saving them back. The key table names each
// key's control; this finds the control and offers it to the settings rules.
#include "app/PullfrontU.h"

#include "browser/BrowserConnect.h"
#include "platform/core/Error.h"
#include "platform/desktop/Desktop.h"
#include "platform/profile/ProfileFile.h"
#include "platform/widgets/CheckedComboBox.h"
#include "settings/Settings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMetaProperty>
#include <QStandardPaths>

#include <stdexcept>
#include <string>

namespace pf {
namespace {

QStringList entriesOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

settings::Control controlNamed(const QWidget &window, const char *name)
{
    QWidget *widget = window.findChild<QWidget *>(QString::fromLatin1(name));
    if (auto *box = qobject_cast<CheckedComboBox *>(widget))
        return settings::NameListControl{[box] { return box->items(); },
                                         [box] { return box->text(); },
                                         [box](const QList<int> &inOrder) {
                                             box->deselectAll();
                                             for (int index : inOrder)
                                                 box->setChecked(index, true);
                                         }};
    if (auto *box = qobject_cast<QComboBox *>(widget))
        return settings::ListControl{[box] { return entriesOf(box); },
                                     [box] { return box->currentIndex(); },
                                     [box](int index) { box->setCurrentIndex(index); }};
    // The boxes' click handlers follow the checked state, so a change raises them; a button that
    // stays down (the map's) is kept like a check box.
    if (auto *box = qobject_cast<QAbstractButton *>(widget); box && box->isCheckable())
        return settings::CheckControl{[box] { return box->isChecked(); },
                                      [box](bool checked) { box->setChecked(checked); }};
    // Any other control keeps its value as the text of its user property: an edit box's text,
    // the map panel's place and size.
    const QMetaProperty value = widget ? widget->metaObject()->userProperty() : QMetaProperty();
    if (value.isValid() && value.metaType() == QMetaType::fromType<QString>() && value.isWritable())
        return settings::TextControl{
            [widget, value] { return value.read(widget).toString(); },
            [widget, value](const QString &text) { value.write(widget, text); }};
    throw std::logic_error(std::string("no settings control named ") + name);
}

settings::FindControl controlsOf(const QWidget &window)
{
    return [&window](const char *name) { return controlNamed(window, name); };
}

} // namespace
} // namespace pf

void TPullfrontForm::LoadSettings()
{
    pf::settings::loadSettings(pf::controlsOf(*this), *SettingsFile);
}

void TPullfrontForm::SaveSettings()
{
    pf::settings::saveSettings(pf::controlsOf(*this), *SettingsFile);
}

void TPullfrontForm::restoreScaleAndLayer()
{
    pf::settings::restoreScaleAndLayer(pf::controlsOf(*this), *SettingsFile);
}

void TPullfrontForm::btnConnectBrowsersClick()
{
    try {
        pf::BrowserPlaces places;
        places.homeDir = QDir::homePath();
        places.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        places.pathDirs = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        pf::Desktop::instance().showInformation(
            this, tr("Connect browsers"),
            pf::connectBrowsers(QCoreApplication::applicationDirPath(), places));
    } catch (const pf::Error &error) {
        ShowError(error.message());
    }
}
