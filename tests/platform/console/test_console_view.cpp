// Selecting and copying the console's text with the mouse and the keyboard, and what screen
// readers get of it.
#include "platform/console/ConsoleView.h"
#include "platform/console/ConsoleWindow.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using pf::ConsoleView;
using pf::ConsoleWindow;
using Position = ConsoleView::Position;

namespace {

// Every test gets a fresh window. SetUp hands out its view, output() feeds it as a child's bytes
// would, and the mouse helpers turn a line and column into a viewport point, so the tests depend
// on no font size.
class ConsoleSelection : public ::testing::Test
{
protected:
    // The window must be exposed before a test asks pointAt() for mouse positions. The clipboard
    // is shared by the whole program, so it is cleared here, or text copied by an earlier test
    // would show up in this one.
    void SetUp() override
    {
        console = std::make_unique<ConsoleWindow>(QStringLiteral("python3 tilepull.py --help"));
        console->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(console.get()));
        view = qobject_cast<ConsoleView *>(console->view());
        ASSERT_NE(view, nullptr);
        QGuiApplication::clipboard()->clear();
        QObject::connect(console.get(), &ConsoleWindow::input,
                         [this](const QByteArray &bytes) { sent += bytes; });
    }

    // The flush right after the append lets a test read the view in its next statement, without
    // turning the event loop.
    void output(const QByteArray &bytes)
    {
        console->appendOutput(bytes.constData(), bytes.size());
        console->flush();
    }

    // The middle of the cell of a character, in the view's viewport.
    QPoint cell(qint64 line, qsizetype column) const
    {
        const QSize size = view->charSize();
        return view->pointAt(Position{line, column}) + QPoint(size.width() / 2, size.height() / 2);
    }
    // The boundary before a column, halfway down its line.
    QPoint boundary(qint64 line, qsizetype column) const
    {
        // One pixel into the cell keeps the point on this side of the boundary, in the left half
        // of the character that follows it.
        return view->pointAt(Position{line, column}) + QPoint(1, view->charSize().height() / 2);
    }

    void copyKeys() { QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier); }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

    std::unique_ptr<ConsoleWindow> console;
    // Borrowed from console and not deleted here; null until SetUp has shown the window.
    ConsoleView *view = nullptr;
    // Everything the window sent through input() since SetUp. Nothing clears it, so a later check
    // sees the earlier keys' bytes too.
    QByteArray sent;
};

TEST_F(ConsoleSelection, DragSelectsAndCtrlShiftCCopiesWhileCtrlCStaysTheChilds)
{
    output("error: service unavailable\nTraceback (most recent call last):\n  line 3\n");
    QWidget *area = view->viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, boundary(0, 7));
    QTest::mouseMove(area, boundary(1, 9));
    QTest::mouseRelease(area, Qt::LeftButton, {}, boundary(1, 9));
    EXPECT_EQ(view->selectedText(), QStringLiteral("service unavailable\nTraceback"));

    // With text selected, plain Ctrl+C must still send the interrupt byte 0x03 to the child and
    // leave the clipboard empty.
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(sent, QByteArray("\x03"));
    EXPECT_EQ(clipboard(), QString());
    copyKeys();
    EXPECT_EQ(clipboard(), QStringLiteral("service unavailable\nTraceback"));
    EXPECT_EQ(sent, QByteArray("\x03")) << "the copy keys reach no child";

    // Dragged backwards, the same text; a plain click selects nothing and copies nothing.
    QTest::mousePress(area, Qt::LeftButton, {}, boundary(1, 9));
    QTest::mouseMove(area, boundary(0, 7));
    QTest::mouseRelease(area, Qt::LeftButton, {}, boundary(0, 7));
    EXPECT_EQ(view->selectedText(), QStringLiteral("service unavailable\nTraceback"));
    QTest::mouseClick(area, Qt::LeftButton, {}, boundary(2, 3));
    EXPECT_FALSE(view->hasSelection());
    // The text copied above would otherwise still be there, and the check could not tell whether
    // the copy keys had copied again.
    QGuiApplication::clipboard()->clear();
    copyKeys();
    EXPECT_EQ(clipboard(), QString());
}

