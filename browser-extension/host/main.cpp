// pullfront-browser-host: started by a browser for Pullfront's extension (native messaging). It
// relays Pullfront's questions to the extension and the answers back, and ends with the browser.

#include "browser-extension/host/HostRelay.h"
#include "platform/nativemessaging/LocalChannel.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    // A reader that went away is seen as a failed write, not as a signal that ends the host.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // The browser passes the manifest's path and the extension's id or origin; the host needs
    // neither: the manifest already names the one extension allowed to start it.
    pf::HostRelay relay(STDIN_FILENO, STDOUT_FILENO, pf::browserHostDir());
    QString error;
    if (!relay.start(&error)) {
        std::fprintf(stderr, "pullfront-browser-host: %s\n", qPrintable(error));
        return 1;
    }
    QObject::connect(&relay, &pf::HostRelay::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    return app.exec();
}
