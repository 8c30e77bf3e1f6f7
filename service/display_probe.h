#pragma once
// Whether a graphical session is reachable. QApplication aborts the process
// when it cannot connect to its display, so the service asks first and runs
// without widgets when the answer is no.

#include <string>
#include <string_view>

// True when DISPLAY names an X server that accepts a connection, or
// WAYLAND_DISPLAY names a socket that accepts one and Qt's Wayland platform
// is installed (a package of its own). On a Wayland session with neither an
// X server nor that platform it says why on standard error: Qt would end
// the process, so the service runs headless instead.
bool DisplayReachable();

// The Qt platform the service must ask for, or empty to leave Qt's own
// choice. A Wayland client can neither place its popup nor keep it above
// other windows, so on a Wayland session whose X server (XWayland) answers
// the service runs on "xcb". A platform the user asked for stays, unless it
// is Wayland. requested: QT_QPA_PLATFORM as set.
std::string ServiceQtPlatform(std::string_view requested, bool waylandSession, bool x11Reachable);

// ServiceQtPlatform for this process's session (its environment, and
// whether its X server answers now). The answer goes to Qt as its -platform
// argument, never into the environment: every program the service starts
// inherits that, and must get the session's own QT_QPA_PLATFORM (or none).
// Putting back the previous value once the QApplication exists would not
// do either: by then Qt's X11 event thread runs, and setenv or unsetenv
// while another thread may read the environment is a data race.
std::string ChooseServiceQtPlatform();
