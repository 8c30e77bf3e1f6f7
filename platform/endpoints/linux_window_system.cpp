/*
 * Implements LinuxWindowSystem over the endpoint folder. Find resolves the folder, stops on one
 * that is refused or missing, then either scans for the first live endpoint of a class or connects
 * the kept sender socket for one exact name. PostMessage rebuilds the path from the window name
 * and hands the 24-byte encoding to the same sender sockets, so a post right after a matching Find
 * sends on the connection that Find made.
 */
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "endpoint_detail.h"
#include "endpoint_senders.h"

namespace zan {

// Defined as SenderSockets itself, so the header can keep Senders as a bare forward declaration.
struct LinuxWindowSystem::Senders : endpoint_detail::SenderSockets {};

namespace {

using endpoint_detail::Liveness;

bool IsLive(const std::string& path) {
    const auto address = endpoint_detail::SocketAddressFor(path);
    // A path too long for a socket address counts as not live rather than as an error.
    return address.ok() && endpoint_detail::ProbeEndpoint(address.value()) == Liveness::Live;
}

// Names in byte order, so "any title" picks the same window every time.
// An unreadable folder lists nothing.
std::vector<std::string> NamesWithPrefix(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    // An error at any point stops the listing; names found before it are still returned.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.starts_with(prefix)) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<WindowRef> FirstLiveOfClass(const std::string& folder, std::string_view windowClass) {
    // The class's '@' is escaped, so this prefix never matches a longer class.
    const std::string prefix = EscapeEndpointText(windowClass) + "@";
    for (const std::string& name : NamesWithPrefix(folder, prefix)) {
        std::string path = folder;
        path.append("/").append(name);
        // Each candidate gets a probe socket of its own, so a class scan does not take up the kept
        // sender sockets.
        if (IsLive(path)) {
            return WindowRef{name};
        }
    }
    return std::nullopt;
}

}  // namespace

LinuxWindowSystem::LinuxWindowSystem() : senders_(std::make_unique<Senders>()) {}

LinuxWindowSystem::LinuxWindowSystem(EndpointFolder folder)
    : folder_(std::move(folder)), senders_(std::make_unique<Senders>()) {}

LinuxWindowSystem::~LinuxWindowSystem() = default;
LinuxWindowSystem::LinuxWindowSystem(LinuxWindowSystem&&) noexcept = default;
LinuxWindowSystem& LinuxWindowSystem::operator=(LinuxWindowSystem&&) noexcept = default;

EndpointFolder LinuxWindowSystem::Folder() const {
    // Without a fixed folder the environment is read on every call, so a changed XDG_RUNTIME_DIR
    // takes effect at the next look-up or post.
    return folder_ ? *folder_ : EndpointFolder::FromEnvironment();
}

EndpointResult<std::optional<WindowRef>> LinuxWindowSystem::Find(
    std::string_view windowClass, std::optional<std::string_view> title) {
    const EndpointFolder folder = Folder();
    const auto state = endpoint_detail::InspectFolder(folder);
    if (!state.ok()) {
        return state.error();
    }
    // A missing folder means no endpoint was ever created there; it is not created here.
    if (state.value() == endpoint_detail::FolderState::Missing) {
        return std::optional<WindowRef>();
    }
    if (!title) {
        return FirstLiveOfClass(folder.path, windowClass);
    }
    std::string name = EndpointName(windowClass, *title);
    const std::string path = folder.path + "/" + name;
    const auto address = endpoint_detail::SocketAddressFor(path);
    // With a title, the look-up connects the kept socket for this path, so a following PostMessage
    // to the same name reuses that connection.
    if (!address.ok() || senders_->Connect(path, address.value()) != Liveness::Live) {
        return std::optional<WindowRef>();
    }
    return std::optional<WindowRef>(WindowRef{std::move(name)});
}

std::optional<WindowRef> LinuxWindowSystem::FindWindow(std::string_view windowClass,
                                                       std::optional<std::string_view> title) {
    auto found = Find(windowClass, title);
    // The reason for a refused folder is dropped here; callers that need it use Find.
    return found.ok() ? found.value() : std::nullopt;
}

bool LinuxWindowSystem::PostMessage(const WindowRef& window, const WindowMessage& message) {
    // The name comes from the caller; one holding '/' or ".." could address a file outside the
    // folder, so it is refused before any path is built.
    if (!endpoint_detail::IsPlainEndpointName(window.name)) {
        return false;
    }
    const std::string path = Folder().path + "/" + window.name;
    const auto address = endpoint_detail::SocketAddressFor(path);
    if (!address.ok()) {
        return false;
    }
    return senders_->Post(path, address.value(), EncodeWindowMessage(message));
}

}  // namespace zan
