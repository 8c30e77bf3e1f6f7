/*
 * Implements the test client on one xcb connection, opened in the constructor, with the first
 * screen's root and size cached for window creation. Requests that change server state end in
 * Sync, a round trip, so their effect is on the server before the test continues. Events are read
 * only in WaitForEvent, which turns each raw event into an Event record and drops those the caller
 * rejects. CreateWindow itself waits there for the map notification, so other events arriving
 * meanwhile are lost.
 */
#include "zan_test_support/x11_test_client.h"

#include <poll.h>

#include <cstdlib>
#include <fstream>

namespace zan_test {
namespace {

using Clock = std::chrono::steady_clock;

// xcb replies are allocated with malloc and released with free; this wrapper frees one on every
// return path, and a null reply gives an empty pointer.
template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> Owned(Reply* reply) {
    return std::unique_ptr<Reply, decltype(&std::free)>(reply, &std::free);
}

// The top bit of response_type marks events delivered by SendEvent, so masking with 0x7F lets a
// sent key press or client message match the same type as a real one. Only key, button, client
// message and map events fill further fields; other types keep their zeros.
X11TestClient::Event ToEvent(const xcb_generic_event_t& generic) {
    X11TestClient::Event event;
    event.type = generic.response_type & 0x7F;
    switch (event.type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(generic);
            event.detail = key.detail;
            event.window = key.event;
            break;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto& button = reinterpret_cast<const xcb_button_press_event_t&>(generic);
            event.detail = button.detail;
            event.window = button.event;
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(generic);
            event.window = message.window;
            event.messageType = message.type;
            event.data0 = message.data.data32[0];
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(generic);
            event.window = map.window;
            break;
        }
        default:
            break;
    }
    return event;
}

}  // namespace

// The first whitespace-separated word of the display file in ZAN_XVFB_DIR is taken; a missing or
// empty file gives nullopt.
std::optional<std::string> XvfbDisplay() {
    const char* dir = std::getenv("ZAN_XVFB_DIR");
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::ifstream file(std::string(dir) + "/display");
    std::string display;
    if (!(file >> display) || display.empty()) {
        return std::nullopt;
    }
    return display;
}

// xcb_connect returns a connection object even when it fails, flagged by an error. In that case
// ok() is false and root, width and height stay zero.
X11TestClient::X11TestClient(const std::string& display)
    : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (!ok()) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection())).data;
    root_ = screen->root;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
}

X11TestClient::~X11TestClient() = default;

bool X11TestClient::ok() const {
    return connection_ && xcb_connection_has_error(connection_.get()) == 0;
}

