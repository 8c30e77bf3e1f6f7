#pragma once
// The Qt platform the service runs on, chosen without a probe connection.
//
// QApplication ends the process when none of the platforms it is given can
// be loaded, and a probe connection made before it cannot prevent that: the
// display may fail Qt a moment later, and on an X server with no other
// client the probe's own close makes the server reset under Qt's connection.
// So Qt's own connection is the probe: the service gives Qt its choice of
// platforms followed by HEADLESS_QT_PLATFORM, which always loads, and runs
// headless (no popups, no about box) when Qt ends up there. Without any
// display named the service makes no QApplication at all.

#include <string>
#include <string_view>

inline constexpr std::string_view HEADLESS_QT_PLATFORM = "minimal";

// What the environment says about the session's displays.
struct DisplayEnvironment {
    std::string requested;        // QT_QPA_PLATFORM
    bool waylandSession = false;  // XDG_SESSION_TYPE=wayland, or WAYLAND_DISPLAY set
    bool x11Named = false;        // DISPLAY set
    bool waylandNamed = false;    // WAYLAND_DISPLAY set

    static DisplayEnvironment FromProcess();
};

// The value for QT_QPA_PLATFORM while the service's QApplication is made,
// always ending in HEADLESS_QT_PLATFORM; empty when no display is named (the
// service then makes a QCoreApplication). A platform the user asked for is
// tried first, unless it is Wayland on a session with an X server named: a
// Wayland client can neither place its popup nor keep it above other
// windows, so there the service tries XWayland ("xcb") first and Wayland
// second. Pure.
std::string ServiceQtPlatforms(const DisplayEnvironment& environment);

// One line for standard error on why the service runs headless after Qt
// fell back to HEADLESS_QT_PLATFORM. Pure.
std::string HeadlessReason(const DisplayEnvironment& environment, bool qtWaylandInstalled);

// Whether Qt's Wayland platform (a package of its own) is installed.
bool QtWaylandPlatformInstalled();
