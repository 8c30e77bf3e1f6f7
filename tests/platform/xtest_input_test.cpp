// The XTest back end on the fixture's Xvfb: a focused X client of the test's
// own records the mute key, the print-screen key and the right click, with
// the keysyms and the button the desktop expects, and the pointer stays
// where it was.

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/input_synthesis.h"
#include "zan_test_support/x11_test_client.h"

namespace {

using namespace std::chrono_literals;
using Event = zan_test::X11TestClient::Event;

struct Pointer {
    std::int16_t x = 0;
    std::int16_t y = 0;
    friend bool operator==(const Pointer&, const Pointer&) = default;
};

Pointer PointerOf(zan_test::X11TestClient& client) {
    const auto cookie = xcb_query_pointer(client.connection(), client.root());
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(client.connection(), cookie, nullptr), &std::free);
    return reply ? Pointer{reply->root_x, reply->root_y} : Pointer{};
}

TEST(XTestInputTest, KeysAndTheRightClickReachTheFocusedClient) {
    const auto display = zan_test::XvfbDisplay();
    ASSERT_TRUE(display) << "runs on the Xvfb fixture (ZAN_XVFB_DIR)";
    zan_test::X11TestClient recorder(*display);
    ASSERT_TRUE(recorder.ok());
    // The window is full-screen and focused, so the key events go to it and the right click lands
    // on it wherever the pointer rests. Each recorded event is checked against this window.
    const xcb_window_t window = recorder.CreateWindow({.fullScreen = true});
    recorder.Focus(window);
    // Taken before the synthesis object exists, so the check at the end covers everything the
    // XTest back end does, including its construction.
    const Pointer before = PointerOf(recorder);

    std::vector<std::string> log;
    // uinput stands aside, as on a system without access to /dev/uinput.
    zan::DesktopInputSynthesis input(
        {[] {
             // The first opener yields no back end and only a reason. The synthesis goes on to the
             // XTest opener, and the single log line names the chosen back end with the refused
             // one's reason in parentheses.
             return zan::InputBackEndOpening{nullptr, "uinput unavailable: test"};
         },
         [&display] { return zan::OpenXTestBackEnd(*display); }},
        [&log](const std::string& line) { log.push_back(line); });
    // Exactly one line means the choice is logged once, at construction, and the failed opener
    // adds no line of its own.
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0],
              "input synthesis: XTest on X display " + *display + " (uinput unavailable: test)");

    // Each key is sent as a press and then a release with the extended flag and scan code 0,
    // giving four key events before the click's two button events.
    for (const std::uint8_t key : {zan::VIRTUAL_KEY_VOLUME_MUTE, zan::VIRTUAL_KEY_PRINT_SCREEN}) {
        EXPECT_TRUE(input.SendKey(key, 0, zan::KEY_FLAG_EXTENDED));
        EXPECT_TRUE(input.SendKey(key, 0, zan::KEY_FLAG_EXTENDED | zan::KEY_FLAG_RELEASE));
    }
    EXPECT_TRUE(input.RightClickAtPointer());

    struct Expected {
        std::uint8_t type;
        std::uint32_t keysymOrButton;
    };
    const Expected expected[] = {
        {XCB_KEY_PRESS, XF86XK_AudioMute},
        {XCB_KEY_RELEASE, XF86XK_AudioMute},
        {XCB_KEY_PRESS, XK_Print},
        {XCB_KEY_RELEASE, XK_Print},
        {XCB_BUTTON_PRESS, 3},
        {XCB_BUTTON_RELEASE, 3},
    };
    for (const Expected& want : expected) {
        const auto event = recorder.WaitForEvent(
            [](const Event& candidate) {
                // KeyPress through ButtonRelease are the consecutive X event types 2 to 5, so
                // motion, focus and expose events that the window also receives are skipped rather
                // than matched against the expected list.
                return candidate.type >= XCB_KEY_PRESS && candidate.type <= XCB_BUTTON_RELEASE;
            },
            5s);
        ASSERT_TRUE(event) << "event type " << int{want.type} << " never came";
        EXPECT_EQ(event->type, want.type);
        EXPECT_EQ(event->window, window);
        const bool isKey = event->type == XCB_KEY_PRESS || event->type == XCB_KEY_RELEASE;
        // Key events carry a keycode in detail, which is mapped to a keysym through the recorder's
        // keyboard mapping. Button events carry the button number itself, here 3 for the right
        // button.
        const std::uint32_t seen =
            isKey ? recorder.KeysymOf(static_cast<std::uint8_t>(event->detail)) : event->detail;
        EXPECT_EQ(seen, want.keysymOrButton) << "event type " << int{want.type};
    }
    EXPECT_EQ(PointerOf(recorder), before) << "the click must not move the pointer";
}

TEST(XTestInputTest, WithoutADisplayItSaysWhy) {
    // An empty display name is treated as DISPLAY being unset, and the description states why no
    // back end was opened.
    const auto noDisplay = zan::OpenXTestBackEnd(std::string());
    EXPECT_FALSE(noDisplay.backEnd);
    EXPECT_EQ(noDisplay.description, "XTest unavailable: no X display: DISPLAY is not set");
    // A display number nobody serves.
    const auto gone = zan::OpenXTestBackEnd(std::string(":64999"));
    EXPECT_FALSE(gone.backEnd);
    EXPECT_EQ(gone.description, "XTest unavailable: cannot connect to X display :64999");
}

}  // namespace
