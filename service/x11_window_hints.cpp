/*
 * Does the two X11 jobs Qt's xcb platform leaves to the popup: sending queued requests, and adding
 * the skip-taskbar and skip-pager states to a window. Both get the xcb connection from Qt's native
 * interface, so each returns false when there is no QGuiApplication or the platform is not X11.
 * KeepOffTaskbar interns three atoms, reads the window's current _NET_WM_STATE list, appends
 * whichever of the two states is missing, and replaces the whole property with a checked request
 * that waits for the server's answer.
 */
#include "x11_window_hints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// xcb hands replies and errors to the caller in malloc'd memory; this pointer frees them with
// std::free when it leaves scope.
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_connection_t* X11Connection() {
    const auto* x11 = qGuiApp != nullptr
                          ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    // Waits for the reply; with only_if_exists 0 the server creates a missing atom, and a null
    // reply yields XCB_ATOM_NONE, which KeepOffTaskbar treats as failure.
    const ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_atom_t> CurrentStates(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t stateAtom) {
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, stateAtom, XCB_ATOM_ATOM, 0, 1024),
            nullptr),
        &std::free);
    // A window without the property, or with one of another type or format, counts as having no
    // states, so the two wanted states become the whole list.
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) {
        return {};
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so dividing by 4 gives the atom count: 8 bytes are 2 atoms. At
    // most 1024 32-bit units are asked for.
    return {atoms, atoms + xcb_get_property_value_length(reply.get()) / 4};
}

}  // namespace

bool SendQueuedX11Requests() {
    xcb_connection_t* connection = X11Connection();
    // xcb_flush returns a positive value on success and 0 or less once the connection has failed.
    return connection != nullptr && xcb_flush(connection) > 0;
}

bool KeepOffTaskbar(QWidget& window) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) {
        return false;
    }
    // winId() makes the native window if it has none yet, so this works before the first show.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t stateAtom = InternAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = InternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = InternAtom(connection, "_NET_WM_STATE_SKIP_PAGER");
    if (stateAtom == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE || skipPager == XCB_ATOM_NONE) {
        return false;
    }
    // Qt keeps states it does not manage itself when it shows the window.
    std::vector<xcb_atom_t> states = CurrentStates(connection, id, stateAtom);
    for (const xcb_atom_t wanted : {skipTaskbar, skipPager}) {
        if (std::find(states.begin(), states.end(), wanted) == states.end()) {
            states.push_back(wanted);
        }
    }
    const xcb_void_cookie_t cookie =
        xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, id, stateAtom, XCB_ATOM_ATOM,
                                    32, static_cast<std::uint32_t>(states.size()), states.data());
    // The checked request plus xcb_request_check makes the call wait for the server; a null error
    // means the change was accepted.
    const ReplyPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie), &std::free);
    return !error;
}
