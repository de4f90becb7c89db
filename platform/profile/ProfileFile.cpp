#include "platform/profile/ProfileFile.h"

#include "platform/core/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pf {

namespace {

// --- Whole numbers ------------------------------------------------------------------------

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// --- Lines of the file --------------------------------------------------------------------

struct Line
{
    qsizetype begin;      // first byte of the line
    qsizetype contentEnd; // end of the text, before CR LF or LF
    qsizetype end;        // after the line end (== contentEnd for a last line without one)
};

std::vector<Line> splitLines(const QByteArray &data)
{
    std::vector<Line> lines;
    qsizetype begin = 0;
    const qsizetype size = data.size();
    while (begin < size) {
        qsizetype nl = data.indexOf('\n', begin);
        if (nl < 0) {
            lines.push_back({begin, size, size});
            break;
        }
        qsizetype contentEnd = nl;
        if (contentEnd > begin && data.at(contentEnd - 1) == '\r')
            --contentEnd;
        lines.push_back({begin, contentEnd, nl + 1});
        begin = nl + 1;
    }
    return lines;
}

// The program's trimming rule (codes 0 to 32 at both ends), on a view: lines may be megabytes.
QByteArrayView trimmedView(QByteArrayView v)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && static_cast<unsigned char>(v[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(v[e - 1]) <= 32)
        --e;
    return v.sliced(b, e - b);
}

enum class LineKind { Other, Section, Key };

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    QByteArrayView name;
    QByteArrayView value; // trimmed, quotes still on
};

ParsedLine parseLine(const QByteArray &data, const Line &line)
{
    const QByteArrayView text =
        trimmedView(QByteArrayView(data).sliced(line.begin, line.contentEnd - line.begin));
    ParsedLine parsed;
    if (text.isEmpty())
        return parsed;
    if (text[0] == '[') {
        qsizetype close = text.indexOf(']');
        if (close < 0)
            close = text.size();
        parsed.kind = LineKind::Section;
        parsed.name = trimmedView(text.sliced(1, close - 1));
        return parsed;
    }
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = trimmedView(text.first(eq));
    parsed.value = trimmedView(text.sliced(eq + 1));
    return parsed;
}

bool sameName(QByteArrayView stored, const QString &wanted)
{
    return QString::compare(QString::fromUtf8(stored), wanted, Qt::CaseInsensitive) == 0;
}

// Where a section and a key sit in the file; -1 when absent. bodyEnd is the index of the line
// after the section's last line.
struct Location
{
    qsizetype section = -1;
    qsizetype bodyEnd = -1;
    qsizetype key = -1;
    QByteArrayView value;
};

Location locate(const QByteArray &data, const std::vector<Line> &lines, const QString &section,
                const QString &key)
{
    Location loc;
    const qsizetype count = static_cast<qsizetype>(lines.size());
    for (qsizetype i = 0; i < count; ++i) {
        const ParsedLine p = parseLine(data, lines[i]);
        if (loc.section < 0) {
            if (p.kind == LineKind::Section && sameName(p.name, section))
                loc.section = i;
            continue;
        }
        if (p.kind == LineKind::Section) {
            loc.bodyEnd = i;
            return loc;
        }
        if (loc.key < 0 && p.kind == LineKind::Key && sameName(p.name, key)) {
            loc.key = i;
            loc.value = p.value;
        }
    }
    if (loc.section >= 0)
        loc.bodyEnd = count;
    return loc;
}

// A file that we cannot open reads as empty; a directory in the file's place included.
std::optional<QByteArray> readAllBytes(const QString &path)
{
    if (QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

QByteArray lineEndOf(const QByteArray &data)
{
    const qsizetype nl = data.indexOf('\n');
    if (nl > 0 && data.at(nl - 1) == '\r')
        return QByteArrayLiteral("\r\n");
    return QByteArrayLiteral("\n");
}

QByteArray withKey(const QByteArray &data, const QString &section, const QString &key,
                   const QString &value)
{
    const QByteArray eol = lineEndOf(data);
    QByteArray cleanValue = value.toUtf8();
    cleanValue.replace('\r', ' ').replace('\n', ' ');
    const QByteArray keyLine = key.toUtf8() + '=' + cleanValue;

    const std::vector<Line> lines = splitLines(data);
    const Location loc = locate(data, lines, section, key);
    QByteArray out = data;
    if (loc.key >= 0) {
        const Line &line = lines[loc.key];
        out.replace(line.begin, line.contentEnd - line.begin, keyLine);
        return out;
    }
    if (loc.section >= 0) {
        // After the section's last non-blank line, so blank lines before the next section stay
        // where they are.
        qsizetype last = loc.section;
        for (qsizetype i = loc.bodyEnd - 1; i > loc.section; --i) {
            const Line &line = lines[i];
            if (!trimmedView(QByteArrayView(data).sliced(line.begin, line.contentEnd - line.begin))
                     .isEmpty()) {
                last = i;
                break;
            }
        }
        const Line &after = lines[last];
        if (after.end == after.contentEnd) // last line of the file, no line end yet
            out.insert(after.end, eol + keyLine + eol);
        else
            out.insert(after.end, keyLine + eol);
        return out;
    }
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += eol;
    out += '[' + section.toUtf8() + ']' + eol + keyLine + eol;
    return out;
}

// --- Writing ------------------------------------------------------------------------------

// Follows symbolic links so that a write replaces the file they point to, not the link.
QByteArray resolveLinks(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), target.size());
        if (n <= 0 || n >= target.size())
            return path;
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            target.prepend(slash >= 0 ? path.left(slash + 1) : QByteArray());
        }
        path = target;
    }
    return path;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Temporary file beside the target, then renamed over it: a program killed at any moment leaves
