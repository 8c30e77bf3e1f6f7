// ZanDriverSrv end to end: palmkey-sim plays the device on a umockdev
// testbed, the test's own endpoints play the host applications' relay
// windows, and every effect is a message that reaches them, a program the
// service starts, or a window on the fixture's Xvfb.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/processes.h"
#include "platform/x11_windows.h"
#include "service_harness.h"
#include "zan_test_support/launch_probe.h"
#include "zan_test_support/wait_until.h"
#include "zan_test_support/x11_test_client.h"

namespace {

using namespace service_test;

using Codes = std::vector<std::uint64_t>;

std::vector<DocumentRow> Rows(std::initializer_list<std::pair<int, DocumentRow>> changes) {
    auto rows = BuiltInRows();
    for (const auto& [row, values] : changes) {
        rows[static_cast<std::size_t>(row)] = values;
    }
    return rows;
}

class ServiceEndToEndTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (!simulator_) {
            return;
        }
        simulator_->WriteLine("quit");
        EXPECT_EQ(simulator_->WaitExit(), 0) << "the service ends with status 0";
        EXPECT_FALSE(std::filesystem::exists(session_.EndpointFile()));
    }

    // A copy of the stand-in program in the session, under a name a teacher
    // might give it; the path to put in a row.
    std::string ProbeProgramNamed(std::string_view fileName) {
        std::filesystem::path program = session_.root() / fileName;
        std::filesystem::copy_file(zan_test::LaunchProbeProgram(), program);
        return program.string();
    }

    void StartService(bool deviceAbsent = false) {
        std::vector<std::string> argv = {(BinDir() / "palmkey-sim").string()};
        if (deviceAbsent) {
            argv.emplace_back("--absent");
        }
        argv.emplace_back("--");
        argv.push_back(session_.ProgramPath().string());
        simulator_.emplace(Process::Start(argv, true));
        ASSERT_TRUE(simulator_->WaitForLine("started"));
        ASSERT_TRUE(session_.WaitForServiceWindow());
        if (!deviceAbsent) {
            WaitUntilDeviceIsRead();
        }
    }

    // Reports written before the first poll opens the node wait in it and
    // would all fall into one press window; a first press that comes
    // through shows the reader is running. Key 2 keeps its built-in click
    // code in every document of these tests.
    void WaitUntilDeviceIsRead() {
        Press(2);
        ExpectAtBothRelays({48});
    }

    // Sends one simulator command and waits until it is done.
    void Device(const std::string& command, const std::string& done) {
        simulator_->WriteLine(command);
        ASSERT_TRUE(simulator_->WaitForLine(done)) << command;
    }
    void Press(int key) { Device("press " + std::to_string(key), "pressed"); }
    // Two presses well inside one press window, paced because the simulated
    // node does not keep report boundaries.
    void DoublePress(int key) {
        Press(key);
        Device("sleep 100", "slept");
        Press(key);
    }

    // The codes both relays received, each in its own order.
    void ExpectAtBothRelays(const Codes& codes) {
        EXPECT_EQ(vellum_.WaitCodes(codes.size()), codes) << "host 1 (Vellum)";
        EXPECT_EQ(tadpole_.WaitCodes(codes.size()), codes) << "host 2 (Tadpole)";
    }

    // The report of the probe's only run, once it is there.
    std::optional<zan_test::ProbeReport> OnlyProbeRun(const zan_test::ProbeReports& reports) {
        if (!zan_test::WaitUntil([&] { return reports.Reported().size() == 1; }, LONG_WAIT)) {
            return std::nullopt;
        }
        return reports.WaitFor(reports.Reported().front(), LONG_WAIT);
    }

    // The next line of the service's log that starts with `start` (after
    // "ZanDriverSrv: "), without that prefix.
    std::optional<std::string> ServiceLogLine(const std::string& start) {
        const std::string prefix = "ZanDriverSrv: " + start;
        const auto deadline = Clock::now() + LONG_WAIT;
        while (Clock::now() < deadline) {
            const auto line = simulator_->ReadErrorLine(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            if (!line) {
                return std::nullopt;
            }
            if (line->starts_with(prefix)) {
                return line->substr(prefix.size());
            }
        }
        return std::nullopt;
    }

    // Presses key 1 until a press posts `code` (a reload races the press
    // that follows it); each press is resolved before the next.
    bool PressKey1UntilItPosts(std::uint64_t code) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            Press(1);
            const auto host1 = vellum_.WaitCodes(1);
            const auto host2 = tadpole_.WaitCodes(1);
            if (host1 == Codes{code} && host2 == Codes{code}) {
                return true;
            }
        }
        return false;
    }

    Session session_;  // first: the relays' endpoints live in its runtime folder
    Relay vellum_{"TfrmForward", "Vellum"};
    Relay tadpole_{"TfrmTadpoleForward", "ZanTadpoleResend"};
    std::optional<Process> simulator_;
};

