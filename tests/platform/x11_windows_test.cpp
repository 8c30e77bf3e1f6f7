// X11 top-level windows through the WindowSystem on the fixture's Xvfb:
// found by class and title as a window manager lists them (or, without one,
// as the root's mapped children), closed as a window manager closes them,
// and joined to the endpoints by DesktopWindowSystem.

#include "platform/x11_windows.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/endpoints.h"
#include "platform/input_synthesis.h"
#include "platform/unique_fd.h"
#include "service_harness.h"
#include "xcb_support.h"
#include "zan_test_support/wait_until.h"
#include "zan_test_support/x11_test_client.h"

namespace {

using namespace std::chrono_literals;
using Event = zan_test::X11TestClient::Event;
using Options = zan_test::X11TestClient::WindowOptions;

class X11WindowsTest : public testing::Test {
protected:
    void SetUp() override {
        const auto display = zan_test::XvfbDisplay();
        ASSERT_TRUE(display) << "runs on the Xvfb fixture (ZAN_XVFB_DIR)";
        display_ = *display;
        client_ = std::make_unique<zan_test::X11TestClient>(display_);
        ASSERT_TRUE(client_->ok());
        windows_ = std::make_unique<zan::X11WindowSystem>(display_);
    }

    std::optional<Event> NextClientMessage(xcb_atom_t type, std::chrono::milliseconds timeout) {
        return client_->WaitForEvent(
            [type](const Event& event) {
                return event.type == XCB_CLIENT_MESSAGE && event.messageType == type;
            },
            timeout);
    }

