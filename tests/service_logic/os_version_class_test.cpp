/*
 * Checks the mapping from an NT flag and a major.minor pair to a version class, and whether that
 * class uses the endpoint back end. By the rows, anything outside NT is class 0, and NT 5.1, 5.2,
 * 6.0 and 6.1 are classes 2 to 5. Every other NT version falls to class 6. Classes 4 to 6 use the
 * endpoint.
 */
#include "os_version_class.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace {

struct VersionCase {
    const char* what;
    OsVersion version;
    int versionClass;
    bool endpoint;
};

void PrintTo(const VersionCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

class OsVersionClassTest : public testing::TestWithParam<VersionCase> {};

TEST_P(OsVersionClassTest, MapsTheVersionToItsClassAndBackEnd) {
    const VersionCase& c = GetParam();
    const int versionClass = GetOsVersionClass(c.version);
    EXPECT_EQ(versionClass, c.versionClass);
    EXPECT_EQ(OsVersionClassUsesEndpoint(versionClass), c.endpoint);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, OsVersionClassTest,
    testing::Values(
        VersionCase{"outside the NT family", {false, 4, 10}, 0, false},
        VersionCase{"outside the NT family with 6.1", {false, 6, 1}, 0, false},
        VersionCase{"5.0", {true, 5, 0}, 6, true}, VersionCase{"5.1", {true, 5, 1}, 2, false},
        VersionCase{"5.2", {true, 5, 2}, 3, false}, VersionCase{"5.3", {true, 5, 3}, 6, true},
        VersionCase{"6.0", {true, 6, 0}, 4, true}, VersionCase{"6.1", {true, 6, 1}, 5, true},
        VersionCase{"6.2", {true, 6, 2}, 6, true}, VersionCase{"4.0", {true, 4, 0}, 6, true},
        VersionCase{"10.0", {true, 10, 0}, 6, true}),
    CaseName<VersionCase>);

// Sweeps 65 NT versions, majors 0 to 12 by minors 0 to 4, checking that none yields class 1.
TEST(OsVersionClass, NeverReturnsClassOne) {
    for (std::uint32_t major = 0; major <= 12; ++major) {
        for (std::uint32_t minor = 0; minor <= 4; ++minor) {
            EXPECT_NE(GetOsVersionClass({true, major, minor}), 1) << major << "." << minor;
        }
    }
}

}  // namespace
