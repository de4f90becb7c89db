// The settings file reader and writer on a fuzzed file: reading never fails, a value read back
// after a write is the value written (as the read rules shape it), and the write keeps every
// byte of the other lines.
#include "fuzz/FuzzCheck.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/profile/ProfileFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace {

// One scratch folder per fuzzing process, in memory when the machine offers it.
struct ScratchFolder
{
    QString path;
    ScratchFolder()
    {
        const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm")
                                 : QDir::tempPath();
        path = base + QStringLiteral("/pf-fuzz-profile-%1").arg(::getpid());
        QDir().mkpath(path);
    }
    ~ScratchFolder() { QDir(path).removeRecursively(); }
};

// Section and key names as the program uses them: plain letters and digits.
QString plainName(const std::string &bytes, const char *fallback)
{
    QString name;
    for (const char c : bytes)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += QLatin1Char(c);
    return name.isEmpty() ? QString::fromLatin1(fallback) : name;
}

// What reading gives for a written value: line breaks became blanks, the text is trimmed,
// loses one pair of enclosing quotes and is cut to the longest value.
QString valueAsRead(QString value)
{
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    value = pf::trimmed(value);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    if (value.size() > pf::ProfileFile::kMaxValueLength) {
        value.truncate(pf::ProfileFile::kMaxValueLength);
        if (value.back().isHighSurrogate())
            value.chop(1);
    }
    return value;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    PF_FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ScratchFolder scratch;
    // A value never holds a line break, so this can only come back as the default.
    static const QString absent = QStringLiteral("\n(absent)");

    FuzzedDataProvider provider(data, size);
    const QString section = plainName(provider.ConsumeRandomLengthString(16), "Settings");
    const QString key = plainName(provider.ConsumeRandomLengthString(16), "Key");
    const std::string valueBytes = provider.ConsumeRandomLengthString(3000);
    const QString value = QString::fromUtf8(valueBytes.data(), qsizetype(valueBytes.size()));
    const std::string contentBytes = provider.ConsumeRemainingBytesAsString();
    const QByteArray before(contentBytes.data(), qsizetype(contentBytes.size()));

    const QString path = scratch.path + QStringLiteral("/Pullfront.ini");
    {
        QFile file(path);
        PF_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        PF_FUZZ_CHECK(file.write(before) == before.size());
    }

    pf::ProfileFile profile(path);
    const QString old = profile.readString(section, key, absent);
    PF_FUZZ_CHECK(old == absent ||
                  (old.size() <= pf::ProfileFile::kMaxValueLength && !old.contains(u'\n')));
    (void)profile.readInteger(section, key, 7);
    (void)profile.readBool(section, key, true);

    try {
        profile.writeString(section, key, value);
        profile.save();
    } catch (const pf::Error &) {
        PF_FUZZ_CHECK(!"a write into a writable folder failed");
    }
    PF_FUZZ_CHECK(profile.readString(section, key, absent) == valueAsRead(value));

    // Every byte outside the one key line stays: what differs lies within one line of the old
    // file (CR, LF and CR LF end lines), and a replaced key adds no line.
    const QByteArray after = readFile(path);
    const qsizetype shorter = qMin(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    const QByteArray removed = before.mid(prefix, before.size() - prefix - suffix);
    PF_FUZZ_CHECK(!removed.contains('\n') && !removed.contains('\r'));
    const auto lineEnds = [](const QByteArray &bytes) {
        return bytes.count('\n') + bytes.count('\r');
    };
    if (old != absent)
        PF_FUZZ_CHECK(lineEnds(after) == lineEnds(before));
    return 0;
}
