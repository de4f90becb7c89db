#include "platform/files/RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace pf {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::generic_category().message(error));
}

RegularFile::RegularFile(const QByteArray &path, int openFlags, qint64 maxBytes, Links links)
    : m_maxBytes(maxBytes)
{
    const bool follow = links == Links::Follow;
    if ((follow ? ::stat : ::lstat)(path.constData(), &m_info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            m_state = State::Missing;
        else
            refuse(errno);
        return;
    }
    if (!follow && S_ISLNK(m_info.st_mode)) {
        m_state = State::Link;
        return;
    }
    if (!S_ISREG(m_info.st_mode)) {
        m_notRegular = true;
        return;
    }
    m_fd = ::open(path.constData(),
                  openFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (m_fd < 0) {
        refuse(errno);
        return;
    }
    if (::fstat(m_fd, &m_info) != 0) {
        refuse(errno);
        return;
    }
    if (!S_ISREG(m_info.st_mode)) {
        m_notRegular = true;
        return;
    }
    m_state = State::Open;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RegularFile::refuse(int error)
{
    m_state = State::Refused;
    m_error = error;
}

std::optional<QByteArray> RegularFile::readAll()
{
    if (m_state != State::Open)
        return std::nullopt;
    if (m_info.st_size > m_maxBytes) {
        m_tooLarge = true;
        return std::nullopt;
    }
    // One byte past the size seen tells whether the file grew meanwhile.
    QByteArray data(qsizetype(m_info.st_size) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == data.size()) {
            if (used > m_maxBytes) {
                m_tooLarge = true;
                return std::nullopt;
            }
            data.resize(qsizetype(std::min<qint64>(qint64(used) * 2, m_maxBytes + 1)));
        }
        const ssize_t n = ::pread(m_fd, data.data() + used, size_t(data.size() - used), used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = errno;
            return std::nullopt;
        }
        if (n == 0)
            break;
        used += n;
    }
    if (used > m_maxBytes) {
        m_tooLarge = true;
        return std::nullopt;
    }
    data.truncate(used);
    return data;
}

QString RegularFile::refusal() const
{
    if (m_notRegular)
        return QCoreApplication::translate("pf::RegularFile", "not a regular file");
    if (m_tooLarge)
        return QCoreApplication::translate("pf::RegularFile", "larger than %1")
            .arg(QLocale().formattedDataSize(m_maxBytes, 0, QLocale::DataSizeIecFormat));
    return systemReason(m_error);
}

std::optional<QByteArray> readBoundedFile(const QString &path, qint64 maxBytes)
{
    RegularFile file(QFile::encodeName(path), O_RDONLY, maxBytes, RegularFile::Links::Follow);
    return file.readAll();
}

} // namespace pf
