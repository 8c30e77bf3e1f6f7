#pragma once
// Small xcb helpers shared by the X11 window layer and the XTest back end:
// owned connections and replies, and replies waited for with a deadline, so
// that a server that stops answering holds a caller up for a bounded time
// instead of for ever.
//
// One connection is used by one thread at a time (the callers hold a lock).

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zan::x11 {

using Clock = std::chrono::steady_clock;

// Longest wait for the server within one call of the window layer, or one
// event or opening of the XTest back end, connecting included. A local
// server answers in well under a millisecond; this only bounds a hung one.
inline constexpr std::chrono::milliseconds REPLY_BUDGET{250};

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using UniqueConnection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename Reply>
using UniqueReply = std::unique_ptr<Reply, FreeDeleter>;

// An open connection and the first screen's root window.
struct OpenedDisplay {
    UniqueConnection connection;
    xcb_window_t root = XCB_NONE;
    std::string name;  // the display as given, for logs
};

// display: as DISPLAY; nullopt: this process's DISPLAY. A server that has
// not greeted the client by the deadline counts as unreachable. On failure,
// why not in one line ("no X display: DISPLAY is not set", "cannot connect
// to X display :5").
//
// At most one connect per display is in flight. One that its caller left
// behind (the server had not greeted by the deadline) stays in flight until
// the server answers or closes; meanwhile opening that display fails at
// once, without a new thread. A caller that finds another caller's connect
// still awaited waits for it to end, within its own deadline, and then
// connects itself.
struct OpenResult {
    std::optional<OpenedDisplay> display;
    std::string error;
};
OpenResult OpenDisplay(const std::optional<std::string>& display, Clock::time_point deadline);

// True once every connect that OpenDisplay left behind on a silent server
// has ended (the server answered, or its socket closed), waiting at most
// until deadline. For tests, whose process must not end under one.
bool AwaitConnects(Clock::time_point deadline);

enum class WaitOutcome {
    Reply,  // the reply is there
    Error,  // the server answered with an error (a window that has gone)
    TimedOut,
    Broken,  // the connection failed
};

// Waits for the reply to request `sequence` until `deadline`. The raw reply
// (malloc'ed) goes to *reply on WaitOutcome::Reply. After TimedOut or Broken
// the connection is of no further use.
WaitOutcome WaitForReply(xcb_connection_t* connection, unsigned int sequence,
                         Clock::time_point deadline, void** reply);

template <typename Reply>
struct Waited {
    WaitOutcome outcome = WaitOutcome::Broken;
    UniqueReply<Reply> reply;
    // True when the connection can no longer be trusted.
    bool Lost() const { return outcome == WaitOutcome::TimedOut || outcome == WaitOutcome::Broken; }
};

template <typename Reply>
Waited<Reply> Wait(xcb_connection_t* connection, unsigned int sequence,
                   Clock::time_point deadline) {
    void* raw = nullptr;
    Waited<Reply> waited;
    waited.outcome = WaitForReply(connection, sequence, deadline, &raw);
    waited.reply.reset(static_cast<Reply*>(raw));
    return waited;
}

// Interns every name in one round trip; nullopt when the server did not
// answer in time. Atoms are in the order of the names.
std::optional<std::vector<xcb_atom_t>> InternAtoms(xcb_connection_t* connection,
                                                   const std::vector<std::string_view>& names,
                                                   Clock::time_point deadline);

// The value of a GetProperty reply as 32-bit items (atoms, windows); empty
// unless its format is 32.
std::vector<std::uint32_t> PropertyWords(const xcb_get_property_reply_t& reply);
// The value as bytes.
std::string_view PropertyBytes(const xcb_get_property_reply_t& reply);

}  // namespace zan::x11
