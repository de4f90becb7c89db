#pragma once

#include "platform/browserlink/BrowserLink.h"

#include <QStringList>

namespace pf {

// The largest session text we are willing to unpack.
constexpr qint64 kMaxSessionBytes = 256LL * 1024 * 1024;

// Unpacks a mozLz4 file ("mozLz40\0", a little-endian 32-bit size, one LZ4 block). Nothing when
// the file is damaged, the size does not match or exceeds maxBytes.
std::optional<QByteArray> decodeMozLz4(const QByteArray &file, qint64 maxBytes = kMaxSessionBytes);

// The page of the selected entry of the selected tab of the selected window of a session text
// (all three counted from 1). Nothing when the text is no such session.
std::optional<BrowserPage> selectedPageOfSession(const QByteArray &json);

// Firefox, read from the session store of its running profile.
class FirefoxServer : public WindowInfoServer
{
public:
    explicit FirefoxServer(BrowserEnvironment env);

    // The profile folders listed by every profiles.ini, in the order of the roots.
    QStringList profileDirs() const;
    // A profile runs when its lock link names a live process ("address:+pid").
    bool isRunning(const QString &profileDir) const;
    static QString sessionFile(const QString &profileDir);

protected:
    PageReader attach() override;

private:
    BrowserEnvironment m_env;
};

} // namespace pf
