#include "invocation/ScriptRunner.h"

#include "invocation/CommandLine.h"
#include "invocation/Locations.h"
#include "platform/core/Error.h"
#include "platform/core/PathStyle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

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

ScriptRunner::ScriptRunner(Process &process, Log log) : m_process(process), m_log(std::move(log))
{
}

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
    // A new file beside the old one, renamed over it: rename replaces whatever stands at the
    // name, a symbolic link included, where opening the name would write through the link.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    QString failure;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        failure = file.errorString();
    } else {
        file.close();
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(),
                                QFile::encodeName(path).toStdString(), error);
        if (error)
            failure = QString::fromStdString(error.message());
        else
            file.setAutoRemove(false);
    }
    if (!failure.isEmpty())
        throw Error(tr("Unable to write %1: %2").arg(path, failure));
    m_process.clearCapturedLines();
    return path;
}

} // namespace pf
