#pragma once

#include "platform/process/Process.h"

#include <QCoreApplication>
#include <QString>

#include <functional>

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

    // Writes the last captured output to fileName in the current folder: a blank line, each
    // line ended by CR LF, a blank line. The file is replaced whole (a link in its place is
    // replaced, not followed), the captured lines are let go, and the absolute path returned.
    QString writeCapturedOutput(const QString &fileName);

private:
    Process &m_process;
    Log m_log;
};

} // namespace pf
