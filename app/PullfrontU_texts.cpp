// Built-in help texts, help balloons and the site link.
#include "app/PullfrontU.h"

#include "ui_PullfrontU.h"

#include "platform/core/Text.h"
#include "platform/desktop/Desktop.h"
#include "platform/widgets/BalloonHint.h"
#include "platform/widgets/LinkLabel.h"
#include "texts/TextResources.h"

void TPullfrontForm::btnActionsHelpClick()
{
    JvBalloonHint->showAt(ui->pnlButtons, pf::LoadTextResource(QStringLiteral("actions")));
}

void TPullfrontForm::btnGetParamsHelpClick()
{
    JvBalloonHint->showAt(ui->btnGrabURL, pf::LoadTextResource(QStringLiteral("getparams")));
}

void TPullfrontForm::edtSiteUrlExit()
{
    const QString address = pf::trimmed(ui->edtSiteUrl->text());
    ui->JvLinkLabel->setCaption(QStringLiteral("<link>") + address + QStringLiteral("</link>"));
    ui->lblSiteUrlDesc->setVisible(!address.isEmpty());
}

void TPullfrontForm::JvLinkLabelClick()
{
    // The click opens what the box holds now, not what the link shows.
    const QString address = pf::trimmed(ui->edtSiteUrl->text());
    if (!pf::Desktop::instance().openUrl(address))
        ShowError(QStringLiteral("Unable to launch your default browser. Reason: %1")
                      .arg(QStringLiteral("the desktop could not open %1").arg(address)));
}