TEST_F(ConsoleSelection, DoubleClickTakesAWordAndTripleClickTheLine)
{
    output("saved /home/u/maps/kartta.png (3 tiles)\n[Process ended with exit code 3]");
    QWidget *area = view->viewport();
    QTest::mouseDClick(area, Qt::LeftButton, {}, cell(0, 12));
    EXPECT_EQ(view->selectedText(), QStringLiteral("/home/u/maps/kartta.png"));
    // A click at the same place straight after the double click makes the triple click, so nothing
    // slow may come between the two.
    QTest::mouseClick(area, Qt::LeftButton, {}, cell(0, 12));
    EXPECT_EQ(view->selectedText(), QStringLiteral("saved /home/u/maps/kartta.png (3 tiles)"));

    QTest::mouseDClick(area, Qt::LeftButton, {}, cell(1, 5));
    EXPECT_EQ(view->selectedText(), QStringLiteral("Process"));
    QTest::mouseClick(area, Qt::LeftButton, {}, cell(1, 5));
    copyKeys();
    EXPECT_EQ(clipboard(), QStringLiteral("[Process ended with exit code 3]"));
}

TEST_F(ConsoleSelection, TheLineBeingRedrawnIsCopiedAsItShowsNow)
{
    output("fetching\nprogress 10%\r");
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell(1, 2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(1, 2));
    copyKeys();
    EXPECT_EQ(clipboard(), QStringLiteral("progress 10%"));

    // Redrawn after CR, shorter and then longer: the selection holds the whole line as shown.
    output("progress 9%\r");
    copyKeys();
    // CR erases nothing: the 11 characters of "progress 9%" cover the first 11 of "progress 10%",
    // and the old twelfth, "%", remains.
    EXPECT_EQ(clipboard(), QStringLiteral("progress 9%%"));
    output("progress 100%\r");
    copyKeys();
    EXPECT_EQ(clipboard(), QStringLiteral("progress 100%"));
    // The line now grows and ends, and another follows. The selection made by the triple click
    // takes in " done" but not "next".
    output("progress 100% done\nnext\n");
    copyKeys();
    EXPECT_EQ(clipboard(), QStringLiteral("progress 100% done"));
}

TEST_F(ConsoleSelection, TheSelectionFollowsItsLinesUntilTheyLeaveTheScrollback)
{
    QByteArray lines;
    for (int i = 0; i < 10; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    output(lines);
    view->setSelection(Position{7, 0}, Position{8, 6});
    ASSERT_EQ(view->selectedText(), QStringLiteral("line 7\nline 8"));

    // The first five lines leave the scrollback; the selected ones scroll up with the view.
    lines.clear();
    // Together with the ten lines above this makes kMaxLines + 5 ended lines, five more than the
    // scrollback keeps.
    for (qsizetype i = 10; i < ConsoleWindow::kMaxLines + 5; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    output(lines);
    EXPECT_EQ(view->firstLine(), 5);
    EXPECT_EQ(view->selectedText(), QStringLiteral("line 7\nline 8"));
    EXPECT_EQ(view->selectionStart(), (Position{7, 0}));
    copyKeys();
    EXPECT_EQ(clipboard(), QStringLiteral("line 7\nline 8"));

    // Scrolled back, the view stays on its lines while older ones leave.
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(100);
    output("more\nand more\n");
    EXPECT_EQ(bar->value(), 98);
    // Once they are gone, so is the selection.
    output("a\nb\n");
    EXPECT_FALSE(view->hasSelection());

    // Select All is bounded by the scrollback.
    view->selectAll();
    EXPECT_EQ(view->selectedText(), view->text());
    // Each of the kMaxLines ended lines brings one line break; the empty open line after them adds
    // none.
    EXPECT_EQ(view->selectedText().count(QLatin1Char('\n')), ConsoleWindow::kMaxLines);
}

TEST_F(ConsoleSelection, ShiftPageUpAndDownScrollTheScrollback)
{
    QByteArray lines;
    for (int i = 0; i < 300; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    output(lines);
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    // Leaves room for two whole pages upwards; otherwise the second Page Up would stop at the top
    // and the sums below would not hold.
    ASSERT_GT(bar->maximum(), 2 * bar->pageStep());
    // Kept as a number because the maximum moves on when "new" arrives. Two pages down lead back
    // to this value, and only the third reaches the new maximum.
    const int end = bar->value();

    QTest::keyClick(view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), end - bar->pageStep());
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), end - 2 * bar->pageStep());
    // Scrolled back, new output does not pull the view down.
    output("new\n");
    EXPECT_EQ(bar->value(), end - 2 * bar->pageStep());
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), end);
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The scrolling keys are the view's own: none of them may reach the child as input.
    EXPECT_TRUE(sent.isEmpty()) << sent.toStdString();
}

