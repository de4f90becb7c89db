#pragma once

#include "platform/browserlink/BrowserSource.h"
#include "platform/browserlink/KnownBrowsers.h"
#include "platform/browserlink/SavedRecord.h"

#include <QStringList>
#include <QUrl>

#include <optional>

namespace pf {

// The largest session text we unpack; real ones stay under 10 MB.
constexpr qint64 kMaxSessionBytes = 64LL * 1024 * 1024;

// Unpacks a mozLz4 file ("mozLz40\0", a little-endian 32-bit size, one LZ4 block). Nothing when
// the file is damaged, the size does not match or exceeds maxBytes.
std::optional<QByteArray> decodeMozLz4(const QByteArray &file, qint64 maxBytes = kMaxSessionBytes);

// The page on screen in each window of a session text: the current entry of the selected tab
// (counted from 1), private windows left out, the selected window's page marked focused and each
// page's lastActive from its tab. Nothing when the text is no JSON or has no list of windows.
// Memory: the text, one byte per level of nesting and the pages, at most one per window.
std::optional<QList<BrowserPage>> pagesOfSession(const QByteArray &json);

// Where a Firefox runs its WebDriver BiDi server, from the WebDriverBiDiServer.json it writes
// into its profile folder while its remote protocol is on. Only addresses of this machine.
std::optional<QUrl> bidiAddressOf(const QByteArray &serverFile);

// Firefox: every running profile, asked live over WebDriver BiDi when its remote protocol is on,
// else read from its session store once that is current for the press.
class FirefoxSource : public GatheringSource
{
    Q_OBJECT

public:
    explicit FirefoxSource(BrowserEnvironment env, QObject *parent = nullptr);
    ~FirefoxSource() override;

    // A tab's last use this close to the save (or after it) is the save's own time.
    static constexpr qint64 kSaveMomentMs = 2000;

    // The folders that hold profiles.ini, where each kind of installation keeps it.
    QStringList profileRoots() const;
    // The profile folders listed by every profiles.ini, in the order of the roots.
    QStringList profileDirs() const;
    // A profile runs while another process holds the lock on its .parentlock; without that file,
    // while its lock link names a live process ("address:+pid").
    bool isRunning(const QString &profileDir) const;
    static QString sessionFile(const QString &profileDir);

    void ask(const QDateTime &pressed) override;

    // Tests play the clock of the waits.
    void setClock(RecordWait::Clock clock) { m_clock = std::move(clock); }

private:
    void readSaved(const QString &profileDir);

    BrowserEnvironment m_env;
    RecordWait::Clock m_clock = &QDateTime::currentDateTimeUtc;
    QDateTime m_pressed;
};

} // namespace pf
