// Firefox read through the desktop's accessibility interface: the user is asked once, the answer
// is kept in Pullfront.ini, and the setting goes back as it was (at close, or at the next start
// after a run that was killed).
#include "app/PullfrontU.h"

#include "platform/browserlink/AccessibilitySwitch.h"
#include "platform/browserlink/ActivationLog.h"
#include "platform/browserlink/FocusNudge.h"
#include "platform/desktop/Desktop.h"
#include "platform/profile/ProfileFile.h"
#include "settings/SettingKeys.h"

#include <QStandardPaths>

void TPullfrontForm::setUpAccessibility()
{
    const QString section = QString::fromLatin1(pf::settings::kAccessibilitySection);
    const QString key = QString::fromLatin1(pf::settings::kAccessibilityKey);
    // Beside the user's other settings rather than in the runtime folder: the desktop keeps the
    // switch across a new login, which empties that folder.
    m_accessibility = new pf::AccessibilitySwitch(
        pf::sessionAccessibilityBus(),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/pullfront/accessibility-switched-on"),
        this);
    m_accessibility->setConsent(pf::consentOfSetting(SettingsFile->readString(section, key, {})));
    m_activations = new pf::ActivationLog(this);
    m_accessibility->restoreAfterKill();

    // The question belongs to a press; its answer goes back through the press.
    connect(m_getParams, &pf::GetParams::consentRequested, this, [this] {
        using Answer = pf::Desktop::YesNoAlways;
        const Answer answer = pf::Desktop::instance().askYesNoAlways(
            this, tr("Get Params"),
            tr("Read the page directly from Firefox? Pullfront switches on the desktop's "
               "accessibility interface while it runs; screen readers use the same interface. "
               "Firefox's windows are told to notice it, without coming to the front."));
        // Dismissed (Esc): not now; the next press asks again.
        m_getParams->answerConsent(answer == Answer::Always ? pf::AccessibilityConsent::Always
                                   : answer == Answer::Yes  ? pf::AccessibilityConsent::Yes
                                   : answer == Answer::No   ? pf::AccessibilityConsent::No
                                                            : pf::AccessibilityConsent::Unasked);
    });
    connect(m_accessibility, &pf::AccessibilitySwitch::consentChanged, this,
            [this, section, key](pf::AccessibilityConsent consent) {
                SettingsFile->writeString(section, key, pf::consentSetting(consent));
                if (const std::optional<QString> failure =
                        failureOf([this] { SettingsFile->save(); }))
                    ShowError(*failure);
            });
    // With Always, Firefox is to find it on before the first press. Firefox, started before,
    // looks at the setting again only when told of a focus change; a press tells it again if this
    // was missed.
    m_accessibility->switchOnAtStart([] { pf::nudgeFirefoxWindows(); });
}
