/*
 * Keeps a bounded log of console output that can be painted, selected, copied and read by
 * assistive tools. New text comes in through appendLine() and setOpenLine(), which just store it;
 * commit() then trims the top, sets the scroll bars, repaints and announces what changed since the
 * commit before. Lines carry absolute numbers that count on after the top is trimmed, so a
 * selection keeps its place, and clamped() brings stale places back into the kept text. The
 * accessibility class works in flat offsets instead, which offsetOf() and positionOf() convert
 * through a table rebuilt on demand once the text has changed.
 */
#include "platform/console/ConsoleView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace pf {

namespace {

// Pixels left free around the text. Painting, positionAt(), pointAt() and updateRanges() must use
// the same value, or clicks land beside the character drawn.
constexpr int kMargin = 4;
// A selection that reaches past the end of a line takes the whole line however it is redrawn.
constexpr qsizetype kEndOfLine = std::numeric_limits<qsizetype>::max() / 2;

// Besides letters and digits, what a double-click takes into a word, so that paths, addresses
// and options are picked up whole.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || QStringView(u"-#%&+,./:=?@_~").contains(c);
}

// What screen readers see of the console: a terminal whose text is every kept line.
class ConsoleAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ConsoleAccessible(ConsoleView *view) : QAccessibleWidget(view, QAccessible::Terminal)
    {
    }

    // The cast holds because the constructor takes nothing but a ConsoleView.
    ConsoleView *view() const { return static_cast<ConsoleView *>(widget()); }

    using QAccessibleWidget::text; // the name and description; the text interface's is below

    // With two base classes the text interface lies at another address than the widget one, so the
    // cast has to come before the pointer becomes void*.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << copyAction();
    }

    QString localizedActionName(const QString &action) const override
    {
        if (action == copyAction())
            return ConsoleView::tr("Copy");
        return QAccessibleWidget::localizedActionName(action);
    }

    void doAction(const QString &action) override
    {
        if (action == copyAction())
            view()->copy();
        else
            QAccessibleWidget::doAction(action);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // Offsets stay 0, 0 for an unknown index or no selection. Otherwise offsetOf() clamps, so
        // an end stored as kEndOfLine comes out as the real line end.
        if (selectionIndex != 0 || !view()->hasSelection())
            return;
        *startOffset = view()->offsetOf(view()->selectionStart());
        *endOffset = view()->offsetOf(view()->selectionEnd());
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            view()->clearSelection();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        view()->setSelection(view()->positionOf(qMin(startOffset, endOffset)),
                             view()->positionOf(qMax(startOffset, endOffset)));
    }
    // Output goes on at the end, so that is where the caret of a terminal is.
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        // A negative end stands for the end of the text. A start beyond the end is pulled back to
        // it, which gives an empty string.
        if (endOffset < 0)
            endOffset = characterCount();
        return view()->textBetween(view()->positionOf(qMin(startOffset, endOffset)),
                                   view()->positionOf(endOffset));
    }
    int characterCount() const override { return view()->textLength(); }
    QRect characterRect(int offset) const override
    {
        const QPoint topLeft = view()->pointAt(view()->positionOf(offset));
        return QRect(view()->viewport()->mapToGlobal(topLeft), view()->charSize());
    }
    // Takes a screen point and gives -1 outside the viewport. Without that check positionAt()
    // would answer with the nearest place it can find.
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local))
            return -1;
        return view()->offsetOf(view()->positionAt(local));
    }
    // Brings the line of the start offset into view; the horizontal position is left alone.
    void scrollToSubstring(int startIndex, int) override
    {
        view()->scrollToLine(view()->positionOf(startIndex).line);
    }
    // The text has no formatting, so one run without attributes spans the whole of it.
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    static QString copyAction() { return QStringLiteral("copy"); }
};

// Qt asks installed factories by class name, namespace included. The name check is what makes the
// downcast valid, and null leaves the object to other factories.
QAccessibleInterface *consoleAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("pf::ConsoleView") && object && object->isWidgetType())
        return new ConsoleAccessible(static_cast<ConsoleView *>(object));
    return nullptr;
}

} // namespace

