/*
 * Finds top-level X windows by WM_CLASS and optional title and asks them to close, over one cached
 * XCB connection guarded by mutex_. FindWindow and PostMessage each set a deadline of REPLY_BUDGET
 * from now, reuse or open the connection with its atoms interned, and on a lost connection drop it
 * and, if the deadline had passed, start a spell in which calls fail at once. Top-level windows
 * come from an EWMH window manager's client list when one runs, otherwise from the root's mapped
 * children. Requests go out in a batch before any reply is awaited, so each stage costs about one
 * round trip.
 */
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/x11_windows.h"
#include "xcb_support.h"

namespace zan {
namespace {

// Indexes into ATOM_NAMES and Connection::atoms, so its order must match ATOM_NAMES entry for
// entry; AtomCount sizes the array.
enum AtomIndex : std::size_t {
    NetClientList,
    NetSupported,
    NetSupportingWmCheck,
    NetCloseWindow,
    NetWmName,
    Utf8String,
    WmProtocols,
    WmDeleteWindow,
    AtomCount,
};

const std::vector<std::string_view> ATOM_NAMES = {
    "_NET_CLIENT_LIST",  "_NET_SUPPORTED",   "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLOSE_WINDOW", "_NET_WM_NAME",     "UTF8_STRING",
    "WM_PROTOCOLS",      "WM_DELETE_WINDOW",
};

// Properties are read up to this many 32-bit words: far more than any
// client list, protocol list, class or title holds.
constexpr std::uint32_t PROPERTY_WORDS = 16384;

// _NET_CLOSE_WINDOW's source indication: a pager, i.e. on behalf of the
// user rather than of an application.
constexpr std::uint32_t SOURCE_PAGER = 2;

using x11::Waited;
using x11::WaitOutcome;

// A request whose failure means the call cannot go on.
struct LostConnection {};

}  // namespace

// Owns the open display and the atoms interned on it; its methods throw LostConnection when a wait
// reports the connection lost, so the caller can drop it.
struct X11WindowSystem::Connection {
    x11::OpenedDisplay display;
    std::array<xcb_atom_t, AtomCount> atoms{};

    xcb_connection_t* get() const { return display.connection.get(); }
    xcb_atom_t atom(AtomIndex index) const { return atoms[index]; }

    xcb_get_property_cookie_t RequestProperty(xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type) const {
        // delete is 0 so reading leaves the property in place; the offset is 0 and the length
        // counts 32-bit words.
        return xcb_get_property(get(), 0, window, property, type, 0, PROPERTY_WORDS);
    }

    // nullptr when the window or the property is missing; throws
    // LostConnection when the server does not answer.
    x11::UniqueReply<xcb_get_property_reply_t> Property(xcb_get_property_cookie_t cookie,
                                                        x11::Clock::time_point deadline) const {
        Waited<xcb_get_property_reply_t> waited =
            x11::Wait<xcb_get_property_reply_t>(get(), cookie.sequence, deadline);
        if (waited.Lost()) {
            throw LostConnection{};
        }
        // A reply of type NONE means the property is not set on the window.
        if (!waited.reply || waited.reply->type == XCB_ATOM_NONE) {
            return nullptr;
        }
        return std::move(waited.reply);
    }

    struct WindowManager {
        bool running = false;
        bool closesWindows = false;
        std::vector<std::uint32_t> clients;
    };

