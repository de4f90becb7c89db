#include "platform/profile/ProfileFile.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/files/DurableFile.h"
#include "platform/files/RegularFile.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

namespace pf {

// --- Text of the file ---------------------------------------------------------------------

namespace {

// UTF-8 where the bytes are valid UTF-8; otherwise the Windows-1252 that files of the program's
// first platform are written in (Latin-1, its near twin, where Qt was built without ICU).
QString decodeText(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder ansi("windows-1252");
    return ansi.isValid() ? QString(ansi(bytes)) : QString::fromLatin1(bytes);
}

// Names match without regard to case: they are compared case-folded.
QString foldedName(QByteArrayView bytes)
{
    return decodeText(bytes).toCaseFolded();
}

QString foldedName(const QString &name)
{
    return name.toCaseFolded();
}

struct Line
{
    qsizetype begin;      // first byte of the line
    qsizetype contentEnd; // end of the text, before its line end
    qsizetype end;        // after the line end (== contentEnd for a last line without one)
};

// Line ends are LF, CR LF and CR alone (older Mac files). The scanner walks a text front to back
// and remembers where the next CR and the next LF are, so a file with one kind of line end is
// not searched to its end for the other kind on every line.
class LineScanner
{
public:
    explicit LineScanner(QByteArrayView data) : m_data(data) {}

    Line lineAt(qsizetype begin)
    {
        const qsizetype cr = next(m_cr, '\r', begin);
        const qsizetype lf = next(m_lf, '\n', begin);
        if (cr == m_data.size() && lf == m_data.size())
            return {begin, m_data.size(), m_data.size()};
        if (cr < lf)
            return {begin, cr, cr + 1 == lf && lf < m_data.size() ? lf + 1 : cr + 1};
        return {begin, lf, lf + 1};
    }

private:
    qsizetype next(qsizetype &cached, char c, qsizetype from) const
    {
        if (cached < from) {
            const qsizetype at = m_data.indexOf(c, from);
            cached = at < 0 ? m_data.size() : at;
        }
        return cached;
    }

