#pragma once
// X11 helpers for tests that run on the Xvfb fixture (XvfbFixture.cmake): the
// fixture's display, and a small X client of the test's own that makes
// windows with a chosen class, title and protocols and records the events
// they receive. Waits are bounded polls; nothing sleeps blindly.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zan_test {

// The display of the fixture named by ZAN_XVFB_DIR; nullopt when the test
// runs outside one.
std::optional<std::string> XvfbDisplay();

class X11TestClient {
public:
    struct WindowOptions {
        std::string instance = "test";
        std::string windowClass = "TestWindow";
        std::optional<std::string> netTitle = std::nullopt;  // _NET_WM_NAME (UTF-8)
        std::optional<std::string> title = std::nullopt;     // WM_NAME
        bool takesDelete = true;                             // WM_PROTOCOLS holds WM_DELETE_WINDOW
        bool map = true;                                     // returns once it is viewable
        bool overrideRedirect = false;
        bool fullScreen = false;
    };

    struct Event {
        std::uint8_t type = 0;     // XCB_KEY_PRESS, XCB_BUTTON_PRESS, XCB_CLIENT_MESSAGE, ...
        std::uint32_t detail = 0;  // keycode, button
        xcb_window_t window = 0;   // the event window (client message: its window field)
        xcb_atom_t messageType = 0;
        std::uint32_t data0 = 0;
    };

    explicit X11TestClient(const std::string& display);
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    bool ok() const;
    xcb_connection_t* connection() const { return connection_.get(); }
    xcb_window_t root() const { return root_; }

    xcb_window_t CreateWindow(const WindowOptions& options);
    void Destroy(xcb_window_t window);
    // Input focus to the window and the pointer into its middle.
    void Focus(xcb_window_t window);
    xcb_atom_t Atom(std::string_view name);
    void SetWindowProperty(xcb_window_t window, std::string_view property, xcb_atom_t type,
                           const std::vector<std::uint32_t>& words);
    void DeleteProperty(xcb_window_t window, std::string_view property);
    bool HasProperty(xcb_window_t window, std::string_view property);
    // Listens to what is sent to the root window with this mask (as a
    // window manager or pager would).
    void SelectRootEvents(std::uint32_t mask);
    // The first keysym of keycode in the server's map.
    std::uint32_t KeysymOf(std::uint8_t keycode);
    // A round trip: everything sent before has reached the server.
    void Sync();

    // The next event that `wanted` accepts (others are dropped), or nullopt
    // when none came within timeout.
    std::optional<Event> WaitForEvent(const std::function<bool(const Event&)>& wanted,
                                      std::chrono::milliseconds timeout);

private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    xcb_window_t root_ = 0;
    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
};

}  // namespace zan_test
