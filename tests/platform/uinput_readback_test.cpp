// The uinput back end read back from its own virtual device's evdev node:
// the mute key, the print-screen key and the right click, each event
// followed by SYN_REPORT, and no motion with the click. Needs /dev/uinput
// and the evdev module (the real-kernel test bed has both); elsewhere it
// skips and says why, unless started with --require-uinput, as the test bed
// does, where a missing device is a failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "uinput_back_end.h"
#include "zan_test_support/wait_until.h"

namespace {

using namespace std::chrono_literals;

bool g_requireUinput = false;

struct Emitted {
    unsigned int type;
    unsigned int code;
    int value;
    friend bool operator==(const Emitted&, const Emitted&) = default;
};

std::ostream& operator<<(std::ostream& out, const Emitted& event) {
    return out << libevdev_event_type_get_name(event.type) << " "
               << libevdev_event_code_get_name(event.type, event.code) << " " << event.value;
}

struct EvdevDeleter {
    void operator()(libevdev* device) const { libevdev_free(device); }
};

// The next event from the node, waiting at most timeout.
std::optional<Emitted> NextEvent(libevdev* device, int fd, std::chrono::milliseconds timeout) {
    input_event event{};
    int result = libevdev_next_event(device, LIBEVDEV_READ_FLAG_NORMAL, &event);
    if (result == -EAGAIN) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(timeout.count())) <= 0) {
            return std::nullopt;
        }
        result = libevdev_next_event(device, LIBEVDEV_READ_FLAG_NORMAL, &event);
    }
    if (result != LIBEVDEV_READ_STATUS_SUCCESS) {
        return std::nullopt;
    }
    return Emitted{event.type, event.code, event.value};
}

TEST(UinputReadbackTest, KeysAndRightClickArriveOnTheVirtualDevice) {
    auto opening = zan::input::UinputBackEnd::Open();
    if (!opening.backEnd) {
        ASSERT_FALSE(g_requireUinput) << opening.description;
        GTEST_SKIP() << "no virtual device here (" << opening.description
                     << "); this test runs where /dev/uinput can be opened";
    }
    auto& backEnd = static_cast<zan::input::UinputBackEnd&>(*opening.backEnd);
    const auto node = backEnd.DeviceNode();
    if (!node) {
        ASSERT_FALSE(g_requireUinput) << "the virtual device has no evdev node";
        GTEST_SKIP() << "the virtual device has no evdev node (evdev module missing)";
    }
    // devtmpfs makes the node right after the device; udev may still be
    // setting its permissions.
    zan::UniqueFd fd;
    ASSERT_TRUE(zan_test::WaitUntil(
        [&] {
            fd.Reset(::open(node->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            return fd.valid();
        },
        5s))
        << *node;
    libevdev* raw = nullptr;
    ASSERT_EQ(libevdev_new_from_fd(fd.get(), &raw), 0);
    const std::unique_ptr<libevdev, EvdevDeleter> device(raw);
    EXPECT_STREQ(libevdev_get_name(device.get()), zan::input::UINPUT_DEVICE_NAME);
    // What udev and libinput look for in a keyboard and a mouse.
    for (const unsigned int code : {KEY_MUTE, KEY_SYSRQ, BTN_LEFT, BTN_RIGHT}) {
        EXPECT_TRUE(libevdev_has_event_code(device.get(), EV_KEY, code)) << code;
    }
    EXPECT_TRUE(libevdev_has_event_code(device.get(), EV_REL, REL_X));
    EXPECT_TRUE(libevdev_has_event_code(device.get(), EV_REL, REL_Y));

    for (const std::uint8_t key : {zan::VIRTUAL_KEY_VOLUME_MUTE, zan::VIRTUAL_KEY_PRINT_SCREEN}) {
        EXPECT_EQ(backEnd.Key(key, false), zan::InputResult::Sent);
        EXPECT_EQ(backEnd.Key(key, true), zan::InputResult::Sent);
    }
    EXPECT_EQ(backEnd.RightClick(), zan::InputResult::Sent);

    const Emitted syn{EV_SYN, SYN_REPORT, 0};
    const std::vector<Emitted> expected = {
        {EV_KEY, KEY_MUTE, 1},  syn, {EV_KEY, KEY_MUTE, 0},  syn, {EV_KEY, KEY_SYSRQ, 1}, syn,
        {EV_KEY, KEY_SYSRQ, 0}, syn, {EV_KEY, BTN_RIGHT, 1}, syn, {EV_KEY, BTN_RIGHT, 0}, syn,
    };
    std::vector<Emitted> seen;
    while (seen.size() < expected.size()) {
        const auto event = NextEvent(device.get(), fd.get(), 5s);
        if (!event) {
            break;
        }
        seen.push_back(*event);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(NextEvent(device.get(), fd.get(), 200ms)) << "no motion, nothing else";
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int index = 1; index < argc; ++index) {
        g_requireUinput = g_requireUinput || std::string_view(argv[index]) == "--require-uinput";
    }
    return RUN_ALL_TESTS();
}
