// The ALSA mixer back end against a real simple-mixer element: "Master" of
// ALSA's pulse control plugin (range 0..65536) over the test server. The
// sound server back end is a fake that finds no server, so every step takes
// the mixer.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/fake_volume.h"
#include "sound_test_client.h"
#include "volume_step_fixture.h"

namespace {

using sound_test::SetSinkVolume;
using sound_test::SinkVolumes;
using Volumes = std::vector<std::uint32_t>;

class AlsaMixerVolumeTest : public testing::Test {
protected:
    AlsaMixerVolumeTest() { noServer.status = zan::EndpointStatus::NoServer; }

    zan::FakeEndpointVolume noServer;
    std::unique_ptr<zan::MixerVolume> mixer = zan::MakeAlsaMixerVolume("pulse");
    sound_test::VolumeStepRig rig{noServer, *mixer};
};

TEST_F(AlsaMixerVolumeTest, ReadsTheMasterElementInItsOwnRange) {
    ASSERT_TRUE(SetSinkVolume({"40%", "20%"}));
    EXPECT_EQ(mixer->Read(), (zan::MixerReading{26214, 0, 65536}));
}

TEST_F(AlsaMixerVolumeTest, StepFrom30Gives40) {
    ASSERT_TRUE(SetSinkVolume({"30%"}));
    const VolumeStepOutcome outcome = rig.control.VolumeStep(true, 1);
    EXPECT_EQ(outcome.backEnd, VolumeBackEnd::Mixer);
    EXPECT_EQ(SinkVolumes(), (Volumes{26214, 26214}));
    EXPECT_EQ(rig.store.VolumeText(), L"Vol 40");
}

TEST_F(AlsaMixerVolumeTest, HundredPercentWritesTheElementsMaximum) {
    ASSERT_TRUE(SetSinkVolume({"95%"}));
    rig.control.VolumeStep(true, 1);
    EXPECT_EQ(SinkVolumes(), (Volumes{65536, 65536}));
    EXPECT_EQ(rig.store.VolumeText(), L"Vol 100");
    rig.control.VolumeStep(true, 1);
    EXPECT_EQ(SinkVolumes(), (Volumes{65536, 65536}));
}

TEST_F(AlsaMixerVolumeTest, MixerThatCannotBeHadChangesNothingAndShowsZero) {
    const auto absent = zan::MakeAlsaMixerVolume("hw:99");
    EXPECT_EQ(absent->Read(), std::nullopt);
    EXPECT_FALSE(absent->Write(0));

    sound_test::VolumeStepRig withoutMixer{noServer, *absent};
    ASSERT_TRUE(SetSinkVolume({"40%"}));
    const VolumeStepOutcome outcome = withoutMixer.control.VolumeStep(false, 2);
    EXPECT_EQ(outcome.backEnd, VolumeBackEnd::None);
    EXPECT_EQ(withoutMixer.store.VolumeText(), L"Vol 0");
    EXPECT_EQ(SinkVolumes(), (Volumes{26214, 26214}));
    EXPECT_EQ(withoutMixer.windows.TakePosts().size(), 1U);
}

}  // namespace
