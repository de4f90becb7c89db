// A program that quits while a run it started is still about, for the console tests:
//   console_exit_helper MODE WORKDIR PROGRAM ARGS...
// starts PROGRAM in WORKDIR and, once the file WORKDIR/ready exists, quits as MODE says:
//   open      with the run's console open
//   closed    right after closing the console
//   ended     once the run has ended, with its console open
//   captured  with a captured run, which has no console
// Its last output line is "exit took N ms": from the quit to the end of the application object.
#include "platform/console/ConsoleWindow.h"
#include "platform/process/Process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const QByteArray mode = argv[1];
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QElapsedTimer sinceQuit;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false); // quits only as MODE says
        pf::Process process;
        pf::Process::StartInfo info;
        for (int i = 3; i < argc; ++i)
            info.arguments << QString::fromLocal8Bit(argv[i]);
        info.workingDirectory = dir;
        info.capture = mode == "captured";
        bool ended = false;
        pf::ProcessRun *run = process.start(info, [&](pf::Process *, quint32) { ended = true; });
        pf::ConsoleWindow *console =
            info.capture ? nullptr : pf::ConsoleWindow::open(run, QStringLiteral("run"));
        std::printf("child %lld\n", process.processId());
        std::fflush(stdout);

        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!QFile::exists(dir + QStringLiteral("/ready")) || (mode == "ended" && !ended))
                return;
            poll.stop();
            if (mode == "closed")
                console->close();
            sinceQuit.start();
            QApplication::quit();
        });
        poll.start(10);
        app.exec();
        process.abandon();
    }
    std::printf("exit took %lld ms\n", sinceQuit.isValid() ? sinceQuit.elapsed() : -1);
    return 0;
}