    QByteArrayView m_data;
    qsizetype m_cr = -1;
    qsizetype m_lf = -1;
};

// A UTF-8 byte-order mark, as editors on Windows often write one, is not part of the first line.
qsizetype byteOrderMarkSize(QByteArrayView data)
{
    return data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

bool endsWithLineEnd(QByteArrayView data)
{
    return !data.isEmpty() && (data.back() == '\n' || data.back() == '\r');
}

enum class LineKind { Blank, Other, Section, Key };

struct ParsedLine
{
    LineKind kind = LineKind::Blank;
    QByteArrayView name;
    QByteArrayView value; // trimmed, quotes still on
};

ParsedLine parseLine(QByteArrayView content)
{
    const QByteArrayView text = trimmedView(content);
    ParsedLine parsed;
    if (text.isEmpty())
        return parsed;
    parsed.kind = LineKind::Other;
    if (text[0] == '[') {
        qsizetype close = text.indexOf(']');
        if (close < 0)
            close = text.size();
        parsed.kind = LineKind::Section;
        parsed.name = trimmedView(text.sliced(1, close - 1));
        return parsed;
    }
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = trimmedView(text.first(eq));
    parsed.value = trimmedView(text.sliced(eq + 1));
    return parsed;
}

// A stored value as read: one pair of enclosing quotes dropped, decoded, cut to the longest
// value (never between the halves of a surrogate pair).
QString valueText(QByteArrayView value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    QString text = decodeText(value);
    if (text.size() > ProfileFile::kMaxValueLength) {
        text.truncate(ProfileFile::kMaxValueLength);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

QByteArray keyLine(const ProfileFile::Write &write)
{
    return write.key.toUtf8() + '=' + write.value;
}

} // namespace

// The file's bytes with an index of its sections, built in one pass; the keys of a section are
// indexed the first time it is asked for. Only the first section of a name counts, and in it the
// first line of a key.
class ProfileText
{
public:
    struct Key
    {
        Line line;
        QByteArrayView value; // trimmed, quotes still on
    };

    struct Section
    {
        Line header;
        qsizetype bodyEnd = 0; // where the next section's header begins
        mutable bool indexed = false;
        mutable QHash<QString, Key> keys;
        // New keys go after the last line that is not blank, so blank lines before the next
        // section stay where they are.
        mutable Line lastFilled{};
    };

    explicit ProfileText(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    const QByteArray &bytes() const { return m_bytes; }

    const Section *section(const QString &folded) const
    {
        indexSections();
        const auto it = m_sectionIndex.constFind(folded);
        return it == m_sectionIndex.cend() ? nullptr : &m_sections[size_t(*it)];
    }

    // Each section's name as its header gives it, in file order.
    QStringList sectionNames() const
    {
        indexSections();
        QStringList names;
        names.reserve(qsizetype(m_sections.size()));
        for (const Section &s : m_sections) {
            const Line &h = s.header;
            names.append(decodeText(
                parseLine(QByteArrayView(m_bytes).sliced(h.begin, h.contentEnd - h.begin)).name));
        }
        return names;
    }

    const Key *key(const Section &section, const QString &folded) const
    {
        index(section);
        const auto it = section.keys.constFind(folded);
        return it == section.keys.cend() ? nullptr : &it.value();
    }

    // The file with the writes applied, in one pass over it.
    QByteArray withWrites(const std::vector<ProfileFile::Write> &writes) const
    {
        const QByteArray eol = lineEnd();
        struct Edit
        {
            qsizetype begin;
            qsizetype end;
            QByteArray text;
        };
        std::vector<Edit> edits;
        QHash<const Section *, QByteArray> appended;
        QList<const Section *> appendOrder;
        QHash<QString, qsizetype> newSectionAt; // folded name -> index in newSectionTexts
        QList<QByteArray> newSectionTexts;

        for (const ProfileFile::Write &write : writes) {
            const QString folded = foldedName(write.section);
            if (const Section *s = section(folded)) {
                if (const Key *k = key(*s, foldedName(write.key))) {
                    edits.push_back({k->line.begin, k->line.contentEnd, keyLine(write)});
                } else {
                    if (!appended.contains(s))
                        appendOrder.append(s);
                    appended[s] += keyLine(write) + eol;
                }
                continue;
            }
            auto it = newSectionAt.find(folded);
            if (it == newSectionAt.end()) {
                it = newSectionAt.insert(folded, newSectionTexts.size());
                newSectionTexts.append('[' + write.section.toUtf8() + ']' + eol);
            }
            newSectionTexts[*it] += keyLine(write) + eol;
        }
        for (const Section *s : appendOrder) {
            index(*s);
            const Line &after = s->lastFilled;
            // A last line without a line end gets one before the new keys.
            edits.push_back({after.end, after.end,
                             (after.end == after.contentEnd ? eol : QByteArray()) + appended[s]});
        }
        // Insertions sit at line ends and replacements span line contents, so no two overlap;
        // at the same place an insertion comes first.
        std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) {
            return a.begin != b.begin ? a.begin < b.begin : (a.end - a.begin) < (b.end - b.begin);
        });

        qsizetype size = m_bytes.size();
        for (const Edit &e : edits)
            size += e.text.size() - (e.end - e.begin);
        for (const QByteArray &text : newSectionTexts)
            size += text.size();
        QByteArray out;
        out.reserve(size + eol.size());
        qsizetype copied = 0;
        for (const Edit &e : edits) {
            out.append(QByteArrayView(m_bytes).sliced(copied, e.begin - copied));
            out.append(e.text);
            copied = e.end;
        }
        out.append(QByteArrayView(m_bytes).sliced(copied));
        if (!newSectionTexts.isEmpty() && out.size() > byteOrderMarkSize(out) &&
            !endsWithLineEnd(out))
            out.append(eol);
        for (const QByteArray &text : newSectionTexts)
            out.append(text);
        return out;
    }

private:
    // New lines take the line end of the file's first line, so the file keeps the line ends it
    // came with.
    QByteArray lineEnd() const
    {
        const Line first = LineScanner(m_bytes).lineAt(0);
        return first.end > first.contentEnd
                   ? m_bytes.sliced(first.contentEnd, first.end - first.contentEnd)
                   : QByteArrayLiteral("\n");
    }

    // The sections are found on the first question, so a text that is never asked (the file
    // just saved) costs no pass over it.
    void indexSections() const
    {
        if (m_sectionsIndexed)
            return;
        m_sectionsIndexed = true;
        const QByteArrayView data(m_bytes);
        LineScanner lines(data);
        Section *open = nullptr;
        for (qsizetype at = byteOrderMarkSize(data); at < data.size();) {
            const Line line = lines.lineAt(at);
            const QByteArrayView content = data.sliced(line.begin, line.contentEnd - line.begin);
            const QByteArrayView text = trimmedView(content);
            if (!text.isEmpty() && text[0] == '[') {
                const ParsedLine parsed = parseLine(content);
                if (open)
                    open->bodyEnd = line.begin;
                open = nullptr;
                const QString name = foldedName(parsed.name);
                if (!m_sectionIndex.contains(name)) {
                    m_sectionIndex.insert(name, m_sections.size());
                    open = &m_sections.emplace_back();
                    open->header = line;
                }
            }
            at = line.end;
        }
        if (open)
            open->bodyEnd = data.size();
    }

    void index(const Section &section) const
    {
        if (section.indexed)
            return;
        section.indexed = true;
        section.lastFilled = section.header;
        const QByteArrayView data(m_bytes);
        LineScanner lines(data);
        for (qsizetype at = section.header.end; at < section.bodyEnd;) {
            const Line line = lines.lineAt(at);
            const ParsedLine parsed =
                parseLine(data.sliced(line.begin, line.contentEnd - line.begin));
            if (parsed.kind != LineKind::Blank)
                section.lastFilled = line;
            if (parsed.kind == LineKind::Key) {
                const QString name = foldedName(parsed.name);
                if (!section.keys.contains(name))
                    section.keys.insert(name, {line, parsed.value});
            }
            at = line.end;
        }
    }

    QByteArray m_bytes;
    mutable bool m_sectionsIndexed = false;
    mutable std::deque<Section> m_sections;           // stays in place as it grows
    mutable QHash<QString, qsizetype> m_sectionIndex; // folded name -> index in m_sections
};

namespace {

// Anything but a regular file within maxSize reads as an empty file, and so does one that
// is not the user's own when only such is wanted: whose it is is judged on the handle read.
// The links at the name are followed once, here, and where they led is kept in `target`, so the
// save writes the file that was judged and read. Another user's link in a shared folder is not
// followed: under UserOnly it counts as that user's file.
QByteArray readForLoading(const QString &path, ProfileFile::Owner owner,
                          std::optional<Ownership> &refusedOwner, QByteArray &target,
                          qint64 maxSize)
{
    refusedOwner.reset();
    const LinkedPath linked = followLinks(QFile::encodeName(path), ::geteuid());
    target = linked.path;
    if (linked.foreignLink) {
        if (owner == ProfileFile::Owner::UserOnly)
            refusedOwner = Ownership{Ownership::Verdict::OtherUser, *linked.foreignLink};
        return {};
    }
    RegularFile file(target, O_RDONLY, maxSize, RegularFile::Links::Refuse);
    if (owner == ProfileFile::Owner::UserOnly && file.state() == RegularFile::State::Open) {
        if (const Ownership whose = ownershipOf(file.info()); !whose.isOwn()) {
            refusedOwner = whose;
            return {};
        }
    }
    return file.readAll().value_or(QByteArray());
}

} // namespace

// --- ProfileFile --------------------------------------------------------------------------

ProfileFile::ProfileFile(const QString &path, Owner owner, qint64 maxSize)
    : m_path(QFileInfo(path).absoluteFilePath()), m_owner(owner), m_maxSize(maxSize)
{
}
ProfileFile::~ProfileFile() = default;
ProfileFile::ProfileFile(ProfileFile &&) noexcept = default;
ProfileFile &ProfileFile::operator=(ProfileFile &&) noexcept = default;

void ProfileFile::load()
{
    m_text = std::make_unique<ProfileText>(
        readForLoading(m_path, m_owner, m_refusedOwner, m_target, m_maxSize));
    m_writes.clear();
    m_writeIndex.clear();
}

const ProfileText &ProfileFile::text() const
{
    if (!m_text)
        m_text = std::make_unique<ProfileText>(
            readForLoading(m_path, m_owner, m_refusedOwner, m_target, m_maxSize));
    return *m_text;
}

std::optional<Ownership> ProfileFile::refusedOwner() const
{
    text();
    return m_refusedOwner;
}

QString ProfileFile::readString(const QString &section, const QString &key,
                                const QString &defaultValue) const
{
    const QString folded = foldedName(section) + u'\n' + foldedName(key);
    if (const auto it = m_writeIndex.constFind(folded); it != m_writeIndex.cend()) {
        // Read back as the file will give it once saved.
        const ParsedLine parsed = parseLine(keyLine(m_writes[size_t(*it)]));
        if (parsed.kind != LineKind::Key || foldedName(parsed.name) != foldedName(key))
            return defaultValue;
        return valueText(parsed.value);
    }
    const ProfileText &doc = text();
    const ProfileText::Section *s = doc.section(foldedName(section));
    const ProfileText::Key *k = s ? doc.key(*s, foldedName(key)) : nullptr;
    return k ? valueText(k->value) : defaultValue;
}

QStringList ProfileFile::sections() const
{
    QStringList names = text().sectionNames();
    QSet<QString> folded;
    for (const QString &name : std::as_const(names))
        folded.insert(foldedName(name));
    for (const Write &write : m_writes) {
        if (!folded.contains(foldedName(write.section))) {
            folded.insert(foldedName(write.section));
            names.append(write.section);
        }
    }
    return names;
}

bool ProfileFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

qint32 ProfileFile::readInteger(const QString &section, const QString &key,
                                qint32 defaultValue) const
{
    return parseWholeNumber(readString(section, key, QString())).value_or(defaultValue);
}

void ProfileFile::writeString(const QString &section, const QString &key, const QString &value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('\r', ' ').replace('\n', ' ');
    text(); // reads of other keys still see the file as it was loaded
    const QString folded = foldedName(section) + u'\n' + foldedName(key);
    if (const auto it = m_writeIndex.constFind(folded); it != m_writeIndex.cend()) {
        m_writes[size_t(*it)].value = bytes;
        return;
    }
    m_writeIndex.insert(folded, qsizetype(m_writes.size()));
    m_writes.push_back({section, key, bytes});
}

void ProfileFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void ProfileFile::writeInteger(const QString &section, const QString &key, qint32 value)
{
    writeString(section, key, QString::number(value));
}

void ProfileFile::save()
{
    if (refusedOwner())
        return;
    // The writes go onto the file as it is now: what another program wrote since the load stays.
    std::optional<QByteArray> saved;
    const auto applyWrites = [&](const QByteArray *current) -> std::optional<QByteArray> {
        if (!current && m_writes.empty())
            return std::nullopt;
        saved = ProfileText(current ? *current : QByteArray()).withWrites(m_writes);
        return saved;
    };
    DurableWrite how;
    how.links = DurableWrite::Links::Follow;
    how.filler = ' '; // trailing blanks are trimmed from every line
    how.maxSize = m_maxSize;
    how.ownOnly = m_owner == Owner::UserOnly;
    // Where the load was allowed to read, not wherever the links lead now.
    if (const std::optional<QString> reason =
            updateFile(QFile::decodeName(m_target), applyWrites, how)) {
        throw Error(
            QCoreApplication::translate("pf::ProfileFile", "Unable to write to %1").arg(m_path) +
            u'\n' + *reason);
    }
    m_text = std::make_unique<ProfileText>(saved.value_or(text().bytes()));
    m_writes.clear();
    m_writeIndex.clear();
}

} // namespace pf