ConsoleView::ConsoleView(qsizetype maxLines, QWidget *parent)
    : QAbstractScrollArea(parent), m_maxLines(maxLines)
{
    // The factory serves the whole process, so a function-local static installs it with the first
    // view and later views skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(consoleAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent() draws text and selection bands but no background, so it relies on the viewport
    // being filled beforehand.
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    viewport()->setPalette(pal);
}

ConsoleView::~ConsoleView() = default;

// The width only grows: it stays when the widest line leaves the scrollback, which spares a search
// through the kept lines at every commit.
void ConsoleView::noteWidth(const QString &line)
{
    m_widestLine = qMax(m_widestLine, line.size());
}

// Raises lastLine() by one but leaves m_open as it was, so a caller that finishes the open line
// also has to set the new open text. Nothing is trimmed or repainted until commit().
void ConsoleView::appendLine(QString line)
{
    // The length has to be read before the string is moved away.
    noteWidth(line);
    m_lines.push_back(std::move(line));
    invalidateOffsets();
}

void ConsoleView::setOpenLine(QString line)
{
    noteWidth(line);
    m_open = std::move(line);
    invalidateOffsets();
}

void ConsoleView::commit()
{
    QScrollBar *bar = verticalScrollBar();
    // Read before updateRanges() changes the maximum. A view whose text still fits has value and
    // maximum both 0, so it counts as being at the end and follows the output.
    const bool atEnd = bar->value() == bar->maximum();
    const int firstShown = bar->value();

    // Lines past the bound leave from the top; what was announced of them goes with them.
    // The changes are worked out only for someone who listens.
    const bool announcing = QAccessible::isActive() ||
                            isSignalConnected(QMetaMethod::fromSignal(&ConsoleView::textChanged));
    // The bound counts finished lines, not the open one: with a bound of 1000 and 1003 finished
    // lines, 3 are dropped.
    const qsizetype dropCount = qMax<qsizetype>(0, qsizetype(m_lines.size()) - m_maxLines);
    QString removed;
    for (qsizetype i = 0; i < dropCount; ++i) {
        if (announcing && m_dropped < m_announcedOpenLine) {
            removed += m_lines.front();
            removed += QLatin1Char('\n');
        }
        m_lines.pop_front();
        ++m_dropped;
    }
    if (dropCount > 0) {
        invalidateOffsets();
        // The whole selection has left, so it collapses to an empty one at the first kept line,
        // and a drag in progress ends.
        if (m_selEnd.line < m_dropped) {
            m_selStart = m_selEnd = Position{m_dropped, 0};
            m_selecting = false;
        } else {
            m_selStart = std::max(m_selStart, Position{m_dropped, 0});
            m_pressStart = std::max(m_pressStart, Position{m_dropped, 0});
        }
    }

    updateRanges();
    if (atEnd)
        bar->setValue(bar->maximum());
    else
        bar->setValue(int(firstShown - dropCount)); // stay on the same lines
    viewport()->update();

    // Comes after trimming, since the offsets announced are worked out from the text as it now
    // stands.
    if (announcing)
        announceChanges(dropCount, removed, m_announcedOpenLine);
    // Recorded even when nobody listens, so a listener who joins later is not told of old output
    // as if it were new.
    m_announcedOpenLine = lastLine();
    m_announcedOpen = m_open;
}

// Screen readers learn of new output the way terminals tell them: lines that left the top are
// removed, text after what was last announced is inserted, and a redrawn open line (a progress
// line rewritten after CR) is an update of the part that changed.
void ConsoleView::announceChanges(qsizetype dropCount, const QString &removedLines,
                                  qint64 oldOpenLine)
{
    QString gone = removedLines;
    if (dropCount > 0 && m_dropped > oldOpenLine)
        gone += m_announcedOpen; // the old open line went too
    // Dropped text was at the very top, so its removal is at offset 0. It is announced before the
    // insertion, whose offset already counts without it.
    if (!gone.isEmpty())
        announce(0, gone, {});
    QString oldTail = m_announcedOpen;
    qint64 from = oldOpenLine;
    // Nothing announced earlier is left in the kept text, so the whole of it counts as new, from
    // the first kept line on.
    if (m_dropped > oldOpenLine) {
        oldTail.clear();
        from = m_dropped;
    }
    QString newTail;
    for (qint64 line = from; line < lastLine(); ++line) {
        newTail += m_lines[size_t(line - m_dropped)];
        newTail += QLatin1Char('\n');
    }
    newTail += m_open;
    if (oldTail == newTail)
        return;
    // The common beginning is left out of the event. An open line going from "50%" to "55%" has
    // one character in common, so "0%" gives way to "5%" one place further on. If "ab" was open
    // and is now the finished line "abc" with "x" open after it, just "c", a line break and "x"
    // are inserted.
    qsizetype same = 0;
    const qsizetype shorter = qMin(oldTail.size(), newTail.size());
    while (same < shorter && oldTail.at(same) == newTail.at(same))
        ++same;
    const int at = offsetOf(Position{from, 0}) + int(same);
    announce(at, oldTail.mid(same), newTail.mid(same));
}

