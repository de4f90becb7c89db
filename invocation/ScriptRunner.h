#pragma once

#include "platform/files/Ownership.h"
#include "platform/process/Process.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <optional>

namespace pf {

// What a button asks of the script: the locations as the edit boxes give them and the
// arguments after the script's name (" --help").
struct ScriptRequest
{
    QString interpreterLocation;
    QString scriptLocation;
    QString arguments;
    bool capture = false;      // output collected as lines, no console
    bool simulateOnly = false; // logged, never run
};

// How a request ended up. A refusal carries the message to show; a started run is the
// process component's, a console may attach to it.
struct ScriptStart
{
    QString commandLine; // as logged
    ProcessRun *run = nullptr;
    QString refusal;
    bool locationsMissing = false;
};

// The rules of running tilepull: every command line is logged first, then the run is refused
// while another one runs or while a location is empty; otherwise the interpreter starts in the
// script's folder with the arguments split from the logged text, so the log shows exactly what
// ran. A failed start throws what Process::start throws.
class ScriptRunner
{
    Q_DECLARE_TR_FUNCTIONS(pf::ScriptRunner)

public:
    using Log = std::function<void(const QString &line)>;

    ScriptRunner(Process &process, Log log);

    ScriptStart run(const ScriptRequest &request, Process::DoneHandler onDone);

    // Where the captured output went. A file of the name asked for that is not the user's own
    // (another user's, even root's, or one that others may write to) is left alone: the output
    // then goes to a file of the user's own beside it ("Help-<user>.txt", or a fresh name when
    // that one is not the user's either), and `passedOver` says which file and whose it is.
    struct Output
    {
        QString path;
        QString passedOver;
        Ownership passedOverOwner;

        // For the log: which file was left alone, whose it is, and where the output is.
        QString passedOverMessage() const;
    };

    // Writes the last captured output to fileName in the current folder: a blank line, each
    // line ended by CR LF, a blank line. The file is replaced whole (a link of the user's in its
    // place is replaced, not followed), made writable by the user alone, and the captured lines
    // are let go.
    Output writeCapturedOutput(const QString &fileName);

    // Why a written output is not to be handed to the desktop's viewer: it is no longer a regular
    // file of the user's own (judged on a handle of it, not followed through a link). Nothing
    // when it may be opened.
    static std::optional<QString> refusalToOpen(const QString &path);

private:
    Process &m_process;
    Log m_log;
};

} // namespace pf
