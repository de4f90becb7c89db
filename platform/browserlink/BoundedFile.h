#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pf {

// The bytes of a regular file of at most maxBytes. Anything else in its place (a FIFO, a device,
// a socket, a folder) is never opened, so no read can block: nothing comes back then, nor for a
// missing, unreadable or larger file.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes);

// True when another open file of any process holds a lock on the regular file (Firefox holds
// one on its profile's .parentlock for as long as it runs). Nothing when there is no such file
// or the question cannot be put.
std::optional<bool> isLockedByOther(const QString &path);

} // namespace pf