void ConsoleView::announce(int position, const QString &removed, const QString &inserted)
{
    emit textChanged(position, removed, inserted);
    if (!QAccessible::isActive())
        return;
    // At least one of the two texts is non-empty here: the caller checks the dropped text first
    // and returns early when the tails are equal.
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(this, position, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, position, removed);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(this, position, removed, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

// Gives a reference, so a number outside the kept lines needs a lasting empty string to refer to.
// The reference to a kept line must not be held while lines are added or dropped.
const QString &ConsoleView::lineText(qint64 line) const
{
    static const QString none;
    if (line < m_dropped || line > lastLine())
        return none;
    return line == lastLine() ? m_open : m_lines[size_t(line - m_dropped)];
}

// Fills one entry for each finished line and a last one for the open line, so the table is never
// empty once built. For "ab", "c" and the open line "de" it holds 0, 3 and 5, the line breaks
// counting as one character each.
void ConsoleView::buildOffsets() const
{
    if (m_offsetsValid)
        return;
    m_lineOffsets.resize(qsizetype(m_lines.size()) + 1);
    int offset = 0;
    qsizetype i = 0;
    for (const QString &line : m_lines) {
        m_lineOffsets[i++] = offset;
        offset += int(line.size()) + 1;
    }
    m_lineOffsets[i] = offset;
    m_offsetsValid = true;
}

QString ConsoleView::text() const
{
    buildOffsets();
    QString all;
    all.reserve(m_lineOffsets.back() + m_open.size());
    for (const QString &line : m_lines) {
        all += line;
        all += QLatin1Char('\n');
    }
    all += m_open;
    return all;
}

ConsoleView::Position ConsoleView::clamped(Position position) const
{
    // The line is settled first, because the column is then limited by the length of that line.
    position.line = qBound(firstLine(), position.line, lastLine());
    position.column = qBound<qsizetype>(0, position.column, lineText(position.line).size());
    return position;
}

int ConsoleView::offsetOf(Position position) const
{
    position = clamped(position);
    buildOffsets();
    return m_lineOffsets[position.line - m_dropped] + int(position.column);
}

// Finds the last line that starts at or before the offset. With line starts 0, 3 and 5, offset 4
// lies in the line starting at 3, column 1. An offset past the end falls in the open line and is
// cut to its length.
ConsoleView::Position ConsoleView::positionOf(int offset) const
{
    buildOffsets();
    offset = qMax(0, offset);
    const auto next = std::upper_bound(m_lineOffsets.cbegin(), m_lineOffsets.cend(), offset);
    const qsizetype index = qMax<qsizetype>(0, (next - m_lineOffsets.cbegin()) - 1);
    return clamped(Position{m_dropped + index, offset - m_lineOffsets[index]});
}

int ConsoleView::textLength() const
{
    buildOffsets();
    return m_lineOffsets.back() + int(m_open.size());
}

QString ConsoleView::selectedText() const
{
    return hasSelection() ? textBetween(m_selStart, m_selEnd) : QString();
}

// Both ends are clamped before they are compared, and a reversed pair gives an empty string. From
// column 1 of "abc" to column 2 of "defg" on the next line gives "bc", a line break and "de".
QString ConsoleView::textBetween(Position start, Position end) const
{
    start = clamped(start);
    end = clamped(end);
    QString text;
    if (end < start)
        return text;
    for (qint64 line = start.line; line <= end.line; ++line) {
        const QString &whole = lineText(line);
        const qsizetype from = line == start.line ? start.column : 0;
        const qsizetype to = line == end.line ? end.column : whole.size();
        text += whole.mid(from, to - from);
        if (line != end.line)
            text += QLatin1Char('\n');
    }
    return text;
}

void ConsoleView::setSelection(Position start, Position end)
{
    start = clamped(start);
    end = clamped(end);
    if (end < start)
        std::swap(start, end);
    // The press anchor moves along, so a later Shift+click extends from this selection and not
    // from an older press.
    m_selStart = m_pressStart = start;
    m_selEnd = m_pressEnd = end;
    m_unit = Unit::Character;
    selectionChanged();
}

void ConsoleView::clearSelection()
{
    setSelection(Position{lastLine(), 0}, Position{lastLine(), 0});
}

void ConsoleView::selectAll()
{
    setSelection(Position{firstLine(), 0}, Position{lastLine(), m_open.size()});
    // Set after setSelection(), which would clamp kEndOfLine to the present length. Kept this way,
    // the selection takes in what the open line still gains.
    m_selEnd = m_pressEnd = Position{lastLine(), kEndOfLine};
}

bool ConsoleView::hasSelection() const
{
    // Stored columns may lie past the line end, so they are clamped before comparing: a drag from
    // column 20 to 30 beside a line of 5 characters selects nothing.
    return clamped(m_selStart) != clamped(m_selEnd);
}

void ConsoleView::copy()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void ConsoleView::selectionChanged()
{
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent event(this, hasSelection() ? offsetOf(m_selStart) : -1,
                                            hasSelection() ? offsetOf(m_selEnd) : -1);
        // Keeps the caret reported here the same as cursorPosition(), at the end of the text.
        event.setCursorPosition(textLength());
        QAccessible::updateAccessibility(&event);
    }
}

// The size of one character cell, never below 1 in either direction because other methods divide
// by it.
QSize ConsoleView::charSize() const
{
    const QFontMetrics metrics(font());
    return QSize(qMax(1, metrics.horizontalAdvance(QLatin1Char('M'))),
                 qMax(1, metrics.lineSpacing()));
}

ConsoleView::Position ConsoleView::positionAt(const QPoint &point) const
{
    const QSize cell = charSize();
    const int x = point.x() - (kMargin - horizontalScrollBar()->value());
    const int y = point.y() - kMargin;
    // Division rounds towards zero, so a point just above the text would otherwise count as the
    // first row. Row -1 lets a drag past the top reach the line above.
    const qint64 row = y < 0 ? -1 : y / cell.height();
    // Adding half a cell rounds to the nearest boundary: with cells 8 wide, x = 11 gives column 1
    // and x = 12 gives column 2.
    const Position position{m_dropped + verticalScrollBar()->value() + row,
                            qMax(0, (x + cell.width() / 2) / cell.width())};
    if (position.line > lastLine())
        return Position{lastLine(), kEndOfLine};
    if (position.line < firstLine())
        return Position{firstLine(), 0};
    // Past the end of its line is kept: the line may yet grow there.
    return position;
}

// The column is taken as it is, kEndOfLine included, so pass a clamped place, as characterRect()
// does by way of positionOf().
QPoint ConsoleView::pointAt(Position position) const
{
    const QSize cell = charSize();
    return QPoint(kMargin - horizontalScrollBar()->value() + int(position.column) * cell.width(),
                  kMargin + int(position.line - m_dropped - verticalScrollBar()->value()) *
                                cell.height());
}

// A line already in view causes no movement; another is put near the middle. With 20 rows shown,
// index 100 scrolls to 90.
void ConsoleView::scrollToLine(qint64 line)
{
    QScrollBar *bar = verticalScrollBar();
    const int index = int(line - m_dropped);
    if (index < bar->value() || index >= bar->value() + bar->pageStep())
        bar->setValue(index - bar->pageStep() / 2);
}

// The vertical bar counts lines and the horizontal one pixels. For a height of 408 and cells 16
// high, 25 rows fit inside the margins; 100 finished lines and the open one then give a maximum of
// 76.
void ConsoleView::updateRanges()
{
    const QSize cell = charSize();
    const QSize area = viewport()->size();
    const int rows = qMax(1, (area.height() - 2 * kMargin) / cell.height());
    const qsizetype total = qsizetype(m_lines.size()) + 1;
    verticalScrollBar()->setRange(0, int(qMax<qsizetype>(0, total - rows)));
    verticalScrollBar()->setPageStep(rows);
    const qsizetype width = m_widestLine * cell.width() + 2 * kMargin;
    horizontalScrollBar()->setRange(0, int(qMax<qsizetype>(0, width - area.width())));
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setSingleStep(cell.width());
}

void ConsoleView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Another height changes how many rows fit, and commit() sets the ranges while keeping the end
    // in view if it was shown. It also trims and announces lines appended since the last commit.
    commit();
}

