// ZanDriverSrv against the floor of a Qt service: prints every figure of
// the service's performance table, the median and the worst of each series
// and of all series together. Asserts nothing.
//
// - plug -> open and reading: from plugging the simulated Palmkey in until
//   the command of a combination report written at that moment reaches host
//   1's relay (the report waits in the node until the service reads it);
// - idle CPU per 60 s without a device, the service and the floor program
//   side by side in the same minute, and the ratio of the two;
// - start-up CPU, exec -> settled (300 ms after the service's window can be
//   found, or the floor program said "ready"), the service and both floors;
// - SIGTERM -> exit and WM_CLOSE -> exit with the device open and the
//   reader waiting in its read;
// - CPU and system calls per combination report (one read, two posts), and
//   the least a reader pays for one on this machine: a thread that waits in
//   poll(), reads the report and sends two datagrams on sockets connected
//   once (two wake-ups, its own and the receivers', are most of it), and
//   the same thread when it also looks each relay up before its post, as
//   the service must for every command (what is left above that is the
//   service's own).
//
// The floors are tests/service/qt_floor.cpp: qt_floor (Qt Core) and
// qt_floor_widgets (the same linked with Qt Widgets and Gui, which the
// service links for its popups). Idle and start-up run on this machine as it
// is, headless and without a Palmkey; plug, stop and reports on a umockdev
// testbed with a simulated Palmkey (the program runs itself under
// umockdev-wrapper). CPU is the first field of /proc/PID/task/*/schedstat
// (ns) summed over the process's threads; system calls are counted with
// strace -c where strace is installed.
//
// usage: service_floor_bench [--series N] [--idle-seconds S] [--starts N]
//            [--plugs N] [--stops N] [--reports N] [--service PROGRAM]
//   defaults: 3 series, 60 s idle, 10 starts, 10 plugs, 10 stops of each
//   kind and 200 reports per series; PROGRAM: the built ZanDriverSrv.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/endpoints.h"
#include "platform/unique_fd.h"
#include "service_harness.h"
#include "simulated_palmkey/simulated_palmkey.h"
#include "zan_test_support/series_summary.h"

extern char** environ;

namespace {

using namespace service_test;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Combination number 8 selects key-table row 0, whose code 8 posts 39.
constexpr std::uint8_t COMBINATION = 8;
constexpr std::uint64_t COMMAND = 39;
constexpr std::uint32_t MSG_WM_CLOSE = 0x0010;
constexpr std::uint32_t MSG_HOST_COMMAND = 2034;
constexpr auto SETTLE = 300ms;
constexpr auto IDLE_SETTLE = 2s;
constexpr auto REPORT_SPACING = 20ms;

struct Options {
    int series = 3;
    int idleSeconds = 60;
    int starts = 10;
    int plugs = 10;
    int stops = 10;
    int reports = 200;
    std::optional<std::filesystem::path> service;
};

std::optional<Options> ParseOptions(int argc, char* argv[]) {
    Options options;
    const std::vector<std::pair<std::string_view, int*>> counts = {
        {"--series", &options.series}, {"--idle-seconds", &options.idleSeconds},
        {"--starts", &options.starts}, {"--plugs", &options.plugs},
        {"--stops", &options.stops},   {"--reports", &options.reports},
    };
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (index + 1 >= argc) {
            return std::nullopt;
        }
        const char* value = argv[++index];
        if (argument == "--service") {
            options.service = value;
            continue;
        }
        const auto count = std::find_if(counts.begin(), counts.end(),
                                        [&](const auto& entry) { return entry.first == argument; });
        if (count == counts.end() || std::atoi(value) < 1) {
            return std::nullopt;
        }
        *count->second = std::atoi(value);
    }
    return options;
}

std::vector<std::string> ThisEnvironment() {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    return environment;
}

// umockdev's preload keeps a slot for every open of a /dev path that
// failed, and aborts the program after about fifty: ALSA's default control
// probes /dev/snd/controlC0..31 and /dev/aloadC0..31. A service on the
// testbed gets, as palmkey-sim gives it, an ALSA configuration whose
// default control is the sound server's (which opens no /dev node).
std::vector<std::string> TestbedEnvironment(const std::filesystem::path& folder) {
    std::vector<std::string> environment = ThisEnvironment();
    if (::getenv("ALSA_CONFIG_PATH") == nullptr) {
        const std::filesystem::path configuration = folder / "alsa-sound-server.conf";
        std::ofstream(configuration) << "ctl.!default {\n\ttype pulse\n}\n";
        environment.push_back("ALSA_CONFIG_PATH=" + configuration.string());
    }
    return environment;
}

