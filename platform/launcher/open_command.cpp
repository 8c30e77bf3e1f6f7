/*
 * Turns what the user chose into an argument vector and finds programs on a colon-separated search
 * path. FindOnSearchPath walks only the path's absolute folders for a regular executable file.
 * OpenCommand runs a bare name through that search, runs an executable absolute path as itself,
 * hands a .desktop file to gio launch and anything else to xdg-open. WithHandler finds those two
 * handlers with the same search.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/launcher.h"

namespace zan {
namespace {

constexpr std::string_view DESKTOP_ENTRY_SUFFIX = ".desktop";

// True only for an existing regular file this process may execute; S_ISREG is needed because a
// searchable directory also passes access(X_OK).
bool IsExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

LaunchError Error(LaunchErrorKind kind, std::string message) {
    return LaunchError{kind, std::move(message)};
}

// Prepends the handler's full path to its arguments, e.g. xdg-open with {"/home/a.pdf"} becomes
// {"<folder>/xdg-open", "/home/a.pdf"}; the last argument is the path named in the error.
LaunchResult<std::vector<std::string>> WithHandler(std::string_view handler,
                                                   std::vector<std::string> arguments,
                                                   std::string_view searchPath) {
    const auto program = FindOnSearchPath(handler, searchPath);
    if (!program) {
        return Error(LaunchErrorKind::NoHandler, std::string(handler) + " is not installed, so " +
                                                     arguments.back() + " cannot be opened");
    }
    arguments.insert(arguments.begin(), *program);
    return arguments;
}

}  // namespace

const char* LaunchErrorKindName(LaunchErrorKind kind) {
    switch (kind) {
        case LaunchErrorKind::NothingToOpen:
            return "nothing-to-open";
        case LaunchErrorKind::NotFound:
            return "not-found";
        case LaunchErrorKind::NoHandler:
            return "no-handler";
        case LaunchErrorKind::StartFailed:
            return "start-failed";
    }
    // Reached only for a value outside the enumerators, since every listed kind returns above.
    return "unknown";
}

std::optional<std::string> FindOnSearchPath(std::string_view name, std::string_view searchPath) {
    // A slash would make the name a path rather than something to search for, and a NUL would cut
    // the C string that stat and access receive.
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    while (true) {
        const std::size_t colon = searchPath.find(':');
        const std::string_view folder = searchPath.substr(0, colon);
        // An empty or relative entry means the current folder, which is
        // never where a program the user chose is looked for.
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate(folder);
            candidate.append("/").append(name);
            if (IsExecutableFile(candidate)) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        // Drops the folder and its colon; with "/a::/b" the empty middle entry is passed over and
        // "/b" is tried next.
        searchPath.remove_prefix(colon + 1);
    }
}

LaunchResult<std::vector<std::string>> OpenCommand(std::string_view path,
                                                   std::string_view searchPath) {
    // Both an empty path and the text "0" mean nothing was chosen.
    if (path.empty() || path == "0") {
        return Error(LaunchErrorKind::NothingToOpen, "no program chosen");
    }
    const std::string text(path);
    if (path.find('\0') != std::string_view::npos) {
        return Error(LaunchErrorKind::NotFound, "the path holds a NUL character");
    }
    if (path.find('/') == std::string_view::npos) {
        if (auto program = FindOnSearchPath(path, searchPath)) {
            return std::vector<std::string>{std::move(*program)};
        }
        return Error(LaunchErrorKind::NotFound, "no program named " + text + " on PATH");
    }
    if (path.front() != '/') {
        return Error(LaunchErrorKind::NothingToOpen,
                     text +
                         " is a relative path; only absolute paths and program names start "
                         "anything");
    }
    struct stat status {};
    if (::stat(text.c_str(), &status) != 0) {
        return Error(LaunchErrorKind::NotFound, text + " does not exist");
    }
    // Only a regular file ending in .desktop goes to gio, so a folder named x.desktop is not
    // executable and falls through to xdg-open.
    if (S_ISREG(status.st_mode) && path.ends_with(DESKTOP_ENTRY_SUFFIX)) {
        return WithHandler("gio", {"launch", text}, searchPath);
    }
    if (IsExecutableFile(text)) {
        return std::vector<std::string>{text};
    }
    return WithHandler("xdg-open", {text}, searchPath);
}

}  // namespace zan
