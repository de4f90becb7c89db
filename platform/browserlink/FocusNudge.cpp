#include "platform/browserlink/FocusNudge.h"

#include <QByteArray>
#include <QList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace pf {
namespace {

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPtr<Reply> own(Reply *reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const auto reply = own(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The programs' top-level windows: the window manager's list, or without one the root's children.
QList<xcb_window_t> clientWindows(xcb_connection_t *connection, xcb_window_t root)
{
    QList<xcb_window_t> windows;
    const xcb_atom_t clientList = atom(connection, "_NET_CLIENT_LIST");
    if (clientList != XCB_ATOM_NONE) {
        const auto reply = own(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096),
            nullptr));
        if (reply && reply->format == 32) {
            const auto *ids =
                static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
            windows =
                QList<xcb_window_t>(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
        }
    }
    if (!windows.isEmpty())
        return windows;
    const auto tree =
        own(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        windows =
            QList<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
    }
    return windows;
}

// WM_CLASS holds the instance and the class name, each ended by a zero byte.
QByteArray windowClassOf(xcb_connection_t *connection, xcb_window_t window)
{
    const auto reply = own(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    if (!reply || reply->format != 8)
        return {};
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    const QList<QByteArray> names = value.split('\0');
    return names.size() > 1 ? names.at(1) : QByteArray();
}

void sendFocusEvent(xcb_connection_t *connection, xcb_window_t window, uint8_t type)
{
    // Events are sent as 32 bytes whatever their own size.
    char buffer[32] = {};
    auto *event = reinterpret_cast<xcb_focus_in_event_t *>(buffer);
    event->response_type = type;
    event->detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    event->event = window;
    event->mode = XCB_NOTIFY_MODE_NORMAL;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_FOCUS_CHANGE, buffer);
}

} // namespace

int nudgeWindowFocus(const QString &windowClass)
{
    // A connection of its own rather than the window's: Pullfront may draw through Wayland while
    // the browser's windows are on XWayland, and this runs once for each switch.
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, &screenNumber), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return 0;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0)
        return 0;
    const QByteArray wanted = windowClass.toUtf8().toLower();
    int told = 0;
    for (const xcb_window_t window : clientWindows(connection.get(), screens.data->root)) {
        if (!windowClassOf(connection.get(), window).toLower().contains(wanted))
            continue;
        sendFocusEvent(connection.get(), window, XCB_FOCUS_IN);
        sendFocusEvent(connection.get(), window, XCB_FOCUS_OUT);
        ++told;
    }
    // A round trip: the server has taken the events before the connection closes.
    free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()),
                                   nullptr));
    return told;
}

int nudgeFirefoxWindows()
{
    return nudgeWindowFocus(QStringLiteral("firefox"));
}

} // namespace pf
