/*
 * Sends datagrams to endpoint sockets and keeps connected sockets per path for reuse. Connect and
 * Post take a path's socket out of the mutex-guarded map, work on it without holding the lock, and
 * return it with Keep only while it still works, so no two threads use one socket at once. Connect
 * marks a socket it has just connected so that the next Post sends on it without connecting again.
 */
#include "endpoint_senders.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace zan::endpoint_detail {
namespace {

enum class SendOutcome {
    Sent,
    Full,  // the receiver's queue stayed full for POST_WAIT_LIMIT
    Gone,  // no receiver behind the connection any more
    Failed,
};

UniqueFd NewSocket() {
    return UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

SendOutcome SendWaitingForRoom(int socket, std::span<const std::uint8_t> bytes) {
    const auto deadline = std::chrono::steady_clock::now() + POST_WAIT_LIMIT;
    for (;;) {
        // MSG_NOSIGNAL keeps a broken connection from raising SIGPIPE; the failure comes back in
        // errno instead.
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            // A datagram goes whole or not at all, so a short count is counted as failure.
            return static_cast<std::size_t>(sent) == bytes.size() ? SendOutcome::Sent
                                                                  : SendOutcome::Failed;
        }
        switch (errno) {
            case EINTR:
                continue;
            case EAGAIN:
                // The receiver's queue is full: wait below for room, then try the send again.
                break;
            case ECONNREFUSED:
            case ENOTCONN:
                return SendOutcome::Gone;
            default:
                return SendOutcome::Failed;
        }
        // Rounded up, so 0.4 ms left waits 1 ms instead of becoming a zero-time poll that spins.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return SendOutcome::Full;
        }
        pollfd room{socket, POLLOUT, 0};
        // A timeout or EINTR loops back to another send; the deadline check above ends the loop.
        if (::poll(&room, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return SendOutcome::Failed;
        }
    }
}

}  // namespace

SenderSockets::Kept SenderSockets::Take(const std::string& path) {
    const std::lock_guard lock(mutex_);
    const auto found = kept_.find(path);
    if (found == kept_.end()) {
        return {};
    }
    Kept kept = std::move(found->second);
    kept_.erase(found);
    return kept;
}

void SenderSockets::Keep(const std::string& path, Kept kept) {
    const std::lock_guard lock(mutex_);
    // uses_ only grows, so lastUse orders entries by when they were returned; the smallest is the
    // least recently kept.
    kept.lastUse = ++uses_;
    // Another thread's socket for the same endpoint came back first: one is
    // enough, and the newer connection serves as well.
    kept_.erase(path);
    // At MOST_KEPT entries the least recently kept socket is dropped to make room.
    if (kept_.size() >= MOST_KEPT) {
        kept_.erase(std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        }));
    }
    kept_.emplace(path, std::move(kept));
}

Liveness SenderSockets::Connect(const std::string& path, const SocketAddress& address) {
    Kept kept = Take(path);
    if (!kept.socket) {
        kept.socket = NewSocket();
        if (!kept.socket) {
            return Liveness::Unreachable;
        }
    }
    const Liveness liveness = ConnectToEndpoint(kept.socket.get(), address);
    // Only a live socket is kept; any other, new or taken, is dropped here, along with whatever
    // association ConnectToEndpoint left on it.
    if (liveness == Liveness::Live) {
        kept.justConnected = true;
        Keep(path, std::move(kept));
    }
    return liveness;
}

bool SenderSockets::Post(const std::string& path, const SocketAddress& address,
                         std::span<const std::uint8_t> bytes) {
    Kept kept = Take(path);
    bool connectedNow = false;
    // A kept socket without the mark is connected again before sending, so a repeated Post
    // re-checks the endpoint each time.
    if (!kept.socket || !kept.justConnected) {
        if (!kept.socket) {
            kept.socket = NewSocket();
        }
        if (!kept.socket || ConnectToEndpoint(kept.socket.get(), address) != Liveness::Live) {
            return false;
        }
        connectedNow = true;
    }
    // Cleared so that only the first Post after Connect skips the connect.
    kept.justConnected = false;
    SendOutcome outcome = SendWaitingForRoom(kept.socket.get(), bytes);
    if (outcome == SendOutcome::Gone && !connectedNow) {
        // The receiver went since the look-up; a successor may hold the name.
        if (ConnectToEndpoint(kept.socket.get(), address) != Liveness::Live) {
            return false;
        }
        outcome = SendWaitingForRoom(kept.socket.get(), bytes);
    }
    switch (outcome) {
        case SendOutcome::Sent:
        // A full queue leaves the connection working, so the socket is kept even though the call
        // reports failure.
        case SendOutcome::Full:
            Keep(path, std::move(kept));
            return outcome == SendOutcome::Sent;
        case SendOutcome::Gone:
        // The socket is dropped; the next Post for this path opens a new one.
        case SendOutcome::Failed:
            break;
    }
    return false;
}

}  // namespace zan::endpoint_detail
