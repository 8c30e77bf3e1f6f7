/*
 * Checks PicturePath. Backslashes in a stored picture path become '/'. A path that starts with a
 * separator stays absolute, and any other is joined below the program folder with ".." kept as
 * written. An empty path stays empty.
 */
#include "config/picture_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PicturePath, AbsoluteStaysRelativeIsBelowTheProgramFolder) {
    struct Case {
        std::wstring stored;
        std::filesystem::path expected;
    };
    const std::filesystem::path program = "/usr/lib/zansoftware";
    for (const Case& c : {
             Case{L"images/vol.png", "/usr/lib/zansoftware/images/vol.png"},
             Case{L"images\\title.bmp", "/usr/lib/zansoftware/images/title.bmp"},
             Case{L"\\srv\\pictures\\cut.png", "/srv/pictures/cut.png"},
             Case{L"/srv/pictures/cut.png", "/srv/pictures/cut.png"},
             Case{L"../shared/dlgbk.png", "/usr/lib/zansoftware/../shared/dlgbk.png"},
             Case{L"图片\\音量.png", "/usr/lib/zansoftware/图片/音量.png"},
             Case{L"", ""},
         }) {
        EXPECT_EQ(PicturePath(program, c.stored), c.expected) << c.expected;
    }
}

}  // namespace
