// The uinput back end chosen again and again beside a simulated device:
// under umockdev's preload each failed open of a /dev path takes a slot that
// is never given back, and about fifty of them abort the program. Where
// /dev/uinput cannot be used (most containers), every event of a service
// without a back end tries it once more.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/input_synthesis.h"
#include "simulated_palmkey/simulated_palmkey.h"

namespace {

TEST(UinputBesideTestbed, TriesWhileNothingWorksLeaveTheProgramRunning) {
    const zan::test::SimulatedDeviceBed bed;
    std::chrono::steady_clock::time_point now;
    std::vector<std::string> log;
    zan::DesktopInputSynthesis input(
        {[] { return zan::OpenUinputBackEnd(); }},
        [&log](const std::string& line) { log.push_back(line); }, [&now] { return now; });
    if (input.Choice().find("uinput unavailable") == std::string::npos) {
        GTEST_SKIP() << "/dev/uinput works here, so nothing is tried again: " << input.Choice();
    }
    constexpr int EVENTS = 100;
    for (int event = 0; event < EVENTS; ++event) {
        now += zan::INPUT_RETRY_INTERVAL;
        EXPECT_FALSE(input.SendKey(zan::VIRTUAL_KEY_VOLUME_MUTE, 0, 0));
    }
    EXPECT_EQ(log.size(), 1U) << "the same reason every time is logged once";
}

}  // namespace
