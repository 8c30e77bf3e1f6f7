// Window endpoints over real sockets, each test in a runtime folder of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/endpoints.h"
#include "test_support.h"

namespace zan {

// Found by gtest through the enum's namespace: failures name the kind.
void PrintTo(EndpointErrorKind kind, std::ostream* out) {
    *out << EndpointErrorKindName(kind);
}

namespace {

using endpoint_test::Fd;
using endpoint_test::PrivateRuntimeFolder;
using namespace std::chrono_literals;

// lstat reads a link's own mode, not its target's. The 07777 mask keeps the permission, set-id and
// sticky bits, so 01777 compares as a sticky mode. If lstat fails, the failure is recorded and the
// zeroed stat gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777U;
}

// lstat counts a dangling link, or a socket file nobody listens on, as existing.
bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Each test gets a private runtime folder. windows_ is declared after runtime_ so it is built
// after it, from its folder.
class EndpointTest : public ::testing::Test {
protected:
    // Throws instead of using ASSERT, because gtest's ASSERT macros only work in functions
    // returning void.
    OwnedEndpoint Open(std::string_view windowClass, std::string_view title) {
        auto created = OwnedEndpoint::Create(runtime_.folder(), windowClass, title);
        if (!created.ok()) {
            // GoogleTest reports the exception as this test's failure.
            throw std::runtime_error(created.error().message);
        }
        return std::move(created.value());
    }

    // False both when no window is found and when the post itself fails.
    bool Post(std::string_view windowClass, std::optional<std::string_view> title,
              const WindowMessage& message) {
        const auto window = windows_.FindWindow(windowClass, title);
        return window && windows_.PostMessage(*window, message);
    }