// either the old file or the new one. No fsync per key: a save writes dozens of keys, and a sync
// each made closing the window take a quarter of a second on a busy disk.
bool replaceAtomically(const QByteArray &target, const QByteArray &bytes, const struct stat *old)
{
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray tmpl = (slash >= 0 ? target.left(slash + 1) : QByteArray()) + '.' +
                      target.mid(slash + 1) + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    bool ok = true;
    if (old) {
        ok = ::fchmod(fd, old->st_mode & 07777) == 0;
        if (ok && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
            // Only the owner's own files can be given away; a user rewriting a file that is
            // not theirs keeps it as their own, as any editor would.
        }
    } else {
        ok = ::fchmod(fd, newFileMode()) == 0;
    }
    ok = ok && writeAll(fd, bytes);
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(tmpl.constData());
        return false;
    }
    return true;
}

} // namespace

std::optional<qint32> parseWholeNumber(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == u' ')
        ++i;
    if (i == n)
        return std::nullopt;

    qsizetype hexStart = -1;
    if (text.at(i) == u'$' || text.at(i) == u'x' || text.at(i) == u'X')
        hexStart = i + 1;
    else if (text.at(i) == u'0' && i + 1 < n && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X'))
        hexStart = i + 2;
    if (hexStart >= 0) {
        const qsizetype digits = n - hexStart;
        if (digits < 1 || digits > 8)
            return std::nullopt;
        quint32 value = 0;
        for (qsizetype k = hexStart; k < n; ++k) {
            const int d = hexDigit(text.at(k));
            if (d < 0)
                return std::nullopt;
            value = value * 16 + static_cast<quint32>(d);
        }
        return static_cast<qint32>(value);
    }

    bool negative = false;
    if (text.at(i) == u'+' || text.at(i) == u'-') {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == n)
        return std::nullopt;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        value = value * 10 + (u - '0');
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return std::nullopt;
    return static_cast<qint32>(value);
}

ProfileFile::ProfileFile(const QString &path) : m_path(QFileInfo(path).absoluteFilePath()) {}

QString ProfileFile::readString(const QString &section, const QString &key,
                                const QString &defaultValue) const
{
    const std::optional<QByteArray> data = readAllBytes(m_path);
    if (!data)
        return defaultValue;
    const Location loc = locate(*data, splitLines(*data), section, key);
    if (loc.key < 0)
        return defaultValue;
    QByteArrayView value = loc.value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    QString text = QString::fromUtf8(value);
    if (text.size() > MaxValueLength) {
        text.truncate(MaxValueLength);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

bool ProfileFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

qint32 ProfileFile::readInteger(const QString &section, const QString &key,
                                qint32 defaultValue) const
{
    return parseWholeNumber(readString(section, key, QString())).value_or(defaultValue);
}

void ProfileFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const auto fail = [this]() {
        return Error(
            QCoreApplication::translate("pf::ProfileFile", "Unable to write to %1").arg(m_path));
    };
    const QByteArray target = resolveLinks(QFile::encodeName(m_path));

    QByteArray data;
    struct stat st;
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (exists) {
        // A file without its owner's write bit is read-only, also for a user (root) whom the
        // permission bits do not stop; replacing it through a rename would bypass them.
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR) ||
            ::access(target.constData(), W_OK) != 0)
            throw fail();
        const std::optional<QByteArray> old = readAllBytes(QFile::decodeName(target));
        if (!old)
            throw fail();
        data = *old;
    } else if (errno != ENOENT) {
        throw fail();
    }

    if (!replaceAtomically(target, withKey(data, section, key, value), exists ? &st : nullptr))
        throw fail();
}

void ProfileFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void ProfileFile::writeInteger(const QString &section, const QString &key, qint32 value)
{
    writeString(section, key, QString::number(value));
}

} // namespace pf
