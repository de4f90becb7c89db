/*
 * Drives the main window's text features through its real controls: the readme memo, the site
 * address box with its link, and the balloons of the help buttons. Leaving the box updates the
 * link's caption, whereas a click reads the box afresh. The fixture's desktop object records
 * opened URLs and errors, so the tests read the outcome there.
 */
#include "tests/app/WindowFixture.h"

#include "platform/widgets/BalloonHint.h"
#include "platform/widgets/LinkLabel.h"
#include "texts/TextResources.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace pf::test {
namespace {

// A built-in English text as stored, read straight from the resources.
QString storedText(const char *name)
{
    // Nothing is added or converted here, so a caller that expects another form of line ends has
    // to make it.
    QFile stored(QStringLiteral(":/texts/") + QLatin1String(name));
    EXPECT_TRUE(stored.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(stored.readAll());
}

// Adds shortcuts for the site address controls to the window fixture. They look the controls up in
// the form, so openWindow must come first.
class TextsWindowTest : public WindowTest
{
protected:
    // The box loses the focus, as when the user tabs away from it.
    void leaveSiteBox(const QString &text)
    {
        auto *box = control<QLineEdit>("edtSiteUrl");
        box->setText(text);
        // The event is sent straight to the box and handled before sendEvent returns, so the
        // window need not be active and the caller can check the link at once.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(box, &out);
    }
    LinkLabel *link() const { return control<LinkLabel>("JvLinkLabel"); }
    bool descriptionShown() const
    {
        // Asks whether the label would show if the form did, so the form need not be on screen.
        // Hidden parents below the form still count, which is why the test brings the tab page to
        // the front first.
        return control<QLabel>("lblSiteUrlDesc")->isVisibleTo(form.get());
    }
    void clickLink() { QTest::mouseClick(link(), Qt::LeftButton, {}, QPoint(2, 2)); }
};

TEST_F(TextsWindowTest, ReadmeFillsTheSettingsMemo)
{
    openWindow();
    // The stored text, one line end added after its last line.
    QString expected = storedText("README") + QStringLiteral("\n");
    // The memo's plain text separates lines with a bare LF, so the stored CR LF pairs are reduced
    // to match.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(control<QPlainTextEdit>("memHelp")->toPlainText(), expected);
    EXPECT_TRUE(expected.startsWith(QStringLiteral("Pullfront is a graphical user interface")));
}

TEST_F(TextsWindowTest, SiteLinkFollowsTheBoxWhenItIsLeft)
{
    openWindow();
    control<QTabWidget>("pgPages")->setCurrentWidget(control<QWidget>("tabTilepull"));
    leaveSiteBox(QStringLiteral("  https://x.org/kartta?a=1&b=<2>  "));
    EXPECT_EQ(link()->caption(), QStringLiteral("<link>https://x.org/kartta?a=1&b=<2></link>"));
    // Only the link tags disappear from what is displayed; the <2> and the & in the address are
    // shown as typed and not taken for markup.
    EXPECT_EQ(link()->displayedText(), QStringLiteral("https://x.org/kartta?a=1&b=<2>"));
    EXPECT_TRUE(descriptionShown());

    // Typing alone changes nothing until the box is left.
    control<QLineEdit>("edtSiteUrl")->setText(QStringLiteral("https://y.org/"));
    EXPECT_EQ(link()->displayedText(), QStringLiteral("https://x.org/kartta?a=1&b=<2>"));

    leaveSiteBox(QStringLiteral(" \t "));
    EXPECT_EQ(link()->displayedText(), QString());
    // With a blank address the link stays in place with no text, and only its description is
    // hidden.
    EXPECT_TRUE(link()->isVisibleTo(form.get()));
    EXPECT_FALSE(descriptionShown());
}

TEST_F(TextsWindowTest, ClickOpensWhatTheBoxHoldsNow)
{
    openWindow();
    leaveSiteBox(QStringLiteral("https://old.example/"));
    // The box is not left after this change, so the link was last updated for the old address; the
    // click must still open the new one, trimmed.
    control<QLineEdit>("edtSiteUrl")->setText(QStringLiteral("  https://new.example/map  "));
    clickLink();
    EXPECT_EQ(desktop.openedUrls, QStringList{QStringLiteral("https://new.example/map")});
    EXPECT_TRUE(desktop.errors.isEmpty());

    // An empty box opens nothing and says nothing.
    control<QLineEdit>("edtSiteUrl")->setText(QStringLiteral("  "));
    clickLink();
    // The one URL is from the first click, as the record is not cleared between clicks.
    EXPECT_EQ(desktop.openedUrls.size(), 1);
    EXPECT_TRUE(desktop.errors.isEmpty());
}

TEST_F(TextsWindowTest, ScreenReadersHearTheAddressAndEnterOpensIt)
{
    openWindow();
    control<QTabWidget>("pgPages")->setCurrentWidget(control<QWidget>("tabTilepull"));
    leaveSiteBox(QStringLiteral(" https://x.org/kartta "));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(link());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Link);
    // The accessible name is the trimmed address without the tags.
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("https://x.org/kartta"));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Site link"));

