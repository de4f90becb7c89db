#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QString>

#include <deque>

namespace pf {

// The text area of the console window: the last lines of output and the line still being
// written, drawn in a fixed-width font without wrapping. Only the visible rows are drawn, so a
// child that floods its console costs little more than keeping the lines.
//
// Text is selected with the mouse (drag, double-click for a word, triple-click for a line) and
// copied with Ctrl+Shift+C or the context menu; Ctrl+C stays the child's. A selection belongs to
// its lines: it moves with them as output arrives and ends with them when they leave the
// scrollback. Screen readers see a terminal with a text interface over all kept lines, and new
// output is announced as text changes.
class ConsoleView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // A place in the text: a line, counted from the first line the view ever held, and a column.
    struct Position
    {
        qint64 line = 0;
        qsizetype column = 0;
        friend bool operator==(const Position &, const Position &) = default;
        friend auto operator<=>(const Position &, const Position &) = default;
    };

    ConsoleView(qsizetype maxLines, QWidget *parent);
    ~ConsoleView() override;

    void appendLine(QString line);
    void setOpenLine(QString line);
    // Call after appending: drops lines past the bound, updates the scroll range (following the
    // end if it was shown, else staying on the same lines) and repaints.
    void commit();

    // All kept lines and the open line, separated by "\n".
    QString text() const;
    QSize charSize() const;

    // Lines by number: the first kept line is firstLine(), the open line is lastLine().
    qint64 firstLine() const { return m_dropped; }
    qint64 lastLine() const { return m_dropped + qint64(m_lines.size()); }
    const QString &lineText(qint64 line) const;

    bool hasSelection() const;
    QString selectedText() const;
    // Selects from start up to end (the column of end not included).
    void setSelection(Position start, Position end);
    void clearSelection();
    void selectAll();
    Position selectionStart() const { return m_selStart; }
    Position selectionEnd() const { return m_selEnd; }
    // Puts the selected text on the clipboard.
    void copy();

    // The place under a point of the viewport, rounded to the nearest column boundary.
    Position positionAt(const QPoint &point) const;
    // Where a place is drawn in the viewport (top left of its cell).
    QPoint pointAt(Position position) const;

    // The text from start up to end, lines separated by "\n".
    QString textBetween(Position start, Position end) const;
    int textLength() const;
    // Offsets into text() and back.
    int offsetOf(Position position) const;
    Position positionOf(int offset) const;
    void scrollToLine(qint64 line);

signals:
    // The text changed at position (an offset into text()): removed gave way to inserted. Screen
    // readers get the same as text-change events.
    void textChanged(int position, const QString &removed, const QString &inserted);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    enum class Unit { Character, Word, Line };

    void updateRanges();
    void noteWidth(const QString &line);
    Position clamped(Position position) const;
    // The selection from the press to the pointer, grown to whole words or lines.
    void extendSelection(Position to);
    std::pair<Position, Position> unitAround(Position position) const;
    void selectionChanged();
    void announceChanges(qsizetype dropCount, const QString &removedLines, qint64 oldOpenLine);
    void announce(int position, const QString &removed, const QString &inserted);
    void invalidateOffsets() const { m_offsetsValid = false; }
    void buildOffsets() const;

    qsizetype m_maxLines;
    std::deque<QString> m_lines;
    QString m_open;
    qint64 m_dropped = 0; // lines that have left the scrollback
    qsizetype m_widestLine = 0;
    // What the last commit showed from the open line on, for the text-change announcements.
    qint64 m_announcedOpenLine = 0;
    QString m_announcedOpen;

    Position m_selStart;
    Position m_selEnd;
    Position m_pressStart; // the unit the selection started in, for extending it
    Position m_pressEnd;
    Unit m_unit = Unit::Character;
    bool m_selecting = false;
    qint64 m_lastDoubleClickMs = -1;
    QPoint m_lastDoubleClickPos;

    // Offsets of the kept lines in text(), built when asked for.
    mutable QList<int> m_lineOffsets;
    mutable bool m_offsetsValid = false;
};

} // namespace pf
