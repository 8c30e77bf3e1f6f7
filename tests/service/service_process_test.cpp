// ZanDriverSrv as a process, without a device: found by its window pair,
// one per session, ended cleanly by WM_CLOSE and by signals.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QLibraryInfo>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "service_harness.h"
#include "zan_test_support/x11_test_client.h"

namespace {

using namespace service_test;

// Session is a member, so each test gets a fresh private session folder made before the test body
// runs and removed after it, and a service from one test cannot answer another's find.
class ServiceProcessTest : public ::testing::Test {
protected:
    // Starts the copied program with no stdin pipe, then waits a bounded time for its window. A
    // failed wait is only recorded: the Process is still returned, so its destructor kills and
    // reaps whatever did start.
    Process StartService() {
        auto service = Process::Start({session_.ProgramPath().string()}, false);
        EXPECT_TRUE(session_.WaitForServiceWindow());
        return service;
    }
    // Returns zanmsg's exit status, or -1 when it has not ended within LONG_WAIT. The output line
    // is read only after the exit; what zanmsg wrote stays in the pipe, and an empty string stands
    // for no line within a second.
    int RunZanmsg(const std::vector<std::string>& arguments, std::string* output = nullptr) {
        std::vector<std::string> argv = {(BinDir() / "zanmsg").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto zanmsg = Process::Start(argv, false);
        const auto status = zanmsg.WaitExit();
        if (output != nullptr) {
            *output = zanmsg.ReadLine(1s).value_or("");
        }
        return status.value_or(-1);
    }

    Session session_;
};

TEST_F(ServiceProcessTest, IsFoundByItsWindowClassAndTitle) {
    auto service = StartService();
    std::string found;
    EXPECT_EQ(RunZanmsg({"find", "#32770", "ZanDriverSrv"}, &found), 0);
    // The '#' of the class comes back written as %23, then the title after '@'.
    EXPECT_EQ(found, "%2332770@ZanDriverSrv");
    service.Signal(SIGTERM);
    // Status 0 rather than 128 + 15: SIGTERM is handled as a clean end, not a death by signal.
    EXPECT_EQ(service.WaitExit(), 0);
}

TEST_F(ServiceProcessTest, SecondInstanceEndsAtOnceWithOneLine) {
    auto first = StartService();
    auto second = Process::Start({session_.ProgramPath().string()}, false);
    EXPECT_EQ(second.WaitExit(), 0);
    const std::string said = second.Stderr();
    EXPECT_NE(said.find("already running"), std::string::npos) << said;
    // One line means the only newline is the last character. For empty output both sides would
    // equal npos, so it is the check above that rules out silence.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    EXPECT_TRUE(std::filesystem::exists(session_.EndpointFile())) << "the first keeps its window";
    // WaitExit(0ms) only looks; nullopt, which reads as false, means the process still runs.
    EXPECT_FALSE(first.WaitExit(0ms)) << "the first keeps running";
    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitExit(), 0);
}

TEST_F(ServiceProcessTest, OtherMessagesAreIgnored) {
    auto service = StartService();
    EXPECT_EQ(RunZanmsg({"post", "#32770", "ZanDriverSrv", "2428", "0", "4"}), 0);
    // The same message number that closes the service with 0xF060 (the SystemMenuClose case below)
    // is sent here with other values, which must not close it.
    EXPECT_EQ(RunZanmsg({"post", "#32770", "ZanDriverSrv", "0x0112", "0xF020"}), 0);
    EXPECT_EQ(RunZanmsg({"post", "#32770", "ZanDriverSrv", "0x0112", "16"}), 0);
    EXPECT_EQ(RunZanmsg({"post", "#32770", "ZanDriverSrv", "12345", "1", "-1"}), 0);
    EXPECT_EQ(RunZanmsg({"post", "#32770", "ZanDriverSrv", "2427"}), 0);
    // Still answering: a find after the messages succeeds.
    EXPECT_EQ(RunZanmsg({"find", "#32770", "ZanDriverSrv"}), 0);
    // Still running after every message above has been delivered.
    EXPECT_FALSE(service.WaitExit(0ms));
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitExit(), 0);
}

// A 50 MB document used to take 3 s to start and 1.1 GB for the service's
// life; one over the size limit now reads as empty at once, and says so.
TEST_F(ServiceProcessTest, ADocumentOverTheSizeLimitIsSetAsideWithOneLineInTheLog) {
    // 4 << 20 is 4,194,304 spaces inside an XML comment: sixteen times the 262144-byte limit that
    // the log line names.
    session_.WriteDeliveredDocument("<Config><!--" + std::string(4 << 20, ' ') + "--></Config>");
    auto service = StartService();
    EXPECT_TRUE(service.WaitForErrorLine("is larger than 262144 bytes"));
    EXPECT_EQ(RunZanmsg({"find", "#32770", "ZanDriverSrv"}), 0) << "still serving";
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitExit(), 0);
}

// A symbolic link at the service's name, leading to some live socket, made
// a starting service believe it was running already.
TEST_F(ServiceProcessTest, ALinkAtItsNameDoesNotKeepTheServiceFromStarting) {
    zan::EndpointFolder folder = zan::EndpointFolder::FromEnvironment();
    // Kept alive for the whole test, so the link below leads to a socket that really accepts.
    auto other = zan::OwnedEndpoint::Create(folder, "Other", "Window");
    ASSERT_TRUE(other.ok());
    std::filesystem::create_symlink(other.value().path(), session_.EndpointFile());
    auto service = StartService();
    // The starting service put its own endpoint where the link stood.
    EXPECT_FALSE(std::filesystem::is_symlink(session_.EndpointFile()));
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitExit(), 0);
}

