#pragma once

// The local link between Pullfront and the browser hosts. Each host, started by its browser,
// listens on a socket of its own in a folder of the user's runtime directory; Pullfront, when the
// user presses, connects to every socket there and asks them all at once. So Pullfront needs no
// server of its own, starts before or after the browsers alike, and a socket exists exactly while
// a browser can answer. The folder is the user's alone (0700), each socket too (0600), and each
// side checks that the process at the other end runs as the same user.

#include <QString>

#include <optional>

namespace pf {

// The folder of the hosts' sockets: "pullfront-browsers" in the user's runtime directory
// ($XDG_RUNTIME_DIR).
QString browserHostDir();

// Makes the folder if needed. Empty when it exists, belongs to this user and is closed to
// everyone else; otherwise why it cannot be used.
QString preparePrivateDir(const QString &dir);
// The same check without making anything.
QString checkPrivateDir(const QString &dir);

// The user id of the process at the other end of a connected local socket (for a client, the one
// that listens); empty when the system does not say.
std::optional<unsigned> peerUid(qintptr socketDescriptor);
// Whether that process runs as `user` (this process's effective user unless a test says another).
bool peerIsUser(qintptr socketDescriptor, unsigned user);
bool peerIsThisUser(qintptr socketDescriptor);

} // namespace pf
