// The service's local actions on real parts: window endpoints in a private
// runtime folder, X11 windows on the fixture's Xvfb, real program starts
// (xcalc, and a stand-in program for a role without windows), and the log
// line each action leaves.

#include "desktop_actions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/endpoints.h"
#include "platform/launcher.h"
#include "platform/processes.h"
#include "platform/x11_windows.h"
#include "service_constants.h"
#include "service_harness.h"
#include "zan_test_support/launch_probe.h"
#include "zan_test_support/wait_until.h"
#include "zan_test_support/x11_test_client.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Upper bound for every wait in this file on a started process, a window, a probe report or a
// termination.
constexpr auto WAIT = 10s;

class DesktopActionsTest : public testing::Test {
protected:
    // DISPLAY sends started programs and X11 look-ups to the Xvfb server. XDG_RUNTIME_DIR moves
    // endpoints into a private folder, and Bin goes first on PATH so that programs installed by
    // InstallUnder are found by their name.
    void SetUp() override {
        const auto display = zan_test::XvfbDisplay();
        ASSERT_TRUE(display) << "runs on the Xvfb fixture (ZAN_XVFB_DIR)";
        display_ = *display;
        ::setenv("DISPLAY", display_.c_str(), 1);
        fs::create_directory(Runtime());
        // owner_all gives mode 0700, so only this user can use the runtime folder.
        fs::permissions(Runtime(), fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
        fs::create_directory(Bin());
        // Saved before PATH is overwritten so that TearDown can put it back.
        previousPath_ = std::getenv("PATH");
        ::setenv("PATH", (Bin().string() + ":" + previousPath_).c_str(), 1);
    }

    // PATH is restored first. Then every process still running under a name installed by this test
    // is terminated, so a failed test leaves nothing behind for the next one.
    void TearDown() override {
        ::setenv("PATH", previousPath_.c_str(), 1);
        // Whatever a test started and did not close again.
        for (const std::string& name : started_) {
            for (const int pid : processes_.FindRunning(name)) {
                processes_.Terminate(pid);
            }
        }
    }

    fs::path Runtime() const { return dir_.path() / "run"; }
    fs::path Bin() const { return dir_.path() / "bin"; }

    // A program under a name no other process on the machine has, so that
    // the toggle sees only what this test started.
    std::string InstallUnder(const std::string& stem, const fs::path& program) {
        // The pid suffix makes the name unique to this test process: stem "osk-" with pid 4242
        // gives "osk-4242", and FindRunning on that name matches only what this test started.
        const std::string name = stem + std::to_string(::getpid());
        // A symlink in Bin means the program runs under the unique name while it is found through
        // PATH.
        fs::create_symlink(program, Bin() / name);
        started_.push_back(name);
        return name;
    }

    // The actions look endpoints up by window class and title, so each test creates the receivers
    // under the names that the code under test addresses.
    zan::OwnedEndpoint Endpoint(std::string_view windowClass, std::string_view title) {
        auto endpoint = zan::OwnedEndpoint::Create(windowClass, title);
        EXPECT_TRUE(endpoint.ok()) << endpoint.error().message;
        return std::move(endpoint.value());
    }

    // By default the service's own ROLE_PROGRAMS are used; tests that toggle a role pass a
    // one-entry list instead. No volume step is given, and every log line is kept in log_.
    DesktopActions Actions(std::span<const RoleProgram> roles = ROLE_PROGRAMS) {
        return DesktopActions(
            DesktopActionPorts{
                .windows = windows_,
                .input = input_,
                .launcher = launcher_,
                .processes = processes_,
                .volumeStep = {},
                .log = [this](const std::string& line) { log_.push_back(line); },
            },
            roles);
    }

    // Gives an empty string when nothing was logged, so the prefix checks fail cleanly instead of
    // reading past an empty vector.
    std::string LastLog() const { return log_.empty() ? std::string() : log_.back(); }

    service_test::TempDir dir_;
    std::string display_;
    std::string previousPath_;
    std::vector<std::string> started_;
    std::vector<std::string> log_;
    zan::LinuxWindowSystem endpoints_;
    zan::X11WindowSystem x11_;
    // Initialised from endpoints_ and x11_, so it must be declared after them: members are built
    // in declaration order.
    zan::DesktopWindowSystem windows_{endpoints_, x11_};
    // No keys are synthesised in these tests; only windows, launches and processes are real.
    zan::NoInputSynthesis input_;
    zan::LinuxLauncher launcher_;
    zan::LinuxProcessTable processes_;
};

std::vector<zan::WindowMessage> Drain(zan::OwnedEndpoint& endpoint) {
    std::vector<zan::WindowMessage> messages;
    // Receive gives nothing once the queue is empty, so the loop collects every queued message in
    // arrival order.
    while (const auto message = endpoint.Receive()) {
        messages.push_back(*message);
    }
    return messages;
}

// Posts are queued before PostMessage returns: what was not received at
// once was never sent.
TEST_F(DesktopActionsTest, HostPrintAsksForThePopupOnlyWhenNoHostMainWindowExists) {
    auto service = Endpoint(SERVICE_WINDOW_CLASS, SERVICE_WINDOW_TITLE);
    auto relay = Endpoint("TfrmTadpoleForward", "ZanTadpoleResend");
    DesktopActions actions = Actions();
    const zan::WindowMessage command{MSG_HOST_COMMAND, 57, 0};
    const zan::WindowMessage prompt{MSG_SHOW_PROMPT, 0, 4};

    // With no host window of either kind, the service endpoint gets the prompt and the relay gets
    // command 57.
    actions.HostPrint();
    EXPECT_EQ(Drain(service), std::vector<zan::WindowMessage>{prompt});
    EXPECT_EQ(Drain(relay), std::vector<zan::WindowMessage>{command});
    EXPECT_EQ(LastLog(),
              "host print: no host application runs; print popup requested; command 57 posted");

    {
        // This endpoint lives only inside the braces, so by the third call it is gone and only the
        // X11 window can count as a host.
        auto hostMain = Endpoint("TfrmMain_Tadpole", "Tadpole");
        actions.HostPrint();
        EXPECT_TRUE(Drain(service).empty()) << "a host main window endpoint is a host";
        EXPECT_EQ(Drain(relay), std::vector<zan::WindowMessage>{command});
    }

    zan_test::X11TestClient client(display_);
    ASSERT_TRUE(client.ok());
    // An X11 window with this instance and class is the second way a host is detected.
    client.CreateWindow({.instance = "vellum", .windowClass = "TPaletteMain"});
    actions.HostPrint();
    EXPECT_TRUE(Drain(service).empty()) << "an X11 host main window is a host";
    EXPECT_EQ(Drain(relay), std::vector<zan::WindowMessage>{command});
    // With a host present the log line has no popup part.
    EXPECT_EQ(LastLog(), "host print: command 57 posted");
}

TEST_F(DesktopActionsTest, CalculatorToggleStartsAndClosesXcalc) {
    ASSERT_TRUE(fs::exists("/usr/bin/xcalc")) << "xcalc (Debian: x11-apps) is needed";
    const std::string name = InstallUnder("xcalc-", "/usr/bin/xcalc");
    // A single calculator role, whose window is looked up by class XCalc.
    const RoleProgram roles[] = {{ProgramRole::Calculator, name, "XCalc"}};
    DesktopActions actions = Actions(roles);
    // A separate X connection, so that observing windows does not go through the actions' own
    // window system.
    zan::X11WindowSystem observer(display_);
    const auto windowShown = [&] { return observer.FindWindow("XCalc", std::nullopt).has_value(); };
    const auto running = [&] { return !processes_.FindRunning(name).empty(); };

    actions.ToggleCalculator();
    // rfind(prefix, 0) == 0 is a prefix test; the pid at the end of the line is not known in
    // advance.
    EXPECT_EQ(LastLog().rfind("calculator: started " + name + " (pid ", 0), 0U) << LastLog();
    ASSERT_TRUE(zan_test::WaitUntil(windowShown, WAIT)) << "xcalc never showed its window";
    // xcalc says it takes WM_DELETE_WINDOW just after its window appears;
    // a press before that ends it with SIGTERM instead.
    zan_test::X11TestClient client(display_);
    const std::uint32_t window = observer.FindWindow("XCalc", std::nullopt)->x11Window;
    ASSERT_TRUE(
        zan_test::WaitUntil([&] { return client.HasProperty(window, "WM_PROTOCOLS"); }, WAIT));

    // The window now exists, so the second toggle asks it to close rather than starting another
    // copy.
    actions.ToggleCalculator();
    EXPECT_EQ(LastLog(), "calculator: asked " + name + "'s window to close");
    EXPECT_TRUE(zan_test::WaitUntil([&] { return !windowShown() && !running(); }, WAIT))
        << "xcalc is still open";

    // Once the window and the process are gone, the same toggle starts the program again.
    actions.ToggleCalculator();
    EXPECT_EQ(LastLog().rfind("calculator: started " + name, 0), 0U) << LastLog();
    EXPECT_TRUE(zan_test::WaitUntil(windowShown, WAIT));
}

TEST_F(DesktopActionsTest, KeyboardWithoutWindowIsFoundInProcAndEndedWithSigterm) {
    // stay=true keeps each started probe running until it is signalled, and each probe reports its
    // pid.
    const zan_test::ProbeReports reports(dir_.path() / "reports", /*stay=*/true);
    const std::string name = InstallUnder("osk-", zan_test::LaunchProbeProgram());
    // No window has this class, so the toggle must find the process by name among the running
    // processes and end it by SIGTERM.
    const RoleProgram roles[] = {{ProgramRole::OnScreenKeyboard, name, "NoWindowOfThisClass"}};
    DesktopActions actions = Actions(roles);

    actions.ToggleOnScreenKeyboard();
    ASSERT_TRUE(zan_test::WaitUntil([&] { return reports.Reported().size() == 1; }, WAIT));
    const int pid = reports.Reported().front();
    EXPECT_EQ(LastLog(),
              "on-screen keyboard: started " + name + " (pid " + std::to_string(pid) + ")");

    actions.ToggleOnScreenKeyboard();
    EXPECT_EQ(LastLog(), "on-screen keyboard: asked " + name + " to end (SIGTERM to pid " +
                             std::to_string(pid) + ")");
    EXPECT_TRUE(reports.WaitForTerminated(pid, WAIT));
    // Waiting until the process has left the table matters. Otherwise the third toggle would still
    // see it running and end it again instead of starting a new one.
    ASSERT_TRUE(zan_test::WaitUntil([&] { return processes_.FindRunning(name).empty(); }, WAIT));

    actions.ToggleOnScreenKeyboard();
    EXPECT_TRUE(zan_test::WaitUntil([&] { return reports.Reported().size() == 2; }, WAIT))
        << "closed, so the next press starts it again";
}

TEST_F(DesktopActionsTest, ProgramPathFromTheDocumentStartsAsOneArgument) {
    // Without stay the probe exits after it has reported its arguments.
    const zan_test::ProbeReports reports(dir_.path() / "reports");
    // The document's text arrives as wide characters; the file system
    // takes UTF-8.
    const std::string folder = dir_.path().string();
    // The same name is written twice: as UTF-8 bytes for the file system here, and as wide
    // characters for LaunchProgram below. The probe's arguments must match the UTF-8 form.
    const fs::path program = folder +
                             "/Tafel \xC3\x9C"
                             "bung; 'neu'";
    fs::copy_file(zan_test::LaunchProbeProgram(), program);
    const std::wstring exePath =
        std::wstring(folder.begin(), folder.end()) + L"/Tafel \u00DCbung; 'neu'";
    DesktopActions actions = Actions();

    actions.LaunchProgram(exePath);
    ASSERT_TRUE(zan_test::WaitUntil([&] { return reports.Reported().size() == 1; }, WAIT));
    const auto report = reports.WaitFor(reports.Reported().front(), WAIT);
    ASSERT_TRUE(report);
    // One argument only: the path is not split at its spaces or the semicolon, and its quotes are
    // passed through as part of the name.
    EXPECT_EQ(report->args, std::vector<std::string>{program.string()});
    EXPECT_EQ(LastLog(), "program: started \"" + program.string() + "\" (pid " +
                             std::to_string(reports.Reported().front()) + ")");

    // An empty string, "0" and a bare file name are each refused with a log line. The report count
    // staying at 1 shows that none of them started anything.
    for (const wchar_t* nothing : {L"", L"0", L"Tafel \u00DCbung; 'neu'"}) {
        actions.LaunchProgram(nothing);
        EXPECT_EQ(LastLog().rfind("program: nothing started: ", 0), 0U) << LastLog();
    }
    EXPECT_EQ(reports.Reported().size(), 1U);
}

}  // namespace
