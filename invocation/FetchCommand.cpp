/*
 * Turns the state of the fetch form into one argument text, appended piece by piece: options
 * first, then the map name, four position values and the scale. The result depends on the form
 * alone. Values without an option name are told apart by their place, so the order at the end must
 * stay as it is. The two item lists are built on first use and shared by reference from then on.
 */
#include "invocation/FetchCommand.h"

#include "invocation/Locations.h"
#include "platform/core/Text.h"

namespace pf {

const QStringList &directionItems()
{
    static const QStringList items{
        QStringLiteral("C"),  QStringLiteral("N"),  QStringLiteral("NE"),
        QStringLiteral("E"),  QStringLiteral("SE"), QStringLiteral("S"),
        QStringLiteral("SW"), QStringLiteral("W"),  QStringLiteral("NW")};
    return items;
}

const QStringList &saveTypeItems()
{
    static const QStringList items{
        QStringLiteral("kmz22"), QStringLiteral("map"), QStringLiteral("orux"),
        QStringLiteral("tbtar"), QStringLiteral("tab"), QStringLiteral("cal"),
        QStringLiteral("gux"),   QStringLiteral("kmz"), QStringLiteral("esri")};
    return items;
}

QString composeFetchArguments(const FetchForm &f)
{
    const QChar quote(u'"');
    QString args;

    if (f.cornersMode)
        args += QStringLiteral(" --corners");

    args += QStringLiteral(" --service ") + f.serviceKey;

    if (f.cachedOnly)
        args += QStringLiteral(" --cachedonly");

    const QString cache = trimmed(f.cacheText);
    // Trimmed before quoting, the reverse of the map name below, so blanks typed around the folder
    // never end up inside the quotes.
    if (!cache.isEmpty())
        args += QStringLiteral(" --cache ") + QuoteIfNeeded(cache, quote);

    if (f.palette)
        args += QStringLiteral(" --palette");

    if (!f.cornersMode)
        args += QStringLiteral(" --direction ") + f.directionText;

    if (f.nownow)
        args += QStringLiteral(" --nownow");

    const QString startTime = trimmed(f.startTimeText);
    if (f.startTime && !startTime.isEmpty())
        args += QStringLiteral(" --starttime ") + startTime;

    // The closed box's text decides whether anything is added, the list what: map and kmz checked
    // give " --save map --save kmz".
    if (f.save && !trimmed(f.saveTypesText).isEmpty()) {
        for (const QString &type : f.checkedSaveTypesInListOrder)
            args += QStringLiteral(" --save ") + trimmed(type);
    }

    // The overlap boxes go on untrimmed, empty ones included: the script reports bad values.
    if (f.overlap)
        args +=
            QStringLiteral(" --overlap ") + f.overlapNx + u' ' + f.overlapNy + u' ' + f.overlapKm;

    // Alpha and --nobg hang on the layer: without a checked layer that has a key, their boxes are
    // ignored. The alpha joins the key without a blank, as in "key:50", to stay one argument.
    if (f.layerChecked && !f.layerKey.isEmpty()) {
        args += QStringLiteral(" --layer ") + f.layerKey;
        if (f.layerAlphaChecked)
            args += u':' + trimmed(f.alphaText);
        if (f.noBg)
            args += QStringLiteral(" --nobg");
    }

    // Module options belong to their service, whichever options page happens to show.
    if (f.serviceKey == QLatin1String("kkp")) {
        if (f.kkpOrto)
            args += QStringLiteral(" --orto");
        if (f.ktjraja)
            args += QStringLiteral(" --ktjraja");
    } else if (f.serviceKey == QLatin1String("pti")) {
        if (f.terrain)
            args += QStringLiteral(" --terrain");
        // Both services use the same switch but have separate boxes, so a tick left on the other
        // service's page has no effect.
        if (f.ptiOrto)
            args += QStringLiteral(" --orto");
    }

    // Quoted before trimming, so blanks typed at the ends stay inside the quotes.
    args += u' ' + trimmed(QuoteIfNeeded(f.mapName, quote));

    // This choice has to follow the same flag as --corners above, since the four values themselves
    // don't show whether they are two corners or a point and a size.
    const QStringList position = f.cornersMode
                                     ? QStringList{f.coordBlN, f.coordBlE, f.coordTrN, f.coordTrE}
                                     : QStringList{f.coordN, f.coordE, f.sizeX, f.sizeY};
    for (const QString &value : position)
        args += u' ' + trimmed(value);

    args += u' ' + f.scaleText;
    return args;
}

} // namespace pf
