/*
 * Pins down how list texts are split, what each map service offers and what the form shows once a
 * service is chosen. The first tests feed single texts to splitListText and itemKey, and the
 * service tests compare services() with figures written out here. rowForKey is checked for finding
 * a row and for its fallback, and the table-driven applyService test then relies on it for the
 * expected lists.
 */
#include "catalog/Catalog.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace pf::catalog {
namespace {

// The text is a QString and not a char pointer because two cases contain a NUL character, which
// would end a C string early.
struct SplitCase
{
    QString text;
    QStringList expected;
};

TEST(SplitListText, StoredListRules)
{
    // An unquoted item ends at a comma, a blank or a control character. A comma closes the item
    // before it, so "a,," gives "a" and "", and the end of the text after it adds nothing. A
    // closing quote ends its item too, so "ab"cd,e yields ab, cd and e. The \x01 literal is cut in
    // two because c is a hex digit and would otherwise be read as part of the escape.
    const SplitCase cases[] = {
        {"", {}},
        {" \t\r\n", {}},
        {"a", {"a"}},
        {"a,b,c", {"a", "b", "c"}},
        {"a,", {"a"}}, // a final comma adds nothing
        {"1:5000,1:3000000,", {"1:5000", "1:3000000"}},
        {"a,,b", {"a", "", "b"}},
        {"a,,", {"a", ""}},
        {",a", {"", "a"}},
        {"a, ,b", {"a", "", "b"}},
        {"  a , b ,c", {"a", "b", "c"}},
        {"a b", {"a", "b"}}, // a blank ends an unquoted item
        {"a\tb\x01"
         "c",
         {"a", "b", "c"}},
        {R"("a b","c,d")", {"a b", "c,d"}},
        {R"("x""y")", {R"(x"y)"}},
        {R"("")", {""}},
        {R"("",x)", {"", "x"}},
        {R"("ab"cd,e)", {"ab", "cd", "e"}},
        {R"( "key=Label text" , other)", {"key=Label text", "other"}},
        {R"("unclosed, to the end)", {"unclosed, to the end"}},
        {R"(a"b,c)", {R"(a"b)", "c"}}, // a quote inside an unquoted item is plain
        {QString::fromUtf16(u"\"ä=Ö ö\",é"),
         {QString::fromUtf16(u"ä=Ö ö"), QString::fromUtf16(u"é")}},
        {QString("a") + QChar(0) + "b", {"a", "b"}},
        {QString(QChar(0)), {}},
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(splitListText(c.text), c.expected) << c.text.toStdString();
}

TEST(ItemKey, PartBeforeFirstEquals)
{
    // The cut is at the first equals sign, so "a=b=c" gives "a". An item without the sign and one
    // that starts with it both give an empty key, so an empty result does not tell the two apart.
    const std::pair<QString, QString> cases[] = {
        {"ladut=Ladut ja talviretkeilyreitit", "ladut"},
        {"a=b=c", "a"},
        {"=label", ""},
        {"no key", ""},
        {"", ""},
        {"1:16000", ""},
    };
    for (const auto &[item, key] : cases)
        EXPECT_EQ(itemKey(item), key) << item.toStdString();
}

const QStringList kScalesB{"1:5000",   "1:8000",   "1:16000",  "1:25000",   "1:50000",
                           "1:100000", "1:200000", "1:500000", "1:1000000", "1:3000000"};
// Expected for kkp and also for a key that matches no service, as rowForKey falls back to the same
// values.
const QStringList kScalesC{"1:2000",   "1:4000",    "1:8000",    "1:16000",
                           "1:40000",  "1:80000",   "1:200000",  "1:400000",
                           "1:800000", "1:2000000", "1:4000000", "1:8000000"};

TEST(Services, RowsInListOrder)
{
    const QList<ServiceRow> &rows = services();
    // The assertion stops the test here because the loop below reads rows 0 to 4 with at(), which
    // needs a valid index.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(serviceItems(),
              (QStringList{"mmltor=MML Peruskarttarasteri torrent", "rka2013=Retkikartta 2013",
                           "kkp=Kansalaisen Karttapaikka", "pti=Paikkatietoikkuna",
                           "rka=Retkikartta YKJ/Tuikki"}));

    // The entries are matched to services() by position, so they must stay in the order of the
    // rows. scales and layers hold the expected lengths of the lists, not their content.
    const struct
    {
        const char *key;
        qsizetype scales;
        const char *defaultScale;
        qsizetype layers;
        OptionsPage page;
    } expected[] = {
        {"mmltor", 1, "1:4000", 0, OptionsPage::NotAvailable},
        {"rka2013", 10, "1:16000", 28, OptionsPage::NotAvailable},
        {"kkp", 12, "1:16000", 0, OptionsPage::Kkp},
        {"pti", 13, "1:16000", 2, OptionsPage::Pti},
        {"rka", 9, "1:16000", 20, OptionsPage::NotAvailable},
    };
    for (int i = 0; i < 5; ++i) {
        const ServiceRow &row = rows.at(i);
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(row.key, QString::fromUtf8(expected[i].key));
        EXPECT_EQ(row.key, itemKey(row.item));
        EXPECT_EQ(row.scales.size(), expected[i].scales);
        EXPECT_EQ(row.defaultScale, QString::fromUtf8(expected[i].defaultScale));
        // applyService falls back to the default scale and has to return an index into the list,
        // so the default must be one of the row's own scales.
        EXPECT_TRUE(row.scales.contains(row.defaultScale));
        EXPECT_EQ(row.layers.size(), expected[i].layers);
        EXPECT_EQ(row.optionsPage, expected[i].page);
        for (const QString &scale : row.scales)
            EXPECT_TRUE(QRegularExpression("^1:[0-9]+$").match(scale).hasMatch())
                << scale.toStdString();
        for (const QString &layer : row.layers)
            EXPECT_TRUE(QRegularExpression("^[a-z_]+=.+$").match(layer).hasMatch())
                << layer.toStdString();
    }
}

TEST(Services, EachServiceOffersItsOwnScaleList)
{
    EXPECT_EQ(rowForKey("mmltor").scales, QStringList{"1:4000"});
    EXPECT_EQ(rowForKey("rka2013").scales, kScalesB);
    EXPECT_EQ(rowForKey("kkp").scales, kScalesC);
    QStringList doubled;
    // Doubling from 1000 reaches 4096000 after 12 steps, and the bound is inclusive, which gives
    // the 13 scales counted for pti above.
    for (int denominator = 1000; denominator <= 4096000; denominator *= 2)
        doubled.append(QStringLiteral("1:%1").arg(denominator));
    EXPECT_EQ(rowForKey("pti").scales, doubled);
    QStringList listE = kScalesB;
    listE.removeOne("1:200000");
    EXPECT_EQ(rowForKey("rka").scales, listE);
    EXPECT_EQ(rowForKey("rka").scales.last(), "1:3000000");
}

TEST(Services, LayerItemsKeepTheirLettersAndOrder)
{
    const QStringList &r13 = rowForKey("rka2013").layers;
    const QStringList &r = rowForKey("rka").layers;
    const QStringList &p = rowForKey("pti").layers;
    EXPECT_EQ(r13.first(), "suojelualue=Muut suojelualueet");
    EXPECT_EQ(r13.at(5), QString::fromUtf16(u"pyoratuolireitit=Py\u00f6r\u00e4tuolireitit"));
    EXPECT_EQ(r13.at(12), QString::fromUtf16(u"hirvialue_rajoitus=Hirven mets\u00e4stysalueet"
                                             u" - rajoitukset"));
    EXPECT_EQ(r13.last(), QString::fromUtf16(u"lapineramaa=Lapin er\u00e4maa-alueet"));
    EXPECT_EQ(r.first(), "yleinenvesialue=Yleiset vesialueet");
    EXPECT_EQ(r.at(11), "hirvialue=Hirvialueet");
    EXPECT_EQ(r.last(), "moottorikelkkareitit=Moottorikelkkailureitit ja -urat");
    EXPECT_EQ(p, (QStringList{QString::fromUtf16(u"kiinteistotunnukset=Kiinteist\u00f6tunnukset"),
                              QString::fromUtf16(u"kiinteistojaotus=Kiinteist\u00f6jaotus")}));

    // Keys shared by both outdoor lists carry different labels there.
    for (const char *key : {"hirvialue", "pienriista", "moottorikelkkareitit"}) {
        // Returns the first item with the key, or an empty string when there is none. The two
        // emptiness checks below are needed because a key found in just one of the lists would
        // also pass the inequality check.
        const auto find = [key](const QStringList &list) {
            for (const QString &item : list)
                if (itemKey(item) == QLatin1String(key))
                    return item;
            return QString();
        };
        EXPECT_FALSE(find(r13).isEmpty()) << key;
        EXPECT_FALSE(find(r).isEmpty()) << key;
        EXPECT_NE(find(r13), find(r)) << key;
    }
}

TEST(RowForKey, ExactMatchElseKkpValues)
{
    for (const ServiceRow &row : services())
        EXPECT_EQ(&rowForKey(row.key), &row) << row.key.toStdString();
    // The lookup does not trim, fold case or accept part of a key: "rka2" lies between "rka" and
    // "rka2013" and matches neither. Such keys get the kkp values instead of an error.
    for (const QString key : {"", "KKP", " kkp", "kkp ", "rka2", "unknown"}) {
        const ServiceRow &row = rowForKey(key);
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(row.scales, kScalesC);
        EXPECT_EQ(row.defaultScale, "1:16000");
        EXPECT_TRUE(row.layers.isEmpty());
        EXPECT_EQ(row.optionsPage, OptionsPage::Kkp);
    }
}

// The key names the service being chosen, while scale and layer are what the form still holds from
// before.
struct ApplyCase
{
    const char *what;
    QString key;
    QString scale;
    QString layer;
    bool layerChecked;
    QString expectedScale;
    QString expectedLayer; // "" when nothing is selected
    bool layerControls;    // cmbMapLayer, cbMapLayer and cbNoBg
    bool alphaControls;    // cbMapLayerAlpha and edtMapLayerAlpha
    OptionsPage page;
};

TEST(ApplyService, NewServiceKeepsScaleAndLayerItHoldsElseFallsBackAndEnablesItsControls)
{
    const QString suojelu = "suojelualue=Muut suojelualueet";
    const QString hirviR13 = QString::fromUtf16(u"hirvialue=Hirven mets\u00e4stysalueet");
    const QString firstR = "yleinenvesialue=Yleiset vesialueet";
    const QString pyoraR13 = QString::fromUtf16(u"pyoratuolireitit=Py\u00f6r\u00e4tuolireitit");
    const QString jaotus = QString::fromUtf16(u"kiinteistojaotus=Kiinteist\u00f6jaotus");
    const QString tunnukset = QString::fromUtf16(u"kiinteistotunnukset=Kiinteist\u00f6tunnukset");
    const OptionsPage NA = OptionsPage::NotAvailable;

    // A held scale or layer is kept if the new service lists it; otherwise the scale goes to the
    // row's default and the layer to the first item. Going to rka with 1:200000 therefore ends at
    // 1:16000, the default and not the first entry. Layers are compared as whole items without
    // regard to case, and the result takes the list's own spelling.
    const ApplyCase cases[] = {
        {"kkp 1:16000 -> rka2013 keeps the scale", "rka2013", "1:16000", "", false, "1:16000",
         "suojelualue=Muut suojelualueet", true, false, NA},
        {"-> mmltor takes its only scale", "mmltor", "1:16000", suojelu, false, "1:4000", "", false,
         false, NA},
        {"mmltor -> kkp keeps 1:4000", "kkp", "1:4000", "", false, "1:4000", "", false, false,
         OptionsPage::Kkp},
        {"pti 1:1000 -> kkp falls back to the default", "kkp", "1:1000", jaotus, true, "1:16000",
         "", false, false, OptionsPage::Kkp},
        {"pti keeps a scale of list D", "pti", "1:2048000", "", false, "1:2048000", tunnukset, true,
         false, OptionsPage::Pti},
        {"rka2013 -> rka keeps the same layer item", "rka", "1:25000", suojelu, false, "1:25000",
         suojelu, true, false, NA},
        {"same key, other label: first layer", "rka", "1:25000", hirviR13, false, "1:25000", firstR,
         true, false, NA},
        {"rka has no 1:200000", "rka", "1:200000", "", false, "1:16000", firstR, true, false, NA},
        {"layer kept ignoring case, letters with diaeresis too", "rka2013", "1:5000",
         pyoraR13.toUpper(), true, "1:5000", pyoraR13, true, true, NA},
        {"key alone does not keep a layer", "rka2013", "", "ladut", true, "1:16000", suojelu, true,
         true, NA},
        {"pti, layer unchecked", "pti", "", jaotus, false, "1:16000", jaotus, true, false,
         OptionsPage::Pti},
        {"pti, layer checked", "pti", "1:4096000", jaotus, true, "1:4096000", jaotus, true, true,
         OptionsPage::Pti},
        {"kkp disables everything even with layer checked", "kkp", "1:8000", "", true, "1:8000", "",
         false, false, OptionsPage::Kkp},
        {"mmltor with layer checked", "mmltor", "", "", true, "1:4000", "", false, false, NA},
        {"no service", "", "", "", true, "1:16000", "", false, false, OptionsPage::Kkp},
        {"unknown service keeps a scale of list C", "Pti", "1:8000000", jaotus, true, "1:8000000",
         "", false, false, OptionsPage::Kkp},
    };
    for (const ApplyCase &c : cases) {
        SCOPED_TRACE(c.what);
        const ApplyResult r = applyService(c.key, c.scale, c.layer, c.layerChecked);
        EXPECT_EQ(r.scales, rowForKey(c.key).scales);
        // Both bounds are assertions because at() below needs a valid index. A failure here ends
        // the test, so later cases do not run.
        ASSERT_GE(r.scaleIndex, 0);
        ASSERT_LT(r.scaleIndex, r.scales.size());
        EXPECT_EQ(r.scales.at(r.scaleIndex), c.expectedScale);
        EXPECT_EQ(r.layers, rowForKey(c.key).layers);
        // A negative index means that no layer is selected and must not reach at(); the next check
        // ties it to an empty layer list.
        EXPECT_EQ(r.layerIndex < 0 ? QString() : r.layers.at(r.layerIndex), c.expectedLayer);
        EXPECT_EQ(r.layerIndex < 0, r.layers.isEmpty());
        EXPECT_EQ(r.cmbMapLayerEnabled, c.layerControls);
        EXPECT_EQ(r.cbMapLayerEnabled, c.layerControls);
        EXPECT_EQ(r.cbNoBgEnabled, c.layerControls);
        // Alpha needs both a service with layers and a checked layer: pti turns it on when
        // checked, while kkp leaves it off even then.
        EXPECT_EQ(r.cbMapLayerAlphaEnabled, c.alphaControls);
        EXPECT_EQ(r.edtMapLayerAlphaEnabled, c.alphaControls);
        EXPECT_EQ(r.optionsPage, c.page);
    }
}

TEST(ApplyService, ListSizesForTheDropDowns)
{
    EXPECT_EQ(applyService("pti", "", "", false).scales.size(), 13);
    EXPECT_EQ(applyService("rka2013", "", "", false).layers.size(), 28);
    EXPECT_EQ(applyService("rka", "", "", false).scales.size(), 9);
}

TEST(LayerClick, NoBgFollowsTheCheckUnlikeApply)
{
    // A click depends on the check alone, as no service key is passed. The flags are joined so
    // that one wrong flag is enough to fail.
    const LayerClickResult on = layerClick(true);
    EXPECT_TRUE(on.cbMapLayerAlphaEnabled && on.edtMapLayerAlphaEnabled && on.cbNoBgEnabled);
    const LayerClickResult off = layerClick(false);
    EXPECT_FALSE(off.cbMapLayerAlphaEnabled || off.edtMapLayerAlphaEnabled || off.cbNoBgEnabled);
    // After apply, "nobg" stays enabled for a service with layers while "Layer" is unchecked.
    EXPECT_TRUE(applyService("pti", "", "", false).cbNoBgEnabled);
}

} // namespace
} // namespace pf::catalog
