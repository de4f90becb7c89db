#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pf::catalog {

// Splits a stored comma-separated list text into its items:
// - leading blanks and control characters are skipped;
// - an item that starts with a double quote runs to the closing quote and may hold blanks and
//   commas; a doubled quote inside stands for one quote (an unclosed quote runs to the end);
// - any other item ends at a comma or at a blank or control character;
// - blanks after an item are skipped, and so are a comma and the blanks behind it;
// - two commas in a row give an empty item, a comma at the very end gives none;
// - the empty text gives the empty list.
QStringList splitListText(const QString &text);

// The key of a key=label item: the part before the first "=", "" when there is none.
QString itemKey(const QString &item);

// Which module options page a service shows.
enum class OptionsPage { Kkp, Pti, NotAvailable };

struct ServiceRow
{
    QString key;
    QString item; // as the service list shows it: key=label
    QStringList scales;
    QString defaultScale;
    QStringList layers; // key=label items, possibly none
    OptionsPage optionsPage = OptionsPage::Kkp;
};

// The five services in the order of the service list.
const QList<ServiceRow> &services();

// The item texts of services(), for filling the service list.
QStringList serviceItems();

// The row of a key, compared exactly (letter case counts). Any other key, the empty one
// included, gets the fallback row, which carries the values of "kkp".
const ServiceRow &rowForKey(const QString &key);

struct ApplyResult
{
    QStringList scales;
    int scaleIndex = -1; // always a valid index after applyService
    QStringList layers;
    int layerIndex = -1; // -1 when the list is empty
    bool cmbMapLayerEnabled = false;
    bool cbMapLayerEnabled = false;
    bool cbNoBgEnabled = false;
    bool cbMapLayerAlphaEnabled = false;
    bool edtMapLayerAlphaEnabled = false;
    OptionsPage optionsPage = OptionsPage::Kkp;
};

// The apply step of a service choice: the new scale and layer lists, which entries stay
// selected (same whole text, letter case ignored; else the default scale and the first layer),
// the enabling of the layer controls and the options page to show. Check states are not
// changed by it.
ApplyResult applyService(const QString &serviceKey, const QString &selectedScaleText,
                         const QString &selectedLayerItem, bool layerChecked);

struct LayerClickResult
{
    bool cbMapLayerAlphaEnabled = false;
    bool edtMapLayerAlphaEnabled = false;
    bool cbNoBgEnabled = false;
};

// Enabling after "Layer" changes its checked state: all three follow the check, "nobg" too
// (unlike the apply step, where "nobg" follows the service having layers).
LayerClickResult layerClick(bool layerChecked);

} // namespace pf::catalog