// Widens a place to the unit in m_unit, which must therefore be set before the call. In "ls -l
// /tmp", column 7 gives the word from 6 to 10; a place past the line end gives an empty range
// there.
std::pair<ConsoleView::Position, ConsoleView::Position>
ConsoleView::unitAround(Position position) const
{
    const QString &line = lineText(position.line);
    switch (m_unit) {
    case Unit::Character:
        break;
    case Unit::Line:
        return {Position{position.line, 0}, Position{position.line, kEndOfLine}};
    case Unit::Word: {
        qsizetype start = qMin(position.column, line.size());
        qsizetype end = start;
        if (start < line.size() && isWordCharacter(line.at(start))) {
            while (start > 0 && isWordCharacter(line.at(start - 1)))
                --start;
            while (end < line.size() && isWordCharacter(line.at(end)))
                ++end;
        } else if (start < line.size()) {
            ++end; // a blank or a sign alone
        }
        return {Position{position.line, start}, Position{position.line, end}};
    }
    }
    return {position, position};
}

// The unit first pressed stays selected whichever way the pointer goes. If the word at columns 6
// to 10 was double-clicked and the pointer moves back to one at 3 to 5, columns 3 to 10 are
// selected.
void ConsoleView::extendSelection(Position to)
{
    const auto [unitStart, unitEnd] = unitAround(to);
    m_selStart = std::min(m_pressStart, unitStart);
    m_selEnd = std::max(m_pressEnd, unitEnd);
    selectionChanged();
}

