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

} // namespace pf::test
