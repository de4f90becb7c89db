#pragma once

#include "platform/core/WholeNumber.h"
#include "platform/files/Ownership.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace pf {

class ProfileText;

// An INI file addressed by section and key, held as one document: it is read once, answers
// every read and takes every write in memory, and save() writes it back in one go.
//
// Reading never fails and never blocks: only a regular file is read; anything else in its place
// (a folder, a FIFO, a device, a socket), and anything unreadable, reads as an empty file.
// A value that is not valid UTF-8 is read as Windows-1252, the encoding of older files. Lines
// end with LF, CR LF or CR alone; a UTF-8 byte-order mark at the start is read past and kept.
//
// save() applies the writes to the file as it is on disk at that moment, so lines and keys that
// the program does not know, and keys it did not write, keep every byte. The file is written all
// or nothing by the durable writer (platform/files); a refused save throws pf::Error and leaves
// the file as it was.
class ProfileFile
{
public:
    // Who may have written a file that is to be read. With UserOnly, a file that is not the
    // user's own (see Ownership) reads as empty, and save() never writes over it; so does another
    // user's symbolic link in a shared folder (see mayFollowLink), whatever it points to.
    enum class Owner { Anyone, UserOnly };

    // The path is made absolute now, so later changes of the current directory do not move it.
    // Creating the object neither reads nor creates the file. A file larger than maxSize reads
    // as empty and is never written over.
    explicit ProfileFile(const QString &path, Owner owner = Owner::Anyone,
                         qint64 maxSize = kMaxFileSize);
    ~ProfileFile();
    ProfileFile(ProfileFile &&) noexcept;
    ProfileFile &operator=(ProfileFile &&) noexcept;

    QString path() const { return m_path; }

    // Whose file was left unread under Owner::UserOnly; nothing when it was read (or missing).
    std::optional<Ownership> refusedOwner() const;

    // Reads the file into memory and forgets writes not saved. The first read loads by itself.
    void load();

    // Section and key match without regard to case. The value is trimmed, loses one pair of
    // enclosing single or double quotes and is cut at 2047 characters. A present empty value
    // reads as the empty text, not as the default.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    // The names of the file's sections in the order they appear, each name once (as first
    // written), then those that writes not yet saved add.
    QStringList sections() const;
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;
    qint32 readInteger(const QString &section, const QString &key, qint32 defaultValue) const;

    // In memory until save(). Line breaks in a value would split it into lines of their own;
    // they are written as blanks. A key already in its section keeps its line; a new one goes to
    // the end of its section, and a new section to the end of the file.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeBool(const QString &section, const QString &key, bool value);
    void writeInteger(const QString &section, const QString &key, qint32 value);

    // Writes the file once, UTF-8, to the file that the load read (a symbolic link is not
    // followed anew: it could point elsewhere by now), keeping the owner and the mode of an
    // existing file. Throws pf::Error "Unable to write to <path>", with the reason
    // on a second line, when the file cannot be written; the file is then unchanged. Under
    // Owner::UserOnly a file that was refused when loading is left alone without an error, and
    // one of another user found in its place now is refused.
    void save();

    static constexpr qsizetype kMaxValueLength = 2047;
    // A larger file is no settings file: it reads as empty and is never written over.
    static constexpr qint64 kMaxFileSize = qint64(256) * 1024 * 1024;

    // One write, kept in the order first made.
    struct Write
    {
        QString section;
        QString key;
        QByteArray value; // as it goes into the file
    };

private:
    const ProfileText &text() const;

    QString m_path;
    Owner m_owner = Owner::Anyone;
    mutable std::optional<Ownership> m_refusedOwner;
    mutable QByteArray m_target; // where the links at the path led when it was read
    qint64 m_maxSize;
    mutable std::unique_ptr<ProfileText> m_text;
    std::vector<Write> m_writes;
    QHash<QString, qsizetype> m_writeIndex; // folded "section\nkey" -> index in m_writes
};

} // namespace pf