    // An EWMH window manager is running when the window named by the root's
    // _NET_SUPPORTING_WM_CHECK names itself the same way; a property left
    // behind by one that has ended does not count.
    WindowManager FindWindowManager(x11::Clock::time_point deadline) const {
        const xcb_window_t root = display.root;
        // All three requests go out before any reply is awaited, so the look-up waits about one
        // round trip, not three.
        const auto checkCookie = RequestProperty(root, atom(NetSupportingWmCheck), XCB_ATOM_WINDOW);
        const auto supportedCookie = RequestProperty(root, atom(NetSupported), XCB_ATOM_ATOM);
        const auto clientsCookie = RequestProperty(root, atom(NetClientList), XCB_ATOM_WINDOW);
        const auto check = Property(checkCookie, deadline);
        const auto supported = Property(supportedCookie, deadline);
        const auto clients = Property(clientsCookie, deadline);

        WindowManager manager;
        const std::vector<std::uint32_t> checkWindow =
            check ? x11::PropertyWords(*check) : std::vector<std::uint32_t>{};
        if (checkWindow.empty()) {
            return manager;
        }
        // Only the first word names the check window; a window that no longer exists yields no
        // property and so no manager.
        const auto selfCheck = Property(
            RequestProperty(checkWindow[0], atom(NetSupportingWmCheck), XCB_ATOM_WINDOW), deadline);
        const std::vector<std::uint32_t> selfWindow =
            selfCheck ? x11::PropertyWords(*selfCheck) : std::vector<std::uint32_t>{};
        if (selfWindow.empty() || selfWindow[0] != checkWindow[0]) {
            return manager;
        }
        manager.running = true;
        // Without _NET_SUPPORTED the manager still counts as running but is not asked to close
        // windows.
        if (supported) {
            const auto supportedAtoms = x11::PropertyWords(*supported);
            manager.closesWindows = std::find(supportedAtoms.begin(), supportedAtoms.end(),
                                              atom(NetCloseWindow)) != supportedAtoms.end();
        }
        if (clients) {
            manager.clients = x11::PropertyWords(*clients);
        }
        return manager;
    }

    // Without a window manager the clients' windows are the root's
    // children; unmapped ones and override-redirect popups are no one's
    // top-level window.
    std::vector<std::uint32_t> MappedRootChildren(x11::Clock::time_point deadline) const {
        const auto treeCookie = xcb_query_tree(get(), display.root);
        auto tree = x11::Wait<xcb_query_tree_reply_t>(get(), treeCookie.sequence, deadline);
        if (tree.Lost()) {
            throw LostConnection{};
        }
        if (!tree.reply) {
            return {};
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.reply.get());
        const int count = xcb_query_tree_children_length(tree.reply.get());
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        // count is clamped so a negative length cannot turn into a huge reserve.
        cookies.reserve(static_cast<std::size_t>(std::max(count, 0)));
        // Every attribute request is sent before the first wait, so all children cost one round
        // trip.
        for (int index = 0; index < count; ++index) {
            cookies.push_back(xcb_get_window_attributes(get(), children[index]));
        }
        std::vector<std::uint32_t> windows;
        for (int index = 0; index < count; ++index) {
            auto attributes = x11::Wait<xcb_get_window_attributes_reply_t>(
                get(), cookies[static_cast<std::size_t>(index)].sequence, deadline);
            if (attributes.Lost()) {
                throw LostConnection{};
            }
            // Both viewable and unviewable mapped windows count; only unmapped ones and
            // override-redirect windows are dropped.
            if (attributes.reply && attributes.reply->map_state != XCB_MAP_STATE_UNMAPPED &&
                attributes.reply->override_redirect == 0) {
                windows.push_back(children[index]);
            }
        }
        return windows;
    }

    std::vector<std::uint32_t> TopLevelWindows(x11::Clock::time_point deadline) const {
        WindowManager manager = FindWindowManager(deadline);
        if (manager.running) {
            // A running manager's client list is used even when empty, with no fallback to the
            // root's children.
            return std::move(manager.clients);
        }
        return MappedRootChildren(deadline);
    }

    // WM_CLASS is "instance\0class\0".
    static bool ClassIs(const xcb_get_property_reply_t* reply, std::string_view windowClass) {
        // Format 8 is a byte string; any other format cannot hold the class.
        if (reply == nullptr || reply->format != 8) {
            return false;
        }
        std::string_view value = x11::PropertyBytes(*reply);
        const std::size_t split = value.find('\0');
        if (split == std::string_view::npos) {
            return false;
        }
        // Keeps the class part: "xterm\0XTerm\0" leaves "XTerm\0", and "XTerm" is compared; a
        // missing final NUL still compares the rest.
        value.remove_prefix(split + 1);
        const std::size_t end = value.find('\0');
        return value.substr(0, end) == windowClass;
    }

