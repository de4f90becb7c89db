#pragma once

#include <QString>

#include <optional>

namespace pf {

// True when another open file of any process holds a lock on the regular file (Firefox holds
// one on its profile's .parentlock for as long as it runs). Nothing when there is no such file
// or the question cannot be put.
std::optional<bool> isLockedByOther(const QString &path);

} // namespace pf
