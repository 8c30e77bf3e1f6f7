// The sound server taken away under a running step: stopped (it accepts
// but never answers), killed, started again. Runs on a server of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <vector>

#include "platform/fake_volume.h"
#include "sound_test_client.h"
#include "volume_step_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zan::EndpointStatus;

// Far beyond the endpoint's bound, far below a thread that is never let go:
// what this allows is the time a loaded machine takes to schedule it.
constexpr auto GIVE_UP_LIMIT = zan::ENDPOINT_VOLUME_BOUND + 3s;

TEST(SoundServerRestart, StoppedServerIsLeftWithinTheBoundAndARestartedOneIsFoundAgain) {
    std::unique_ptr<zan::EndpointVolume> endpoint = zan::MakeSoundServerVolume();
    zan::FakeMixerVolume mixer;
    sound_test::VolumeStepRig rig{*endpoint, mixer};
    ASSERT_EQ(rig.control.CreateEndpointVolume(), EndpointStatus::Done);
    ASSERT_TRUE(sound_test::SetSinkVolume({"40%"}));
    ASSERT_EQ(rig.control.VolumeStep(true, 1).level, 50);

    const auto pid = sound_test::ServerPid();
    ASSERT_TRUE(pid);
    ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
    const auto started = Clock::now();
    const VolumeStepOutcome stopped = rig.control.VolumeStep(true, 1);
    const auto held = Clock::now() - started;
    EXPECT_EQ(stopped.endpointStatus, EndpointStatus::NotAnswering);
    EXPECT_LT(held, GIVE_UP_LIMIT);
    EXPECT_EQ(rig.store.VolumeText(), L"Vol 0");
    EXPECT_EQ(mixer.reads, 0) << "a stopped server is still the back end";

    ASSERT_EQ(::kill(*pid, SIGKILL), 0);
    ASSERT_TRUE(sound_test::StopServer());  // waits until it is gone
    const VolumeStepOutcome gone = rig.control.VolumeStep(true, 1);
    EXPECT_EQ(gone.endpointStatus, EndpointStatus::NoServer);
    EXPECT_EQ(mixer.reads, 1) << "without a server the mixer is tried";

    ASSERT_TRUE(sound_test::StartServer());
    ASSERT_TRUE(sound_test::SetSinkVolume({"70%"}));
    const VolumeStepOutcome again = rig.control.VolumeStep(false, 2);
    EXPECT_EQ(again.endpointStatus, EndpointStatus::Done);
    EXPECT_EQ(sound_test::SinkVolumes(), (std::vector<std::uint32_t>{39322, 39322}));
    EXPECT_EQ(rig.store.VolumeText(), L"Vol 60");
    EXPECT_EQ(rig.windows.TakePosts().size(), 4U) << "every step posts, whatever it did";
}

TEST(SoundServerRestart, ServerThatDisappearsBetweenStepsIsNoServerAtOnce) {
    std::unique_ptr<zan::EndpointVolume> endpoint = zan::MakeSoundServerVolume();
    ASSERT_EQ(endpoint->Connect(), EndpointStatus::Done);
    ASSERT_TRUE(sound_test::StopServer());
    const auto result = endpoint->Step([](std::int64_t present) { return present; });
    EXPECT_EQ(result.status, EndpointStatus::NoServer);
    EXPECT_EQ(endpoint->Connect(), EndpointStatus::NoServer);
    ASSERT_TRUE(sound_test::StartServer());
    EXPECT_EQ(endpoint->Connect(), EndpointStatus::Done);
}

}  // namespace
