/*
 * Gathers the program folder, the application-data folder and the language from one file object,
 * so the real process and a test supply them the same way.
 */
#include "config/config_locations.h"

#include "location_rule.h"
#include "platform/files.h"

namespace zan::config {

std::filesystem::path ApplicationDataFolder(const std::filesystem::path& xdgConfigHome,
                                            const std::filesystem::path& home) {
    // A relative XDG_CONFIG_HOME is invalid and is to be ignored.
    if (xdgConfigHome.is_absolute()) {
        return xdgConfigHome;
    }
    // With HOME=/home/u this gives /home/u/.config. An empty home gives an empty path, which
    // leaves the per-user document's location unknown.
    return home.empty() ? std::filesystem::path() : home / ".config";
}

}  // namespace zan::config

ConfigLocations ConfigLocations::From(zan::Files& files) {
    return {files.ProgramFolder(),
            zan::config::ApplicationDataFolder(files.XdgConfigHome(), files.HomeFolder()),
            files.MessagesLanguage()};
}

ConfigLocations ConfigLocations::ForThisProcess() {
    return From(zan::SystemFiles());
}
