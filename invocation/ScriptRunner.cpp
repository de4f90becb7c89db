#include "invocation/ScriptRunner.h"

#include "invocation/CommandLine.h"
#include "invocation/Locations.h"
#include "platform/core/Error.h"
#include "platform/core/PathStyle.h"
#include "platform/files/DurableFile.h"

#include <QDir>

namespace pf {

namespace {

QByteArray framedLines(const LineAssembler &lines)
{
    static const QByteArray lineEnd("\r\n");
    qsizetype size = 2 * lineEnd.size();
    for (qsizetype i = 0; i < lines.lineCount(); ++i)
        size += lines.line(i).size() + lineEnd.size();
    QByteArray bytes;
    bytes.reserve(size);
    bytes += lineEnd;
    for (qsizetype i = 0; i < lines.lineCount(); ++i) {
        bytes += lines.line(i);
        bytes += lineEnd;
    }
    bytes += lineEnd;
    return bytes;
}

} // namespace

ScriptRunner::ScriptRunner(Process &process, Log log) : m_process(process), m_log(std::move(log)) {}

ScriptStart ScriptRunner::run(const ScriptRequest &request, Process::DoneHandler onDone)
{
    ScriptStart start;
    start.commandLine =
        commandPrefix(request.interpreterLocation, request.scriptLocation, nativePathStyle()) +
        request.arguments;
    m_log(start.commandLine);
    if (request.simulateOnly)
        return start;
    if (m_process.isBusy()) {
        start.refusal = Process::busyMessage();
        return start;
    }
    if (request.interpreterLocation.isEmpty() || request.scriptLocation.isEmpty()) {
        start.refusal = tr("Set the locations of the Python interpreter and the tilepull script "
                           "on the Settings page.");
        start.locationsMissing = true;
        return start;
    }
    Process::StartInfo info;
    info.arguments = splitCommandLine(start.commandLine);
    info.workingDirectory = scriptDirectory(request.scriptLocation, nativePathStyle());
    info.capture = request.capture;
    start.run = m_process.start(info, std::move(onDone));
    return start;
}

QString ScriptRunner::writeCapturedOutput(const QString &fileName)
{
    const QString path = QDir::current().absoluteFilePath(fileName);
    const QByteArray bytes = framedLines(m_process.captured());
    // A link in the file's place is replaced, never written through. The file lives only while
    // it is shown, so it is not synced to disk: waiting for the disk would only hold the run's
    // end back.
    DurableWrite how;
    how.links = DurableWrite::Links::Replace;
    how.filler = ' ';
    how.sync = false;
    if (const std::optional<QString> failure = replaceFile(path, bytes, how))
        throw Error(tr("Unable to write %1: %2").arg(path, *failure));
    m_process.clearCapturedLines();
    return path;
}

} // namespace pf
