#include "app/PullfrontU.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pullfront"));
    // The title is set from the window's caption once start-up has run.
    QApplication::setApplicationDisplayName(QString());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pullfront.png")));

    TPullfrontForm form;
    form.show();
    // Runs until the main window has closed and no console window of a running script is left.
    return app.exec();
}