// This process's environment without umockdev's preload: a child started
// with it sees the machine as it is.
std::vector<std::string> MachineEnvironment() {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view text = *variable;
        if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("UMOCKDEV_DIR=")) {
            environment.emplace_back(text);
        }
    }
    return environment;
}

// The CPU time of every thread the process has now, in ms.
std::optional<double> CpuMs(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    double nanoseconds = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double running = 0;
        if (schedstat >> running) {
            nanoseconds += running;
        }
    }
    if (error) {
        return std::nullopt;
    }
    return nanoseconds / 1e6;
}

// The CPU time of one thread of this process, in ms.
std::optional<double> ThreadCpuMs(pid_t thread) {
    std::ifstream schedstat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    double running = 0;
    if (!(schedstat >> running)) {
        return std::nullopt;
    }
    return running / 1e6;
}

zan::UniqueFd ConnectedSocket(const std::string& path) {
    zan::UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!socket || path.size() >= sizeof address.sun_path) {
        return {};
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    return socket;
}

// Waits until the process has ended, seen the moment it ends (a pidfd);
// reaps it.
void WaitForEnd(Process& process) {
    const zan::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, process.pid(), 0)));
    if (pidfd) {
        pollfd ended{pidfd.get(), POLLIN, 0};
        ::poll(&ended, 1, static_cast<int>(Milliseconds(LONG_WAIT).count()));
    }
    process.WaitExit();
}

// One figure: its values, series by series.
struct Figure {
    std::string name;
    std::string unit;
    std::string goal;
    std::vector<std::vector<double>> series;

    std::vector<double> All() const {
        std::vector<double> all;
        for (const auto& values : series) {
            all.insert(all.end(), values.begin(), values.end());
        }
        return all;
    }
};

