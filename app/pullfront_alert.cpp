// The message box of the menu launcher: it tells a user who started Pullfront from the menu why
// it did not start, where a line on standard error would reach nobody.
#include "app/LauncherAlert.h"
#include "texts/Language.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pullfront"));
    QApplication::setApplicationDisplayName(QString());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pullfront.png")));
    pf::installTranslations(app);
    pf::showLauncherAlert(QApplication::arguments().mid(1));
    return 0;
}
