#pragma once

#include "platform/process/ConsoleWindow.h"
#include "platform/process/LineAssembler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace pf {

class ChildRun;

// Runs one child at a time without a shell and reports its end on the UI thread. A capturing run
// collects stdout and stderr (merged, in the order written) as lines; any other run gets a
// console window of its own on a pseudo-terminal. Nothing blocks the UI thread: output and the
// child's exit are watched with socket notifiers.
class Process : public QObject
{
    Q_OBJECT
public:
    using DoneHandler = std::function<void(Process *sender, quint32 exitCode)>;
    struct StartInfo
    {
        QStringList arguments;    // argv; [0] is a path, or a bare name looked up on PATH
        QString workingDirectory; // trimmed before use; empty = inherit
        bool capture = false;     // true: stdout+stderr on one pipe, stdin at EOF, no console
        QString title;            // console window title (the command line as logged)
    };

    explicit Process(QObject *parent = nullptr);
    ~Process() override;

    bool isBusy() const { return m_run != nullptr; }

    // Starts the child. A failed start throws pf::Error ("System Error.  Code: N." and the
    // system's text for the error on the next line), leaves the component ready and never calls
    // onDone. Throws as well when a child is still running. onDone runs on the UI thread once the
    // child has ended and its output is drained, with the component already ready again; the
    // exit code is 128 plus the signal number for a child ended by a signal.
    void start(const StartInfo &info, DoneHandler onDone);

    // Captured output of the last capturing run, the open last line included.
    const LineAssembler &captured() const { return m_captured; }
    void clearCapturedLines() { m_captured = {}; }

    // The window is closing: the running child (and its console) live on, its end is no longer
    // reported. The component is ready again.
    void abandon();

    // The console of the current or last non-capturing run; null once it has been closed.
    ConsoleWindow *console() const { return m_console; }
    // Process id of the current or last child (it leads its own process group), 0 if none.
    qint64 processId() const { return m_pid; }

private:
    void runFinished(quint32 exitCode);

    ChildRun *m_run = nullptr;
    DoneHandler m_onDone;
    LineAssembler m_captured;
    QPointer<ConsoleWindow> m_console;
    qint64 m_pid = 0;
};

} // namespace pf