std::string Number(double value) {
    char text[32];
    const char* format = value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f";
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void Print(const std::vector<Figure>& figures) {
    std::printf("%-46s %-5s  %-28s  %-15s  %s\n", "figure", "unit", "each series: median (worst)",
                "all: median", "goal");
    for (const Figure& figure : figures) {
        std::string perSeries;
        for (const auto& values : figure.series) {
            const zan_test::SeriesSummary summary = zan_test::Summarise(values);
            perSeries += Number(summary.median) + " (" + Number(summary.worst) + ")  ";
        }
        const zan_test::SeriesSummary all = zan_test::Summarise(figure.All());
        const std::string overall = Number(all.median) + " (" + Number(all.worst) + ")";
        std::printf("%-46s %-5s  %-28s  %-15s  %s\n", figure.name.c_str(), figure.unit.c_str(),
                    perSeries.c_str(), overall.c_str(), figure.goal.c_str());
    }
}

std::string LoadAverage() {
    std::ifstream load("/proc/loadavg");
    std::string one;
    std::string five;
    load >> one >> five;
    return one + " " + five;
}

bool StraceInstalled() {
    return std::system("command -v strace >/dev/null 2>&1") == 0;
}

class Bench {
public:
    explicit Bench(const Options& options) : options_(options) {
        if (options.service) {
            std::filesystem::copy_file(*options.service, session_.ProgramPath(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        auto rows = BuiltInRows();
        rows[0].combination = 8;
        session_.WriteDeliveredDocument(MakeDocument(0, rows, BuiltInRows()));
        machine_ = MachineEnvironment();
        testbed_ = TestbedEnvironment(session_.root());
    }

    // Idle: the service and the floor side by side in the same minute, so
    // that both see the same load from the rest of the machine; one value
    // per series each, and their ratio.
    void Idle(Figure& service, Figure& floor, Figure& ratio) {
        Process serviceProcess = ServiceOnMachine();
        Process floorProcess = FloorOnMachine("qt_floor");
        if (Ready(serviceProcess, true) && Ready(floorProcess, false)) {
            std::this_thread::sleep_for(IDLE_SETTLE);
            const auto serviceBefore = CpuMs(serviceProcess.pid());
            const auto floorBefore = CpuMs(floorProcess.pid());
            const auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(options_.idleSeconds));
            const auto serviceAfter = CpuMs(serviceProcess.pid());
            const auto floorAfter = CpuMs(floorProcess.pid());
            const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60;
            if (serviceBefore && serviceAfter && floorBefore && floorAfter) {
                const double servicePerMinute = (*serviceAfter - *serviceBefore) / minutes;
                const double floorPerMinute = (*floorAfter - *floorBefore) / minutes;
                service.series.back().push_back(servicePerMinute);
                floor.series.back().push_back(floorPerMinute);
                ratio.series.back().push_back(servicePerMinute / floorPerMinute);
            }
        }
        for (Process* process : {&serviceProcess, &floorProcess}) {
            process->Signal(SIGTERM);
            process->WaitExit();
        }
    }

    void StartUps(Figure& service, Figure& floor, Figure& widgetsFloor) {
        for (int start = 0; start < options_.starts; ++start) {
            service.series.back().push_back(StartUpCpu(ServiceOnMachine(), true));
            floor.series.back().push_back(StartUpCpu(FloorOnMachine("qt_floor"), false));
            widgetsFloor.series.back().push_back(
                StartUpCpu(FloorOnMachine("qt_floor_widgets"), false));
        }
    }

    bool Plugs(Figure& plug) {
        Process service = ServiceOnTestbed();
        if (!session_.WaitForServiceWindow()) {
            service.Signal(SIGTERM);
            service.WaitExit();
            std::fprintf(stderr, "bench: the service did not start; it said:\n%s\n",
                         service.Stderr().c_str());
            return false;
        }
        for (int index = 0; index < options_.plugs; ++index) {
            // Plugs land anywhere in the poll timer's second.
            std::this_thread::sleep_for(std::chrono::milliseconds(400 + (index * 317) % 600));
            const auto plugged = Clock::now();
            const zan::test::SimulatedHidDevice device = PlugIn();
            bed_.WriteKey(device, COMBINATION, zan::test::PALMKEY_KIND_COMBINATION);
            const bool arrived = vellum_.WaitCodes(1, 10s) == std::vector<std::uint64_t>{COMMAND};
            plug.series.back().push_back(Milliseconds(Clock::now() - plugged).count());
            tadpole_.WaitCodes(1, 5s);
            bed_.Unplug(device);
            if (!arrived) {
                std::fprintf(stderr, "bench: no command after plug %d\n", index);
                return false;
            }
        }
        service.Signal(SIGTERM);
        service.WaitExit();
        return true;
    }

    bool Stops(Figure& sigterm, Figure& wmClose) {
        const zan::test::SimulatedHidDevice device = PlugIn();
        bool done = true;
        for (int index = 0; index < options_.stops && done; ++index) {
            done = Stop(device, sigterm, false) && Stop(device, wmClose, true);
        }
        bed_.Unplug(device);
        return done;
    }

    bool Reports(Figure& cpu, Figure& calls) {
        const zan::test::SimulatedHidDevice device = PlugIn();
        Process service = ServiceOnTestbed();
        bool done = session_.WaitForServiceWindow() && Report(device);
        if (done) {
            const auto before = CpuMs(service.pid());
            for (int index = 0; index < options_.reports && done; ++index) {
                done = Report(device);
            }
            const auto after = CpuMs(service.pid());
            if (before && after) {
                cpu.series.back().push_back((*after - *before) * 1000 / options_.reports);
            }
        }
        if (done && straceInstalled_) {
            done = CountCalls(device, service, calls);
        }
        service.Signal(SIGTERM);
        service.WaitExit();
        bed_.Unplug(device);
        if (!done) {
            std::fprintf(stderr, "bench: a report got no command\n");
        }
        return done;
    }

    // The least any reader pays for a report on this machine: a thread of
    // this process that waits in poll() for the node, reads the report and
    // sends one datagram each on two sockets connected to the relays once
    // and for all (no look-up, no pause, no decoding). With lookUps, it
    // finds each relay and posts through a window system as the service
    // does instead.
    bool ReportFloor(Figure& cpu, bool lookUps) {
        const zan::test::SimulatedHidDevice device = PlugIn();
        const zan::UniqueFd node(::open(device.devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        const zan::UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        const std::string folder = zan::EndpointFolder::FromEnvironment().path + "/";
        const zan::UniqueFd host1 =
            ConnectedSocket(folder + zan::EndpointName("TfrmForward", "Vellum"));
        const zan::UniqueFd host2 =
            ConnectedSocket(folder + zan::EndpointName("TfrmTadpoleForward", "ZanTadpoleResend"));
        if (!node || !stop || !host1 || !host2) {
            bed_.Unplug(device);
            return false;
        }
        zan::LinuxWindowSystem windows(zan::EndpointFolder::FromEnvironment());
        const auto lookUpAndPost = [&windows](const char* windowClass, const char* title) {
            if (const auto window = windows.FindWindow(windowClass, title)) {
                windows.PostMessage(*window, {MSG_HOST_COMMAND, COMMAND, 0});
            }
        };
        std::atomic<pid_t> readerThread{0};
        std::thread reader([&] {
            readerThread = static_cast<pid_t>(::syscall(SYS_gettid));
            const auto message = zan::EncodeWindowMessage({MSG_HOST_COMMAND, COMMAND, 0});
            std::array<std::uint8_t, 64> report{};
            for (;;) {
                std::array<pollfd, 2> ready{{{node.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}}};
                if (::poll(ready.data(), ready.size(), 1000) < 0 || ready[1].revents != 0) {
                    return;
                }
                if ((ready[0].revents & POLLIN) != 0 &&
                    ::read(node.get(), report.data(), report.size()) > 0) {
                    if (lookUps) {
                        lookUpAndPost("TfrmForward", "Vellum");
                        lookUpAndPost("TfrmTadpoleForward", "ZanTadpoleResend");
                    } else {
                        ::send(host1.get(), message.data(), message.size(), MSG_NOSIGNAL);
                        ::send(host2.get(), message.data(), message.size(), MSG_NOSIGNAL);
                    }
                }
            }
        });
        while (readerThread == 0) {
            std::this_thread::yield();
        }
        bool done = Report(device);
        const auto before = ThreadCpuMs(readerThread);
        for (int index = 0; index < options_.reports && done; ++index) {
            done = Report(device);
        }
        const auto after = ThreadCpuMs(readerThread);
        ::eventfd_write(stop.get(), 1);
        reader.join();
        bed_.Unplug(device);
        if (done && before && after) {
            cpu.series.back().push_back((*after - *before) * 1000 / options_.reports);
        }
        return done;
    }

    bool StraceInstalledHere() const { return straceInstalled_; }

    // Counted by a child: this process sees the testbed's /sys.
    std::string MachineTtys() {
        Process count = Process::Start({"sh", "-c", "ls /sys/class/tty | wc -l"}, false, machine_);
        std::string ttys = count.ReadLine(10s).value_or("?");
        count.WaitExit();
        return ttys;
    }

private:
    Process ServiceOnMachine() {
        return Process::Start({session_.ProgramPath().string()}, false, machine_);
    }
    Process ServiceOnTestbed() {
        return Process::Start({session_.ProgramPath().string()}, false, testbed_);
    }
    Process FloorOnMachine(const char* program) {
        return Process::Start({(BinDir() / program).string()}, false, machine_);
    }

    bool Ready(Process& process, bool isService) {
        return isService ? session_.WaitForServiceWindow() : process.WaitForLine("ready");
    }

    double StartUpCpu(Process process, bool isService) {
        double used = 0;
        if (Ready(process, isService)) {
            std::this_thread::sleep_for(SETTLE);
            used = CpuMs(process.pid()).value_or(0);
        }
        process.Signal(SIGTERM);
        process.WaitExit();
        return used;
    }

    // As a kernel announces a new node: the hidraw entry before its parents
    // exist, then again once the whole chain is there.
    zan::test::SimulatedHidDevice PlugIn() {
        zan::test::SimulatedHidDevice device = bed_.AddPalmkey();
        bed_.SendUevent(device, "add");
        return device;
    }

    bool Report(const zan::test::SimulatedHidDevice& device) {
        std::this_thread::sleep_for(REPORT_SPACING);
        bed_.WriteKey(device, COMBINATION, zan::test::PALMKEY_KIND_COMBINATION);
        return vellum_.WaitCodes(1, 10s) == std::vector<std::uint64_t>{COMMAND} &&
               tadpole_.WaitCodes(1, 10s) == std::vector<std::uint64_t>{COMMAND};
    }

    bool Stop(const zan::test::SimulatedHidDevice& device, Figure& figure, bool byMessage) {
        Process service = ServiceOnTestbed();
        if (!session_.WaitForServiceWindow() || !Report(device)) {
            std::fprintf(stderr, "bench: the service did not read the device\n");
            return false;
        }
        // The reader is back in its read, waiting for the next report.
        std::this_thread::sleep_for(SETTLE);
        zan::LinuxWindowSystem windows;
        const auto window = windows.FindWindow("#32770", "ZanDriverSrv");
        const auto asked = Clock::now();
        if (byMessage && window) {
            windows.PostMessage(*window, {MSG_WM_CLOSE, 0, 0});
        } else {
            service.Signal(SIGTERM);
        }
        WaitForEnd(service);
        figure.series.back().push_back(Milliseconds(Clock::now() - asked).count());
        return true;
    }

    bool CountCalls(const zan::test::SimulatedHidDevice& device, Process& service, Figure& calls) {
        const auto counted = session_.root() / "strace.txt";
        Process strace = Process::Start(
            {"strace", "-f", "-c", "-o", counted.string(), "-p", std::to_string(service.pid())},
            false, machine_);
        if (!strace.WaitForErrorLine("attached", 10s)) {
            return true;
        }
        bool done = true;
        for (int index = 0; index < options_.reports && done; ++index) {
            done = Report(device);
        }
        strace.Signal(SIGINT);
        strace.WaitExit();
        std::ifstream summary(counted);
        std::string line;
        while (std::getline(summary, line)) {
            std::istringstream fields(line);
            std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
            if (words.size() >= 5 && words.back() == "total") {
                calls.series.back().push_back(std::stod(words[3]) / options_.reports);
            }
        }
        return done;
    }

    Options options_;
    Session session_;  // first: the relays live in its runtime folder
    Relay vellum_{"TfrmForward", "Vellum"};
    Relay tadpole_{"TfrmTadpoleForward", "ZanTadpoleResend"};
    zan::test::SimulatedDeviceBed bed_;
    std::vector<std::string> machine_;
    std::vector<std::string> testbed_;
    bool straceInstalled_ = StraceInstalled();
};

}  // namespace

int main(int argc, char* argv[]) {
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: service_floor_bench [--series N] [--idle-seconds S] [--starts N] "
                     "[--plugs N] [--stops N] [--reports N] [--service PROGRAM]\n");
        return 2;
    }
    if (!zan::test::UnderUmockdevPreload()) {
        zan::test::ReexecUnderUmockdevWrapper(argc, argv);
        std::perror("service_floor_bench: umockdev-wrapper");
        return 1;
    }
    Bench bench(*options);
    std::printf(
        "ZanDriverSrv against the floor (qt_floor: Qt Core, a 1 s precise timer, a socket "
        "notifier;\nqt_floor_widgets: the same linked with Qt Widgets and Gui). %d series; per "
        "series %d start-ups, %d s idle,\n%d plugs, %d stops of each kind, %d reports. Idle and "
        "start-up headless on this machine\n(%s ttys, no Palmkey); the rest on a simulated "
        "Palmkey. Load average at start: %s.\n",
        options->series, options->starts, options->idleSeconds, options->plugs, options->stops,
        options->reports, bench.MachineTtys().c_str(), LoadAverage().c_str());
    std::fflush(stdout);

    std::vector<Figure> figures = {
        {"plug -> device open and reading", "ms", "<= 50", {}},
        {"idle CPU per 60 s, no device: service", "ms", "", {}},
        {"idle CPU per 60 s: floor (qt_floor)", "ms", "", {}},
        {"idle: service / floor, same minute", "x", "<= 1.5", {}},
        {"start-up CPU, exec -> settled: service", "ms", "<= floor + 5", {}},
        {"start-up CPU: floor (qt_floor)", "ms", "", {}},
        {"start-up CPU: floor (qt_floor_widgets)", "ms", "", {}},
        {"SIGTERM -> exit, reader in its read", "ms", "median <= 5", {}},
        {"WM_CLOSE -> exit, reader in its read", "ms", "median <= 5", {}},
        {"CPU per combination report (read, 2 posts)", "us", "<= 90", {}},
        {"  floor: poll, read, 2 sends on kept sockets", "us", "", {}},
        {"  the same with 2 look-ups and posts", "us", "", {}},
        {"system calls per combination report", "", "", {}},
    };
    bool measured = true;
    for (int series = 0; series < options->series && measured; ++series) {
        for (Figure& figure : figures) {
            figure.series.emplace_back();
        }
        bench.Idle(figures[1], figures[2], figures[3]);
        bench.StartUps(figures[4], figures[5], figures[6]);
        measured = bench.Plugs(figures[0]) && bench.Stops(figures[7], figures[8]) &&
                   bench.Reports(figures[9], figures[12]) &&
                   bench.ReportFloor(figures[10], false) && bench.ReportFloor(figures[11], true);
    }
    Print(figures);
    const zan_test::SeriesSummary serviceStart = zan_test::Summarise(figures[4].All());
    std::printf(
        "start-up, service - floor (medians): %.1f ms (qt_floor), %.1f ms "
        "(qt_floor_widgets)\n",
        serviceStart.median - zan_test::Summarise(figures[5].All()).median,
        serviceStart.median - zan_test::Summarise(figures[6].All()).median);
    if (!bench.StraceInstalledHere()) {
        std::printf("system calls not counted: strace is not installed\n");
    }
    std::printf("Load average at the end: %s.\n", LoadAverage().c_str());
    return measured ? 0 : 1;
}
