#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace pf::test {

// Folder of the committed test fixtures (fake script, sample files).
QString fixturesDir();
// The fake tilepull script among the fixtures.
QString fakeScript();

// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 10000);

// Makes `home` the home of this process and of every process it starts: HOME, the XDG folders
// and a 0700 XDG_RUNTIME_DIR inside it, so that nothing they keep (Qt's dialog settings, desktop
// settings) reaches the home of the user who runs them. Drops that user's display and session
// bus too: whoever needs one starts their own.
void useOwnHome(const QString &home);

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// Under root the permission bits stop nobody: while this lives, files are opened and made as the
// user nobody (file-system ids only), so a test can meet a folder or file that refuses it.
// Elsewhere it does nothing.
class AsNobody
{
public:
    AsNobody();
    ~AsNobody();
    AsNobody(const AsNobody &) = delete;
    AsNobody &operator=(const AsNobody &) = delete;
};

} // namespace pf::test
