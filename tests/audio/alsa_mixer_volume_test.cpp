// The ALSA mixer back end against a real simple-mixer element: "Master" of
// ALSA's pulse control plugin (range 0..65536) over the test server, or the
// same element renamed by ALSA's remap plugin for a card without "Master".
// The sound server back end is a fake that finds no server, so every step
// takes the mixer.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/fake_volume.h"
#include "service_harness.h"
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

// A card without "Master" (many USB and HDMI devices call theirs "Speaker"
// or "PCM"): ALSA's remap control plugin shows the same element under
// another name, beside "Capture", which has no playback volume.
TEST_F(AlsaMixerVolumeTest, WithoutMasterTheFirstPlaybackElementSteps) {
    const service_test::TempDir folder;
    const std::filesystem::path config = folder.path() / "alsa.conf";
    std::ofstream(config)
        << "ctl.nomaster {\n"
           "  type remap\n"
           "  child.type pulse\n"
           "  remap {\n"
           "    \"name='Master Playback Volume'\" \"name='Speaker Playback Volume'\"\n"
           "    \"name='Master Playback Switch'\" \"name='Speaker Playback Switch'\"\n"
           "  }\n"
           "}\n";
    const service_test::ScopedEnvironment alsa("ALSA_CONFIG_PATH", config.string());
    const auto withoutMaster = zan::MakeAlsaMixerVolume("nomaster");
    sound_test::VolumeStepRig speakerRig{noServer, *withoutMaster};

    ASSERT_TRUE(SetSinkVolume({"30%"}));
    const VolumeStepOutcome outcome = speakerRig.control.VolumeStep(true, 1);
    EXPECT_EQ(outcome.backEnd, VolumeBackEnd::Mixer);
    EXPECT_TRUE(outcome.mixerWritten);
    EXPECT_EQ(SinkVolumes(), (Volumes{26214, 26214}));
    EXPECT_EQ(speakerRig.store.VolumeText(), L"Vol 40");
}

TEST_F(AlsaMixerVolumeTest, MixerThatCannotBeHadReadsAndWritesNothing) {
    const auto absent = zan::MakeAlsaMixerVolume("hw:99");
    EXPECT_EQ(absent->Read(), std::nullopt);
    EXPECT_FALSE(absent->Write(0));
}

// The real element, except that it cannot be read; every write reaches it
// and is counted.
class UnreadableMixer : public zan::MixerVolume {
public:
    explicit UnreadableMixer(zan::MixerVolume& element) : element_(element) {}

    std::optional<zan::MixerReading> Read() override { return std::nullopt; }
    bool Write(std::int64_t value) override {
        writes.push_back(value);
        return element_.Write(value);
    }

    std::vector<std::int64_t> writes;

private:
    zan::MixerVolume& element_;
};

TEST_F(AlsaMixerVolumeTest, FailedReadWritesNothingAndShowsZero) {
    UnreadableMixer unreadable(*mixer);
    sound_test::VolumeStepRig withoutReading{noServer, unreadable};
    ASSERT_TRUE(SetSinkVolume({"40%"}));
    for (const bool up : {true, false}) {
        const VolumeStepOutcome outcome = withoutReading.control.VolumeStep(up, up ? 1 : 2);
        EXPECT_EQ(outcome.backEnd, VolumeBackEnd::None);
        EXPECT_EQ(withoutReading.store.VolumeText(), L"Vol 0");
    }
    EXPECT_EQ(unreadable.writes, std::vector<std::int64_t>{});
    EXPECT_EQ(SinkVolumes(), (Volumes{26214, 26214}));
    EXPECT_EQ(withoutReading.windows.TakePosts().size(), 2U)
        << "each step still asks for its popup";
}

}  // namespace
