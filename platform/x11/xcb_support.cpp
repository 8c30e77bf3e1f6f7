#include "xcb_support.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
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
struct ConnectAttempt {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    xcb_connection_t* connection = nullptr;
    int screenNumber = 0;
};

// xcb_connect reads the authority file through libXau, whose file name
// lives in a static buffer: two connects at once (the window layer on one
// thread, key synthesis on another) would write it together. Never
// destroyed: a connect left behind on a hung server may still hold it when
// the process ends.
std::mutex& ConnectLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Connect threads still running.
struct RunningConnects {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

RunningConnects& Running() {
    static auto* running = new RunningConnects;
    return *running;
}

void ChangeRunning(int change) {
    RunningConnects& running = Running();
    std::lock_guard lock(running.mutex);
    running.count += change;
    running.ended.notify_all();
}

UniqueConnection ConnectWithin(const std::string& name, Clock::time_point deadline,
                               int& screenNumber) {
    auto attempt = std::make_shared<ConnectAttempt>();
    ChangeRunning(+1);
    try {
        std::thread([attempt, name] {
            const struct Ended {
                ~Ended() { ChangeRunning(-1); }
            } ended;
            int screen = 0;
            xcb_connection_t* connection = nullptr;
            {
                std::lock_guard connecting(ConnectLock());
                connection = xcb_connect(name.c_str(), &screen);
            }
            std::lock_guard lock(attempt->mutex);
            if (attempt->abandoned) {
                xcb_disconnect(connection);
                return;
            }
            attempt->connection = connection;
            attempt->screenNumber = screen;
            attempt->finished = true;
            attempt->done.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        ChangeRunning(-1);
        return nullptr;
    }
    std::unique_lock lock(attempt->mutex);
    if (!attempt->done.wait_until(lock, deadline, [&] { return attempt->finished; })) {
        attempt->abandoned = true;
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
    RunningConnects& running = Running();
    std::unique_lock lock(running.mutex);
    return running.ended.wait_until(lock, deadline, [&] { return running.count == 0; });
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
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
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