TEST_F(ServiceEndToEndTest, DevicePresentAtStartIsOpenedAndOnePressPostsTheClickCode) {
    StartService();  // its first press shows the device was opened
    Press(1);
    ExpectAtBothRelays({33});
}

TEST_F(ServiceEndToEndTest, DoublePressPostsDoubleThenClickCodeToEachHost) {
    StartService();
    DoublePress(3);
    ExpectAtBothRelays({86, 22});
}

TEST_F(ServiceEndToEndTest, DoublePressWithCode273PostsNothing) {
    StartService();
    DoublePress(8);
    // Once key 8's window has closed, key 1's press is the first to arrive.
    Device("sleep 800", "slept");
    Press(1);
    ExpectAtBothRelays({33});
}

TEST_F(ServiceEndToEndTest, CombinationRowWithCode8PostsCommand39) {
    session_.WriteDeliveredDocument(MakeDocument(1, BuiltInRows(), Rows({{0, {33, 0, 8}}})));
    StartService();
    Device("combo 8", "combo 8");  // combination number 8 selects row 0
    ExpectAtBothRelays({39});
}

TEST_F(ServiceEndToEndTest, CombinationRowWithCode4PostsThePrintCommand) {
    session_.WriteDeliveredDocument(MakeDocument(1, BuiltInRows(), Rows({{0, {33, 0, 4}}})));
    StartService();
    Device("combo 8", "combo 8");
    ExpectAtBothRelays({57});
}

TEST_F(ServiceEndToEndTest, CombinationRowWithCode12StartsTheRowsProgram) {
    // The service, and so the program it starts, inherit where to report.
    const zan_test::ProbeReports reports(session_.root() / "reports");
    const std::string program = ProbeProgramNamed("board tool");
    session_.WriteDeliveredDocument(
        MakeDocument(1, BuiltInRows(), Rows({{0, {33, 0, 12, program}}})));
    StartService();
    Device("combo 8", "combo 8");
    ASSERT_TRUE(zan_test::WaitUntil([&] { return reports.Reported().size() == 1; }, LONG_WAIT));
    const auto report = reports.WaitFor(reports.Reported().front(), LONG_WAIT);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->args, std::vector<std::string>{program});
}

// Ends a program the service started and left running, should the test
// fail before the service closes it.
class LeftRunning {
public:
    explicit LeftRunning(int pid) : pid_(pid) {}
    ~LeftRunning() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
        }
    }
    LeftRunning(const LeftRunning&) = delete;
    LeftRunning& operator=(const LeftRunning&) = delete;

private:
    int pid_;
};

// The pid of a log line "... (pid N)"; 0 when it names none.
int LoggedPid(const std::string& line) {
    const std::size_t at = line.rfind("(pid ");
    return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 5);
}

bool Runs(int pid) {
    std::error_code error;
    return std::filesystem::exists("/proc/" + std::to_string(pid), error);
}

TEST_F(ServiceEndToEndTest, CombinationRowsStartTheirProgramAndToggleTheCalculator) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/xcalc")) << "xcalc (Debian: x11-apps) is needed";
    const auto display = zan_test::XvfbDisplay();
    ASSERT_TRUE(display) << "runs on the Xvfb fixture (ZAN_XVFB_DIR)";
    zan::LinuxProcessTable processes;
    ASSERT_TRUE(processes.FindRunning("xcalc").empty())
        << "an xcalc of this user runs already: the service's toggle would close it";
    const ScopedEnvironment x11("DISPLAY", display);
    const zan_test::ProbeReports reports(session_.root() / "reports");
    const std::string program = ProbeProgramNamed("board tool");
    // Combination numbers 8 and 7 select rows 0 and 1.
    session_.WriteDeliveredDocument(
        MakeDocument(1, BuiltInRows(), Rows({{0, {33, 0, 12, program}}, {1, {48, 0, 6}}})));
    StartService();

    Device("combo 8", "combo 8");
    const auto probeRun = OnlyProbeRun(reports);
    ASSERT_TRUE(probeRun);
    EXPECT_EQ(probeRun->args, std::vector<std::string>{program});

    Device("combo 7", "combo 7");
    const auto started = ServiceLogLine("calculator: started ");
    ASSERT_TRUE(started) << "the calculator toggle started nothing";
    const int pid = LoggedPid(*started);
    const LeftRunning calculator(pid);
    ASSERT_TRUE(started->starts_with("xcalc (pid "))
        << "started " << *started << "; the test counts on xcalc as the only calculator here";
    zan::X11WindowSystem observer(*display);
    zan_test::X11TestClient client(*display);
    std::optional<zan::WindowRef> window;
    ASSERT_TRUE(zan_test::WaitUntil(
        [&] { return (window = observer.FindWindow("XCalc", std::nullopt)).has_value(); },
        LONG_WAIT))
        << "xcalc never showed its window";
    // Until xcalc takes WM_DELETE_WINDOW, just after its window appears, a
    // press would end it with SIGTERM; closing it by its window is the
    // case to see.
    ASSERT_TRUE(zan_test::WaitUntil(
        [&] { return client.HasProperty(window->x11Window, "WM_PROTOCOLS"); }, LONG_WAIT));

    Device("combo 7", "combo 7");
    EXPECT_EQ(ServiceLogLine("calculator: "), "asked xcalc's window to close");
    EXPECT_TRUE(zan_test::WaitUntil(
        [&] { return !Runs(pid) && !observer.FindWindow("XCalc", std::nullopt); }, LONG_WAIT))
        << "xcalc is still open";
}

