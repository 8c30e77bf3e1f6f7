// Which Qt platforms the service offers Qt, per session and request, and what
// it says when Qt finds no display.

#include "qt_platform.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row of the table: the test's name, the session's display environment, and the platform list
// ServiceQtPlatforms is expected to return.
struct PlatformCase {
    const char* what;
    DisplayEnvironment environment;
    const char* platforms;  // "": no QApplication at all
    // Lets googletest show a failing row by its name instead of by its raw bytes.
    friend void PrintTo(const PlatformCase& row, std::ostream* out) { *out << row.what; }
};

// An X11 session: not Wayland, DISPLAY named, WAYLAND_DISPLAY not named; requested is the platform
// asked for.
DisplayEnvironment X11(const char* requested = "") {
    return {requested, false, true, false};
}
// XWayland's DISPLAY named or not, and WAYLAND_DISPLAY named or not.
DisplayEnvironment Wayland(bool x11Named, bool waylandNamed, const char* requested = "") {
    // Fields in DisplayEnvironment's order: the request, a Wayland session, DISPLAY named,
    // WAYLAND_DISPLAY named.
    return {requested, true, x11Named, waylandNamed};
}

class ServiceQtPlatformsTest : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(ServiceQtPlatformsTest, EndInTheHeadlessPlatformAndPreferXcbOnWayland) {
    const PlatformCase& c = GetParam();
    // The expectation is wrapped in std::string so that "" is compared as text and means an empty
    // result.
    EXPECT_EQ(ServiceQtPlatforms(c.environment), std::string(c.platforms));
}

// Every non-empty expected list ends in "minimal". On Wayland with XWayland, xcb goes in front of
// a request and the request is kept whole, so "wayland;xcb" gives "xcb;wayland;xcb;minimal". A
// request for "offscreen" or "xcb" stays alone before "minimal". Both no-display rows give "",
// even when offscreen is asked for.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceQtPlatformsTest,
    ::testing::Values(
        PlatformCase{"no_display", {"", false, false, false}, ""},
        PlatformCase{"no_display_offscreen_asked", {"offscreen", false, false, false}, ""},
        PlatformCase{"x11_session", X11(), "xcb;minimal"},
        PlatformCase{"x11_offscreen_asked", X11("offscreen"), "offscreen;minimal"},
        PlatformCase{"wayland_with_xwayland", Wayland(true, true), "xcb;wayland;minimal"},
        PlatformCase{"wayland_type_only_with_xwayland", Wayland(true, false),
                     "xcb;wayland;minimal"},
        PlatformCase{"wayland_without_xwayland", Wayland(false, true), "wayland;minimal"},
        PlatformCase{"wayland_asked_for_wayland", Wayland(true, true, "wayland"),
                     "xcb;wayland;minimal"},
        PlatformCase{"wayland_asked_for_wayland_egl", Wayland(true, true, "wayland-egl"),
                     "xcb;wayland-egl;minimal"},
        PlatformCase{"wayland_asked_for_a_list", Wayland(true, true, "wayland;xcb"),
                     "xcb;wayland;xcb;minimal"},
        PlatformCase{"wayland_offscreen_stays", Wayland(true, true, "offscreen"),
                     "offscreen;minimal"},
        PlatformCase{"wayland_xcb_stays", Wayland(true, true, "xcb"), "xcb;minimal"}),
    [](const ::testing::TestParamInfo<PlatformCase>& row) { return std::string(row.param.what); });

// The "qt6-wayland" hint appears only for a Wayland session without DISPLAY and with false as the
// second argument; true, an X11 session, or DISPLAY present each leave it out.
TEST(HeadlessReason, NamesQtsWaylandPlatformOnlyWhereItWouldHaveHelped) {
    EXPECT_NE(HeadlessReason(Wayland(false, true), false).find("qt6-wayland"), std::string::npos);
    EXPECT_EQ(HeadlessReason(Wayland(false, true), true).find("qt6-wayland"), std::string::npos);
    EXPECT_EQ(HeadlessReason(X11(), false).find("qt6-wayland"), std::string::npos);
    EXPECT_EQ(HeadlessReason(Wayland(true, true), false).find("qt6-wayland"), std::string::npos);
}

}  // namespace
