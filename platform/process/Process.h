#pragma once

#include "platform/process/LineAssembler.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QSocketNotifier;

namespace pf {

// One started child. A terminal run reports what the child writes to its terminal and takes
// what is typed; a console window attaches to these signals and slots. A run outlives a Process
// that abandons it and then deletes itself once the child has ended.
class ProcessRun : public QObject
{
    Q_OBJECT
public:
    ~ProcessRun() override;

    qint64 processId() const { return m_pid; }

    // Typed keys, to the child's terminal.
    void writeInput(const QByteArray &bytes);
    // Columns and rows of the child's terminal.
    void setTerminalSize(QSize columnsRows);
    // SIGHUP to the child's process group, and SIGKILL to the group after a grace, whether or
    // not the child itself has died of the hangup by then: all of the run ends (ProcessGroup).
    void hangUp();

signals:
    // Output of a terminal run, in pieces of any size.
    void output(const QByteArray &bytes);
    // The child has ended and its output is read. signal is 0 unless a signal ended it.
    void finished(quint32 exitCode, int signal);

private:
    friend class Process;
    ProcessRun(bool capture, int terminal);
    void readTerminal(bool toTheEnd);
    void closeTerminal();
    void childFinished(int code, QProcess::ExitStatus status);

    QProcess m_child;
    qint64 m_pid = 0;
    bool m_capturing;
    bool m_detached = false;
    int m_terminal; // our side of the pseudo-terminal, -1 for a captured run
    QSocketNotifier *m_terminalNotifier = nullptr;
    LineAssembler m_captured;
    std::function<void(quint32 exitCode)> m_onFinished;
};

// Runs one child at a time without a shell and reports its end on the UI thread. A capturing
// run collects stdout and stderr (merged, in the order written) as lines; any other run gets a
// pseudo-terminal, whose output the run reports. Nothing blocks the UI thread.
class Process : public QObject
{
    Q_OBJECT
public:
    using DoneHandler = std::function<void(Process *sender, quint32 exitCode)>;
    struct StartInfo
    {
        QStringList arguments;    // argv; [0] is a path, or a bare name looked up on PATH
        QString workingDirectory; // trimmed before use; empty = inherit
        bool capture = false;     // true: stdout+stderr on one pipe, stdin at EOF; else a terminal
    };

    // The refusal of a start while a child runs.
    static QString busyMessage();

    explicit Process(QObject *parent = nullptr);
    ~Process() override;

    bool isBusy() const { return m_run != nullptr; }

    // Starts the child. A failed start throws pf::Error ("System Error.  Code: N." and the
    // system's text for the error on the next line), leaves the component ready and never calls
    // onDone. Throws busyMessage() when a child is still running. onDone runs on the UI thread
    // once the child has ended and its output is read, with the component already ready again;
    // the exit code is 128 plus the signal number for a child ended by a signal. The returned
    // run lives until the child has ended.
    ProcessRun *start(const StartInfo &info, DoneHandler onDone);

    // Captured output of the last capturing run, the open last line included.
    const LineAssembler &captured() const { return m_captured; }
    void clearCapturedLines() { m_captured = {}; }

    // The window is closing: the running child (and its console) live on, its end is no longer
    // reported. The component is ready again.
    void abandon();

    // Process id of the current or last child (it leads its own process group), 0 if none.
    qint64 processId() const { return m_pid; }

private:
    void runFinished(quint32 exitCode);

    ProcessRun *m_run = nullptr;
    DoneHandler m_onDone;
    LineAssembler m_captured;
    qint64 m_pid = 0;
};

} // namespace pf
