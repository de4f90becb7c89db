// The Firefox profile list (profiles.ini) on a fuzzed file: any file gives a list of distinct,
// clean folder paths.
#include "fuzz/FuzzCheck.h"
#include "platform/browserlink/FirefoxSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace {

// A home folder per fuzzing process, in memory when the machine offers it.
struct ScratchHome
{
    QString path;
    ScratchHome()
    {
        const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm")
                                 : QDir::tempPath();
        path = base + QStringLiteral("/pf-fuzz-home-%1").arg(::getpid());
        QDir().mkpath(path + QStringLiteral("/.mozilla/firefox"));
    }
    ~ScratchHome() { QDir(path).removeRecursively(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ScratchHome home;
    {
        QFile file(home.path + QStringLiteral("/.mozilla/firefox/profiles.ini"));
        PF_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        PF_FUZZ_CHECK(file.write(reinterpret_cast<const char *>(data), qint64(size)) ==
                      qint64(size));
    }

    pf::BrowserEnvironment env;
    env.homeDir = home.path;
    env.processAlive = [](qint64) { return false; };
    const QStringList dirs = pf::FirefoxSource(env).profileDirs();

    PF_FUZZ_CHECK(QSet<QString>(dirs.begin(), dirs.end()).size() == dirs.size());
    for (const QString &dir : dirs) {
        PF_FUZZ_CHECK(!dir.isEmpty());
        PF_FUZZ_CHECK(QDir::cleanPath(dir) == dir);
    }
    return 0;
}