    PrivateRuntimeFolder runtime_;
    LinuxWindowSystem windows_{runtime_.folder()};
};

// The '#' in the class is escaped as "%23", and class and title are joined with '@'.
TEST_F(EndpointTest, EveryFieldArrivesAsPosted) {
    OwnedEndpoint endpoint = Open("#32770", "ZanDriverSrv");
    EXPECT_EQ(endpoint.name(), "%2332770@ZanDriverSrv");
    EXPECT_EQ(endpoint.path(), runtime_.windows() + "/%2332770@ZanDriverSrv");

    // Zero, negative, past-32-bit and extreme values in each field: every field must arrive at
    // full width.
    const std::vector<WindowMessage> messages = {
        {2427, 0, 0},
        {2428, 0, 5},
        {0x0112, 16, -1},
        {2034, 0x100000000ULL, std::numeric_limits<std::int64_t>::min()},
        {0xFFFFFFFFU, std::numeric_limits<std::uint64_t>::max(),
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const WindowMessage& message : messages) {
        ASSERT_TRUE(Post("#32770", "ZanDriverSrv", message));
    }
    // Messages arrive in posting order. Once the queue is empty, Receive gives an empty result
    // instead of waiting.
    for (const WindowMessage& message : messages) {
        EXPECT_EQ(endpoint.Receive(), message);
    }
    EXPECT_FALSE(endpoint.Receive());
}

// Both folder levels are made 0700, and the endpoint's file is a socket.
TEST_F(EndpointTest, CreatesBothFolderLevelsPrivate) {
    const OwnedEndpoint endpoint = Open("TfrmForward", "Vellum");
    EXPECT_EQ(ModeOf(runtime_.path() + "/zansoftware"), 0700U);
    EXPECT_EQ(ModeOf(runtime_.windows()), 0700U);
    struct stat status {};
    ASSERT_EQ(::lstat(endpoint.path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
}

// None of these sizes, zero included, is that of an encoded message. Each raw datagram is dropped,
// so the one post after them is the first and only thing received.
TEST_F(EndpointTest, DropsDatagramsOfAnyOtherSize) {
    OwnedEndpoint endpoint = Open("Relay", "Sizes");
    const std::vector<std::uint8_t> bytes(64, 0x11);
    for (const std::size_t size : {0UL, 1UL, 23UL, 25UL, 48UL, 64UL}) {
        ASSERT_TRUE(endpoint_test::SendRaw(endpoint.path(), std::span(bytes.data(), size)));
    }
    ASSERT_TRUE(Post("Relay", "Sizes", {2034, 33, 0}));
    EXPECT_EQ(endpoint.Receive(), (WindowMessage{2034, 33, 0}));
    EXPECT_FALSE(endpoint.Receive());
}

// Runs only as root, since only root can switch to another user for sending.
TEST_F(EndpointTest, DropsADatagramFromAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "sending as another user needs root";
    }
    OwnedEndpoint endpoint = Open("#32770", "ZanDriverSrv");
    // The folder is 0700, so the other user gets a socket that root has
    // already connected, as a program passing its descriptor would.
    const Fd connected = endpoint_test::ConnectedDatagramSocket(endpoint.path());
    ASSERT_GE(connected.get(), 0);
    // setpriv runs the helper as user and group 65534 with no extra groups, handing it the
    // connected descriptor. Its output shows it really ran as that user.
    endpoint_test::ChildProcess sender({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                        "--clear-groups", ZAN_FOREIGN_SENDER},
                                       runtime_.environment(), {connected.get()});
    const auto result = sender.Finish();
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(result.out, "65534\n");

    // The other user's datagram was dropped: root's own post is the first and only message
    // received.
    ASSERT_TRUE(Post("#32770", "ZanDriverSrv", {2427, 0, 0}));
    EXPECT_EQ(endpoint.Receive(), (WindowMessage{2427, 0, 0}));
    EXPECT_FALSE(endpoint.Receive());
}

// A message that carries a descriptor (the pipe's write end, passed with SCM_RIGHTS) is still
// delivered, and the receiver must not keep the descriptor it was handed.
TEST_F(EndpointTest, ClosesDescriptorsThatComeWithAMessage) {
    OwnedEndpoint endpoint = Open("Relay", "Rights");
    std::array<int, 2> pipe{-1, -1};
    ASSERT_EQ(::pipe2(pipe.data(), O_CLOEXEC), 0);
    const Fd readEnd(pipe[0]);
    {
        const Fd writeEnd(pipe[1]);
        const Fd socket = endpoint_test::ConnectedDatagramSocket(endpoint.path());
        auto bytes = EncodeWindowMessage({2034, 1, 2});
        iovec vector{bytes.data(), bytes.size()};
        // Aligned for cmsghdr and sized by CMSG_SPACE for exactly one int.
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
        msghdr header{};
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &pipe[1], sizeof(int));
        ASSERT_EQ(::sendmsg(socket.get(), &header, 0), static_cast<ssize_t>(bytes.size()));
    }
    EXPECT_EQ(endpoint.Receive(), (WindowMessage{2034, 1, 2}));
    // Only a write end that this process still held would keep the pipe open.
    pollfd watched{readEnd.get(), POLLIN, 0};
    // A zero timeout only reads the current state; POLLHUP on the read end means no write end is
    // open anywhere.
    ASSERT_EQ(::poll(&watched, 1, 0), 1);
    EXPECT_NE(watched.revents & POLLHUP, 0);
}

// The folder levels are made by hand with 0700 so they pass the folder check. A socket file that
// nobody listens on is found neither by exact title nor by any title, and the next owner takes its
// name over.
TEST_F(EndpointTest, StaleFileIsNotFoundAndIsReplacedByTheNextOwner) {
    std::filesystem::create_directories(runtime_.windows());
    std::filesystem::permissions(runtime_.path() + "/zansoftware",
                                 std::filesystem::perms::owner_all);
    std::filesystem::permissions(runtime_.windows(), std::filesystem::perms::owner_all);
    const std::string stale = runtime_.windows() + "/%2332770@ZanDriverSrv";
    endpoint_test::MakeStaleSocketFile(stale);
    ASSERT_TRUE(Exists(stale));

    EXPECT_FALSE(windows_.FindWindow("#32770", "ZanDriverSrv"));
    EXPECT_FALSE(windows_.FindWindow("#32770", std::nullopt));

    OwnedEndpoint endpoint = Open("#32770", "ZanDriverSrv");
    EXPECT_EQ(windows_.FindWindow("#32770", "ZanDriverSrv"), (WindowRef{"%2332770@ZanDriverSrv"}));
    ASSERT_TRUE(Post("#32770", "ZanDriverSrv", {2427, 0, 0}));
    EXPECT_EQ(endpoint.Receive(), (WindowMessage{2427, 0, 0}));
}

// A symbolic link at the service's name that led to some live socket made
// a starting service believe it was running already, and end.
TEST_F(EndpointTest, AnythingButASocketAtTheNameIsStale) {
    // other is a live endpoint the first case links to. At the end of each pass the new endpoint
    // is destroyed and its file removed, so the next case finds the name free again.
    OwnedEndpoint other = Open("Other", "Window");
    const std::string name = runtime_.windows() + "/%2332770@ZanDriverSrv";
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a link to a live endpoint",
         [&] { ASSERT_EQ(::symlink(other.path().c_str(), name.c_str()), 0); }},
        {"a dangling link", [&] { ASSERT_EQ(::symlink("nowhere", name.c_str()), 0); }},
        {"a regular file",
         [&] {
             ASSERT_TRUE(Fd(::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)).valid());
         }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        make();
        EXPECT_FALSE(windows_.FindWindow("#32770", "ZanDriverSrv"));
        EXPECT_FALSE(windows_.FindWindow("#32770", std::nullopt));

        OwnedEndpoint endpoint = Open("#32770", "ZanDriverSrv");
        ASSERT_TRUE(Post("#32770", "ZanDriverSrv", {2427, 0, 0}));
        EXPECT_EQ(endpoint.Receive(), (WindowMessage{2427, 0, 0}));
        // The post went to the new socket at the name, not through the link to its target.
        EXPECT_EQ(other.Receive(), std::nullopt) << "nothing reached the link's target";
    }
    EXPECT_TRUE(windows_.FindWindow("Other", "Window")) << "the link's target is untouched";
}