void ConsoleView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Qt delivers the third click as a plain press, so it is recognised by its closeness in time
    // and place to the last double-click.
    const bool tripleClick =
        m_lastDoubleClickMs >= 0 &&
        QDateTime::currentMSecsSinceEpoch() - m_lastDoubleClickMs <=
            QApplication::doubleClickInterval() &&
        (point - m_lastDoubleClickPos).manhattanLength() <= QApplication::startDragDistance();
    // Forgotten at once, so that one double-click leads to at most one triple-click.
    m_lastDoubleClickMs = -1;
    // m_unit and the press anchor are left alone here, so a selection begun by words or lines goes
    // on growing by them.
    if (event->modifiers() & Qt::ShiftModifier && hasSelection()) {
        extendSelection(positionAt(point));
    } else {
        m_unit = tripleClick ? Unit::Line : Unit::Character;
        std::tie(m_pressStart, m_pressEnd) = unitAround(positionAt(point));
        m_selStart = m_pressStart;
        m_selEnd = m_pressEnd;
        selectionChanged();
    }
    m_selecting = true;
}

// Moving the point half a cell left cancels the rounding in positionAt(): with cells 8 wide, x =
// 15 is still in column 1, where rounding would give 2.
void ConsoleView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    m_lastDoubleClickMs = QDateTime::currentMSecsSinceEpoch();
    m_lastDoubleClickPos = point;
    m_unit = Unit::Word;
    // A word is picked by the cell under the pointer, not the nearest column boundary.
    std::tie(m_pressStart, m_pressEnd) =
        unitAround(positionAt(point - QPoint(charSize().width() / 2, 0)));
    m_selStart = m_pressStart;
    m_selEnd = m_pressEnd;
    m_selecting = true;
    selectionChanged();
}

