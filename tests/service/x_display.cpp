/*
 * Inspects an X display over one XCB connection so that tests can check real windows: it waits for
 * a window manager and a compositor, walks the window tree for a viewable client with a given
 * WM_CLASS, and reads that window's state, on-screen rectangle and the input focus. Capture grabs
 * root-window pixels as a QImage. Every query sends a request and blocks on its reply; Own ties
 * each malloc'd reply to std::free. Connect is the only way to build an XDisplay, and every query
 * uses the first screen of the setup. A missing reply becomes false, nullopt, None or an empty
 * image.
 */
#include "x_display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace x_test {

namespace {

// XCB hands out replies allocated with malloc, and the caller must free them.
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPtr<Reply> Own(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

}  // namespace

std::unique_ptr<XDisplay> XDisplay::Connect(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // The failed connection is still disconnected, which frees it, before null is returned.
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<XDisplay>(new XDisplay(connection));
}

// The setup, and so screen_, belongs to the connection; both are valid only while connection_
// lives.
XDisplay::XDisplay(xcb_connection_t* connection)
    : connection_(connection, &xcb_disconnect),
      screen_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data) {}

xcb_atom_t XDisplay::Atom(const char* name) {
    // only_if_exists is 0, so an unknown name is created rather than answered with None.
    const auto reply = Own(xcb_intern_atom_reply(
        connection_.get(),
        xcb_intern_atom(connection_.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Polls every 20 ms: the root window must carry a _NET_SUPPORTING_WM_CHECK window and the
// _NET_WM_CM_S0 selection must have an owner. Both atoms are interned once, before the loop.
bool XDisplay::WaitForDesktop(std::chrono::milliseconds timeout) {
    const xcb_atom_t wmCheck = Atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t compositor = Atom("_NET_WM_CM_S0");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto wm = Own(xcb_get_property_reply(
            connection_.get(),
            xcb_get_property(connection_.get(), 0, screen_->root, wmCheck, XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        const auto owner = Own(xcb_get_selection_owner_reply(
            connection_.get(), xcb_get_selection_owner(connection_.get(), compositor), nullptr));
        if (wm && xcb_get_property_value_length(wm.get()) > 0 && owner &&
            owner->owner != XCB_WINDOW_NONE) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool XDisplay::HasClass(xcb_window_t window, const std::string& name) {
    const auto reply = Own(xcb_get_property_reply(
        connection_.get(),
        xcb_get_property(connection_.get(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    if (!reply) {
        return false;
    }
    // Instance and class, each ended by a NUL.
    const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // The first field is the instance, the next the class: "xterm\0XTerm\0" gives "xterm" and
    // "XTerm", and either may match.
    const std::string both(value,
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    const std::size_t split = both.find('\0');
    const std::string instance = both.substr(0, split);
    const std::string windowClass =
        split == std::string::npos ? std::string() : std::string(both.c_str() + split + 1);
    return instance == name || windowClass == name;
}

bool XDisplay::IsViewable(xcb_window_t window) {
    const auto attributes = Own(xcb_get_window_attributes_reply(
        connection_.get(), xcb_get_window_attributes(connection_.get(), window), nullptr));
    // Viewable needs the window and all of its ancestors to be mapped, so a frame that is still
    // unmapped hides a mapped client.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<xcb_window_t> XDisplay::FindClientBelow(xcb_window_t parent,
                                                      const std::string& name) {
    const auto tree = Own(xcb_query_tree_reply(connection_.get(),
                                               xcb_query_tree(connection_.get(), parent), nullptr));
    if (!tree) {
        return std::nullopt;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Topmost first: the window a person sees.
    for (int index = count - 1; index >= 0; --index) {
        if (HasClass(children[index], name) && IsViewable(children[index])) {
            return children[index];
        }
        // A window manager puts each client inside a frame of its own.
        if (const auto found = FindClientBelow(children[index], name)) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<xcb_window_t> XDisplay::FindClient(const std::string& name) {
    return FindClientBelow(screen_->root, name);
}

bool XDisplay::HasNetWmState(xcb_window_t window, const char* state) {
    const xcb_atom_t wanted = Atom(state);
    const auto reply = Own(xcb_get_property_reply(
        connection_.get(),
        xcb_get_property(connection_.get(), 0, window, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
        nullptr));
    if (!reply || reply->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes; with format 32 each atom takes 4, so 8 bytes hold 2 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, wanted) != atoms + count;
}

std::optional<QRect> XDisplay::RectOnScreen(xcb_window_t window) {
    const auto geometry = Own(xcb_get_geometry_reply(
        connection_.get(), xcb_get_geometry(connection_.get(), window), nullptr));
    const auto origin = Own(xcb_translate_coordinates_reply(
        connection_.get(),
        xcb_translate_coordinates(connection_.get(), window, screen_->root, 0, 0), nullptr));
    if (!geometry || !origin) {
        return std::nullopt;
    }
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

QRect XDisplay::ScreenRect() const {
    return {0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
}

QImage XDisplay::Capture(const QRect& rect) {
    const auto reply = Own(xcb_get_image_reply(
        connection_.get(),
        xcb_get_image(connection_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                      static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                      static_cast<std::uint16_t>(rect.width()),
                      static_cast<std::uint16_t>(rect.height()), ~0U),
        nullptr));
    if (!reply || reply->depth != 24) {
        return {};
    }
    // Xvfb's 24-bit screens store 32 bits a pixel, blue first: Qt's RGB32.
    const auto* data = xcb_get_image_data(reply.get());
    const int length = xcb_get_image_data_length(reply.get());
    // A 10x10 rectangle must come back as exactly 400 bytes. Any other length, e.g. from a
    // rectangle reaching past the screen, yields an empty image.
    if (length != rect.width() * rect.height() * 4) {
        return {};
    }
    // The QImage only wraps the reply's bytes, which are freed when reply goes out of scope;
    // copy() gives the image its own pixels.
    return QImage(data, rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32).copy();
}

xcb_window_t XDisplay::InputFocus() {
    const auto reply = Own(xcb_get_input_focus_reply(
        connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
    return reply ? reply->focus : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

void XDisplay::SetInputFocus(xcb_window_t window) {
    // POINTER_ROOT is where focus goes if the window disappears. No reply is awaited, so without
    // the flush the request would stay in XCB's buffer.
    xcb_set_input_focus(connection_.get(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(connection_.get());
}

}  // namespace x_test
