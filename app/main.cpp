#include "app/PullfrontU.h"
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
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pullfront.png")));
    // Finnish (or another built-in language) when the locale asks for it, else English.
    pf::installTranslations(app);

    TPullfrontForm form;
    form.show();
    // Runs until the main window has closed and no console window of a running script is left.
    return app.exec();
}