void ConsoleView::mouseMoveEvent(QMouseEvent *event)
{
    // commit() clears m_selecting when the selected lines are dropped, so moving on with the
    // button held does not start a selection anew.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Dragging past the top or the bottom scrolls on.
    QScrollBar *bar = verticalScrollBar();
    // Scrolls one line per move event, and does so before positionAt() below, which reads the
    // scroll bar.
    if (point.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (point.y() > viewport()->height())
        bar->setValue(bar->value() + 1);
    extendSelection(positionAt(point));
}

void ConsoleView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    // The X11 way: what is selected can be pasted with the middle button elsewhere.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ConsoleView::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is removed so that the keypad's own paging keys match too. The rest is
    // compared exactly, so a further modifier makes the combination pass on.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    QScrollBar *bar = verticalScrollBar();
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_C) {
        copy();
    } else if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_A) {
        selectAll();
    } else if (mods == Qt::ShiftModifier && event->key() == Qt::Key_PageUp) {
        bar->setValue(bar->value() - bar->pageStep());
    } else if (mods == Qt::ShiftModifier && event->key() == Qt::Key_PageDown) {
        bar->setValue(bar->value() + bar->pageStep());
    } else if (mods == Qt::ShiftModifier && event->key() == Qt::Key_Home) {
        bar->setValue(bar->minimum());
    } else if (mods == Qt::ShiftModifier && event->key() == Qt::Key_End) {
        bar->setValue(bar->maximum());
    } else {
        // The base class scrolls on the plain arrow and page keys and ignores others, Ctrl+C among
        // them, which then go on to the parent widget.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ConsoleView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("Copy"), this, &ConsoleView::copy);
    // The menu lives just until exec() returns, so its shortcuts serve as labels; keyPressEvent()
    // handles these keys at other times.
    copyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    copyAction->setEnabled(hasSelection());
    QAction *selectAllAction = menu.addAction(tr("Select All"), this, &ConsoleView::selectAll);
    selectAllAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    menu.exec(event->globalPos());
}

void ConsoleView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QPalette pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    const QFontMetrics metrics(font());
    const QSize cell = charSize();
    const int x0 = kMargin - horizontalScrollBar()->value();
    // With a fixed-width font, only the characters in view need to be drawn.
    const qsizetype firstChar = qMax(0, -x0 / cell.width() - 1);
    // The extra cells cover characters cut off at either edge. Scrolled by 100 pixels with cells 8
    // wide, x0 is -96 and drawing starts at character 11, one cell left of the edge; a width of
    // 640 then takes 83 characters.
    const qsizetype columns = viewport()->width() / cell.width() + 3;
    const qsizetype total = qsizetype(m_lines.size()) + 1;
    const Position selStart = clamped(m_selStart);
    const Position selEnd = clamped(m_selEnd);
    int y = kMargin + metrics.ascent();
    // Begins at the first line in view and stops once a row's top lies below the viewport, so the
    // cost does not depend on how many lines are kept. y is the baseline, hence the ascent taken
    // off for the top.
    for (qsizetype i = verticalScrollBar()->value(); i < total; ++i) {
        if (y - metrics.ascent() > viewport()->height())
            break;
        const QString &line = i < qsizetype(m_lines.size()) ? m_lines[size_t(i)] : m_open;
        if (firstChar < line.size())
            painter.drawText(x0 + int(firstChar) * cell.width(), y, line.mid(firstChar, columns));

        const qint64 number = m_dropped + i;
        if (hasSelection() && number >= selStart.line && number <= selEnd.line) {
            // The line end counts as one cell while the selection goes on to the next line.
            const qsizetype from = number == selStart.line ? selStart.column : 0;
            const qsizetype to = number == selEnd.line ? selEnd.column : line.size() + 1;
            // Cut to the columns in view, so a very long selected line costs no more than a short
            // one.
            const qsizetype shownFrom = qMax(from, firstChar);
            const qsizetype shownTo = qMin(to, firstChar + columns);
            if (shownFrom < shownTo) {
                const QRect band(x0 + int(shownFrom) * cell.width(), y - metrics.ascent(),
                                 int(shownTo - shownFrom) * cell.width(), cell.height());
                // The band covers the text drawn above, so the selected part is drawn again in the
                // highlight colour, and the pen is then set back for the next line.
                painter.fillRect(band, pal.color(QPalette::Highlight));
                painter.setPen(pal.color(QPalette::HighlightedText));
                painter.drawText(band.left(), y, line.mid(shownFrom, shownTo - shownFrom));
                painter.setPen(pal.color(QPalette::Text));
            }
        }
        y += cell.height();
    }
}

} // namespace pf
