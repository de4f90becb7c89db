#pragma once

#include <QString>
#include <QStringList>

namespace pf {

// The message the menu launcher's box shows when it does not start Pullfront, from the
// launcher's arguments: a reason and what it names (folders, a link, a system message). An
// unknown reason shows the arguments as they are.
QString launcherAlertText(const QStringList &arguments);

// The box itself: caption "Pullfront", the error icon, the text as plain text.
void showLauncherAlert(const QStringList &arguments);

} // namespace pf