    std::string display_;
    std::unique_ptr<zan_test::X11TestClient> client_;
    std::unique_ptr<zan::X11WindowSystem> windows_;
};

std::optional<std::uint32_t> FoundWindow(zan::WindowSystem& windows, std::string_view windowClass,
                                         std::optional<std::string_view> title) {
    const auto found = windows.FindWindow(windowClass, title);
    return found ? std::optional<std::uint32_t>(found->x11Window) : std::nullopt;
}

TEST_F(X11WindowsTest, FindsTopLevelWindowsByClassAndTitle) {
    const xcb_window_t board = client_->CreateWindow(
        {.instance = "vellum", .windowClass = "TPaletteMain", .netTitle = "Tafel – Stunde 3"});
    const xcb_window_t calculator =
        client_->CreateWindow({.instance = "xcalc", .windowClass = "XCalc", .title = "Calculator"});
    client_->CreateWindow({.windowClass = "Unmapped", .map = false});
    client_->CreateWindow({.windowClass = "Menu", .overrideRedirect = true});

    struct Case {
        const char* windowClass;
        std::optional<std::string_view> title;
        std::optional<std::uint32_t> found;
    };
    const Case cases[] = {
        {"TPaletteMain", std::nullopt, board},
        {"TPaletteMain", "Tafel – Stunde 3", board},
        {"TPaletteMain", "Tafel", std::nullopt},
        {"XCalc", "Calculator", calculator},    // WM_NAME where _NET_WM_NAME is missing
        {"xcalc", std::nullopt, std::nullopt},  // the instance is not the class
        {"XCal", std::nullopt, std::nullopt},
        {"Unmapped", std::nullopt, std::nullopt},
        {"Menu", std::nullopt, std::nullopt},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(FoundWindow(*windows_, testCase.windowClass, testCase.title), testCase.found)
            << testCase.windowClass << " / " << testCase.title.value_or("(any)");
    }

    client_->Destroy(board);
    EXPECT_EQ(FoundWindow(*windows_, "TPaletteMain", std::nullopt), std::nullopt);
}

TEST_F(X11WindowsTest, WithoutWindowManagerCloseIsWmDeleteWindow) {
    const xcb_window_t closable = client_->CreateWindow({.windowClass = "Closable"});
    const auto found = windows_->FindWindow("Closable", std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_FALSE(windows_->PostMessage(*found, {2034, 33, 0})) << "only WM_CLOSE means anything";
    ASSERT_TRUE(windows_->PostMessage(*found, {zan::WM_CLOSE, 0, 0}));
    const auto message = NextClientMessage(client_->Atom("WM_PROTOCOLS"), 5s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->window, closable);
    EXPECT_EQ(message->data0, client_->Atom("WM_DELETE_WINDOW"));

    // A window that does not take WM_DELETE_WINDOW cannot be asked.
    client_->CreateWindow({.windowClass = "Stubborn", .takesDelete = false});
    const auto stubborn = windows_->FindWindow("Stubborn", std::nullopt);
    ASSERT_TRUE(stubborn);
    EXPECT_FALSE(windows_->PostMessage(*stubborn, {zan::WM_CLOSE, 0, 0}));

    client_->Destroy(closable);
    EXPECT_FALSE(windows_->PostMessage(*found, {zan::WM_CLOSE, 0, 0})) << "the window has gone";
}

TEST_F(X11WindowsTest, ConnectsAtTheSameTimeToAServerThatAnswersAllSucceed) {
    const xcb_window_t board = client_->CreateWindow({.windowClass = "TPaletteMain"});
    // Each connects anew: one waits for the other's connect, then makes its
    // own.
    std::vector<std::future<std::optional<std::uint32_t>>> finds;
    for (int caller = 0; caller < 4; ++caller) {
        finds.push_back(std::async(std::launch::async, [this] {
            zan::X11WindowSystem windows(display_);
            return FoundWindow(windows, "TPaletteMain", std::nullopt);
        }));
    }
    auto open = std::async(std::launch::async,
                           [this] { return zan::OpenXTestBackEnd(display_).description; });
    for (auto& find : finds) {
        EXPECT_EQ(find.get(), board);
    }
    EXPECT_EQ(open.get(), "XTest on X display " + display_);
}

// Plays the part of an EWMH window manager: the check window, the supported
// list and the client list on the root window, and a pager's view of the
// requests sent to the root. Removes all of it again.
class WindowManagerStandIn {
public:
    WindowManagerStandIn(zan_test::X11TestClient& client, std::vector<std::uint32_t> clients)
        : client_(client) {
        check_ = client_.CreateWindow({.windowClass = "WindowManager", .map = false});
        client_.SetWindowProperty(check_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check_});
        client_.SetWindowProperty(client_.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW,
                                  {check_});
        client_.SetWindowProperty(
            client_.root(), "_NET_SUPPORTED", XCB_ATOM_ATOM,
            {client_.Atom("_NET_CLIENT_LIST"), client_.Atom("_NET_CLOSE_WINDOW")});
        client_.SetWindowProperty(client_.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, clients);
        client_.SelectRootEvents(XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    }
    ~WindowManagerStandIn() {
        client_.SelectRootEvents(XCB_EVENT_MASK_NO_EVENT);
        for (const char* property :
             {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CLIENT_LIST"}) {
            client_.DeleteProperty(client_.root(), property);
        }
    }
    WindowManagerStandIn(const WindowManagerStandIn&) = delete;
    WindowManagerStandIn& operator=(const WindowManagerStandIn&) = delete;

    // As if the window manager had ended without cleaning up.
    void Vanish() { client_.Destroy(check_); }

private:
    zan_test::X11TestClient& client_;
    xcb_window_t check_ = 0;
};

TEST_F(X11WindowsTest, WithWindowManagerItsClientListCountsAndCloseGoesThroughIt) {
    // Unmapped, as a minimised window may be: found only through the list.
    const xcb_window_t managed = client_->CreateWindow({.windowClass = "Managed", .map = false});
    const WindowManagerStandIn manager(*client_, {managed});

    const auto found = windows_->FindWindow("Managed", std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->x11Window, managed);
    ASSERT_TRUE(windows_->PostMessage(*found, {zan::WM_CLOSE, 0, 0}));
    const auto request = client_->WaitForEvent(
        [](const Event& event) { return event.type == XCB_CLIENT_MESSAGE; }, 5s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->messageType, client_->Atom("_NET_CLOSE_WINDOW"))
        << "the window manager closes it, not the service behind its back";
    EXPECT_EQ(request->window, managed);
}

TEST_F(X11WindowsTest, AWindowManagerThatHasEndedCountsForNothing) {
    const xcb_window_t plain = client_->CreateWindow({.windowClass = "Plain"});
    WindowManagerStandIn manager(*client_, {});
    manager.Vanish();

    const auto found = windows_->FindWindow("Plain", std::nullopt);
    ASSERT_TRUE(found) << "a stale client list hides nothing";
    EXPECT_EQ(found->x11Window, plain);
    ASSERT_TRUE(windows_->PostMessage(*found, {zan::WM_CLOSE, 0, 0}));
    const auto message = NextClientMessage(client_->Atom("WM_PROTOCOLS"), 5s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->window, plain);
}

TEST_F(X11WindowsTest, DesktopWindowSystemAsksTheEndpointsFirst) {
    service_test::TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    const auto folder = zan::EndpointFolder::For(runtime.path().c_str(), ::geteuid());
    zan::LinuxWindowSystem endpoints(folder);
    zan::DesktopWindowSystem desktop(endpoints, *windows_);
    client_->CreateWindow({.windowClass = "TfrmMain_Tadpole", .netTitle = "Tadpole"});

    const auto onX11 = desktop.FindWindow("TfrmMain_Tadpole", std::nullopt);
    ASSERT_TRUE(onX11);
    EXPECT_NE(onX11->x11Window, 0U);

    auto endpoint = zan::OwnedEndpoint::Create(folder, "TfrmMain_Tadpole", "Tadpole");
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().message;
    const auto fromEndpoints = desktop.FindWindow("TfrmMain_Tadpole", "Tadpole");
    ASSERT_TRUE(fromEndpoints);
    EXPECT_EQ(fromEndpoints->x11Window, 0U);
    ASSERT_TRUE(desktop.PostMessage(*fromEndpoints, {2034, 57, 0}));
    EXPECT_EQ(endpoint.value().Receive(), (zan::WindowMessage{2034, 57, 0}));
}

// Accepts TCP connections (the kernel does, from its backlog) and never
// says a word: an X server that has hung.
class SilentServer {
public:
    SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        if (::bind(socket_.get(), generic, length) == 0 && ::listen(socket_.get(), 8) == 0 &&
            ::getsockname(socket_.get(), generic, &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    // X display n listens on TCP port 6000 + n.
    std::optional<std::string> Display() const {
        if (port_ <= 6000) {
            return std::nullopt;
        }
        return "127.0.0.1:" + std::to_string(port_ - 6000);
    }
    int fd() const { return socket_.get(); }

private:
    zan::UniqueFd socket_;
    int port_ = 0;
};

// Greets every client as an X server does and then never answers a
// request: a server that hung after its clients connected. Counts them.
class SpeechlessServer {
public:
    SpeechlessServer() {
        const int listener = ListenerFd();
        if (listener >= 0) {
            thread_ = std::thread([this, listener] { Serve(listener); });
        }
    }
    ~SpeechlessServer() {
        // Ends the accept() that the thread waits in.
        ::shutdown(listener_.fd(), SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    SpeechlessServer(const SpeechlessServer&) = delete;
    SpeechlessServer& operator=(const SpeechlessServer&) = delete;

    std::optional<std::string> Display() const { return listener_.Display(); }
    int Clients() const { return clients_.load(); }

private:
    int ListenerFd() const { return listener_.Display() ? listener_.fd() : -1; }

    static bool ReadFully(int fd, void* data, std::size_t size) {
        auto* bytes = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t got = ::read(fd, bytes, size);
            if (got <= 0) {
                return false;
            }
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // The client speaks first: byte order, version, then the lengths of
    // its authorization name and data, each padded to four bytes.
    static bool ReadSetupRequest(int fd) {
        std::array<std::uint8_t, 12> head{};
        if (!ReadFully(fd, head.data(), head.size())) {
            return false;
        }
        const auto padded = [](unsigned length) { return (length + 3U) & ~3U; };
        const unsigned nameLength = head[6] | (head[7] << 8);
        const unsigned dataLength = head[8] | (head[9] << 8);
        std::vector<char> rest(padded(nameLength) + padded(dataLength));
        return ReadFully(fd, rest.data(), rest.size());
    }

    // A success with one screen, in the byte order of this machine, which
    // is the one libxcb announces.
    static std::vector<char> Greeting() {
        xcb_setup_t setup{};
        xcb_screen_t screen{};
        setup.status = 1;
        setup.protocol_major_version = 11;
        setup.length = (sizeof setup + sizeof screen - 8) / 4;
        setup.resource_id_base = 0x00200000;
        setup.resource_id_mask = 0x001fffff;
        setup.maximum_request_length = 0xffff;
        setup.roots_len = 1;
        setup.bitmap_format_scanline_unit = 32;
        setup.bitmap_format_scanline_pad = 32;
        setup.min_keycode = 8;
        setup.max_keycode = 255;
        screen.root = 0x100;
        screen.width_in_pixels = 1280;
        screen.height_in_pixels = 800;
        screen.root_depth = 24;
        std::vector<char> bytes(sizeof setup + sizeof screen);
        std::memcpy(bytes.data(), &setup, sizeof setup);
        std::memcpy(bytes.data() + sizeof setup, &screen, sizeof screen);
        return bytes;
    }

    void Serve(int listener) {
        const std::vector<char> greeting = Greeting();
        while (true) {
            zan::UniqueFd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) {
                return;
            }
            if (ReadSetupRequest(client.get()) &&
                ::write(client.get(), greeting.data(), greeting.size()) ==
                    static_cast<ssize_t>(greeting.size())) {
                ++clients_;
                held_.push_back(std::move(client));
            }
        }
    }

    SilentServer listener_;
    std::thread thread_;
    std::atomic<int> clients_{0};
    std::vector<zan::UniqueFd> held_;  // the server thread's own
};

TEST(X11WindowsWithoutServerTest, TheLookUpsOfOneActionWaitForAHungServerOnce) {
    SpeechlessServer server;
    const auto display = server.Display();
    ASSERT_TRUE(display) << "no loopback port above 6000";
    zan::X11WindowSystem windows(*display);

    // As the calculator toggle looks up each program of its list: the
    // first call connects and waits its budget out, the others within the
    // next budget answer at once.
    for (const char* windowClass : {"Gnome-calculator", "kcalc", "Mate-calc", "XCalc"}) {
        EXPECT_FALSE(windows.FindWindow(windowClass, std::nullopt)) << windowClass;
    }
    EXPECT_FALSE(windows.PostMessage(zan::WindowRef{{}, 0x200001}, {zan::WM_CLOSE, 0, 0}));
    EXPECT_EQ(server.Clients(), 1) << "one wait for the server, not one per call";

    // Later it is asked again: it may have come back.
    std::this_thread::sleep_for(zan::x11::REPLY_BUDGET + 50ms);
    EXPECT_FALSE(windows.FindWindow("XCalc", std::nullopt));
    EXPECT_EQ(server.Clients(), 2);
}

TEST(X11WindowsWithoutServerTest, AServerThatNeverAnswersHoldsNoCallerForLong) {
    auto server = std::make_unique<SilentServer>();
    const auto display = server->Display();
    ASSERT_TRUE(display) << "no loopback port above 6000";
    // ThreadSanitizer starts a thread of its own at a program's first thread:
    // one started and ended first keeps that out of the count.
    std::thread([] {}).join();
    const long threadsAtStart = service_test::ThreadCount();
    // Generous: the point is that the calls come back at all, not how fast.
    constexpr auto LIMIT = 10s;
    auto find = std::async(std::launch::async, [&display] {
        zan::X11WindowSystem windows(*display);
        return windows.FindWindow("XCalc", std::nullopt).has_value();
    });
    auto open = std::async(std::launch::async,
                           [&display] { return zan::OpenXTestBackEnd(*display).description; });
    ASSERT_EQ(find.wait_for(LIMIT), std::future_status::ready);
    EXPECT_FALSE(find.get());
    ASSERT_EQ(open.wait_for(LIMIT), std::future_status::ready);
    const std::string unreachable = "XTest unavailable: cannot connect to X display " + *display;
    EXPECT_EQ(open.get(), unreachable);

    // Every later look-up finds the first connect still pending and leaves
    // no thread of its own behind, as a service asked again and again would.
    zan::X11WindowSystem windows(*display);
    for (int call = 0; call < 20; ++call) {
        EXPECT_FALSE(windows.FindWindow("XCalc", std::nullopt));
        EXPECT_FALSE(windows.PostMessage(zan::WindowRef{{}, 0x200001}, {zan::WM_CLOSE, 0, 0}));
        EXPECT_EQ(zan::OpenXTestBackEnd(*display).description, unreachable);
    }
    EXPECT_LE(service_test::ThreadCount(), threadsAtStart + 1) << "one connect thread at most";

    // The connect left behind ends once the server's socket closes.
    server.reset();
    EXPECT_TRUE(zan::x11::AwaitConnects(std::chrono::steady_clock::now() + LIMIT));
    EXPECT_TRUE(
        zan_test::WaitUntil([&] { return service_test::ThreadCount() == threadsAtStart; }, LIMIT));
}

TEST(X11WindowsWithoutServerTest, FindNothingAndPostNothing) {
    for (const std::string display : {"", ":64999"}) {
        zan::X11WindowSystem windows(display);
        EXPECT_FALSE(windows.FindWindow("XCalc", std::nullopt)) << display;
        EXPECT_FALSE(windows.PostMessage(zan::WindowRef{{}, 0x200001}, {zan::WM_CLOSE, 0, 0}));
    }
}

}  // namespace
