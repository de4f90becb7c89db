/*
 * Holds the fixed table of map services and works out what the window shows when one is chosen.
 * makeRow turns the stored list texts into rows through splitListText and itemKey, and services()
 * builds the table once and shares it read-only. applyService looks a row up with rowForKey, then
 * carries the old scale and layer selection over where the new lists have the same text. Nothing
 * here touches a control: callers get plain result structs to apply.
 */
#include "catalog/Catalog.h"

#include "platform/core/Text.h"

namespace pf::catalog {

namespace {

// The lists are kept in their stored comma-separated form; items with blanks are quoted.
const char16_t kScalesA[] = u"1:4000";
// Scale items hold no blanks or commas and so need no quotes. A list must contain the default
// scale its row names in services(), spelled identically, or applyService ends up with index -1.
const char16_t kScalesB[] = u"1:5000,1:8000,1:16000,1:25000,1:50000,1:100000,1:200000,1:500000,"
                            u"1:1000000,1:3000000";
const char16_t kScalesC[] = u"1:2000,1:4000,1:8000,1:16000,1:40000,1:80000,1:200000,1:400000,"
                            u"1:800000,1:2000000,1:4000000,1:8000000";
const char16_t kScalesD[] = u"1:1000,1:2000,1:4000,1:8000,1:16000,1:32000,1:64000,1:128000,"
                            u"1:256000,1:512000,1:1024000,1:2048000,1:4096000";
// The trailing comma adds no tenth item.
const char16_t kScalesE[] = u"1:5000,1:8000,1:16000,1:25000,1:50000,1:100000,1:500000,1:1000000,"
                            u"1:3000000,";

// The first item matters: applyService selects it when the previous layer is not in the list.
const char16_t kLayersR13[] =
    u"\"suojelualue=Muut suojelualueet\","
    u"\"ladut=Ladut ja talviretkeilyreitit\","
    u"\"pienriista_rajoitus=Pienriista-alueet - rajoitukset\","
    u"\"muualue=Muut alueet\","
    u"\"viehekalastus=Viehekalastuskohteet\","
    u"\"pyoratuolireitit=Pyörätuolireitit\","
    u"\"pienriista=Pienriista-alueet\","
    u"\"suojelualue_rajoitus=Muut suojelualueet - rajoitukset\","
    u"\"veneilyreitit=Veneily- ja vesiretkeilyreitit\","
    u"\"moottorikelkkaurat=Moottorikelkkailu-urat\","
    u"\"virkistyskalastus=Virkistyskalastuskohteet\","
    u"\"pyydyslupa=Pyydyslupakohteet\","
    u"\"hirvialue_rajoitus=Hirven metsästysalueet - rajoitukset\","
    u"\"viehekalastus_rajoitus=Viehekalastuskohteet - rajoitukset\","
    u"\"luontopolut=Luontopolut\","
    u"\"retkeilyalue=Retkeilyalueet\","
    u"\"virkistyskalastus_rajoitus=Virkistyskalastuskohteet - rajoitukset\","
    u"\"moottorikelkkareitit=Moottorikelkkailureitit\","
    u"\"kansallispuisto=Kansallispuistot\","
    u"\"yleinenvesialue=Yleiset vesialueet\","
    u"\"pyydyslupa_rajoitus=Pyydyslupakohteet - rajoitukset\","
    u"\"hirvialue=Hirven metsästysalueet\","
    u"\"kuntoradat=Kuntoradat\","
    u"\"pyorailyreitit=Pyöräilyreitit\","
    u"\"kesareitit=Kesäretkeilyreitit\","
    u"\"kansallispuisto_rajoitus=Kansallispuistot - rajoitukset\","
    u"\"kunnat=Kunnat\","
    u"\"lapineramaa=Lapin erämaa-alueet\"";

// Some labels differ from kLayersR13 under the same key, such as "hirvialue". Since whole items
// are compared, switching between the two services with that layer selected falls back to the
// first item.
const char16_t kLayersR[] = u"\"yleinenvesialue=Yleiset vesialueet\","
                            u"\"viehekalastus=Viehekalastuskohteet\","
                            u"\"luontopolut=Luontopolut\","
                            u"\"kuntoradat=Kuntoradat\","
                            u"\"pyydyslupa=Pyydyslupakohteet\","
                            u"\"pyoratuolireitit=Pyörätuolireitit\","
                            u"\"kunnat=Kunnat\","
                            u"\"suojelualue=Muut suojelualueet\","
                            u"\"pyorailyreitit=Pyöräilyreitit\","
                            u"\"ladut=Ladut ja talviretkeilyreitit\","
                            u"\"retkeilyalue=Retkeilyalueet\","
                            u"\"hirvialue=Hirvialueet\","
                            u"\"virkistyskalastus=Virkistyskalastuskohteet\","
                            u"\"kesareitit=Kesäretkeilyreitit\","
                            u"\"veneilyreitit=Veneily- ja vesiretkeilyreitit\","
                            u"\"kansallispuisto=Kansallispuistot\","
                            u"\"lapineramaa=Lapin erämaa-alueet\","
                            u"\"muualue=Muut alueet\","
                            u"\"pienriista=Pienriistan metsästysalueet\","
                            u"\"moottorikelkkareitit=Moottorikelkkailureitit ja -urat\"";

const char16_t kLayersP[] =
    u"\"kiinteistotunnukset=Kiinteistötunnukset\",\"kiinteistojaotus=Kiinteistöjaotus\"";

ServiceRow makeRow(const char16_t *item, const char16_t *scales, const char16_t *defaultScale,
                   const char16_t *layers, OptionsPage page)
{
    ServiceRow row;
    row.item = QString::fromUtf16(item);
    // Derived from the item, so the key used for lookup cannot drift from the text shown in the
    // list.
    row.key = itemKey(row.item);
    row.scales = splitListText(QString::fromUtf16(scales));
    row.defaultScale = QString::fromUtf16(defaultScale);
    row.layers = splitListText(QString::fromUtf16(layers));
    row.optionsPage = page;
    return row;
}

} // namespace

// Code 0 counts as a blank too, so a stray NUL can neither stall nor end the list.
QStringList splitListText(const QString &text)
{
    QStringList items;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && isBlank(text.at(i)))
        ++i;
    // Each pass starts on a non-blank character and consumes at least one, which guarantees the
    // loop ends. For a,,b the second pass starts on a comma, takes an empty item and then steps
    // over that comma.
    while (i < size) {
        QString item;
        if (text.at(i) == u'"') {
            ++i;
            while (i < size) {
                if (text.at(i) == u'"') {
                    // A doubled quote must be tested before the closing one: "a""b" in the list
                    // text becomes a"b as one item instead of two.
                    if (i + 1 < size && text.at(i + 1) == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i);
                ++i;
            }
        } else {
            // A blank ends the item just as a comma does, so a b without quotes gives two items. A
            // quote further inside is kept as an ordinary character.
            const qsizetype begin = i;
            while (i < size && !isBlank(text.at(i)) && text.at(i) != u',')
                ++i;
            item = text.mid(begin, i - begin);
        }
        items.append(item);
        while (i < size && isBlank(text.at(i)))
            ++i;
        // The comma is optional, and only one is taken per item, which is how a second one yields
        // an empty item. After a final comma the index equals the size and the loop stops without
        // adding anything.
        if (i < size && text.at(i) == u',') {
            ++i;
            while (i < size && isBlank(text.at(i)))
                ++i;
        }
    }
    return items;
}

QString itemKey(const QString &item)
{
    // Only the first "=" splits, so a label may contain more of them.
    const qsizetype equals = item.indexOf(u'=');
    return equals < 0 ? QString() : item.left(equals);
}

const QList<ServiceRow> &services()
{
    // Built on the first call and kept until the program exits, so the references rowForKey
    // returns into it stay valid.
    static const QList<ServiceRow> rows{
        makeRow(u"mmltor=MML Peruskarttarasteri torrent", kScalesA, u"1:4000", u"",
                OptionsPage::NotAvailable),
        makeRow(u"rka2013=Retkikartta 2013", kScalesB, u"1:16000", kLayersR13,
                OptionsPage::NotAvailable),
        makeRow(u"kkp=Kansalaisen Karttapaikka", kScalesC, u"1:16000", u"", OptionsPage::Kkp),
        makeRow(u"pti=Paikkatietoikkuna", kScalesD, u"1:16000", kLayersP, OptionsPage::Pti),
        makeRow(u"rka=Retkikartta YKJ/Tuikki", kScalesE, u"1:16000", kLayersR,
                OptionsPage::NotAvailable),
    };
    return rows;
}

QStringList serviceItems()
{
    QStringList items;
    for (const ServiceRow &row : services())
        items.append(row.item);
    return items;
}

const ServiceRow &rowForKey(const QString &key)
{
    for (const ServiceRow &row : services()) {
        if (row.key == key)
            return row;
    }
    // The fallback is "kkp" under no key of its own, for unknown keys and no selection.
    static const ServiceRow fallback = [] {
        // This nested call returns from the loop above and never reaches the static being
        // initialised. The "kkp" row therefore has to stay in services(); without it the call
        // would re-enter this initialiser. Clearing the fields affects a copy, not the table.
        ServiceRow row = rowForKey(QStringLiteral("kkp"));
        row.key.clear();
        row.item.clear();
        return row;
    }();
    return fallback;
}

namespace {

// Gives the first match, or -1 when there is none.
int indexIgnoringCase(const QStringList &list, const QString &text)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

ApplyResult applyService(const QString &serviceKey, const QString &selectedScaleText,
                         const QString &selectedLayerItem, bool layerChecked)
{
    const ServiceRow &row = rowForKey(serviceKey);
    ApplyResult result;

    result.scales = row.scales;
    result.scaleIndex = indexIgnoringCase(result.scales, selectedScaleText);
    // With 1:200000 selected, a change from "rka2013" to "rka" finds no such scale and lands on
    // 1:16000, index 2.
    if (result.scaleIndex < 0)
        result.scaleIndex = static_cast<int>(result.scales.indexOf(row.defaultScale));

    // Only the very same item text (key and label) keeps a layer selected.
    result.layers = row.layers;
    // For a service without layers the index stays at -1, since there is no first entry to fall
    // back to.
    result.layerIndex = indexIgnoringCase(result.layers, selectedLayerItem);
    if (result.layerIndex < 0 && !result.layers.isEmpty())
        result.layerIndex = 0;

    result.cmbMapLayerEnabled = !row.layers.isEmpty();
    result.cbMapLayerEnabled = result.cmbMapLayerEnabled;
    result.cbNoBgEnabled = result.cmbMapLayerEnabled;
    // The alpha controls need both a service with layers and a checked layer box; the other layer
    // controls need only the former.
    result.cbMapLayerAlphaEnabled = result.cmbMapLayerEnabled && layerChecked;
    result.edtMapLayerAlphaEnabled = result.cbMapLayerAlphaEnabled;
    result.optionsPage = row.optionsPage;
    return result;
}

// Knows nothing of the service, so it enables controls even where applyService would disable them
// for lack of layers. It fits only a click on a layer box that applyService has left enabled.
LayerClickResult layerClick(bool layerChecked)
{
    return LayerClickResult{layerChecked, layerChecked, layerChecked};
}

} // namespace pf::catalog
