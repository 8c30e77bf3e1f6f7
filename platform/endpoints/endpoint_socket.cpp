/*
 * Builds the AF_UNIX address for an endpoint path, checks that a window name is one plain file
 * name, and tests whether an endpoint answers. SocketAddressFor gives the address that
 * ProbeEndpoint and ConnectToEndpoint both take; ProbeEndpoint opens a datagram socket just for
 * the test, and ConnectToEndpoint turns the file's type and a connect() attempt into Live, Gone,
 * Stale or Unreachable.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "endpoint_detail.h"

namespace zan::endpoint_detail {

EndpointResult<SocketAddress> SocketAddressFor(const std::string& path) {
    SocketAddress result;
    // sun_path needs room for the terminating NUL.
    if (path.size() >= sizeof(result.address.sun_path)) {
        return EndpointError{EndpointErrorKind::NameTooLong,
                             "endpoint path " + path + " is " + std::to_string(path.size()) +
                                 " bytes long; a socket path holds at most " +
                                 std::to_string(sizeof(result.address.sun_path) - 1) +
                                 " (use a shorter class or title)"};
    }
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, path.c_str(), path.size() + 1);
    // The family field's offset plus the path and its NUL; with the 2-byte family field, a 20-byte
    // path gives 23.
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return result;
}

bool IsPlainEndpointName(const std::string& name) {
    // The two-byte string_view also catches an embedded NUL, which a plain "/\0" literal would cut
    // off; refusing '/', "." and ".." keeps the name inside the folder.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

Liveness ProbeEndpoint(const SocketAddress& address) {
    // The probe socket exists only for this check.
    const UniqueFd probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe.valid()) {
        return Liveness::Unreachable;
    }
    return ConnectToEndpoint(probe.get(), address);
}

Liveness ConnectToEndpoint(int socket, const SocketAddress& address) {
    struct stat status {};
    // lstat does not follow links, so a symbolic link at the name is reported Stale below, never
    // followed.
    if (::lstat(address.address.sun_path, &status) != 0) {
        return errno == ENOENT ? Liveness::Gone : Liveness::Unreachable;
    }
    if (!S_ISSOCK(status.st_mode)) {
        return Liveness::Stale;
    }
    const auto* generic = reinterpret_cast<const sockaddr*>(&address.address);
    if (::connect(socket, generic, address.length) == 0) {
        return Liveness::Live;
    }
    // ECONNREFUSED: the socket file is there but nobody is bound to it; ENOENT: the file went away
    // between lstat and connect.
    switch (errno) {
        case ECONNREFUSED:
            return Liveness::Stale;
        case ENOENT:
            return Liveness::Gone;
        default:
            return Liveness::Unreachable;
    }
}

}  // namespace zan::endpoint_detail
