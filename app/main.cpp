#include "app/MenuStart.h"
#include "app/PullfrontU.h"
#include "platform/desktop/TerminationRequest.h"
#include "texts/Language.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>
#include <optional>

int main(int argc, char **argv)
{
    // The menu entry's start. The folder is entered before anything else runs, so nothing can
    // read or write the folder the desktop happened to start the program in.
    std::optional<pf::MenuFolder> menuFolder;
    for (int i = 1; i < argc && !menuFolder; ++i)
        if (std::strcmp(argv[i], "--from-menu") == 0)
            menuFolder = pf::enterMenuFolder();
    if (menuFolder && !menuFolder->isEntered())
        std::fprintf(stderr, "pullfront: %s\n", pf::menuRefusalLine(*menuFolder).constData());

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
    // A user who started from the menu sees no standard error: the box says why, and nothing else
    // starts.
    if (menuFolder && !menuFolder->isEntered()) {
        pf::showMenuRefusal(*menuFolder);
        return 1;
    }

    TPullfrontForm form;
    // The end of the desktop session closes the window as the user would: the settings are saved.
    pf::TerminationRequest termination;
    QObject::connect(&termination, &pf::TerminationRequest::requested, &form, &QWidget::close);
    form.show();
    // Runs until the main window has closed and no console window of a running script is left.
    return app.exec();
}
