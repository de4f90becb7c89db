// Built-in help texts, help balloons and the site link.
#include "app/PullfrontU.h"

#include "ui_PullfrontU.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/desktop/Desktop.h"
#include "platform/widgets/BalloonHint.h"
#include "platform/widgets/LinkLabel.h"
#include "texts/SiteLink.h"
#include "texts/TextResources.h"

// The help texts are read afresh on every click. The balloon points at the button bar, not at
// the help button itself.
void TPullfrontForm::btnActionsHelpClick()
{
    m_balloon->showAt(ui->pnlButtons, pf::LoadTextResource(QStringLiteral("actions")));
}

void TPullfrontForm::btnGetParamsHelpClick()
{
    m_balloon->showAt(ui->btnGrabURL, pf::LoadTextResource(QStringLiteral("getparams")));
}

void TPullfrontForm::edtSiteUrlExit()
{
    ui->JvLinkLabel->setCaption(pf::siteLinkCaption(ui->edtSiteUrl->text()));
    ui->lblSiteUrlDesc->setVisible(!pf::trimmed(ui->edtSiteUrl->text()).isEmpty());
}

void TPullfrontForm::JvLinkLabelClick()
{
    // The click opens what the box holds now, not what the link shows.
    try {
        const std::optional<QUrl> url = pf::siteAddressToOpen(ui->edtSiteUrl->text());
        if (!url)
            return; // an empty box: the label shows nothing, so there is nothing to open
        if (!pf::Desktop::instance().openUrl(url->toString()))
            throw pf::Error(tr("the desktop could not open %1").arg(url->toDisplayString()));
    } catch (const pf::Error &error) {
        ShowError(tr("Unable to launch your default browser. Reason: %1").arg(error.message()));
    }
}