    // A widget gets the keyboard focus only in an active window, so the test waits for that before
    // it moves the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    link()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(link()->hasFocus());
    // The key goes to whichever widget holds the focus, as a real key press would; hasFocus also
    // follows a focus proxy, so that need not be the link itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(desktop.openedUrls, QStringList{QStringLiteral("https://x.org/kartta")});
}

TEST_F(TextsWindowTest, FailuresToOpenAreReported)
{
    openWindow();
    control<QLineEdit>("edtSiteUrl")->setText(QStringLiteral("file:///etc/passwd"));
    clickLink();
    EXPECT_TRUE(desktop.openedUrls.isEmpty());
    // The count is asserted before the message is read by index.
    ASSERT_EQ(desktop.errors.size(), 1);
    EXPECT_EQ(desktop.errors[0], QStringLiteral("Unable to launch your default browser. Reason: "
                                                "file:///etc/passwd is not a web address"));

    // From here on the desktop reports that it could not open the URL, so a valid address fails at
    // the launch and not at the address check.
    desktop.urlOpens = false;
    control<QLineEdit>("edtSiteUrl")->setText(QStringLiteral("https://x.org/"));
    clickLink();
    ASSERT_EQ(desktop.errors.size(), 2);
    EXPECT_TRUE(desktop.errors[1].startsWith(
        QStringLiteral("Unable to launch your default browser. Reason: ")));
    EXPECT_TRUE(desktop.errors[1].contains(QStringLiteral("https://x.org/")));
}

TEST_F(TextsWindowTest, HelpButtonsShowTheirTextsOneBalloonAtATime)
{
    openWindow();
    control<QTabWidget>("pgPages")->setCurrentWidget(control<QWidget>("tabTilepull"));
    // The stem tips below are global positions, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    BalloonHint *balloon = form->balloonHint();
    QWidget *bar = control<QWidget>("pnlButtons");
    QWidget *grab = control<QWidget>("btnGrabURL");

    click("btnActionsHelp");
    ASSERT_TRUE(balloon->isShowing());
    EXPECT_EQ(balloon->anchor(), bar);
    EXPECT_EQ(balloon->text(), storedText("ACTIONS"));
    // The stem points at the middle of the anchor's lower edge: for a bar 200 wide and 30 high,
    // the point (100, 30) in the bar's own coordinates.
    EXPECT_EQ(balloon->stemTip(), bar->mapToGlobal(QPoint(bar->width() / 2, bar->height())));

    // Clicked while the first balloon is still open: the same balloon object must now have the new
    // anchor and text.
    click("btnGetParamsHelp");
    ASSERT_TRUE(balloon->isShowing());
    EXPECT_EQ(balloon->anchor(), grab);
    EXPECT_EQ(balloon->text(), storedText("GETPARAMS"));
    EXPECT_EQ(balloon->stemTip(), grab->mapToGlobal(QPoint(grab->width() / 2, grab->height())));

    closeWindow();
}

TEST_F(TextsWindowTest, BalloonGoesWithTheWindow)
{
    openWindow();
    click("btnActionsHelp");
    BalloonHint *balloon = form->balloonHint();
    // Fetched while the balloon is open, so that the window itself can be checked after the form
    // closes.
    QWidget *balloonWindow = balloon->balloonWindow();
    ASSERT_TRUE(balloon->isShowing());
    // Closes the form but keeps the object, so the balloon can still be asked for its state.
    form->close();
    EXPECT_FALSE(balloon->isOpen());
    EXPECT_FALSE(balloonWindow->isVisible());
}

} // namespace
} // namespace pf::test
