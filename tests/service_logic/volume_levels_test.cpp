/*
 * Tests the pure helpers behind a volume step. VolumeChange turns a direction and the config's
 * crossed offsets into a 64-bit change. NextEndpointLevel and NextMixerLevel apply that change
 * within each back end's bounds. MixerPercent and MixerValueFor convert between an element's raw
 * range and percent, and VolumeText joins a prompt and a level. Table-driven cases reach the int32
 * and int64 extremes.
 */
#include "volume_levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "case_name.h"

namespace {

// The limits are held in 64 bits, so expressions such as -INT32_HIGH and offsets of 2^31 can be
// written without overflow.
constexpr std::int64_t INT32_LOW = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t INT32_HIGH = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t INT64_LOW = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t INT64_HIGH = std::numeric_limits<std::int64_t>::max();

// One call to VolumeChange: the direction, both offsets, and the signed change expected.
struct ChangeCase {
    const char* what;
    bool up;
    std::int32_t volOffsetUp;
    std::int32_t volOffsetDn;
    std::int64_t change;
};

void PrintTo(const ChangeCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

class VolumeChangeTest : public testing::TestWithParam<ChangeCase> {};

// An up step takes volOffsetDn, and a down step takes the negated volOffsetUp. Negating INT32_MIN
// is only representable because the result is 64-bit, which gives 2147483648.
TEST_P(VolumeChangeTest, TakesTheCrossedOffsetIn64Bits) {
    const ChangeCase& c = GetParam();
    ButtonConfig config;
    config.volOffsetUp = c.volOffsetUp;
    config.volOffsetDn = c.volOffsetDn;
    EXPECT_EQ(VolumeChange(c.up, config), c.change);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, VolumeChangeTest,
    testing::Values(
        ChangeCase{"VolUp 5 VolDn 10: a step up adds VolDn", true, 5, 10, 10},
        ChangeCase{"VolUp 5 VolDn 10: a step down subtracts VolUp", false, 5, 10, -5},
        ChangeCase{"negative VolDn: a step up lowers", true, 10, -10, -10},
        ChangeCase{"VolUp INT32_MIN: a step down raises by 2^31", false, INT32_LOW, 10, 2147483648},
        ChangeCase{"VolDn INT32_MIN: a step up lowers by 2^31", true, 10, INT32_LOW, INT32_LOW},
        ChangeCase{"VolUp INT32_MAX", false, INT32_HIGH, 10, -INT32_HIGH}),
    CaseName<ChangeCase>);

// One start level and change, with the level each back end is expected to produce.
struct LevelCase {
    const char* what;
    std::int64_t present;
    std::int64_t change;
    std::int64_t endpoint;
    std::int64_t mixer;
};

void PrintTo(const LevelCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

class NextLevelTest : public testing::TestWithParam<LevelCase> {};

// The same input goes to both back ends so their bounds can be compared side by side.
TEST_P(NextLevelTest, StaysWithinItsBounds) {
    const LevelCase& c = GetParam();
    EXPECT_EQ(NextEndpointLevel(c.present, c.change), c.endpoint) << "sound server";
    EXPECT_EQ(NextMixerLevel(c.present, c.change), c.mixer) << "mixer";
}

// The endpoint clamps to 0..100, except that a level already above 100 is left as it is when the
// change would raise it. The mixer caps every result at 100, so a boosted 150 gives 100 in either
// direction.
INSTANTIATE_TEST_SUITE_P(Steps, NextLevelTest,
                         testing::Values(LevelCase{"40 plus 10", 40, 10, 50, 50},
                                         LevelCase{"95 plus 10 stops at 100", 95, 10, 100, 100},
                                         LevelCase{"5 minus 10 stops at 0", 5, -10, 0, 0},
                                         LevelCase{"100 plus 10 stays", 100, 10, 100, 100},
                                         LevelCase{"boosted 150 is not raised", 150, 10, 150, 100},
                                         LevelCase{"boosted 150 minus 10", 150, -10, 140, 100},
                                         LevelCase{"offset 2^31 from 40", 40, 2147483648, 100, 100},
                                         LevelCase{"offset INT32_MIN from 40", 40, INT32_LOW, 0, 0},
                                         LevelCase{"level near INT32_MAX plus INT32_MAX",
                                                   INT32_HIGH - 1, INT32_HIGH, INT32_HIGH - 1, 100},
                                         LevelCase{"level near INT32_MAX minus 2^31",
                                                   INT32_HIGH - 1, -2147483648, 0, 0}),
                         CaseName<LevelCase>);

// One mixer element: its reading {value, min, max}, the percent that reading shows, a target
// percent, and the raw value expected for that target.
struct MixerCase {
    const char* what;
    zan::MixerReading reading;
    std::int64_t percentOfReading;
    std::int64_t target;
    std::int64_t value;
};

void PrintTo(const MixerCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

class MixerScaleTest : public testing::TestWithParam<MixerCase> {};

// Both directions of the scale are checked on the same element.
TEST_P(MixerScaleTest, ScalesToTheElementsOwnRange) {
    const MixerCase& c = GetParam();
    EXPECT_EQ(MixerPercent(c.reading), c.percentOfReading) << "reading";
    EXPECT_EQ(MixerValueFor(c.reading, c.target), c.value) << "value for " << c.target << " %";
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, MixerScaleTest,
    testing::Values(
        MixerCase{"0..65536: 100 % is the maximum, not 65540", {65536, 0, 65536}, 100, 100, 65536},
        MixerCase{"0..65536: 50 %", {0, 0, 65536}, 0, 50, 32768},
        MixerCase{"0..65536: 30 % rounds to 19661 and reads 30", {19661, 0, 65536}, 30, 40, 26214},
        MixerCase{"0..65536: 19660 reads 30, not 29", {19660, 0, 65536}, 30, 30, 19661},
        MixerCase{"0..65535", {65535, 0, 65535}, 100, 50, 32768},
        MixerCase{"0..31: 50 % rounds to 16", {0, 0, 31}, 0, 50, 16},
        MixerCase{"0..31: plus 1 % still moves one unit", {16, 0, 31}, 52, 53, 17},
        MixerCase{"0..31: minus 1 % still moves one unit", {16, 0, 31}, 52, 51, 15},
        MixerCase{"0..31: unchanged level keeps the value", {16, 0, 31}, 52, 52, 16},
        MixerCase{"0..31: nothing beyond the maximum", {31, 0, 31}, 100, 100, 31},
        MixerCase{"range 10..110", {60, 10, 110}, 50, 100, 110},
        MixerCase{"range -100..0", {-50, -100, 0}, 50, 0, -100},
        MixerCase{"no range", {5, 5, 5}, 0, 100, 5},
        MixerCase{"inverted range", {5, 9, 3}, 0, 100, 9},
        MixerCase{"widest range, no overflow", {0, INT64_LOW, INT64_HIGH}, 50, 100, INT64_HIGH}),
    CaseName<MixerCase>);

// The prompt is taken verbatim, and the decimal level is appended with no separator.
TEST(VolumeText, IsThePromptAsItStandsFollowedByTheLevel) {
    EXPECT_EQ(VolumeText(L"音量：", 100), L"音量：100");
    EXPECT_EQ(VolumeText(L"", 0), L"0");
    EXPECT_EQ(VolumeText(L"%s%n %d%%", 40), L"%s%n %d%%40");
}

}  // namespace
