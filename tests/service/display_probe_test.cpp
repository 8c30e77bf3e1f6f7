// Which Qt platform the service asks for, per session and request.

#include "display_probe.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct PlatformCase {
    const char* what;
    const char* requested;
    bool waylandSession;
    bool x11Reachable;
    const char* chosen;  // "" leaves Qt's own choice
    // Makes gtest print a failing row by its what text instead of a byte dump of the struct.
    friend void PrintTo(const PlatformCase& row, std::ostream* out) { *out << row.what; }
};

class ServiceQtPlatformTest : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(ServiceQtPlatformTest, GoesToXcbOnlyOnWaylandWithAnXServer) {
    const PlatformCase& c = GetParam();
    // On a Wayland session with an X server reachable, an empty request or any request naming
    // wayland, even the list "wayland;xcb", yields "xcb". An X11 session, a Wayland session
    // without X, or a request for offscreen or xcb yields "", which leaves Qt's own choice.
    EXPECT_EQ(ServiceQtPlatform(c.requested, c.waylandSession, c.x11Reachable),
              std::string(c.chosen));
}

// The name generator turns each row's what into the test name, so every what must be unique and
// use only letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceQtPlatformTest,
    ::testing::Values(PlatformCase{"x11_session", "", false, true, ""},
                      PlatformCase{"wayland_with_xwayland", "", true, true, "xcb"},
                      PlatformCase{"wayland_without_xwayland", "", true, false, ""},
                      PlatformCase{"wayland_asked_for_wayland", "wayland", true, true, "xcb"},
                      PlatformCase{"wayland_asked_for_wayland_egl", "wayland-egl", true, true,
                                   "xcb"},
                      PlatformCase{"wayland_asked_for_a_list", "wayland;xcb", true, true, "xcb"},
                      PlatformCase{"offscreen_stays", "offscreen", true, true, ""},
                      PlatformCase{"xcb_stays", "xcb", true, true, ""}),
    [](const ::testing::TestParamInfo<PlatformCase>& row) { return std::string(row.param.what); });

}  // namespace