TEST_F(ServiceProcessTest, QtIsGivenNoneOfTheCommandLine) {
    // An X server that answers passes the service's display probe, so it
    // makes a QApplication; the offscreen platform draws nothing on it.
    const std::optional<std::string> display = zan_test::XvfbDisplay();
    ASSERT_TRUE(display) << "runs on the Xvfb fixture (ZAN_XVFB_DIR)";
    // Both variables are put back when the test ends, so later tests see this process's own
    // environment again.
    const ScopedEnvironment x11("DISPLAY", display);
    const ScopedEnvironment platform("QT_QPA_PLATFORM", "offscreen");

    // Qt would end the process over a platform it cannot load.
    auto service = Process::Start({session_.ProgramPath().string(), "-platform", "no-such-platform",
                                   "-style", "no-such-style"},
                                  false);
    EXPECT_TRUE(session_.WaitForServiceWindow());
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitExit(), 0) << service.Stderr();
}

// A socket that accepts connections where WAYLAND_DISPLAY points: a Wayland
// session as far as anyone can tell before speaking to it.
zan::UniqueFd ListenAsWaylandDisplay(const std::filesystem::path& path) {
    // SOCK_CLOEXEC keeps the listener out of the service and zanmsg, which this process starts.
    zan::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and at most size - 1 bytes are copied, so the path always ends with a
    // NUL; a longer path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (!listener ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 4) != 0) {
        // An empty UniqueFd stands for failure, which the caller asserts against.
        return {};
    }
    return listener;
}

bool QtWaylandPlatformInstalled() {
    const std::filesystem::path platforms =
        std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) /
        "platforms";
    // With the error code, a missing plugins folder iterates nothing and the answer is false.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(platforms, ignored)) {
        if (entry.path().filename().string().starts_with("libqwayland")) {
            return true;
        }
    }
    return false;
}

TEST_F(ServiceProcessTest, WaylandWithoutQtsWaylandPlatformOrXServerRunsHeadless) {
    if (QtWaylandPlatformInstalled()) {
        GTEST_SKIP() << "Qt's Wayland platform is installed: the service would speak Wayland";
    }
    const auto socketPath = session_.root() / "run" / "wayland-test";
    const zan::UniqueFd wayland = ListenAsWaylandDisplay(socketPath);
    ASSERT_TRUE(wayland);
    const ScopedEnvironment waylandDisplay("WAYLAND_DISPLAY", socketPath.string());
    const ScopedEnvironment session("XDG_SESSION_TYPE", "wayland");
    // Without DISPLAY there is no X server to fall back on.
    const ScopedEnvironment noX11("DISPLAY", std::nullopt);

    auto service = StartService();
    EXPECT_EQ(RunZanmsg({"post", "#32770", "ZanDriverSrv", "2428", "0", "5"}), 0);
    EXPECT_EQ(RunZanmsg({"find", "#32770", "ZanDriverSrv"}), 0) << "still serving";
    // The WmClose message below; the service must end on it and exit with 0.
    EXPECT_EQ(RunZanmsg({"post", "#32770", "ZanDriverSrv", "0x0010"}), 0);
    EXPECT_EQ(service.WaitExit(), 0);
    // Read after the exit, so it holds the whole log that nothing has consumed.
    EXPECT_NE(service.Stderr().find("qt6-wayland"), std::string::npos) << "says why no popups show";
}

// An empty message selects the signal case; for message cases signalNumber is 0 and goes unused.
struct EndingCase {
    const char* name;
    std::vector<std::string> message;  // zanmsg post arguments after class and title
    int signalNumber;
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const EndingCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class ServiceEndingTest : public ServiceProcessTest,
                          public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ServiceEndingTest, EndsCleanlyWithoutLeavingItsEndpoint) {
    auto service = StartService();
    if (!GetParam().message.empty()) {
        std::vector<std::string> arguments{"post", "#32770", "ZanDriverSrv"};
        arguments.insert(arguments.end(), GetParam().message.begin(), GetParam().message.end());
        EXPECT_EQ(RunZanmsg(arguments), 0);
    } else {
        service.Signal(GetParam().signalNumber);
    }
    EXPECT_EQ(service.WaitExit(), 0);
    // A clean end removes the endpoint file, and find then exits with 1 because nothing answers.
    EXPECT_FALSE(std::filesystem::exists(session_.EndpointFile()));
    EXPECT_EQ(RunZanmsg({"find", "#32770", "ZanDriverSrv"}), 1);
}

// The name generator gives each case its own test name, e.g.
// Endings/ServiceEndingTest.EndsCleanlyWithoutLeavingItsEndpoint/Sigint.
INSTANTIATE_TEST_SUITE_P(Endings, ServiceEndingTest,
                         ::testing::Values(EndingCase{"WmClose", {"0x0010"}, 0},
                                           EndingCase{"SystemMenuClose", {"0x0112", "0xF060"}, 0},
                                           EndingCase{"Sigterm", {}, SIGTERM},
                                           EndingCase{"Sigint", {}, SIGINT}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
