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
