// How long each local action holds the thread that runs it (the service's
// reader thread, which reads no report meanwhile), on real parts: program
// starts, a toggle through /proc (a stand-in program without window,
// started and ended in turn, last of a list as long as the calculators', so
// that the toggle looks up as many window classes), host print over
// endpoints, and, when DISPLAY is set, the look-ups on that X server.
// Prints the median and the worst per action, and the process's threads
// before and after; asserts nothing.
//
// usage: actions_hold_bench [RUNS]   (default 100 per action)

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop_actions.h"
#include "platform/endpoints.h"
#include "platform/x11_windows.h"
#include "service_harness.h"
#include "zan_test_support/launch_probe.h"
#include "zan_test_support/series_summary.h"
#include "zan_test_support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

void Report(const char* action, const std::vector<double>& milliseconds) {
    const zan_test::SeriesSummary summary = zan_test::Summarise(milliseconds);
    std::printf("%-44s median %7.2f ms   worst %7.2f ms   (%zu runs)\n", action, summary.median,
                summary.worst, milliseconds.size());
}

template <typename Action>
double Timed(Action&& action) {
    const auto start = Clock::now();
    action();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    service_test::TempDir dir;
    const auto runtime = dir.path() / "run";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const zan_test::ProbeReports reports(dir.path() / "reports", /*stay=*/true);
    const std::string standIn = "osk-bench-" + std::to_string(::getpid());
    std::filesystem::create_symlink(zan_test::LaunchProbeProgram(), dir.path() / standIn);
    ::setenv("PATH", (dir.path().string() + ":" + std::getenv("PATH")).c_str(), 1);

    zan::LinuxWindowSystem endpoints;
    zan::X11WindowSystem x11;
    zan::DesktopWindowSystem windows(endpoints, x11);
    zan::NoInputSynthesis input;
    zan::LinuxLauncher launcher;
    zan::LinuxProcessTable processes;
    // Programs that are not installed, each with a window class nobody has.
    const std::array<std::string, 5> absent = {"bench-absent-1", "bench-absent-2", "bench-absent-3",
                                               "bench-absent-4", "bench-absent-5"};
    std::vector<RoleProgram> roles;
    for (const std::string& name : absent) {
        roles.push_back({ProgramRole::OnScreenKeyboard, name, name});
    }
    roles.push_back({ProgramRole::OnScreenKeyboard, standIn, "NoWindowOfThisClass"});
    DesktopActions actions(DesktopActionPorts{windows, input, launcher, processes, {}, {}}, roles);
    auto service = zan::OwnedEndpoint::Create("#32770", "ZanDriverSrv");
    auto relay = zan::OwnedEndpoint::Create("TfrmForward", "Vellum");

    const char* display = std::getenv("DISPLAY");
    std::printf("X display: %s\n", display != nullptr ? display : "none");
    const long threadsBefore = service_test::ThreadCount();

    std::vector<double> start;
    std::vector<double> close;
    for (int run = 0; run < runs; ++run) {
        start.push_back(Timed([&] { actions.ToggleOnScreenKeyboard(); }));
        zan_test::WaitUntil([&] { return !processes.FindRunning(standIn).empty(); },
                            std::chrono::seconds(10));
        close.push_back(Timed([&] { actions.ToggleOnScreenKeyboard(); }));
        zan_test::WaitUntil([&] { return processes.FindRunning(standIn).empty(); },
                            std::chrono::seconds(10));
    }
    Report("toggle of 6, closed: start the stand-in", start);
    Report("toggle of 6, open: SIGTERM to the stand-in", close);

    ::unsetenv("LAUNCH_PROBE_STAY");
    const std::string program = (dir.path() / standIn).string();
    std::vector<double> launch;
    for (int run = 0; run < runs; ++run) {
        launch.push_back(
            Timed([&] { actions.LaunchProgram(std::wstring(program.begin(), program.end())); }));
    }
    Report("code 12: start a program by absolute path", launch);

    std::vector<double> print;
    for (int run = 0; run < runs; ++run) {
        print.push_back(Timed([&] { actions.HostPrint(); }));
        while (service.ok() && service.value().Receive()) {
        }
        while (relay.ok() && relay.value().Receive()) {
        }
    }
    Report("code 4: host print (look-ups, popup, 57)", print);
    std::printf("threads: %ld before, %ld after\n", threadsBefore, service_test::ThreadCount());
    return 0;
}
