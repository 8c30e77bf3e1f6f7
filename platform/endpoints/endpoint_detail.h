#pragma once
// Pieces shared by the endpoint sources; not part of the seam.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/endpoints.h"
#include "platform/errno_text.h"
#include "platform/unique_fd.h"

namespace zan::endpoint_detail {

using UniqueFd = zan::UniqueFd;

using zan::ErrnoText;

// Checks the runtime folder the endpoint folder would live in. nullopt: it
// may be used.
std::optional<EndpointError> CheckRuntimeFolder(const std::string& runtimeDir);

// Creates the missing levels (0700) and checks both. nullopt: ready.
std::optional<EndpointError> PrepareFolder(const EndpointFolder& folder);

enum class FolderState { Ready, Missing };
// Checks the folder without creating anything.
EndpointResult<FolderState> InspectFolder(const EndpointFolder& folder);

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};
EndpointResult<SocketAddress> SocketAddressFor(const std::string& path);

// A file name an endpoint can have: no folder separators, not "." or "..".
bool IsPlainEndpointName(const std::string& name);

enum class Liveness {
    Live,         // a datagram socket answers connect()
    Stale,        // the file is there but its owner is gone, or it is no socket
    Gone,         // no file
    Unreachable,  // something else refuses (another socket type, permissions)
};
// Only a socket can be a live endpoint: a symbolic link at the name could
// lead anywhere, even to another program's live socket, and another kind of
// file is some leftover. Both count as Stale.
Liveness ProbeEndpoint(const SocketAddress& address);
// The same test made by connecting the given datagram socket, which stays
// connected when the answer is Live. After any other answer its old
// association may remain: the caller drops it.
Liveness ConnectToEndpoint(int socket, const SocketAddress& address);

}  // namespace zan::endpoint_detail