xcb_atom_t X11TestClient::Atom(std::string_view name) {
    const auto cookie =
        xcb_intern_atom(connection(), 0, static_cast<std::uint16_t>(name.size()), name.data());
    const auto reply = Owned(xcb_intern_atom_reply(connection(), cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void X11TestClient::SetWindowProperty(xcb_window_t window, std::string_view property,
                                      xcb_atom_t type, const std::vector<std::uint32_t>& words) {
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, window, Atom(property), type, 32,
                        static_cast<std::uint32_t>(words.size()), words.data());
    Sync();
}

void X11TestClient::DeleteProperty(xcb_window_t window, std::string_view property) {
    xcb_delete_property(connection(), window, Atom(property));
    Sync();
}

// Requesting zero length returns only the type, and a property that does not exist reports type
// None.
bool X11TestClient::HasProperty(xcb_window_t window, std::string_view property) {
    const auto cookie =
        xcb_get_property(connection(), 0, window, Atom(property), XCB_ATOM_ANY, 0, 0);
    const auto reply = Owned(xcb_get_property_reply(connection(), cookie, nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

// The mask replaces this client's whole event mask on the root, so a second call does not add to
// the first.
void X11TestClient::SelectRootEvents(std::uint32_t mask) {
    xcb_change_window_attributes(connection(), root_, XCB_CW_EVENT_MASK, &mask);
    Sync();
}

xcb_window_t X11TestClient::CreateWindow(const WindowOptions& options) {
    const xcb_window_t window = xcb_generate_id(connection());
    const std::uint16_t width = options.fullScreen ? width_ : 200;
    const std::uint16_t height = options.fullScreen ? height_ : 100;
    // The values must follow the bit order of the value mask, override-redirect before the event
    // mask. Windows are placed at 0,0 and are 200 by 100 unless fullScreen selects the cached
    // screen size.
    const std::uint32_t values[] = {
        options.overrideRedirect ? 1U : 0U,
        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
            XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
    };
    xcb_create_window(connection(), XCB_COPY_FROM_PARENT, window, root_, 0, 0, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // WM_CLASS holds two null-terminated strings, instance then class. The defaults give
    // "test\0TestWindow\0", 16 bytes with both terminators counted.
    std::string wmClass = options.instance;
    wmClass.push_back('\0');
    wmClass += options.windowClass;
    wmClass.push_back('\0');
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(wmClass.size()),
                        wmClass.data());
    if (options.netTitle) {
        xcb_change_property(
            connection(), XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"),
            8, static_cast<std::uint32_t>(options.netTitle->size()), options.netTitle->data());
    }
    if (options.title) {
        xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(options.title->size()),
                            options.title->data());
    }
    if (options.takesDelete) {
        const xcb_atom_t deleteWindow = Atom("WM_DELETE_WINDOW");
        xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, window, Atom("WM_PROTOCOLS"),
                            XCB_ATOM_ATOM, 32, 1, &deleteWindow);
    }
    // The flush sends the map request before polling. The wait's result is not checked, so after
    // five seconds the window is returned whether or not it was mapped.
    if (options.map) {
        xcb_map_window(connection(), window);
        xcb_flush(connection());
        WaitForEvent(
            [window](const Event& event) {
                return event.type == XCB_MAP_NOTIFY && event.window == window;
            },
            std::chrono::seconds(5));
    }
    Sync();
    return window;
}

void X11TestClient::Destroy(xcb_window_t window) {
    xcb_destroy_window(connection(), window);
    Sync();
}

void X11TestClient::Focus(xcb_window_t window) {
    xcb_set_input_focus(connection(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_warp_pointer(connection(), XCB_NONE, window, 0, 0, 0, 0, 50, 50);
    Sync();
}

// The first keysym is returned, or 0 when the reply fails or the keycode's row is empty.
std::uint32_t X11TestClient::KeysymOf(std::uint8_t keycode) {
    const auto cookie = xcb_get_keyboard_mapping(connection(), keycode, 1);
    const auto reply = Owned(xcb_get_keyboard_mapping_reply(connection(), cookie, nullptr));
    if (!reply || xcb_get_keyboard_mapping_keysyms_length(reply.get()) == 0) {
        return 0;
    }
    return xcb_get_keyboard_mapping_keysyms(reply.get())[0];
}

// The server handles one client's requests in order, so once this reply arrives every earlier
// request has been processed.
void X11TestClient::Sync() {
    const auto cookie = xcb_get_input_focus(connection());
    std::free(xcb_get_input_focus_reply(connection(), cookie, nullptr));
}

// Events already queued are drained first. After that it blocks in poll on the connection's socket
// for the time left, then drains again. The deadline passing or a broken connection gives nullopt.
std::optional<X11TestClient::Event> X11TestClient::WaitForEvent(
    const std::function<bool(const Event&)>& wanted, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        while (auto* generic = xcb_poll_for_event(connection())) {
            const Event event = ToEvent(*generic);
            std::free(generic);
            if (wanted(event)) {
                return event;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !ok()) {
            return std::nullopt;
        }
        pollfd socket{xcb_get_file_descriptor(connection()), POLLIN, 0};
        ::poll(&socket, 1, static_cast<int>(left.count()));
    }
}

}  // namespace zan_test
