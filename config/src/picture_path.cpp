/*
 * Converts the stored name to UTF-8, turns backslashes into slashes, and joins a relative result
 * to programDir: "img\a.png" becomes programDir/img/a.png.
 */
#include "config/picture_path.h"

#include <algorithm>
#include <string>

#include "text_conversion.h"

std::filesystem::path PicturePath(const std::filesystem::path& programDir,
                                  std::wstring_view stored) {
    if (stored.empty()) {
        return {};
    }
    std::string name = zan::config::WideToUtf8(stored);
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::filesystem::path picture(name);
    return picture.is_absolute() ? picture : programDir / picture;
}
