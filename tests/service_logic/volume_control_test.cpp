/*
 * Tests VolumeControl::VolumeStep against fakes for the sound server endpoint, the mixer, the
 * window system, sleeping and the button config store. Each test publishes a ButtonConfig, sets
 * the fakes' levels or failures, calls VolumeStep with a direction and a code, and then checks the
 * level written, the outcome's back end and level, the volume text left in the store, and the
 * posts made to the service window. The endpoint is tried first, and the mixer is only read when
 * the endpoint reports NoServer. A step waits 500 ms before it touches the volume, and it posts
 * one prompt when the service window exists.
 */
#include "volume_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "case_name.h"
#include "fake_sleep_port.h"
#include "platform/fake_volume.h"
#include "platform/fake_window_system.h"
#include "service_constants.h"

namespace {

using namespace std::chrono_literals;
using Post = zan::FakeWindowSystem::Post;
using zan::EndpointStatus;

// Offsets at the int32 extremes show that the crossed offset and the clamped level never overflow.
constexpr std::int32_t INT32_LOW = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t INT32_HIGH = std::numeric_limits<std::int32_t>::max();
// The target string the fake window system records for posts to the window the fixture adds with
// AddWindow("#32770", "ZanDriverSrv").
const std::string SERVICE_WINDOW = "#32770@ZanDriverSrv";

// The one post a step is expected to make: MSG_SHOW_PROMPT to the service window, with 0 and then
// the code that was passed to VolumeStep.
Post VolumePrompt(std::int64_t kind) {
    return {SERVICE_WINDOW, {MSG_SHOW_PROMPT, 0, kind}};
}

// The fixture holds the fakes that VolumeControl is built on, with defaults that every test starts
// from.
class VolumeControlTest : public testing::Test {
protected:
    // The service window exists and the offsets are 10/10 with the prompt "Vol ", unless a test
    // changes them.
    VolumeControlTest() {
        windows.AddWindow("#32770", "ZanDriverSrv");
        SetConfig(10, 10, L"Vol ");
    }

    // Publishes a fresh record, so each call replaces the whole published config and leaves the
    // fields it does not set at ButtonConfig's defaults.
    void SetConfig(std::int32_t volOffsetUp, std::int32_t volOffsetDn, std::wstring prompt) {
        auto record = std::make_shared<ButtonConfig>();
        record->volOffsetUp = volOffsetUp;
        record->volOffsetDn = volOffsetDn;
        record->volumePrompt = std::move(prompt);
        store.Publish(std::move(record));
    }

    // A sound server with nothing to say: the mixer's turn.
    void NoServer() { endpoint.status = EndpointStatus::NoServer; }

