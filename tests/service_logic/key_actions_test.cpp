// Mute, host print and screen copy on fakes: the key strokes as the original
// platform made them, the popup requests, and their order.

#include "key_actions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "platform/fake_input_synthesis.h"
#include "platform/fake_window_system.h"
#include "service_constants.h"

namespace {

using Event = zan::FakeInputSynthesis::Event;

// Keys and posts in one journal, so that their order shows.
class JournalInput : public zan::FakeInputSynthesis {
public:
    // Records the stroke as "key <virtual key> up" or "down", judged by the release flag, then
    // passes it on so that TakeEvents still returns it.
    explicit JournalInput(std::vector<std::string>& journal) : journal_(journal) {}
    bool SendKey(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags) override {
        journal_.push_back("key " + std::to_string(virtualKey) +
                           ((flags & zan::KEY_FLAG_RELEASE) != 0 ? " up" : " down"));
        return FakeInputSynthesis::SendKey(virtualKey, scanCode, flags);
    }

private:
    std::vector<std::string>& journal_;
};

class JournalWindows : public zan::FakeWindowSystem {
public:
    explicit JournalWindows(std::vector<std::string>& journal) : journal_(journal) {}
    // Only posts the fake accepted are journaled, as "<window name> <message>/<wParam>/<lParam>";
    // a refused post leaves no line.
    bool PostMessage(const zan::WindowRef& window, const zan::WindowMessage& message) override {
        const bool posted = FakeWindowSystem::PostMessage(window, message);
        if (posted) {
            journal_.push_back(window.name + " " + std::to_string(message.message) + "/" +
                               std::to_string(message.wParam) + "/" +
                               std::to_string(message.lParam));
        }
        return posted;
    }

private:
    std::vector<std::string>& journal_;
};

// Journal names are "class@title", matching the fixture's service window and the relay windows
// that the host-print rows add.
const std::string SERVICE = "#32770@ZanDriverSrv";
const std::string HOST1 = "TfrmForward@Vellum";
const std::string HOST2 = "TfrmTadpoleForward@ZanTadpoleResend";

class KeyActionsTest : public testing::Test {
protected:
    // Every test of this fixture starts with the service window present, so popup requests have a
    // window to go to.
    KeyActionsTest() { windows.AddWindow("#32770", "ZanDriverSrv"); }

    // journal is declared before input and windows because both keep a reference to it, and
    // members are built in declaration order.
    std::vector<std::string> journal;
    JournalInput input{journal};
    JournalWindows windows{journal};
};

// Both strokes carry the extended flag and the scan code the fake assigns to the mute key; 0xAD is
// the virtual key the test expects. No window message may be sent.
TEST_F(KeyActionsTest, MuteIsOneExtendedStrokeOfTheMuteKeyWithItsScanCode) {
    EXPECT_TRUE(RunMuteToggle(input));
    const std::uint8_t scanCode = input.ScanCodeOf(zan::VIRTUAL_KEY_VOLUME_MUTE);
    EXPECT_EQ(
        input.TakeEvents(),
        (std::vector<Event>{
            {Event::Kind::Key, 0xAD, scanCode, zan::KEY_FLAG_EXTENDED},
            {Event::Kind::Key, 0xAD, scanCode, zan::KEY_FLAG_EXTENDED | zan::KEY_FLAG_RELEASE},
        }));
    EXPECT_TRUE(windows.TakePosts().empty());
}

// The shared journal proves the order: the press and release of key 44 come before the service's
// request, whose lParam 5 names the popup.
TEST_F(KeyActionsTest, ScreenCopyStrokesPrintScreenThenAsksForPopup5) {
    const ScreenCopyOutcome outcome = RunScreenCopy(windows, input);
    EXPECT_TRUE(outcome.keySent);
    EXPECT_TRUE(outcome.promptRequested);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"key 44 down", "key 44 up", SERVICE + " 2428/0/5"}));
    const auto events = input.TakeEvents();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].scanCode, 0) << "print-screen goes with scan code 0";
    EXPECT_EQ(events[1].flags, zan::KEY_FLAG_EXTENDED | zan::KEY_FLAG_RELEASE);
}

// One host setup: extra windows as class and title pairs, and the exact journal of posts expected.
struct HostPrintCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> windows;  // besides the service's
    std::vector<std::string> posts;
};

void PrintTo(const HostPrintCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

class HostPrintTest : public KeyActionsTest, public testing::WithParamInterface<HostPrintCase> {};

// Across the rows, the service is asked for popup 4 only when neither host main window
// (TPaletteMain or TfrmMain_Tadpole) exists. Each relay window present gets 2034/57/0, so host 2's
// main window on its own yields no post at all.
TEST_P(HostPrintTest, AsksForPopup4OnlyWithoutHostAndAlwaysPosts57) {
    for (const auto& [windowClass, title] : GetParam().windows) {
        windows.AddWindow(windowClass, title);
    }
    RunHostPrint(windows);
    EXPECT_EQ(journal, GetParam().posts);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostPrintTest,
    testing::Values(HostPrintCase{"no host at all", {}, {SERVICE + " 2428/0/4"}},
                    HostPrintCase{"host 2's relay but no main window",
                                  {{"TfrmTadpoleForward", "ZanTadpoleResend"}},
                                  {SERVICE + " 2428/0/4", HOST2 + " 2034/57/0"}},
                    HostPrintCase{"host 1's main window, any title",
                                  {{"TPaletteMain", "Tafel 1"}, {"TfrmForward", "Vellum"}},
                                  {HOST1 + " 2034/57/0"}},
                    HostPrintCase{"host 2's main window only", {{"TfrmMain_Tadpole", ""}}, {}},
                    HostPrintCase{"both hosts",
                                  {{"TPaletteMain", "a"},
                                   {"TfrmMain_Tadpole", "b"},
                                   {"TfrmForward", "Vellum"},
                                   {"TfrmTadpoleForward", "ZanTadpoleResend"}},
                                  {HOST1 + " 2034/57/0", HOST2 + " 2034/57/0"}}),
    CaseName<HostPrintCase>);

// Without the service window no prompt can be requested, yet the relay still gets MSG_HOST_COMMAND
// with wParam 57. hostRunning stays false because only the relay is present, not a main window.
TEST(KeyActionsWithoutServiceWindowTest, HostPrintStillPosts57) {
    zan::FakeWindowSystem windows;
    windows.AddWindow("TfrmForward", "Vellum");
    const HostPrintOutcome outcome = RunHostPrint(windows);
    EXPECT_FALSE(outcome.hostRunning);
    EXPECT_FALSE(outcome.promptRequested);
    const auto posts = windows.TakePosts();
    ASSERT_EQ(posts.size(), 1U);
    EXPECT_EQ(posts[0].message, (zan::WindowMessage{MSG_HOST_COMMAND, 57, 0}));
}

}  // namespace
