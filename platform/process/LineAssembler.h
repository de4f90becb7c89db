#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <utility>
#include <vector>

namespace pf {

// Turns a child's output bytes into text lines the way a console shows them: LF ends the line,
// CR goes back to its start (later bytes overwrite, the rest stays), TAB writes eight blanks,
// BS steps back one (never before the start), NUL and BEL become a blank, every other byte is
// written at the current position. Input may arrive in pieces of any size; a line still open at
// the end of a piece is completed by the next one.
//
// All lines live back to back in one buffer and are handed out as views into it. A view stays
// valid until the assembler next changes.
class LineAssembler
{
public:
    LineAssembler() = default;
    LineAssembler(LineAssembler &&other) noexcept { *this = std::move(other); }
    LineAssembler &operator=(LineAssembler &&other) noexcept;

    void feed(const char *data, qsizetype size);
    void feed(QByteArrayView bytes) { feed(bytes.data(), bytes.size()); }

    // Completed lines and, if any byte came after the last LF, the open line last.
    qsizetype lineCount() const { return completedCount() + (m_open ? 1 : 0); }
    QByteArrayView line(qsizetype index) const
    {
        return index < completedCount() ? completedLine(index) : openLine();
    }
    // The same as copies.
    QList<QByteArray> lines() const;

    qsizetype completedCount() const { return qsizetype(m_ends.size()); }
    QByteArrayView completedLine(qsizetype index) const;
    // A line is open once any byte arrived after the last LF (a lone CR opens an empty one).
    bool hasOpenLine() const { return m_open; }
    QByteArrayView openLine() const;

    // Forgets the completed lines; the open line stays and goes on being written.
    void discardCompleted();
    // Forgets every line; the bounds stay.
    void clear();

    // Bounds for a view that shows only the tail: at most about maxLines completed lines are
    // kept (older ones are dropped as new ones complete), and bytes written beyond
    // maxLineLength positions of a line are dropped. 0 means unbounded (the default). Set them
    // before the first feed.
    void setMaxLines(qsizetype maxLines) { m_maxLines = maxLines; }
    void setMaxLineLength(qsizetype maxLength) { m_maxLineLength = maxLength; }

private:
    void write(const char *data, qsizetype size);
    void endLine();
    void shiftOut(qsizetype bytes, qsizetype lines);

    // Completed lines back to back, then the open line.
    QByteArray m_text;
    std::vector<qsizetype> m_ends; // end offset in m_text of each completed line, in order
    qsizetype m_lineStart = 0;     // offset of the open line in m_text
    qsizetype m_pos = 0;           // write position inside the open line
    qsizetype m_extent = 0;        // bytes of the open line written so far
    bool m_open = false;
    qsizetype m_maxLines = 0;
    qsizetype m_maxLineLength = 0;
};

} // namespace pf
