#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace pf {

struct DurableWrite
{
    enum class Links {
        // A symbolic link at the path is followed and the file it names is written, unless it is
        // another user's link in a shared folder (see mayFollowLink), which is refused. A file
        // with further hard links is rewritten where it is, so that every name of it sees the
        // change.
        Follow,
        // Whatever link stands at the path is replaced by a new file; nothing is ever written
        // through one.
        Replace,
    };
    Links links = Links::Replace;
    // A byte that may follow the content any number of times without changing its meaning (a
    // blank after the last line of a text file). With it, a rewrite in place that shortens the
    // file covers the old bytes in its one write before the size is set.
    std::optional<char> filler;
    // A file larger than this is not read, and so never written over.
    qint64 maxSize = qint64(256) * 1024 * 1024;
    // Only a file that is the user's own (see Ownership) is written over; another is refused. A
    // new file is then made writable by its owner alone, whatever the umask.
    bool ownOnly = false;
    // The content and the rename are synced to disk before the write returns. A file that only
    // lives while it is shown (the script's help) is still written whole and renamed into place,
    // but waiting for the disk would only slow it down.
    bool sync = true;
};

// What the file becomes, made from its present content (null when there is no file of ours at
// the path); nothing leaves it as it is.
using FileUpdate = std::function<std::optional<QByteArray>(const QByteArray *current)>;

// Writes a file all or nothing and returns nothing, or why it was refused in words for the user
// (the system's own, "not a regular file", "larger than 256 MiB"); a refused file is unchanged.
//
// The new content goes into a temporary file beside the file, is synced (unless told not to) and
// renamed over it, taking the old file's owner and mode (a new file gets the usual mode). Where
// the folder refuses new files, or a rename would change the owner or break hard links, the file
// is rewritten in place: blocks reserved first, then one write of the whole content from its
// start, then the size, then a sync; a failure writes the old bytes back. A kill during that
// leaves the old or the new content whenever the content fits one memory page (4 KiB), since the
// system copies a page as one piece; a larger file can be left part old, part new.
//
// A file that is not regular is never opened, so nothing blocks; a read-only file is refused also
// for root. Temporary files that a killed save left (hidden, named after the file, six random
// letters) are removed.
std::optional<QString> updateFile(const QString &path, const FileUpdate &update,
                                  const DurableWrite &how);

// The same with the content given; the present content is read only when needed.
std::optional<QString> replaceFile(const QString &path, const QByteArray &content,
                                   const DurableWrite &how);

} // namespace pf
