#pragma once
// The tests' own view of an X server, as a person at the screen would have
// it: which windows exist and where, what the screen shows, who has the
// keyboard focus. A connection of its own (xcb), separate from the one of
// the program under test.

#include <xcb/xcb.h>

#include <QImage>
#include <QRect>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace x_test {

class XDisplay {
public:
    // Null when the display does not answer.
    static std::unique_ptr<XDisplay> Connect(const std::string& display);

    // True once a window manager and a compositor run (bounded wait).
    bool WaitForDesktop(std::chrono::milliseconds timeout);

    // A top-level client window whose WM_CLASS instance or class is `name`,
    // mapped and visible, wherever the window manager put it.
    std::optional<xcb_window_t> FindClient(const std::string& name);

    // Whether the window's _NET_WM_STATE holds the named state.
    bool HasNetWmState(xcb_window_t window, const char* state);

    // The window's rectangle on the screen.
    std::optional<QRect> RectOnScreen(xcb_window_t window);
    QRect ScreenRect() const;

    // What the screen shows in rect, composited as a person sees it.
    QImage Capture(const QRect& rect);

    xcb_window_t InputFocus();
    void SetInputFocus(xcb_window_t window);

private:
    explicit XDisplay(xcb_connection_t* connection);

    xcb_atom_t Atom(const char* name);
    std::optional<xcb_window_t> FindClientBelow(xcb_window_t parent, const std::string& name);
    bool HasClass(xcb_window_t window, const std::string& name);
    bool IsViewable(xcb_window_t window);

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
    xcb_screen_t* screen_ = nullptr;
};

}  // namespace x_test
