#pragma once

#include <QString>
#include <QStringList>

namespace pf {

// The rows of the direction list, in list order.
const QStringList &directionItems();

// The rows of the save-type list, in list order.
const QStringList &saveTypeItems();

// The fetch form as the window reads it from its controls at the moment of the press. Texts
// are as the controls hold them; composing decides what is trimmed or quoted.
struct FetchForm
{
    bool cornersMode = false;
    QString serviceKey; // "" when no service is selected
    bool cachedOnly = false;
    QString cacheText;
    bool palette = false;
    QString directionText; // "" when no direction is selected
    bool nownow = false;
    bool startTime = false;
    QString startTimeText;
    bool save = false;
    QStringList checkedSaveTypesInListOrder;
    QString saveTypesText; // the closed box's text: the checked types joined by blanks
    bool overlap = false;
    QString overlapNx;
    QString overlapNy;
    QString overlapKm;
    bool layerChecked = false;
    QString layerKey; // "" for a service without layers
    bool layerAlphaChecked = false;
    QString alphaText;
    bool noBg = false;
    bool kkpOrto = false;
    bool ktjraja = false;
    bool terrain = false;
    bool ptiOrto = false;
    QString mapName; // as typed
    QString coordN;
    QString coordE;
    QString sizeX;
    QString sizeY;
    QString coordBlN;
    QString coordBlE;
    QString coordTrN;
    QString coordTrE;
    QString scaleText; // "" when no scale is selected
};

// The script's arguments for a fetch, each piece led by one blank, so the result starts with a
// blank and goes right after the command prefix.
QString composeFetchArguments(const FetchForm &form);

} // namespace pf
