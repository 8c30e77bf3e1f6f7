#include "xcb_support.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace zan::x11 {

namespace {

// xcb_connect waits for the server's greeting without a bound. A server
// that accepts connections but has stopped answering would hold the caller
// for ever, so the connect runs on a thread of its own that the caller
// leaves behind after the deadline; the thread closes the connection
// itself if it ever completes.
//
// One connect per display runs at a time. Once its caller has left it
// behind, the server counts as not answering until that connect ends: a
// caller then gets that answer at once and starts no thread, so a hung
// server costs one thread, not one per look-up.
struct ConnectAttempt {
    bool finished = false;
    bool abandoned = false;
    xcb_connection_t* connection = nullptr;
    int screenNumber = 0;
};

// Never destroyed: a connect left behind on a hung server may still use it
// when the process ends.
struct Connects {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::shared_ptr<ConnectAttempt>> inFlight;  // by display name
    int running = 0;                                                  // connect threads
};

Connects& State() {
    static auto* state = new Connects;
    return *state;
}

// xcb_connect reads the authority file through libXau, whose file name
// lives in a static buffer: two connects at once (the window layer on one
// thread, key synthesis on another) would write it together. Never
// destroyed, for the same reason as State().
std::mutex& ConnectLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

void RunConnect(const std::shared_ptr<ConnectAttempt>& attempt, const std::string& name) {
    int screen = 0;
    xcb_connection_t* connection = nullptr;
    {
        std::lock_guard connecting(ConnectLock());
        connection = xcb_connect(name.c_str(), &screen);
    }
    Connects& state = State();
    bool abandoned = false;
    {
        std::lock_guard lock(state.mutex);
        state.inFlight.erase(name);
        abandoned = attempt->abandoned;
        if (!abandoned) {
            attempt->connection = connection;
            attempt->screenNumber = screen;
            attempt->finished = true;
        }
        state.changed.notify_all();
    }
    if (abandoned) {
        xcb_disconnect(connection);
    }
    std::lock_guard lock(state.mutex);
    --state.running;
    state.changed.notify_all();
}

UniqueConnection ConnectWithin(const std::string& name, Clock::time_point deadline,
                               int& screenNumber) {
    Connects& state = State();
    std::unique_lock lock(state.mutex);
    // Another caller's connect to this display: wait for it to end, within
    // this caller's own deadline, unless it has been left behind already.
    const auto settled = [&] {
        const auto found = state.inFlight.find(name);
        return found == state.inFlight.end() || found->second->abandoned;
    };
    if (!state.changed.wait_until(lock, deadline, settled) || state.inFlight.contains(name)) {
        return nullptr;
    }
    auto attempt = std::make_shared<ConnectAttempt>();
    try {
        std::thread(RunConnect, attempt, name).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    state.inFlight.emplace(name, attempt);
    ++state.running;
    if (!state.changed.wait_until(lock, deadline, [&] { return attempt->finished; })) {
        attempt->abandoned = true;
        state.changed.notify_all();
        return nullptr;
    }
    screenNumber = attempt->screenNumber;
    return UniqueConnection(attempt->connection);
}

}  // namespace

OpenResult OpenDisplay(const std::optional<std::string>& display, Clock::time_point deadline) {
    std::string name;
    if (display) {
        name = *display;
    } else if (const char* environment = ::secure_getenv("DISPLAY")) {
        name = environment;
    }
    if (name.empty()) {
        return {std::nullopt, "no X display: DISPLAY is not set"};
    }
    int screenNumber = 0;
    UniqueConnection connection = ConnectWithin(name, deadline, screenNumber);
    if (!connection || xcb_connection_has_error(connection.get()) != 0) {
        return {std::nullopt, "cannot connect to X display " + name};
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int skipped = 0; skipped < screenNumber && screens.rem > 0; ++skipped) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return {std::nullopt, "X display " + name + " has no such screen"};
    }
    const xcb_window_t root = screens.data->root;
    return {OpenedDisplay{std::move(connection), root, name}, {}};
}

bool AwaitConnects(Clock::time_point deadline) {
    Connects& state = State();
    std::unique_lock lock(state.mutex);
    return state.changed.wait_until(lock, deadline, [&] { return state.running == 0; });
}

WaitOutcome WaitForReply(xcb_connection_t* connection, unsigned int sequence,
                         Clock::time_point deadline, void** reply) {
    *reply = nullptr;
    if (xcb_flush(connection) <= 0) {
        return WaitOutcome::Broken;
    }
    for (;;) {
        xcb_generic_error_t* error = nullptr;
        // Reads what has arrived without blocking.
        if (xcb_poll_for_reply(connection, sequence, reply, &error) != 0) {
            if (error != nullptr) {
                std::free(error);
                return WaitOutcome::Error;
            }
            return *reply != nullptr ? WaitOutcome::Reply : WaitOutcome::Error;
        }
        if (xcb_connection_has_error(connection) != 0) {
            return WaitOutcome::Broken;
        }
        // Rounded up: TimedOut means the deadline has passed, not that less
        // than a millisecond is left.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return WaitOutcome::TimedOut;
        }
        pollfd socket{xcb_get_file_descriptor(connection), POLLIN, 0};
        const int ready = ::poll(&socket, 1, static_cast<int>(std::max<long>(left.count(), 1)));
        if (ready < 0 && errno != EINTR) {
            return WaitOutcome::Broken;
        }
    }
}

std::optional<std::vector<xcb_atom_t>> InternAtoms(xcb_connection_t* connection,
                                                   const std::vector<std::string_view>& names,
                                                   Clock::time_point deadline) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const std::string_view name : names) {
        cookies.push_back(
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()));
    }
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const auto& cookie : cookies) {
        auto waited = Wait<xcb_intern_atom_reply_t>(connection, cookie.sequence, deadline);
        if (waited.outcome != WaitOutcome::Reply) {
            return std::nullopt;
        }
        atoms.push_back(waited.reply->atom);
    }
    return atoms;
}

std::vector<std::uint32_t> PropertyWords(const xcb_get_property_reply_t& reply) {
    if (reply.format != 32) {
        return {};
    }
    auto& mutableReply = const_cast<xcb_get_property_reply_t&>(reply);
    const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(&mutableReply));
    const int count = xcb_get_property_value_length(&mutableReply) / 4;
    return std::vector<std::uint32_t>(words, words + std::max(count, 0));
}

std::string_view PropertyBytes(const xcb_get_property_reply_t& reply) {
    auto& mutableReply = const_cast<xcb_get_property_reply_t&>(reply);
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(&mutableReply));
    const int length = xcb_get_property_value_length(&mutableReply);
    return std::string_view(bytes, static_cast<std::size_t>(std::max(length, 0)));
}

}  // namespace zan::x11