// A second Create on a live name fails with NameTaken, and the first owner keeps receiving.
TEST_F(EndpointTest, LiveNameIsRefusedAndTheOwnerKeepsIt) {
    OwnedEndpoint first = Open("#32770", "ZanDriverSrv");
    const auto second = OwnedEndpoint::Create(runtime_.folder(), "#32770", "ZanDriverSrv");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, EndpointErrorKind::NameTaken);
    EXPECT_NE(second.error().message.find("already open"), std::string::npos);

    ASSERT_TRUE(Post("#32770", "ZanDriverSrv", {2427, 0, 0}));
    EXPECT_EQ(first.Receive(), (WindowMessage{2427, 0, 0}));
}

// Ending an endpoint removes its file, and the name is no longer found.
TEST_F(EndpointTest, DestructionRemovesTheFileButNotASuccessors) {
    std::string path;
    {
        const OwnedEndpoint endpoint = Open("Relay", "Gone");
        path = endpoint.path();
        ASSERT_TRUE(Exists(path));
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(windows_.FindWindow("Relay", "Gone"));

    // Someone removed the first owner's file and a second owner took the
    // name: the first one's end must leave the second one reachable.
    OwnedEndpoint first = Open("Relay", "Gone");
    ASSERT_EQ(::unlink(path.c_str()), 0);
    const OwnedEndpoint second = Open("Relay", "Gone");
    // The assignment ends first's earlier endpoint, whose file path is now the second owner's. Its
    // cleanup must leave the second owner's socket file in place.
    first = Open("Relay", "Other");
    EXPECT_TRUE(windows_.FindWindow("Relay", "Gone"));
}

// The moved-from original is destroyed at the end of the block. Neither the file nor the socket
// the moved-to object took over may go with it.
TEST_F(EndpointTest, MovedEndpointKeepsItsFileAndMessages) {
    std::optional<OwnedEndpoint> moved;
    {
        OwnedEndpoint original = Open("Relay", "Moved");
        moved.emplace(std::move(original));
    }
    ASSERT_TRUE(Post("Relay", "Moved", {1, 2, 3}));
    EXPECT_EQ(moved->Receive(), (WindowMessage{1, 2, 3}));
}

// With any title, the lowest live name wins: "a" before "b", and the stale "TPaletteMain@0" before
// both is skipped. The class must match exactly, so a longer class, a class containing '@' and a
// mere prefix are not matches.
TEST_F(EndpointTest, AnyTitleFindsTheFirstLiveEndpointInNameOrder) {
    const OwnedEndpoint b = Open("TPaletteMain", "b");
    const OwnedEndpoint a = Open("TPaletteMain", "a");
    const OwnedEndpoint longerClass = Open("TPaletteMainX", "0");
    const OwnedEndpoint atInClass = Open("TPaletteMain@x", "0");
    endpoint_test::MakeStaleSocketFile(runtime_.windows() + "/TPaletteMain@0");

    EXPECT_EQ(windows_.FindWindow("TPaletteMain", std::nullopt), (WindowRef{"TPaletteMain@a"}));
    EXPECT_EQ(windows_.FindWindow("TPaletteMainX", std::nullopt), (WindowRef{"TPaletteMainX@0"}));
    EXPECT_FALSE(windows_.FindWindow("TPalette", std::nullopt));
    EXPECT_FALSE(windows_.FindWindow("TfrmMain_Tadpole", std::nullopt));
}

// How many datagrams a receiver that does not read takes before its queue
// is full: net.unix.max_dgram_qlen + 1 (11 on a default kernel, 513 where
// systemd raises the limit).
int DatagramsBeforeAFullQueue() {
    // If the file cannot be opened, the extraction is skipped and 10 stays.
    std::ifstream limit("/proc/sys/net/unix/max_dgram_qlen");
    int length = 10;
    limit >> length;
    return length + 1;
}

TEST_F(EndpointTest, AStoppedReceiverGetsEveryPostOnceItReadsAgain) {
    // Nineteen more than the queue holds, whatever the kernel's limit: those
    // must each wait for room.
    const int posts = DatagramsBeforeAFullQueue() + 19;
    // A poster thread records each result under the mutex and wakes the reader. The reader waits
    // until a full queue's worth has been posted, then drains in order while the later posts wait
    // for room.
    OwnedEndpoint endpoint = Open("Relay", "Busy");
    const auto window = windows_.FindWindow("Relay", "Busy");
    ASSERT_TRUE(window);

    std::mutex mutex;
    std::condition_variable posted;
    std::vector<bool> results;
    std::thread poster([&] {
        for (int index = 0; index < posts; ++index) {
            const bool queued = windows_.PostMessage(*window, {2034, 0, index});
            const std::lock_guard lock(mutex);
            results.push_back(queued);
            posted.notify_all();
        }
    });
    // The receiver reads again once the queue is full, while the next post
    // waits for room.
    {
        std::unique_lock lock(mutex);
        const auto full = static_cast<std::size_t>(DatagramsBeforeAFullQueue());
        // The predicate guards against spurious wake-ups, and wait_for returns false when 10 s
        // pass without a full queue.
        ASSERT_TRUE(posted.wait_for(lock, 10s, [&] { return results.size() >= full; }));
    }
    std::vector<WindowMessage> received;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (received.size() < static_cast<std::size_t>(posts) &&
           std::chrono::steady_clock::now() < deadline) {
        if (auto message = endpoint.Receive()) {
            received.push_back(*message);
            continue;
        }
        // Only waits up to 100 ms for data; the result is ignored and the loop checks again.
        pollfd readable{endpoint.fd(), POLLIN, 0};
        ::poll(&readable, 1, 100);
    }
    poster.join();

    // Every post, including the ones beyond the queue's room, must succeed and arrive in order.
    EXPECT_EQ(results, std::vector<bool>(posts, true));
    ASSERT_EQ(received.size(), static_cast<std::size_t>(posts));
    for (int index = 0; index < posts; ++index) {
        EXPECT_EQ(received[static_cast<std::size_t>(index)], (WindowMessage{2034, 0, index}));
    }
}

// Fills the queue exactly. The next post must fail, but only after waiting at least
// POST_WAIT_LIMIT.
TEST_F(EndpointTest, AReceiverThatNeverReadsHoldsThePosterOnlyForTheBound) {
    OwnedEndpoint endpoint = Open("Relay", "Stuck");
    const auto window = windows_.FindWindow("Relay", "Stuck");
    ASSERT_TRUE(window);
    const int room = DatagramsBeforeAFullQueue();
    for (int index = 0; index < room; ++index) {
        ASSERT_TRUE(windows_.PostMessage(*window, {2034, 0, index})) << index;
    }

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(windows_.PostMessage(*window, {2034, 0, room}));
    const auto held = std::chrono::steady_clock::now() - start;
    EXPECT_GE(held, POST_WAIT_LIMIT);
    // Far above the bound: only a post that waits without one fails this.
    EXPECT_LT(held, 5s);

    // The earlier messages are intact and in order.
    for (int index = 0; index < room; ++index) {
        ASSERT_EQ(endpoint.Receive(), (WindowMessage{2034, 0, index}));
    }
    EXPECT_EQ(endpoint.Receive(), std::nullopt) << "the post that gave up queued nothing";
}

// With the queue full, a post waits on another thread. A quarter of the bound later the receiver
// is destroyed, and the waiting post must return false before the bound has passed, counted from
// before it began.
TEST_F(EndpointTest, AReceiverThatClosesWhileAPostWaitsFreesThePosterAtOnce) {
    std::optional<OwnedEndpoint> endpoint(Open("Relay", "Closing"));
    const auto window = windows_.FindWindow("Relay", "Closing");
    ASSERT_TRUE(window);
    for (int index = 0; index < DatagramsBeforeAFullQueue(); ++index) {
        ASSERT_TRUE(windows_.PostMessage(*window, {2034, 0, index})) << index;
    }
    const auto start = std::chrono::steady_clock::now();
    auto waiting = std::async(std::launch::async, [&] {
        return windows_.PostMessage(*window, {2034, 0, -1});
    });
    std::this_thread::sleep_for(POST_WAIT_LIMIT / 4);
    endpoint.reset();
    EXPECT_FALSE(waiting.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, POST_WAIT_LIMIT)
        << "the post waited out its bound for a receiver that was gone";
}

// A window system keeps a connected socket for each endpoint it talks to:
// nothing a kept connection could hide may survive the next look-up or post.
TEST_F(EndpointTest, ARelayOpenedAgainUnderItsNameIsFollowed) {
    std::optional<OwnedEndpoint> relay;
    relay.emplace(Open("Relay", "Again"));
    ASSERT_TRUE(Post("Relay", "Again", {1, 0, 0}));
    EXPECT_EQ(relay->Receive(), (WindowMessage{1, 0, 0}));

    relay.reset();
    EXPECT_FALSE(windows_.FindWindow("Relay", "Again"));
    relay.emplace(Open("Relay", "Again"));
    ASSERT_TRUE(Post("Relay", "Again", {2, 0, 0}));
    EXPECT_EQ(relay->Receive(), (WindowMessage{2, 0, 0})) << "looked up again";

    relay.reset();
    relay.emplace(Open("Relay", "Again"));
    ASSERT_TRUE(windows_.PostMessage(WindowRef{"Relay@Again"}, {3, 0, 0}));
    EXPECT_EQ(relay->Receive(), (WindowMessage{3, 0, 0})) << "posted without a look-up";

    const auto window = windows_.FindWindow("Relay", "Again");
    ASSERT_TRUE(window);
    relay.reset();
    relay.emplace(Open("Relay", "Again"));
    ASSERT_TRUE(windows_.PostMessage(*window, {4, 0, 0}));
    EXPECT_EQ(relay->Receive(), (WindowMessage{4, 0, 0})) << "replaced after the look-up";

    // The file taken over while its first owner still runs: posts follow
    // the file, not the socket they reached before.
    ASSERT_EQ(::unlink(relay->path().c_str()), 0);
    OwnedEndpoint successor = Open("Relay", "Again");
    ASSERT_TRUE(windows_.PostMessage(*window, {5, 0, 0}));
    EXPECT_EQ(successor.Receive(), (WindowMessage{5, 0, 0}));
    ASSERT_TRUE(Post("Relay", "Again", {6, 0, 0}));
    EXPECT_EQ(successor.Receive(), (WindowMessage{6, 0, 0}));
    // The first owner, still running, got neither post.
    EXPECT_EQ(relay->Receive(), std::nullopt);
}

// A reference taken while the relay lived fails once it is gone, and the look-up fails too.
TEST_F(EndpointTest, ARelayGoneSinceTheLookUpFailsThePost) {
    std::optional<OwnedEndpoint> relay;
    relay.emplace(Open("Relay", "Going"));
    const auto window = windows_.FindWindow("Relay", "Going");
    ASSERT_TRUE(window);
    relay.reset();
    EXPECT_FALSE(windows_.PostMessage(*window, {1, 0, 0}));
    EXPECT_FALSE(windows_.FindWindow("Relay", "Going"));
}

// folderMaker's Open creates the folder levels, so a bare bound socket can be made at a name
// inside them.
TEST_F(EndpointTest, ARelayThatEndedWithoutRemovingItsFileIsNeitherPostedToNorFound) {
    const OwnedEndpoint folderMaker = Open("Relay", "Other");
    Fd crashing = endpoint_test::BoundDatagramSocket(runtime_.windows() + "/Relay@Crashed");
    const auto window = windows_.FindWindow("Relay", "Crashed");
    ASSERT_TRUE(window);
    ASSERT_TRUE(windows_.PostMessage(*window, {1, 0, 0}));
    ASSERT_TRUE(windows_.FindWindow("Relay", "Crashed"));

    // Closing the bare socket leaves its file behind. Posts by the old reference and new look-ups
    // must still fail, and the second post shows the failure does not clear with a retry.
    crashing.Reset();
    ASSERT_TRUE(Exists(runtime_.windows() + "/Relay@Crashed"));
    EXPECT_FALSE(windows_.PostMessage(*window, {2, 0, 0}));
    EXPECT_FALSE(windows_.FindWindow("Relay", "Crashed"));
    EXPECT_FALSE(windows_.PostMessage(*window, {3, 0, 0}));
}

// Counts this process's open descriptors as the entries of /proc/self/fd. The iterator's own
// descriptor is counted in every call alike, so differences stay exact.
int OpenDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

// One socket per endpoint, and no more than eight in all, however many
// posts: a window system that made a socket per post, or kept every one,
// would run out of descriptors in a long session.
TEST_F(EndpointTest, KeptSocketsAreOnePerEndpointAndAtMostEight) {
    // Twelve relays, more than the eight that may be kept, so the window system must let some
    // sockets go while three rounds reach each relay.
    constexpr int RELAYS = 12;
    constexpr int MOST_KEPT = 8;
    std::vector<OwnedEndpoint> relays;
    for (int index = 0; index < RELAYS; ++index) {
        relays.push_back(Open("Relay", std::to_string(index)));
    }
    const int before = OpenDescriptors();
    for (int round = 0; round < 3; ++round) {
        for (int index = 0; index < RELAYS; ++index) {
            ASSERT_TRUE(Post("Relay", std::to_string(index), {2034, 0, round}));
            ASSERT_EQ(relays[static_cast<std::size_t>(index)].Receive(),
                      (WindowMessage{2034, 0, round}));
        }
    }
    EXPECT_LE(OpenDescriptors() - before, MOST_KEPT);

    const int kept = OpenDescriptors();
    // Fifty more posts to a single relay may add at most one descriptor.
    for (int post = 0; post < 50; ++post) {
        ASSERT_TRUE(Post("Relay", "0", {2034, 0, post}));
        ASSERT_EQ(relays[0].Receive(), (WindowMessage{2034, 0, post}));
    }
    EXPECT_LE(OpenDescriptors(), kept + 1);
}

// The service posts from its reader thread and its main thread at once.
TEST_F(EndpointTest, LookUpsAndPostsFromSeveralThreadsAtOnceAllArrive) {
    // 4 threads × 150 posts = 600 messages, sent to the two relays by turns according to (post +
    // thread) parity.
    constexpr int THREADS = 4;
    constexpr int POSTS_PER_THREAD = 150;
    OwnedEndpoint first = Open("Relay", "First");
    OwnedEndpoint second = Open("Relay", "Second");

    std::atomic<int> failed{0};
    std::vector<std::thread> posters;
    for (int thread = 0; thread < THREADS; ++thread) {
        posters.emplace_back([&, thread] {
            for (int post = 0; post < POSTS_PER_THREAD; ++post) {
                const WindowMessage message{2034, static_cast<std::uint64_t>(thread), post};
                const char* title = (post + thread) % 2 == 0 ? "First" : "Second";
                if (!Post("Relay", title, message)) {
                    ++failed;
                }
            }
        });
    }
    std::vector<WindowMessage> received;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    constexpr std::size_t ALL = static_cast<std::size_t>(THREADS) * POSTS_PER_THREAD;
    // Drains both relays while the threads post, waiting up to 50 ms when neither had anything,
    // until all 600 arrive or 20 s pass.
    while (received.size() < ALL && std::chrono::steady_clock::now() < deadline) {
        bool any = false;
        for (OwnedEndpoint* relay : {&first, &second}) {
            while (auto message = relay->Receive()) {
                received.push_back(*message);
                any = true;
            }
        }
        if (!any) {
            pollfd readable[] = {{first.fd(), POLLIN, 0}, {second.fd(), POLLIN, 0}};
            ::poll(readable, 2, 50);
        }
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(received.size(), ALL);
}

// Nothing creates the folder until an endpoint is opened: look-ups and posts fail, and they do not
// make the folder themselves.
TEST_F(EndpointTest, NothingIsFoundOrPostedWithoutTheFolder) {
    EXPECT_FALSE(windows_.FindWindow("#32770", "ZanDriverSrv"));
    EXPECT_FALSE(windows_.FindWindow("#32770", std::nullopt));
    EXPECT_FALSE(windows_.PostMessage(WindowRef{"%2332770@ZanDriverSrv"}, {2427, 0, 0}));
    EXPECT_FALSE(Exists(runtime_.path() + "/zansoftware"));
}

// From the windows folder, "../windows/Relay@Here" resolves to the live endpoint's own file, yet
// it is refused with the other names just as an empty name, "." and ".." are.
TEST_F(EndpointTest, PostRefusesNamesThatLeaveTheFolder) {
    const OwnedEndpoint endpoint = Open("Relay", "Here");
    for (const char* name : {"", ".", "..", "../windows/Relay@Here", "x/../Relay@Here"}) {
        EXPECT_FALSE(windows_.PostMessage(WindowRef{name}, {1, 0, 0})) << name;
    }
}

// 200 title bytes make the path too long for a socket address, and Create reports NameTooLong.
TEST_F(EndpointTest, NamesTooLongForASocketPathAreAnError) {
    const std::string title(200, 'T');
    const auto created = OwnedEndpoint::Create(runtime_.folder(), "Relay", title);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().kind, EndpointErrorKind::NameTooLong);
    EXPECT_NE(created.error().message.find("at most 107"), std::string::npos);
    // Three bytes each once escaped: short in characters, long as a path.
    const auto escaped = OwnedEndpoint::Create(runtime_.folder(), "Relay", std::string(30, '#'));
    ASSERT_FALSE(escaped.ok());
    EXPECT_EQ(escaped.error().kind, EndpointErrorKind::NameTooLong);

    // A name too long to be created is also neither found nor posted to.
    EXPECT_FALSE(windows_.FindWindow("Relay", title));
    EXPECT_FALSE(windows_.PostMessage(WindowRef{EndpointName("Relay", title)}, {1, 0, 0}));
}

// A folder level that was there before us and must not be trusted.
class UnsafeFolderTest : public EndpointTest {
protected:
    // Creates both levels 0700, then sets the modes under test with chmod, since mkdir's mode is
    // reduced by the umask and chmod's is not.
    void MakeFolders(mode_t rootMode, mode_t windowsMode) {
        const std::string root = runtime_.path() + "/zansoftware";
        ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(runtime_.windows().c_str(), 0700), 0);
        ASSERT_EQ(::chmod(root.c_str(), rootMode), 0);
        ASSERT_EQ(::chmod(runtime_.windows().c_str(), windowsMode), 0);
    }

    // Both Create and Find must refuse with FolderUnsafe and a message giving the reason, and no
    // endpoint file may be left behind.
    void ExpectRefused(const std::string& why) {
        const auto created = OwnedEndpoint::Create(runtime_.folder(), "#32770", "ZanDriverSrv");
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error().kind, EndpointErrorKind::FolderUnsafe);
        EXPECT_NE(created.error().message.find(why), std::string::npos) << created.error().message;
        const auto found = windows_.Find("#32770", std::nullopt);
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error().kind, EndpointErrorKind::FolderUnsafe);
        EXPECT_FALSE(Exists(runtime_.windows() + "/%2332770@ZanDriverSrv"));
    }
};

