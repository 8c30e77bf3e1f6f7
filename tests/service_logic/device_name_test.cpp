/*
 * Checks two parsers of device path strings. MatchDeviceName decides by the text that starts right
 * after the eight-character head: the four-character path prefix plus a three-letter bus name and
 * its '#'. NoticeNodeName returns the '#'-delimited field that follows that identifier. Each table
 * row is one case, named and printed by its `what` text.
 */
#include "device_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "case_name.h"

namespace {

// One row: a label for names and messages, the device path, and whether it must match.
struct NameCase {
    const char* what;
    std::wstring name;
    bool matches;
};

// gtest calls this PrintTo for a failing parameter, so the row shows as its label rather than as
// raw bytes.
void PrintTo(const NameCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

class MatchDeviceNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(MatchDeviceNameTest, DecidesByTheIdentifierAtIndexEight) {
    EXPECT_EQ(MatchDeviceName(GetParam().name), GetParam().matches) << GetParam().what;
}

// A trailing field added to the realistic paths; matching must not depend on what follows the
// identifier.
const std::wstring HID_CLASS = L"#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Worked count for the length rows: the 8 head characters plus the 17 of "VID_1314&PID_1070" make
// 25, so dropping the last digit leaves 24 and no match. "HIDX#" and "HI#" move the identifier to
// index 9 and 7, and both are rejected.
INSTANTIATE_TEST_SUITE_P(
    Names, MatchDeviceNameTest,
    testing::Values(
        NameCase{"HID interface", L"\\\\?\\HID#VID_1314&PID_1070#7&1a2b3c&0&0000" + HID_CLASS,
                 true},
        NameCase{"lower case", L"\\\\?\\hid#vid_1314&pid_1070#7&1a2b3c&0&0000" + HID_CLASS, true},
        NameCase{"mixed case", L"\\\\?\\HID#Vid_1314&pId_1070#hidraw0" + HID_CLASS, true},
        NameCase{"USB interface", L"\\\\?\\USB#VID_1314&PID_1070#5&123&0&1" + HID_CLASS, true},
        NameCase{"exactly 25 characters", L"\\\\?\\HID#VID_1314&PID_1070", true},
        NameCase{"24 characters", L"\\\\?\\HID#VID_1314&PID_107", false},
        NameCase{"empty", L"", false}, NameCase{"only the prefix", L"\\\\?\\HID#", false},
        NameCase{"other product", L"\\\\?\\HID#VID_1314&PID_1071#x" + HID_CLASS, false},
        NameCase{"other vendor", L"\\\\?\\HID#VID_046D&PID_1070#x" + HID_CLASS, false},
        NameCase{"identifier one place late", L"\\\\?\\HIDX#VID_1314&PID_1070#x", false},
        NameCase{"identifier one place early", L"\\\\?\\HI#VID_1314&PID_1070#x", false},
        NameCase{"no USB ids", L"\\\\?\\HIDRAW#hidraw0" + HID_CLASS, false},
        // A dotless i upper-cases to I only in some locales: the answer must
        // not depend on the locale.
        NameCase{"non-ASCII look-alike", L"\\\\?\\HID#V\u0131D_1314&PID_1070#x", false}),
    CaseName<NameCase>);

// The node is the text between the '#' after the identifier and the next '#'. A field with no
// closing '#', an empty field, or no field at all gives nullopt. In the fifth row substr(1) drops
// the class string's leading '#', so "##" leaves the field empty.
TEST(NoticeNodeName, IsTheFieldAfterTheIdentifier) {
    struct Case {
        std::wstring name;
        std::optional<std::wstring> node;
    };
    const Case cases[] = {
        {L"\\\\?\\HID#VID_1314&PID_1070#hidraw0" + HID_CLASS, L"hidraw0"},
        {L"\\\\?\\USB#VID_1314&PID_1070#7&1a2b3c&0&0000" + HID_CLASS, L"7&1a2b3c&0&0000"},
        {L"\\\\?\\HID#VID_1314&PID_1070#hidraw12#", L"hidraw12"},
        {L"\\\\?\\HID#VID_1314&PID_1070#hidraw0", std::nullopt},  // field never ends
        {L"\\\\?\\HID#VID_1314&PID_1070##" + HID_CLASS.substr(1), std::nullopt},
        {L"\\\\?\\HID#VID_1314&PID_1070", std::nullopt},
        {L"", std::nullopt},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(NoticeNodeName(testCase.name), testCase.node)
            << testing::PrintToString(testCase.name);
    }
}

}  // namespace
