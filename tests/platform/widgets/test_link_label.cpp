/*
 * Covers a label that becomes a link when its caption has text between a leading and a closing
 * link tag. Whether there is such text decides the underline, the hot state, the focus policy and
 * what screen readers are told, and each of these must change back when the caption loses its
 * address. A mouse click is the exception, as it emits clicked() even for an empty link. Pointer
 * moves are sent as events made by hand, so the hover tests do not depend on the real pointer.
 */
#include "platform/widgets/LinkLabel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Delivers a hover move straight to the widget, with no button held. The position is in the
// widget's coordinates, and the global one is derived from it.
void sendMove(QWidget *widget, const QPoint &pos)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), widget->mapToGlobal(QPointF(pos)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

TEST(LinkLabel, ShowsTheAddressBetweenTheTagsAsPlainText)
{
    // The caption as set, the text expected on the label and whether it counts as a link.
    struct Case
    {
        QString caption;
        QString shown;
        bool link;
    };
    const QList<Case> cases{
        {QStringLiteral("<link>https://example.org/map</link>"),
         QStringLiteral("https://example.org/map"), true},
        {QStringLiteral("<link>a<b>x</b> & &amp; c</link>"), QStringLiteral("a<b>x</b> & &amp; c"),
         true},
        {QStringLiteral("<link></link>"), QString(), false},
        {QStringLiteral("<link>x</link></link>"), QStringLiteral("x</link>"), true},
        {QStringLiteral("plain words"), QStringLiteral("plain words"), false},
        {QStringLiteral("<link>open"), QStringLiteral("<link>open"), false},
    };
    // One label serves all cases, so a plain caption after a link also proves that the underline
    // is taken away again.
    pf::LinkLabel label;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        label.setCaption(c.caption);
        EXPECT_EQ(label.caption(), c.caption);
        // The outer tags are removed and the rest stays letter for letter: "<link>x</link></link>"
        // leaves "x</link>". Without a closing tag nothing is removed, and "<link>open" is shown
        // whole.
        EXPECT_EQ(label.displayedText(), c.shown);
        // Both tags with nothing between them give an empty text and no link.
        EXPECT_EQ(label.isLink(), c.link);
        EXPECT_EQ(label.font().underline(), c.link);
    }
}

TEST(LinkLabel, MarkupTakesTheRoomOfItsCharacters)
{
    // Read as markup, "<b>bold</b>" would take the width of "bold" only.
    pf::LinkLabel label;
    // 15 characters as plain text, but just the five of "bold<" if it were read as markup.
    const QString address = QStringLiteral("<b>bold</b>&lt;");
    label.setCaption(QStringLiteral("<link>") + address + QStringLiteral("</link>"));
    // At least the text's width, not exactly: the hint may include some extra room.
    EXPECT_GE(label.sizeHint().width(), QFontMetrics(label.font()).horizontalAdvance(address));
}

TEST(LinkLabel, ClickAnywhereOnItEmitsClicked)
{
    QWidget window;
    auto *label = new pf::LinkLabel(&window);
    // Much wider than the short address, so that the click at x = 250 hits the label but not the
    // text.
    label->setGeometry(10, 10, 260, 16);
    label->setCaption(QStringLiteral("<link>x.org</link>"));
    window.show();
    QSignalSpy clicks(label, &pf::LinkLabel::clicked);

    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(250, 8)); // far right of the text
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(label, Qt::RightButton, {}, QPoint(5, 8));
    EXPECT_EQ(clicks.count(), 1);
    // Pressed on the label, released outside it: no click.
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 8));
    // y = 80 is far below the label, which is 16 pixels high.
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(5, 80));
    EXPECT_EQ(clicks.count(), 1);

    label->setCaption(QStringLiteral("<link></link>"));
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 8));
    // The empty link still reports the mouse click, so whoever handles clicked() must expect it
    // without an address.
    EXPECT_EQ(clicks.count(), 2);
}

TEST(LinkLabel, HotWhileThePointerIsOverTheLink)
{
    QWidget window;
    auto *label = new pf::LinkLabel(&window);
    label->setGeometry(0, 0, 400, 16);
    label->setCaption(QStringLiteral("<link>x.org</link>"));
    window.show();
    // Taken from the window, because the label's own palette changes while it is hot.
    const QColor link = window.palette().color(QPalette::Link);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), link);

    sendMove(label, QPoint(3, 8));
    EXPECT_TRUE(label->isHot());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), label->hotColor());
    EXPECT_NE(label->hotColor(), link);
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);

    sendMove(label, QPoint(390, 8)); // past the end of the address
    // x = 390 is still inside the label, which is 400 wide. The hot area ends with the text, not
    // with the widget.
    EXPECT_FALSE(label->isHot());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), link);

    sendMove(label, QPoint(3, 8));
    // When the pointer leaves the widget no further move arrives, so the leave event alone must
    // end the hot state.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
    EXPECT_FALSE(label->isHot());

    // An empty address is never a link, so never hot.
    label->setCaption(QStringLiteral("<link></link>"));
    sendMove(label, QPoint(3, 8));
    EXPECT_FALSE(label->isHot());
    // The hand cursor must go together with the link, not stay from the earlier hover.
    EXPECT_NE(label->cursor().shape(), Qt::PointingHandCursor);
}

TEST(LinkLabel, ScreenReadersHearTheAddressAndCanPressIt)
{
    QWidget window;
    auto *label = new pf::LinkLabel(&window);
    label->setAccessibleName(QStringLiteral("Site link"));
    label->setCaption(QStringLiteral("<link>https://x.org/kartta</link>"));
    window.show();
    QSignalSpy clicks(label, &pf::LinkLabel::clicked);

    // The same interface is used again after the caption changes, so its role, name and actions
    // must be worked out at each call. It belongs to Qt's accessibility cache and is not deleted
    // here.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Link);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("https://x.org/kartta"));
    // The address takes the place of the name, so the name set by the program moves to the
    // description and is not lost.
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Site link"));
    ASSERT_NE(iface->actionInterface(), nullptr);
    EXPECT_TRUE(iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.count(), 1);

    // Without an address there is no link: the name is the label's own and nothing to press.
    label->setCaption(QStringLiteral("<link></link>"));
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Site link"));
    EXPECT_FALSE(iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    // Asked for although it is not offered: the press must do nothing, and the count stays at 1.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.count(), 1);
}

TEST(LinkLabel, EnterOpensTheLinkThatHasTheFocus)
{
    QWidget window;
    auto *label = new pf::LinkLabel(&window);
    label->setCaption(QStringLiteral("<link>x.org</link>"));
    window.show();
    QSignalSpy clicks(label, &pf::LinkLabel::clicked);
    EXPECT_EQ(label->focusPolicy(), Qt::StrongFocus);

    QTest::keyClick(label, Qt::Key_Return);
    // Enter on the number pad carries the keypad modifier, so a check for "no modifiers at all"
    // would miss it.
    QTest::keyClick(label, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks.count(), 2);
    QTest::keyClick(label, Qt::Key_Space);
    QTest::keyClick(label, Qt::Key_Return, Qt::ControlModifier);
    // Space, and Return with Ctrl held, do not open the link.
    EXPECT_EQ(clicks.count(), 2);

    // An empty link is no stop for Tab and Enter opens nothing.
    label->setCaption(QStringLiteral("<link></link>"));
    // The focus policy follows the caption, so it has to be set again whenever the caption
    // changes.
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    QTest::keyClick(label, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 2);
}

} // namespace