// Any group or other bit at either level is refused, the sticky world-writable 1777 included. The
// message quotes the mode in four octal digits.
TEST_F(UnsafeFolderTest, FolderOpenToGroupOrOthersIsRefused) {
    struct Case {
        mode_t root;
        mode_t windows;
        std::string why;
    };
    const std::vector<Case> cases = {
        {0700, 0755, "(mode 0755, needs 0700)"},
        {0750, 0700, "(mode 0750, needs 0700)"},
        {0700, 0701, "(mode 0701, needs 0700)"},
        {0700, 01777, "(mode 1777, needs 0700)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.why);
        MakeFolders(row.root, row.windows);
        ExpectRefused(row.why);
        // Removes the tree so the next case's mkdir succeeds.
        std::filesystem::remove_all(runtime_.path() + "/zansoftware");
    }
}

// Both levels are 0700, but the windows level is handed to user id 65534.
TEST_F(UnsafeFolderTest, FolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder away needs root";
    }
    MakeFolders(0700, 0700);
    ASSERT_EQ(::chown(runtime_.windows().c_str(), 65534, 65534), 0);
    ExpectRefused("belongs to user id 65534");
}

// A link at the upper level points to a private folder. It is refused and nothing is created in
// the link's target.
TEST_F(UnsafeFolderTest, SymlinkInPlaceOfTheFolderIsRefused) {
    const std::string elsewhere = runtime_.path() + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (runtime_.path() + "/zansoftware").c_str()), 0);
    ExpectRefused("is a symbolic link");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// A regular file sits where the windows level belongs.