    std::optional<WindowRef> Find(std::string_view windowClass,
                                  std::optional<std::string_view> title,
                                  x11::Clock::time_point deadline) const {
        const std::vector<std::uint32_t> windows = TopLevelWindows(deadline);
        struct Requests {
            xcb_get_property_cookie_t windowClass;
            xcb_get_property_cookie_t netName;
            xcb_get_property_cookie_t name;
        };
        std::vector<Requests> requests;
        requests.reserve(windows.size());
        for (const std::uint32_t window : windows) {
            Requests request{};
            request.windowClass = RequestProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
            // Title properties are requested only when a title is asked for; otherwise the cookies
            // stay zeroed and are never waited on.
            if (title) {
                request.netName = RequestProperty(window, atom(NetWmName), atom(Utf8String));
                request.name = RequestProperty(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
            }
            requests.push_back(request);
        }
        // Every reply is taken, so none is left queued in the connection.
        std::optional<WindowRef> found;
        for (std::size_t index = 0; index < windows.size(); ++index) {
            const auto classReply = Property(requests[index].windowClass, deadline);
            bool matches = ClassIs(classReply.get(), windowClass);
            if (title) {
                const auto netName = Property(requests[index].netName, deadline);
                const auto name = Property(requests[index].name, deadline);
                // _NET_WM_NAME wins over WM_NAME when both are set, and the title must match byte
                // for byte.
                const auto* shown = netName ? netName.get() : name.get();
                matches = matches && shown != nullptr && x11::PropertyBytes(*shown) == *title;
            }
            // The first matching window in top-level order is kept; the loop still runs on to take
            // the later replies.
            if (matches && !found) {
                found = WindowRef{{}, windows[index]};
            }
        }
        return found;
    }

    bool Close(xcb_window_t window, x11::Clock::time_point deadline) const {
        // Sent before the manager look-up so its reply arrives alongside that look-up's replies.
        const auto protocolsCookie = RequestProperty(window, atom(WmProtocols), XCB_ATOM_ATOM);
        const WindowManager manager = FindWindowManager(deadline);
        const auto protocolsWait =
            x11::Wait<xcb_get_property_reply_t>(get(), protocolsCookie.sequence, deadline);
        if (protocolsWait.Lost()) {
            throw LostConnection{};
        }
        if (protocolsWait.outcome == WaitOutcome::Error) {
            return false;  // the window has gone
        }
        // With a manager that supports _NET_CLOSE_WINDOW the request goes to the root, where the
        // manager handles it as if the user closed the window from a pager.
        if (manager.running && manager.closesWindows) {
            SendClientMessage(
                display.root, window, atom(NetCloseWindow), {XCB_CURRENT_TIME, SOURCE_PAGER},
                XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
            return xcb_flush(get()) > 0;
        }
        const auto protocols = protocolsWait.reply ? x11::PropertyWords(*protocolsWait.reply)
                                                   : std::vector<std::uint32_t>{};
        // Otherwise the window gets WM_DELETE_WINDOW only when it lists that protocol; if it does
        // not, nothing is sent and the call reports false.
        if (std::find(protocols.begin(), protocols.end(), atom(WmDeleteWindow)) ==
            protocols.end()) {
            return false;
        }
        SendClientMessage(window, window, atom(WmProtocols),
                          {atom(WmDeleteWindow), XCB_CURRENT_TIME}, XCB_EVENT_MASK_NO_EVENT);
        // True only when the flush handed the request to the server; it does not mean the window
        // has closed.
        return xcb_flush(get()) > 0;
    }

    void SendClientMessage(xcb_window_t destination, xcb_window_t window, xcb_atom_t type,
                           std::array<std::uint32_t, 2> data, std::uint32_t mask) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        event.data.data32[0] = data[0];
        event.data.data32[1] = data[1];
        // propagate is 0. With an empty mask the event goes to the client that created the
        // destination window; with the substructure masks on the root it reaches the client
        // selecting them there, the window manager.
        xcb_send_event(get(), 0, destination, mask, reinterpret_cast<const char*>(&event));
    }
};

X11WindowSystem::X11WindowSystem(std::optional<std::string> display)
    : display_(std::move(display)) {}

X11WindowSystem::~X11WindowSystem() = default;

X11WindowSystem::Connection* X11WindowSystem::ConnectLocked(x11::Clock::time_point deadline) {
    // An XCB connection in error never recovers, so it is dropped and a new one opened.
    if (connection_ && xcb_connection_has_error(connection_->get()) != 0) {
        connection_.reset();
    }
    if (connection_) {
        return connection_.get();
    }
    x11::OpenResult opened = x11::OpenDisplay(display_, deadline);
    if (!opened.display) {
        return nullptr;
    }
    auto connection = std::make_unique<Connection>();
    connection->display = std::move(*opened.display);
    const auto atoms = x11::InternAtoms(connection->get(), ATOM_NAMES, deadline);
    // On a failed intern the new connection is destroyed with its unique_ptr, and the caller sees
    // no connection.
    if (!atoms) {
        return nullptr;
    }
    std::copy(atoms->begin(), atoms->end(), connection->atoms.begin());
    connection_ = std::move(connection);
    return connection_.get();
}

bool X11WindowSystem::AnsweringLocked(x11::Clock::time_point now) const {
    // False during the spell that FailedLocked sets after a timed-out call.
    return now >= unansweredUntil_;
}

// A call that failed before its deadline met a server that is not there or
// went away, which the next call may find again; one that ran out of time
// met a server that does not answer.
void X11WindowSystem::FailedLocked(x11::Clock::time_point deadline) {
    const auto now = x11::Clock::now();
    if (now >= deadline) {
        // E.g. a call that timed out at time t leaves the server unasked until t + REPLY_BUDGET; a
        // failure before the deadline sets nothing, so the next call tries again.
        unansweredUntil_ = now + x11::REPLY_BUDGET;
    }
}

std::optional<WindowRef> X11WindowSystem::FindWindow(std::string_view windowClass,
                                                     std::optional<std::string_view> title) {
    const auto now = x11::Clock::now();
    // The clock is read before the lock is taken, so time spent waiting on another call counts
    // against this call's budget.
    const auto deadline = now + x11::REPLY_BUDGET;
    std::lock_guard lock(mutex_);
    if (!AnsweringLocked(now)) {
        return std::nullopt;
    }
    Connection* connection = ConnectLocked(deadline);
    if (connection == nullptr) {
        FailedLocked(deadline);
        return std::nullopt;
    }
    try {
        return connection->Find(windowClass, title, deadline);
    } catch (const LostConnection&) {
        // The connection is dropped so the next call reconnects rather than reusing a broken one.
        connection_.reset();
        FailedLocked(deadline);
        return std::nullopt;
    }
}

bool X11WindowSystem::PostMessage(const WindowRef& window, const WindowMessage& message) {
    // Only WM_CLOSE is carried over X11, and window 0 names no window; anything else returns false
    // without touching the server.
    if (window.x11Window == 0 || message.message != WM_CLOSE) {
        return false;
    }
    const auto now = x11::Clock::now();
    const auto deadline = now + x11::REPLY_BUDGET;
    std::lock_guard lock(mutex_);
    if (!AnsweringLocked(now)) {
        return false;
    }
    Connection* connection = ConnectLocked(deadline);
    if (connection == nullptr) {
        FailedLocked(deadline);
        return false;
    }
    try {
        return connection->Close(window.x11Window, deadline);
    } catch (const LostConnection&) {
        connection_.reset();
        FailedLocked(deadline);
        return false;
    }
}

}  // namespace zan