    zan::FakeEndpointVolume endpoint;
    zan::FakeMixerVolume mixer;
    zan::FakeWindowSystem windows;
    FakeSleepPort sleep;
    ButtonConfigStore store;
    // Declared last, because members are constructed in declaration order, so the fakes it is
    // handed already exist.
    VolumeControl control{{endpoint, mixer, windows, sleep, store}};
};

// One endpoint step: the offsets, the direction, and the fake endpoint's level before and after.
struct EndpointCase {
    const char* what;
    std::int32_t volOffsetUp;
    std::int32_t volOffsetDn;
    bool up;
    std::int64_t before;
    std::int64_t after;
};

// gtest prints the case's description instead of its raw bytes.
void PrintTo(const EndpointCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

class VolumeStepOnSoundServerTest : public VolumeControlTest,
                                    public testing::WithParamInterface<EndpointCase> {};

TEST_P(VolumeStepOnSoundServerTest, StepsFromThePresentLevelAndShowsIt) {
    const EndpointCase& c = GetParam();
    SetConfig(c.volOffsetUp, c.volOffsetDn, L"Vol ");
    endpoint.level = c.before;
    // Up uses code 1 and down uses code 2; the code is expected back as the last value of the
    // prompt post.
    const std::int32_t code = c.up ? 1 : 2;

    const VolumeStepOutcome outcome = control.VolumeStep(c.up, code);

    EXPECT_EQ(endpoint.level, c.after);
    EXPECT_EQ(outcome.backEnd, VolumeBackEnd::SoundServer);
    EXPECT_EQ(outcome.level, c.after);
    EXPECT_EQ(store.VolumeText(), L"Vol " + std::to_wstring(c.after));
    EXPECT_EQ(windows.TakePosts(), std::vector<Post>{VolumePrompt(code)});
    // If the endpoint answers, the mixer must not even be read.
    EXPECT_EQ(mixer.reads, 0) << "a server that answers leaves the mixer alone";
}

// An up step adds volOffsetDn and a down step subtracts volOffsetUp: with VolUp 5 and VolDn 10, 40
// goes up to 50 or down to 35. Levels clamp at 0 and 100. A boosted level such as 150 is never
// raised but can be lowered (150 down 10 gives 140). Subtracting INT32_MIN raises the level and
// clamps it at 100.
INSTANTIATE_TEST_SUITE_P(
    Steps, VolumeStepOnSoundServerTest,
    testing::Values(EndpointCase{"40 up 10 gives 50", 10, 10, true, 40, 50},
                    EndpointCase{"95 up 10 gives 100", 10, 10, true, 95, 100},
                    EndpointCase{"5 down 10 gives 0", 10, 10, false, 5, 0},
                    EndpointCase{"VolUp 5 VolDn 10: up adds 10", 5, 10, true, 40, 50},
                    EndpointCase{"VolUp 5 VolDn 10: down subtracts 5", 5, 10, false, 40, 35},
                    EndpointCase{"negative VolDn: up lowers", 10, -10, true, 40, 30},
                    EndpointCase{"negative VolDn: up lowers, never below 0", 10, -10, true, 5, 0},
                    EndpointCase{"100 up stays at 100", 10, 10, true, 100, 100},
                    EndpointCase{"boosted 150 up stays at 150", 10, 10, true, 150, 150},
                    EndpointCase{"boosted 150 down gives 140", 10, 10, false, 150, 140},
                    EndpointCase{"VolUp INT32_MIN: down raises to 100", INT32_LOW, 10, false, 40,
                                 100},
                    EndpointCase{"VolDn INT32_MIN: up lowers to 0", 10, INT32_LOW, true, 40, 0},
                    EndpointCase{"VolDn INT32_MAX: up gives 100", 10, INT32_HIGH, true, 40, 100},
                    EndpointCase{"level near INT32_MAX up stays", 10, INT32_HIGH, true,
                                 INT32_HIGH - 1, INT32_HIGH - 1}),
    CaseName<EndpointCase>);

// The step must read the present level each time and not reuse its own last result.
TEST_F(VolumeControlTest, StepStartsFromTheLevelAnotherProgramSet) {
    endpoint.level = 60;
    control.VolumeStep(true, 1);  // 70
    // The change made between the two steps stands for a change by another program.
    endpoint.level = 30;          // another program
    control.VolumeStep(true, 1);
    EXPECT_EQ(endpoint.level, 40);
    // The fake's last rule call carries 30 and 40, so the second step started from the 30 it read
    // rather than the 70 it had set.
    EXPECT_EQ(endpoint.ruleCalls.back(), (zan::FakeEndpointVolume::RuleCall{30, 40}));
}

// Covers NotAnswering and NoDevice, which show 0, and a refused write, which shows the 40 still in
// place. In all three the endpoint level stays at 40 and the mixer is never read.
TEST_F(VolumeControlTest, ServerThatAnswersBadlyShowsItsLevelOrZeroAndNeverTriesTheMixer) {
    struct Case {
        EndpointStatus status;
        bool refuse;
        std::int64_t shown;
    };
    // Each case resets the status, the refusal flag and the level, so one case's outcome cannot
    // leak into the next.
    for (const Case c :
         {Case{EndpointStatus::NotAnswering, false, 0}, Case{EndpointStatus::NoDevice, false, 0},
          Case{EndpointStatus::Done, true, 40}}) {
        endpoint.status = c.status;
        endpoint.refuseWrites = c.refuse;
        endpoint.level = 40;
        // The mixer holds a readable element, so a read would have succeeded; mixer.reads == 0
        // therefore shows that the mixer was never tried.
        mixer.element = zan::MixerReading{32768, 0, 65536};

        const VolumeStepOutcome outcome = control.VolumeStep(true, 1);

        const char* status = zan::EndpointStatusName(c.status);
        EXPECT_EQ(outcome.level, c.shown) << status;
        EXPECT_EQ(store.VolumeText(), L"Vol " + std::to_wstring(c.shown)) << status;
        EXPECT_EQ(endpoint.level, 40) << status;
        EXPECT_EQ(mixer.reads, 0) << status;
        EXPECT_EQ(windows.TakePosts(), std::vector<Post>{VolumePrompt(1)}) << status;
    }
}

// A mixer step: the element the fake holds (none when nullopt), the direction, the raw values
// expected to be written, and the percent shown.
struct MixerCase {
    const char* what;
    std::optional<zan::MixerReading> element;
    bool up;
    std::vector<std::int64_t> writes;
    std::int64_t shown;
};

void PrintTo(const MixerCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

class VolumeStepOnMixerTest : public VolumeControlTest,
                              public testing::WithParamInterface<MixerCase> {};

TEST_P(VolumeStepOnMixerTest, WritesTheElementsOwnScaleAndShowsTheLevelReadAfresh) {
    const MixerCase& c = GetParam();
    // The endpoint reports NoServer, which is the only case that sends the step to the mixer.
    NoServer();
    mixer.element = c.element;

    const VolumeStepOutcome outcome = control.VolumeStep(c.up, c.up ? 1 : 2);

    EXPECT_EQ(mixer.writes, c.writes);
    EXPECT_EQ(outcome.level, c.shown);
    EXPECT_EQ(store.VolumeText(), L"Vol " + std::to_wstring(c.shown));
    EXPECT_EQ(windows.TakePosts().size(), 1U);
}

// 19661 on 0..65536 reads as 30 %; up 10 gives 40 %, which is written as 26214. On 0..31, 16 reads
// as 52 %; 62 % is written as 19, and a fresh read of 19/31 shows 61. With no element nothing is
// written and 0 is shown.
INSTANTIATE_TEST_SUITE_P(
    Steps, VolumeStepOnMixerTest,
    testing::Values(
        MixerCase{"30 % up on 0..65536", zan::MixerReading{19661, 0, 65536}, true, {26214}, 40},
        MixerCase{
            "95 % up writes the maximum", zan::MixerReading{62259, 0, 65536}, true, {65536}, 100},
        MixerCase{"100 % on 0..65535 stays at its maximum",
                  zan::MixerReading{65535, 0, 65535},
                  true,
                  {65535},
                  100},
        MixerCase{"5 % down gives 0", zan::MixerReading{3277, 0, 65536}, false, {0}, 0},
        MixerCase{"coarse 0..31 element", zan::MixerReading{16, 0, 31}, true, {19}, 61},
        MixerCase{"no element: nothing written, shows 0", std::nullopt, true, {}, 0}),
    CaseName<MixerCase>);

// A failed mixer read writes nothing and leaves the element at 32768. The back end is None and the
// text shows 0, but the prompt is still posted.
TEST_F(VolumeControlTest, MixerReadThatFailsWritesNothing) {
    NoServer();
    mixer.element = zan::MixerReading{32768, 0, 65536};
    mixer.failReads = true;

    const VolumeStepOutcome outcome = control.VolumeStep(true, 1);

    EXPECT_TRUE(mixer.writes.empty());
    EXPECT_EQ(mixer.element->value, 32768);
    EXPECT_EQ(outcome.backEnd, VolumeBackEnd::None);
    EXPECT_EQ(store.VolumeText(), L"Vol 0");
    EXPECT_EQ(windows.TakePosts(), std::vector<Post>{VolumePrompt(1)});
}

// The write is refused, so the level shown comes from reading the element again: 32768 of 65536 is
// 50.
TEST_F(VolumeControlTest, RefusedMixerWriteShowsTheLevelReadAgain) {
    NoServer();
    mixer.element = zan::MixerReading{32768, 0, 65536};
    mixer.failWrites = true;
    const VolumeStepOutcome outcome = control.VolumeStep(false, 2);
    EXPECT_FALSE(outcome.mixerWritten);
    EXPECT_EQ(store.VolumeText(), L"Vol 50");
}

// The prompt is used verbatim, printf-like sequences and non-ASCII text included. Each round goes
// down from 40 to 30 and back up, so every prompt sees the same level.
TEST_F(VolumeControlTest, PromptIsTakenAsItStands) {
    endpoint.level = 40;
    for (const std::wstring prompt : {L"", L"%s%n%d %%", L"音量："}) {
        SetConfig(10, 10, prompt);
        control.VolumeStep(false, 2);
        EXPECT_EQ(store.VolumeText(), prompt + L"30");
        control.VolumeStep(true, 1);
    }
}

// The sleep hook records how many endpoint writes have happened while it waits. Counts of 0 and
// then 1 mean that each step waits before its own write.
TEST_F(VolumeControlTest, EachStepWaitsThenWorksThenPostsItsOwnRequest) {
    endpoint.level = 50;
    std::vector<std::size_t> stepsWhileWaiting;
    sleep.whileSleeping = [&] { stepsWhileWaiting.push_back(endpoint.ruleCalls.size()); };

    control.VolumeStep(true, 1);
    EXPECT_EQ(store.VolumeText(), L"Vol 60");
    control.VolumeStep(false, 2);

    EXPECT_EQ(sleep.sleeps, (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
    EXPECT_EQ(stepsWhileWaiting, (std::vector<std::size_t>{0, 1})) << "the wait comes first";
    EXPECT_EQ(windows.TakePosts(), (std::vector<Post>{VolumePrompt(1), VolumePrompt(2)}));
    EXPECT_EQ(store.VolumeText(), L"Vol 50");
}

// When the service window is gone, promptPosted is false, but the store still gets the new text.
TEST_F(VolumeControlTest, WithoutTheServiceWindowTheTextIsStillWrittenAndNothingPosted) {
    windows.RemoveWindow("#32770", "ZanDriverSrv");
    endpoint.level = 40;
    const VolumeStepOutcome outcome = control.VolumeStep(true, 1);
    EXPECT_FALSE(outcome.promptPosted);
    EXPECT_EQ(store.VolumeText(), L"Vol 50");
    EXPECT_TRUE(windows.TakePosts().empty());
}

// Publishing a new config does not reset the stored volume text; only a step changes it.
TEST_F(VolumeControlTest, ReloadKeepsTheVolumeText) {
    endpoint.level = 40;
    control.VolumeStep(true, 1);
    SetConfig(1, 1, L"Other ");
    EXPECT_EQ(store.VolumeText(), L"Vol 50");
}

}  // namespace