TEST_F(UnsafeFolderTest, FileInPlaceOfTheFolderIsRefused) {
    const std::string root = runtime_.path() + "/zansoftware";
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    const Fd file(::open(runtime_.windows().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_GE(file.get(), 0);
    ExpectRefused("is not a directory");
}

// Another user who may write the runtime folder could move the service's
// folder away: posts would fail and a second service would start.
TEST_F(EndpointTest, ARuntimeFolderThatFailsTheCheckGivesWayToTheFallback) {
    // The folder For gives this user when no runtime folder is known, which is what every failing
    // case must fall back to.
    const std::string fallback = EndpointFolder::For(nullptr, ::geteuid()).path;
    const std::string good = runtime_.path() + "/good";
    ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
    struct Case {
        std::string what;
        std::string folder;
        mode_t mode;  // 0: made otherwise, or not at all
        std::string why;
    };
    // Mode 0 rows are not made in the loop: the link is made before it, and the missing folder
    // never is.
    const std::vector<Case> cases = {
        {"world-writable", runtime_.path() + "/open", 0777, "is open to group or others"},
        {"sticky and world-writable", runtime_.path() + "/tmp", 01777, "(mode 1777, needs 0700)"},
        {"readable by the group", runtime_.path() + "/group", 0750, "(mode 0750, needs 0700)"},
        {"a link to a good folder", runtime_.path() + "/link", 0, "is a symbolic link"},
        {"missing", runtime_.path() + "/missing", 0, "No such file or directory"},
    };
    ASSERT_EQ(::symlink(good.c_str(), (runtime_.path() + "/link").c_str()), 0);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        if (row.mode != 0) {
            ASSERT_EQ(::mkdir(row.folder.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(row.folder.c_str(), row.mode), 0);
        }
        // Each failing runtime folder gives the fallback path and a notice naming the folder, the
        // reason and the fallback.
        const EndpointFolder folder = EndpointFolder::Checked(row.folder.c_str());
        EXPECT_EQ(folder.path, fallback);
        EXPECT_NE(folder.notice.find("runtime folder " + row.folder), std::string::npos)
            << folder.notice;
        EXPECT_NE(folder.notice.find(row.why), std::string::npos) << folder.notice;
        EXPECT_NE(folder.notice.find("using " + fallback), std::string::npos) << folder.notice;
    }
    // A passing runtime folder gives its own windows path and an empty notice.
    const EndpointFolder used = EndpointFolder::Checked(good.c_str());
    EXPECT_EQ(used.path, good + "/zansoftware/windows");
    EXPECT_EQ(used.notice, "");
}

// The runtime folder's parents do not exist, so Create fails with FolderUnusable and a message
// naming the folder.
TEST_F(EndpointTest, FolderThatCannotBeMadeIsAnError) {
    const std::string missing = runtime_.path() + "/no/such/runtime";
    const auto created =
        OwnedEndpoint::Create(EndpointFolder::For(missing.c_str(), ::geteuid()), "A", "B");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().kind, EndpointErrorKind::FolderUnusable);
    EXPECT_NE(created.error().message.find("cannot create window folder " + missing),
              std::string::npos)
        << created.error().message;
}

// An endpoint in a second runtime folder is seen only by the window system built on that folder.
// windows_ cannot reach it even with pinned's reference, so a WindowRef is resolved against each
// system's own folder.
TEST_F(EndpointTest, WindowSystemsOfDifferentFoldersDoNotSeeEachOther) {
    const std::string other = runtime_.path() + "/other";
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    const EndpointFolder folder = EndpointFolder::For(other.c_str(), ::geteuid());
    auto created = OwnedEndpoint::Create(folder, "A", "B");
    ASSERT_TRUE(created.ok()) << created.error().message;
    LinuxWindowSystem pinned(folder);
    const auto window = pinned.FindWindow("A", "B");
    ASSERT_TRUE(window);
    EXPECT_FALSE(windows_.FindWindow("A", "B"));
    EXPECT_FALSE(windows_.PostMessage(*window, {9, 8, 7}));
    EXPECT_TRUE(pinned.PostMessage(*window, {9, 8, 7}));
    EXPECT_EQ(created.value().Receive(), (WindowMessage{9, 8, 7}));
}

}  // namespace
}  // namespace zan
