// The sound server back end against a real PulseAudio with a null sink,
// started by the CTest fixture; pactl plays the other programs that change
// the volume meanwhile.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fake_volume.h"
#include "sound_test_client.h"
#include "volume_step_fixture.h"

namespace {

using sound_test::SetSinkVolume;
using sound_test::SinkVolumes;
using Volumes = std::vector<std::uint32_t>;

// Each test gets a fresh sound server endpoint and a fake mixer whose read count tells whether a
// step fell back to it; the rig holds references to both, so they are declared before it and built
// first.
class SoundServerVolumeTest : public testing::Test {
protected:
    std::unique_ptr<zan::EndpointVolume> endpoint = zan::MakeSoundServerVolume();
    zan::FakeMixerVolume mixer;
    sound_test::VolumeStepRig rig{*endpoint, mixer};
};

// pactl shows 65536 for 100 %, so 40 % is 26214 and one step up lands on 50 %, 32768 on both
// channels; the single level given to SetSinkVolume sets every channel.
TEST_F(SoundServerVolumeTest, StepUpFrom40Gives50AndPostsThePopupRequest) {
    ASSERT_TRUE(SetSinkVolume({"40%"}));
    const VolumeStepOutcome outcome = rig.control.VolumeStep(true, 1);
    EXPECT_EQ(SinkVolumes(), (Volumes{32768, 32768}));
    EXPECT_EQ(outcome.backEnd, VolumeBackEnd::SoundServer);
    EXPECT_EQ(rig.store.VolumeText(), L"Vol 50");
    EXPECT_EQ(rig.windows.TakePosts().size(), 1U);
    EXPECT_EQ(mixer.reads, 0);
}

// The second step starts from the 30 % pactl set in between, not from the 60 % its own first step
// left, and so reaches 40 %, 26214.
TEST_F(SoundServerVolumeTest, StepStartsFromTheLevelAnotherProgramSet) {
    ASSERT_TRUE(SetSinkVolume({"50%"}));
    rig.control.VolumeStep(true, 1);
    ASSERT_TRUE(SetSinkVolume({"30%"}));
    rig.control.VolumeStep(true, 1);
    EXPECT_EQ(SinkVolumes(), (Volumes{26214, 26214}));
    EXPECT_EQ(rig.store.VolumeText(), L"Vol 40");
}

// The loudest channel is stepped to a whole level and the other keeps its share: 40 % goes to 50
// %, 32768, and 20 % goes to about 25 %, 16384, within one unit of rounding.
TEST_F(SoundServerVolumeTest, StepKeepsTheBalanceAndShowsTheLoudestChannel) {
    ASSERT_TRUE(SetSinkVolume({"40%", "20%"}));
    rig.control.VolumeStep(true, 1);
    const Volumes after = SinkVolumes();
    ASSERT_EQ(after.size(), 2U);
    EXPECT_EQ(after[0], 32768U);
    EXPECT_NEAR(after[1], 16384, 1);
    EXPECT_EQ(rig.store.VolumeText(), L"Vol 50");
}

// Traced cases: 95 % up stops at 100 % rather than 105 %; 150 % up keeps 98304, 150 %, instead of
// being cut to 100 %; 150 % down gives 140 %, 91750.
TEST_F(SoundServerVolumeTest, StepUpNeverGoesBeyond100AndABoostStaysUntilAStepDown) {
    struct Case {
        const char* start;
        bool up;
        std::uint32_t after;
        const wchar_t* text;
    };
    for (const Case c :
         {Case{"100%", true, 65536, L"Vol 100"}, Case{"95%", true, 65536, L"Vol 100"},
          Case{"150%", true, 98304, L"Vol 150"}, Case{"150%", false, 91750, L"Vol 140"}}) {
        ASSERT_TRUE(SetSinkVolume({c.start}));
        rig.control.VolumeStep(c.up, c.up ? 1 : 2);
        EXPECT_EQ(SinkVolumes(), (Volumes{c.after, c.after}))
            << c.start << (c.up ? " up" : " down");
        EXPECT_EQ(rig.store.VolumeText(), c.text) << c.start << (c.up ? " up" : " down");
    }
}

TEST_F(SoundServerVolumeTest, ServerWithoutAnOutputChangesNothingAndShowsZero) {
    // The null sink is put back right after the step and before any check, so the server has an
    // output again for the tests that follow.
    ASSERT_TRUE(sound_test::Pactl({"unload-module", "module-null-sink"}));
    const VolumeStepOutcome outcome = rig.control.VolumeStep(true, 1);
    ASSERT_TRUE(sound_test::Pactl({"load-module", "module-null-sink", "sink_name=null"}));
    EXPECT_EQ(outcome.endpointStatus, zan::EndpointStatus::NoDevice);
    EXPECT_EQ(rig.store.VolumeText(), L"Vol 0");
    EXPECT_EQ(mixer.reads, 0) << "a server that answers is the back end, output or not";
    EXPECT_EQ(rig.windows.TakePosts().size(), 1U);
}

// Connect comes first; Step hands the present level to the function and writes what it returns, so
// 40 minus 15 gives 25.
TEST(SoundServerConnection, ConnectsAtStartAndStepsOnTheSameConnection) {
    auto endpoint = zan::MakeSoundServerVolume();
    EXPECT_EQ(endpoint->Connect(), zan::EndpointStatus::Done);
    ASSERT_TRUE(SetSinkVolume({"40%"}));
    const auto stepped = endpoint->Step([](std::int64_t present) { return present - 15; });
    EXPECT_EQ(stepped.status, zan::EndpointStatus::Done);
    EXPECT_EQ(stepped.level, 25);
}

}  // namespace
