#pragma once

#include <QString>

#include <optional>

namespace pf {

// Whole number as the settings file stores it: optional leading blanks, then decimal digits
// with an optional sign within the 32-bit signed range, or one to eight hexadecimal digits
// after "$", "x", "X", "0x" or "0X" (taken as a 32-bit pattern). Nothing may follow the digits.
std::optional<qint32> parseWholeNumber(const QString &text);

// An INI file addressed by section and key, read and written in place on every call; the
// object keeps nothing but the path. Reading never fails: anything it cannot find or read gives
// the caller's default. A write changes only the one key's line (or adds it), keeps every
// other byte, and replaces the file atomically; a refused write throws pf::Error.
class ProfileFile
{
public:
    // The path is made absolute now, so later changes of the current directory do not move it.
    explicit ProfileFile(const QString &path);

    QString path() const { return m_path; }

    // Section and key match without regard to case. The value is trimmed, loses one pair of
    // enclosing single or double quotes and is cut at 2047 characters. A present empty value
    // reads as the empty text, not as the default.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;
    qint32 readInteger(const QString &section, const QString &key, qint32 defaultValue) const;

    // Line breaks in a value would split it into lines of their own; they are written as blanks.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeBool(const QString &section, const QString &key, bool value);
    void writeInteger(const QString &section, const QString &key, qint32 value);

    static constexpr qsizetype MaxValueLength = 2047;

private:
    QString m_path;
};

} // namespace pf
