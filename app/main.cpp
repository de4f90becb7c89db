#include "app/PullfrontU.h"
#include "platform/desktop/TerminationRequest.h"
#include "texts/Language.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pullfront"));
    // No display name: the window system would append it to every window's title. The
    // application's own title is set from the window's caption once start-up has run.
    QApplication::setApplicationDisplayName(QString());
    // Ties the window to the menu entry: Wayland desktops take its icon and name from there.
    QGuiApplication::setDesktopFileName(QStringLiteral("pullfront"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pullfront.png")));
    // Finnish (or another built-in language) when the locale asks for it, else English.
    pf::installTranslations(app);

    TPullfrontForm form;
    // The end of the desktop session closes the window as the user would: the settings are saved.
    pf::TerminationRequest termination;
    QObject::connect(&termination, &pf::TerminationRequest::requested, &form, &QWidget::close);
    form.show();
    // Runs until the main window has closed and no console window of a running script is left.
    return app.exec();
}
