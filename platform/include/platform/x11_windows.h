#pragma once
// X11 top-level windows as windows of the WindowSystem, and the desktop's
// window system that joins them to the window endpoints.
//
// X11WindowSystem:
// - Top-level windows are the window manager's _NET_CLIENT_LIST when one
//   is running, else the root window's mapped children that are not
//   override-redirect (menus and tooltips).
// - Class is the class part of WM_CLASS (xcalc's is "XCalc"), compared
//   exactly; title is _NET_WM_NAME, or WM_NAME where that is missing,
//   compared exactly. A title of nullopt matches any.
// - The only message it delivers is WM_CLOSE, as a window manager closes a
//   window: a _NET_CLOSE_WINDOW request to the window manager when one that
//   supports it runs, else WM_DELETE_WINDOW to the window when the window
//   takes it. Anything else, and a window that takes neither, is not
//   posted (false).
// - One connection, opened at the first call (DISPLAY of that moment),
//   kept, and opened again after it failed. No DISPLAY: nothing is found.
//   Each call, connecting included, waits for the server at most 250 ms; a
//   server that takes longer counts as gone for that call and for the
//   calls of the next 250 ms, which answer at once: the look-ups of one
//   action (a toggle makes one per program of its list) wait for a hung
//   server once between them, not once each. While a connect that a call
//   left behind is still pending, later calls answer at once too.
//
// DesktopWindowSystem: FindWindow looks in the endpoints first, then at X11;
// PostMessage goes to whichever of the two the WindowRef came from.
//
// Both are safe to call from any thread (X11WindowSystem serialises its
// calls).

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_system.h"

namespace zan {

class X11WindowSystem final : public WindowSystem {
public:
    // display: as DISPLAY; nullopt: this process's DISPLAY at connect time.
    explicit X11WindowSystem(std::optional<std::string> display = std::nullopt);
    ~X11WindowSystem() override;
    X11WindowSystem(const X11WindowSystem&) = delete;
    X11WindowSystem& operator=(const X11WindowSystem&) = delete;

    std::optional<WindowRef> FindWindow(std::string_view windowClass,
                                        std::optional<std::string_view> title) override;
    bool PostMessage(const WindowRef& window, const WindowMessage& message) override;

private:
    struct Connection;
    Connection* ConnectLocked(std::chrono::steady_clock::time_point deadline);
    bool AnsweringLocked(std::chrono::steady_clock::time_point now) const;
    void FailedLocked(std::chrono::steady_clock::time_point deadline);

    std::optional<std::string> display_;
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
    // Until then the server counts as not answering.
    std::chrono::steady_clock::time_point unansweredUntil_{};
};

class DesktopWindowSystem final : public WindowSystem {
public:
    // Both must outlive this object.
    DesktopWindowSystem(WindowSystem& endpoints, WindowSystem& x11)
        : endpoints_(endpoints), x11_(x11) {}

    std::optional<WindowRef> FindWindow(std::string_view windowClass,
                                        std::optional<std::string_view> title) override {
        if (auto found = endpoints_.FindWindow(windowClass, title)) {
            return found;
        }
        return x11_.FindWindow(windowClass, title);
    }

    bool PostMessage(const WindowRef& window, const WindowMessage& message) override {
        return window.x11Window != 0 ? x11_.PostMessage(window, message)
                                     : endpoints_.PostMessage(window, message);
    }

private:
    WindowSystem& endpoints_;
    WindowSystem& x11_;
};

}  // namespace zan
