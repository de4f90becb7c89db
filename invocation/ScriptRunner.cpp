#include "invocation/ScriptRunner.h"

#include "invocation/CommandLine.h"
#include "invocation/Locations.h"
#include "platform/core/Error.h"
#include "platform/core/PathStyle.h"
#include "platform/files/DurableFile.h"
#include "platform/files/RegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whether an output file is the user's to write over and to show: the user's own, root's not
// counting (a root-owned Help.txt in a shared folder is not one this program wrote), and writable
// by nobody else. A symbolic link is judged by its owner alone; its mode bits mean nothing.
Ownership outputOwnership(const struct stat &info, uid_t user)
{
    if (info.st_uid != user)
        return {Ownership::Verdict::OtherUser, info.st_uid};
    if (S_ISLNK(info.st_mode))
        return {Ownership::Verdict::Own, info.st_uid};
    return ownershipOf(info, user);
}

// Whose the thing at a path is, judged on a handle on the very name (a link is not followed);
// nothing when nothing is there.
std::optional<Ownership> outputOwnershipAt(const QString &path, uid_t user)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt; // missing, or unreachable, which the write then reports
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    return known ? std::optional<Ownership>(outputOwnership(info, user)) : std::nullopt;
}

} // namespace

QString ScriptRunner::Output::passedOverMessage() const
{
    if (passedOver.isEmpty())
        return QString();
    const QString owner = userName(passedOverOwner.owner);
    return passedOverOwner.verdict == Ownership::Verdict::OtherUser
               ? tr("%1 belongs to %2, so Pullfront left it alone and wrote the output to %3.")
                     .arg(passedOver, owner, path)
               : tr("%1 belongs to %2, but other users can write to it, so Pullfront left it "
                    "alone and wrote the output to %3.")
                     .arg(passedOver, owner, path);
}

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

ScriptRunner::Output ScriptRunner::writeCapturedOutput(const QString &fileName)
{
    const uid_t user = ::geteuid();
    const QDir here = QDir::current();
    Output output;
    output.path = here.absoluteFilePath(fileName);
    if (const std::optional<Ownership> whose = outputOwnershipAt(output.path, user);
        whose && !whose->isOwn()) {
        // Not written into, nor renamed over: the file is someone else's to keep.
        output.passedOver = output.path;
        output.passedOverOwner = *whose;
        const QFileInfo name(fileName);
        const QString stem = name.completeBaseName() + u'-' + userName(user);
        const QString suffix = name.suffix().isEmpty() ? QString() : u'.' + name.suffix();
        output.path = here.absoluteFilePath(stem + suffix);
        if (const std::optional<Ownership> also = outputOwnershipAt(output.path, user);
            also && !also->isOwn()) {
            // A fresh name that no one else can have taken.
            QByteArray fresh = QFile::encodeName(here.absoluteFilePath(stem + "-XXXXXX" + suffix));
            const int fd =
                ::mkostemps(fresh.data(), int(QFile::encodeName(suffix).size()), O_CLOEXEC);
            if (fd < 0)
                throw Error(tr("Unable to write %1: %2")
                                .arg(QFile::decodeName(fresh), systemReason(errno)));
            ::close(fd);
            output.path = QFile::decodeName(fresh);
        }
    }
    const QByteArray bytes = framedLines(m_process.captured());
    // A link in the file's place is replaced, never written through. The file lives only while
    // it is shown, so it is not synced to disk: waiting for the disk would only hold the run's
    // end back.
    DurableWrite how;
    how.links = DurableWrite::Links::Replace;
    how.filler = ' ';
    how.sync = false;
    how.ownOnly = true;
    if (const std::optional<QString> failure = replaceFile(output.path, bytes, how))
        throw Error(tr("Unable to write %1: %2").arg(output.path, *failure));
    m_process.clearCapturedLines();
    return output;
}

std::optional<QString> ScriptRunner::refusalToOpen(const QString &path)
{
    RegularFile file(QFile::encodeName(path), O_RDONLY, 0, RegularFile::Links::Refuse);
    QString why;
    switch (file.state()) {
    case RegularFile::State::Open:
        if (const Ownership whose = outputOwnership(file.info(), ::geteuid()); !whose.isOwn())
            why = ownershipReason(whose);
        break;
    case RegularFile::State::Link:
        why = QCoreApplication::translate("pf::RegularFile", "not a regular file");
        break;
    case RegularFile::State::Missing:
        why = systemReason(ENOENT);
        break;
    case RegularFile::State::Refused:
        why = file.refusal();
        break;
    }
    if (why.isEmpty())
        return std::nullopt;
    return tr("Pullfront did not open %1: %2").arg(path, why);
}

} // namespace pf
