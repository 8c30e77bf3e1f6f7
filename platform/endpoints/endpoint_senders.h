#pragma once
// The sockets a LinuxWindowSystem posts through; not part of the seam.
//
// One datagram socket is kept for each endpoint the process talks to, at
// most MOST_KEPT (the one unused longest goes first), for the life of the
// window system. It is connected to the endpoint's file, so that poll()
// tells when that receiver's queue has room, and a send to a receiver that
// has gone fails (ECONNREFUSED, ENOTCONN) rather than queueing nowhere.
//
// A look-up (Connect) re-connects the kept socket to the file, after the
// test that the name is a socket (ConnectToEndpoint): connect() resolves the
// path again, so a replaced endpoint file is followed, and it fails
// (ENOENT, ECONNREFUSED) for a receiver that has gone; a failed socket is
// dropped, as a failed connect() leaves the old peer associated.
// A post right after the look-up sends on that connection as it is; any
// other post re-connects first, then sends. A post that finds the receiver
// gone since its look-up connects once more, for an endpoint replaced in
// between.
//
// Safe from any thread: the kept sockets are taken out under a lock and
// used outside it, so a post waiting for room holds up no other post (a
// second post to the same endpoint meanwhile uses a socket of its own).

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>

#include "endpoint_detail.h"

namespace zan::endpoint_detail {

class SenderSockets {
public:
    static constexpr std::size_t MOST_KEPT = 8;

    // Connects the socket kept for path (or a new one) and keeps it for the
    // next post. Live when the endpoint answers.
    Liveness Connect(const std::string& path, const SocketAddress& address);

    // One datagram to the endpoint at path, waiting at most POST_WAIT_LIMIT
    // for room in its queue. True when it was queued.
    bool Post(const std::string& path, const SocketAddress& address,
              std::span<const std::uint8_t> bytes);

private:
    struct Kept {
        UniqueFd socket;
        // Connected by a look-up and not yet used by a post.
        bool justConnected = false;
        std::uint64_t lastUse = 0;
    };

    Kept Take(const std::string& path);
    void Keep(const std::string& path, Kept kept);

    std::mutex mutex_;
    std::map<std::string, Kept> kept_;
    std::uint64_t uses_ = 0;
};

}  // namespace zan::endpoint_detail
