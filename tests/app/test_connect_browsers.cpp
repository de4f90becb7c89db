// The Settings page's "Connect browsers…" button: named for screen readers, reached by the
// keyboard, and a clear error when the browser host is not beside the program (as beside this
// test program). What it writes is checked in test_browser_connect and by real browsers in
// test_extension_browsers.

#include "tests/app/WindowFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>

using namespace pf::test;

class ConnectBrowsersTest : public WindowTest
{
};

TEST_F(ConnectBrowsersTest, KeyboardPressWithoutTheHostSaysWhatIsMissing)
{
    openWindow();
    auto *button = control<QPushButton>("btnConnectBrowsers");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->accessibleName(), QString::fromUtf8("Connect browsers…"));
    EXPECT_EQ(button->text(), QString::fromUtf8("Connect browsers…"));
    EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0);

    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    control<QTabWidget>("pgPages")->setCurrentWidget(control<QWidget>("tabSettings"));
    control<QWidget>("edtSiteUrl")->setFocus();
    QTest::keyClick(control<QWidget>("edtSiteUrl"), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button) << "Tab from the site address";
    QTest::keyClick(button, Qt::Key_Space);

    ASSERT_EQ(desktop.errors.size(), 1);
    EXPECT_TRUE(desktop.errors[0].contains("pullfront-browser-host"))
        << desktop.errors[0].toStdString();
    EXPECT_TRUE(desktop.informations.isEmpty());
}