// What the user's session says about Qt's platform. The service's own Qt
// goes to the X server on a Wayland session; what it starts must not.
struct SessionPlatform {
    const char* what;
    const char* sessionType;                  // XDG_SESSION_TYPE
    std::optional<std::string> userPlatform;  // QT_QPA_PLATFORM as the session sets it
    friend void PrintTo(const SessionPlatform& row, std::ostream* out) { *out << row.what; }
};

class ServiceStartsProgramsTest : public ServiceEndToEndTest,
                                  public ::testing::WithParamInterface<SessionPlatform> {};

TEST_P(ServiceStartsProgramsTest, WithTheSessionsOwnQtPlatform) {
    const auto display = zan_test::XvfbDisplay();
    ASSERT_TRUE(display) << "runs on the Xvfb fixture (ZAN_XVFB_DIR)";
    const bool wayland = std::string_view(GetParam().sessionType) == "wayland";
    const ScopedEnvironment x11("DISPLAY", display);
    const ScopedEnvironment session("XDG_SESSION_TYPE", GetParam().sessionType);
    // Nothing listens there: the service speaks to the X server only.
    const ScopedEnvironment waylandDisplay(
        "WAYLAND_DISPLAY",
        wayland ? std::optional<std::string>("wayland-palmkey-test") : std::nullopt);
    const ScopedEnvironment platform("QT_QPA_PLATFORM", GetParam().userPlatform);
    const zan_test::ProbeReports reports(session_.root() / "reports");
    const std::string program = ProbeProgramNamed("teacher's tool");
    session_.WriteDeliveredDocument(
        MakeDocument(1, BuiltInRows(), Rows({{0, {33, 0, 12, program}}})));
    StartService();

    Device("combo 8", "combo 8");
    const auto probeRun = OnlyProbeRun(reports);
    ASSERT_TRUE(probeRun);
    const auto& environment = probeRun->environment;
    const auto seen = environment.find("QT_QPA_PLATFORM");
    EXPECT_EQ(seen != environment.end() ? std::optional<std::string>(seen->second) : std::nullopt,
              GetParam().userPlatform);
    EXPECT_EQ(environment.count("DISPLAY") == 1 ? environment.at("DISPLAY") : "", *display);
}

INSTANTIATE_TEST_SUITE_P(Sessions, ServiceStartsProgramsTest,
                         ::testing::Values(SessionPlatform{"x11", "x11", std::nullopt},
                                           SessionPlatform{"x11_asking_for_xcb", "x11", "xcb"},
                                           SessionPlatform{"wayland", "wayland", std::nullopt},
                                           SessionPlatform{"wayland_asking_for_wayland", "wayland",
                                                           "wayland"}),
                         [](const ::testing::TestParamInfo<SessionPlatform>& row) {
                             return std::string(row.param.what);
                         });

TEST_F(ServiceEndToEndTest, CustomModeUsesTheCustomCodes) {
    session_.WriteDeliveredDocument(MakeDocument(1, BuiltInRows(), Rows({{2, {61, 62, 0}}})));
    StartService();
    Press(3);
    ExpectAtBothRelays({61});
}

TEST_F(ServiceEndToEndTest, ReloadMessageAppliesTheChangedDocument) {
    StartService();
    Press(1);
    ExpectAtBothRelays({33});
    session_.WriteDeliveredDocument(MakeDocument(0, Rows({{0, {44, 0, 0}}}), BuiltInRows()));
    ASSERT_TRUE(session_.PostToService(2427));
    EXPECT_TRUE(PressKey1UntilItPosts(44));
}

TEST_F(ServiceEndToEndTest, RemovalAndArrivalReopenTheDevice) {
    StartService();
    Press(1);
    ExpectAtBothRelays({33});
    Device("unplug", "unplugged");
    Device("plug", "plugged");
    // The press waits in the new node until the service has reopened it.
    Press(1);
    ExpectAtBothRelays({33});
    DoublePress(3);
    ExpectAtBothRelays({86, 22});
}

TEST_F(ServiceEndToEndTest, DeviceArrivingAfterStartIsOpened) {
    StartService(true);
    Device("plug", "plugged");
    Press(2);
    ExpectAtBothRelays({48});
}

TEST_F(ServiceEndToEndTest, ReportsWithoutARowAreIgnored) {
    StartService();
    Device("press 9", "pressed 9");
    Device("raw 03 ca", "raw sent");
    Device("combo 0", "combo 0");
    Device("sleep 800", "slept");
    Press(2);
    ExpectAtBothRelays({48});
}

}  // namespace
