/*
 * Linux launcher: Start hands argv straight to StartDetached, while Open first turns a path into a
 * command with OpenCommand; both Open and FindProgram search PATH, or the system's default path
 * where PATH is unset.
 */
#include <unistd.h>

#include <cstdlib>

#include "detached_start.h"
#include "platform/launcher.h"

namespace zan {
namespace {

// PATH's value, or the system's default search path where PATH is unset.
std::string SearchPath() {
    if (const char* path = ::secure_getenv("PATH")) {
        return path;
    }
    const std::size_t length = ::confstr(_CS_PATH, nullptr, 0);
    std::string fallback(length, '\0');
    if (length == 0 || ::confstr(_CS_PATH, fallback.data(), length) == 0) {
        return "/usr/bin:/bin";
    }
    // confstr's length counts the terminating NUL, which the returned string must not keep.
    fallback.resize(length - 1);
    return fallback;
}

}  // namespace

LaunchResult<Launched> LinuxLauncher::Start(const std::vector<std::string>& argv) {
    return launcher_detail::StartDetached(argv);
}

LaunchResult<Launched> LinuxLauncher::Open(std::string_view path) {
    const auto command = OpenCommand(path, SearchPath());
    if (!command.ok()) {
        return command.error();
    }
    return launcher_detail::StartDetached(command.value());
}

std::optional<std::string> LinuxLauncher::FindProgram(std::string_view name) {
    return FindOnSearchPath(name, SearchPath());
}

}  // namespace zan