// Runs action on the context menu the view opens at pos, then closes the menu.
void withContextMenu(ConsoleView *view, const std::function<void(QMenu *)> &action)
{
    bool seen = false;
    // The menu runs its own event loop inside sendEvent() below, so the action has to be queued
    // before the event is sent. The timer fires in that inner loop, and closing the menu ends it.
    // If no menu opens, seen stays false and the check at the end reports it.
    QTimer::singleShot(0, view, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu) {
            seen = true;
            action(menu);
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            view->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(view->viewport(), &event);
    EXPECT_TRUE(seen);
}

// Compares the whole text, so an entry with a mnemonic "&" in it would not match. Gives null when
// there is no such entry.
QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

TEST_F(ConsoleSelection, ContextMenuOffersCopyAndSelectAll)
{
    output("one\ntwo");
    withContextMenu(view, [](QMenu *menu) {
        // A failed ASSERT leaves only this lambda; withContextMenu still closes the menu, and the
        // test goes on after the call.
        ASSERT_NE(menuAction(menu, QStringLiteral("Copy")), nullptr);
        ASSERT_NE(menuAction(menu, QStringLiteral("Select All")), nullptr);
        EXPECT_FALSE(menuAction(menu, QStringLiteral("Copy"))->isEnabled());
        menuAction(menu, QStringLiteral("Select All"))->trigger();
    });
    EXPECT_EQ(view->selectedText(), QStringLiteral("one\ntwo"));
    withContextMenu(view, [](QMenu *menu) {
        ASSERT_TRUE(menuAction(menu, QStringLiteral("Copy"))->isEnabled());
        menuAction(menu, QStringLiteral("Copy"))->trigger();
    });
    EXPECT_EQ(clipboard(), QStringLiteral("one\ntwo"));
}

// ----- Screen readers -----

struct TextChange
{
    // An offset into the text as the changes before this one left it, not into the final text.
    int position;
    QString removed;
    QString inserted;
    friend bool operator==(const TextChange &, const TextChange &) = default;
};

// GoogleTest prints the changes with this when a comparison fails.
std::ostream &operator<<(std::ostream &out, const TextChange &change)
{
    return out << change.position << " -\"" << change.removed.toStdString() << "\" +\""
               << change.inserted.toStdString() << "\"";
}

// The offscreen platform has no accessibility bridge, so QAccessible is never active there and
// no event reaches an update handler; the view reports the same changes as a signal.
class ConsoleAccessibility : public ConsoleSelection
{
protected:
    // The base SetUp has to come first, as it sets view. The view is still empty when the signal
    // is connected, so changes records the text from its first character.
    void SetUp() override
    {
        ConsoleSelection::SetUp();
        QObject::connect(view, &ConsoleView::textChanged,
                         [this](int position, const QString &removed, const QString &inserted) {
                             changes.append({position, removed, inserted});
                         });
    }
    QList<TextChange> changes;
};

TEST_F(ConsoleAccessibility, ATerminalWhoseTextIsEveryKeptLine)
{
    output("fetching\nerror: service unavailable\n");
    console->appendNote(QStringLiteral("[Process ended with exit code 3]"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Terminal);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Console output"));
    QAccessibleTextInterface *text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    const QString all =
        QStringLiteral("fetching\nerror: service unavailable\n[Process ended with exit code 3]");
    ASSERT_EQ(text->characterCount(), all.size());
    EXPECT_EQ(text->text(0, text->characterCount()), all);
    // "fetching" and its line break take offsets 0 to 8, and the 26 characters of the error line
    // take 9 to 34; the end offset is exclusive.
    EXPECT_EQ(text->text(9, 35), QStringLiteral("error: service unavailable"));
    // An end of -1 means up to the end of the text, while an end before the start, as in the next
    // check, gives an empty string.
    EXPECT_EQ(text->text(30, -1), all.mid(30));
    EXPECT_EQ(text->text(35, 30), QString());

    int start = -1;
    int end = -1;
    EXPECT_EQ(
        text->textAtOffset(text->characterCount() - 1, QAccessible::LineBoundary, &start, &end),
        QStringLiteral("[Process ended with exit code 3]"));
    // A line that has ended includes its line break, unlike the open last line asked for above.
    EXPECT_EQ(text->textAtOffset(12, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("error: service unavailable\n"));
    EXPECT_EQ(start, 9);

    // The character rectangles are where the text is drawn, and back.
    const QRect rect = text->characterRect(9 + 7);
    EXPECT_EQ(rect.size(), view->charSize());
    // A quarter of a cell left of the centre lies in the character's left half, so even rounding
    // to the nearest boundary gives this offset and not the next.
    EXPECT_EQ(text->offsetAtPoint(rect.center() - QPoint(rect.width() / 4, 0)), 9 + 7);

    // Selecting through the interface selects in the view, and the copy action copies it.
    text->setSelection(0, 9 + 7, 9 + 26);
    EXPECT_EQ(view->selectedText(), QStringLiteral("service unavailable"));
    EXPECT_EQ(text->selectionCount(), 1);
    QAccessibleActionInterface *actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QStringLiteral("copy")));
    actions->doAction(QStringLiteral("copy"));
    EXPECT_EQ(clipboard(), QStringLiteral("service unavailable"));
}

TEST_F(ConsoleAccessibility, NewOutputIsAnnouncedAsTextChanges)
{
    output("hello\n");
    output("progress 10%\r");
    output("progress 20%\r");
    output("progress 20% ok\nnext");
    console->appendNote(QStringLiteral("[Process ended with exit code 3]"));
    // A change leaves out the beginning that old and new text share, but not a shared end: from
    // "10%" to "20%" all three characters are replaced, though "0%" is the same. The note starts a
    // line of its own, so its change begins with the line break that ends "next".
    const QList<TextChange> expected{
        {0, {}, "hello\n"},
        {6, {}, "progress 10%"},
        {6 + 9, "10%", "20%"},
        {6 + 12, {}, " ok\nnext"},
        {6 + 20, {}, "\n[Process ended with exit code 3]"},
    };
    EXPECT_EQ(changes, expected);
    // Replayed on the text as it was, the changes give the text as it is.
    QString replayed;
    for (const TextChange &change : changes) {
        EXPECT_EQ(replayed.mid(change.position, change.removed.size()), change.removed);
        replayed.replace(change.position, change.removed.size(), change.inserted);
    }
    EXPECT_EQ(replayed, view->text());

    // Lines that leave the scrollback are removed from the top.
    changes.clear();
    QByteArray lines;
    for (qsizetype i = 0; i < ConsoleWindow::kMaxLines; ++i)
        lines += "x\n";
    output(lines);
    ASSERT_EQ(changes.size(), 2);
    // The note's line was still open and the first "x" continues it, so only the three lines above
    // it have to go to leave kMaxLines ended lines.
    EXPECT_EQ(changes[0], (TextChange{0, "hello\nprogress 20% ok\nnext\n", {}}));
    EXPECT_EQ(changes[1].removed, QString());
    EXPECT_EQ(changes[1].inserted.count(QStringLiteral("x\n")), ConsoleWindow::kMaxLines);
    // The removal is replayed first because the position of the insertion counts in the shortened
    // text.
    replayed.remove(0, changes[0].removed.size());
    replayed.insert(changes[1].position, changes[1].inserted);
    EXPECT_EQ(replayed, view->text());
    EXPECT_EQ(view->text().size(),
              QAccessible::queryAccessibleInterface(view)->textInterface()->characterCount());
}

// Whatever arrives, the changes replayed on the text as it was give the text as it is.
TEST_F(ConsoleAccessibility, ReplayedChangesAlwaysGiveTheText)
{
    QByteArray flood;
    // One line more than the scrollback keeps, so each full flood pushes lines out, whatever stood
    // there before.
    for (qsizetype i = 0; i <= ConsoleWindow::kMaxLines; ++i)
        flood += "f" + QByteArray::number(i) + "\n";
    // The order matters, as each piece meets what the last one left: a flood that continues an
    // open line, two redraws in one piece, CR LF with empty lines, a lone CR and an empty piece.
    // The final 30 bytes are the ten lines f0 to f9, written from the start of the open "end".
    const QList<QByteArray> pieces{"open only", flood,         "\rred\rrewritten", "x\r\n\n\n",
                                   "tail 1%\r", "tail 50%\r",  flood + "end",      "\r",
                                   "",          flood.left(30)};
    QString replayed;
    for (const QByteArray &piece : pieces) {
        SCOPED_TRACE(piece.left(20).toStdString());
        output(piece);
        for (const TextChange &change : std::as_const(changes)) {
            // Stops at the first mismatch: replayed carries over from piece to piece, so every
            // later comparison would fail as well.
            ASSERT_EQ(replayed.mid(change.position, change.removed.size()), change.removed);
            replayed.replace(change.position, change.removed.size(), change.inserted);
        }
        changes.clear();
        ASSERT_EQ(replayed, view->text());
    }
}

} // namespace
