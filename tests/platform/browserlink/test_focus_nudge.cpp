// The windows of a program on an X display (Xvfb, no window manager) told that they got the focus
// and lost it: only the windows of that class, each sent the pair in that order, and nothing
// without a display.

#include "platform/browserlink/FocusNudge.h"
#include "tests/support/RealBrowsers.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace pf;
using namespace pf::test;

namespace {

// A window of a program with the given class, listening to its focus changes.
xcb_window_t createWindow(xcb_connection_t *c, xcb_window_t root, const QByteArray &wmClass)
{
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(wmClass.size()), wmClass.constData());
    xcb_map_window(c, window);
    return window;
}

// The focus events each window received, in order: 'i' in, 'o' out.
std::map<xcb_window_t, std::string> focusEvents(xcb_connection_t *c)
{
    // A round trip first: whatever was sent before it has arrived.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::map<xcb_window_t, std::string> seen;
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
            const auto *focus = reinterpret_cast<xcb_focus_in_event_t *>(event);
            seen[focus->event] += type == XCB_FOCUS_IN ? 'i' : 'o';
        }
        std::free(event);
    }
    return seen;
}

} // namespace

TEST(FocusNudge, TellsOnlyTheWindowsOfTheClassThatTheyGotTheFocusAndLostIt)
{
    EXPECT_EQ(nudgeWindowFocus("firefox"), 0) << "no display in the tests' environment";

    if (const QString why = missingProgram(kXvfb); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    VirtualDisplay display;
    ASSERT_TRUE(display.start());
    qputenv("DISPLAY", display.name().toLocal8Bit());
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display.name().toLocal8Bit().constData(), nullptr), &xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(connection.get()), 0);
    xcb_connection_t *c = connection.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    // WM_CLASS is the instance and then the class, each ended by a zero byte; the class counts,
    // in any case.
    const xcb_window_t esr = createWindow(c, root, QByteArray("Navigator\0firefox-esr\0", 22));
    const xcb_window_t other = createWindow(c, root, QByteArray("Navigator\0Firefox\0", 18));
    const xcb_window_t mail = createWindow(c, root, QByteArray("Mail\0thunderbird\0", 17));
    const xcb_window_t instanceOnly = createWindow(c, root, QByteArray("firefox\0Other\0", 14));
    const xcb_window_t noClass = createWindow(c, root, QByteArray());
    focusEvents(c);

    EXPECT_EQ(nudgeWindowFocus("firefox"), 2);
    std::map<xcb_window_t, std::string> seen = focusEvents(c);
    EXPECT_EQ(seen[esr], "io");
    EXPECT_EQ(seen[other], "io");
    EXPECT_EQ(seen[mail], "");
    EXPECT_EQ(seen[instanceOnly], "");
    EXPECT_EQ(seen[noClass], "");

    // The real focus stays where it was.
    const auto focus = std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)>(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    ASSERT_TRUE(focus);
    EXPECT_NE(focus->focus, esr);
    EXPECT_NE(focus->focus, other);
    qunsetenv("DISPLAY");
}
