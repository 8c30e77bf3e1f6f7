// ZanDriverSrv on a real kernel: a uhid Palmkey is the device, with a real
// hidraw node, udev's notices and the kernel's report framing; two
// `zanmsg listen` processes are the host applications' relays. Runs inside
// the test machine (zan_add_vm_test), as root. Elsewhere, without
// /dev/uhid, it skips and says why, unless started with --require-uhid, as
// the test machine does, where a missing device is a failure.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/endpoints.h"
#include "service_constants.h"
#include "service_harness.h"
#include "simulated_palmkey/simulated_palmkey.h"
#include "uhid_device.h"

namespace {

using namespace service_test;
using zan::test::UhidDevice;

constexpr auto PLUG_WAIT = 10s;

bool g_requireUhid = false;

// A host relay played by `zanmsg listen`, which prints one line
// "MESSAGE WPARAM LPARAM" per message.
class ListeningRelay {
public:
    ListeningRelay(std::string windowClass, std::string title)
        : windowClass_(std::move(windowClass)),
          title_(std::move(title)),
          process_(Process::Start({(BinDir() / "zanmsg").string(), "listen", windowClass_, title_},
                                  false)) {}

    bool WaitUntilListening() const {
        zan::LinuxWindowSystem windows;
        const auto deadline = Clock::now() + LONG_WAIT;
        while (!windows.FindWindow(windowClass_, title_)) {
            if (Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // The wParam of the next host command, or nullopt when none came.
    std::optional<std::uint64_t> NextCommand() {
        while (const auto line = process_.ReadLine(LONG_WAIT)) {
            std::istringstream fields(*line);
            std::uint32_t message = 0;
            std::uint64_t wParam = 0;
            if (fields >> message >> wParam && message == MSG_HOST_COMMAND) {
                return wParam;
            }
        }
        return std::nullopt;
    }

    const std::string& title() const { return title_; }
    std::string Stderr() { return process_.Stderr(); }

private:
    std::string windowClass_;
    std::string title_;
    Process process_;
};

// What a process holds: its descriptors by kind (numbers of sockets, pipes
// and hidraw nodes vary from one open to the next and are masked) and its
// thread count.
struct ProcessCensus {
    std::multiset<std::string> descriptors;
    std::size_t threads = 0;
    friend bool operator==(const ProcessCensus&, const ProcessCensus&) = default;
};

void PrintTo(const ProcessCensus& census, std::ostream* out) {
    *out << census.threads << " threads, " << census.descriptors.size() << " descriptors:";
    for (const auto& descriptor : census.descriptors) {
        *out << "\n    " << descriptor;
    }
}

std::vector<std::string> DescriptorTargets(pid_t pid) {
    std::vector<std::string> targets;
    std::error_code error;
    const auto folder = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error) {
            targets.push_back(target.string());
        }
    }
    return targets;
}

ProcessCensus TakeCensus(pid_t pid) {
    static const std::regex INODE_NUMBER(R"(:\[\d+\])");
    static const std::regex HIDRAW_NUMBER(R"(^/dev/hidraw\d+)");
    ProcessCensus census;
    for (const auto& target : DescriptorTargets(pid)) {
        census.descriptors.insert(std::regex_replace(
            std::regex_replace(target, INODE_NUMBER, ":[]"), HIDRAW_NUMBER, "/dev/hidraw*"));
    }
    std::error_code error;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        ++census.threads;
    }
    return census;
}

// A thread that was just joined can linger in /proc for a moment: a census
// counts once it holds still.
ProcessCensus SettledCensus(pid_t pid) {
    ProcessCensus previous = TakeCensus(pid);
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::this_thread::sleep_for(100ms);
        ProcessCensus current = TakeCensus(pid);
        if (current == previous) {
            return current;
        }
        previous = std::move(current);
    }
    return previous;
}

// Polls for a census equal to `expected`; returns the last one taken.
ProcessCensus CensusMatching(pid_t pid, const ProcessCensus& expected) {
    const auto deadline = Clock::now() + LONG_WAIT;
    ProcessCensus census = TakeCensus(pid);
    while (!(census == expected) && Clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        census = TakeCensus(pid);
    }
    return census;
}

std::set<std::string> ThreadIds(pid_t pid) {
    std::set<std::string> ids;
    std::error_code error;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        ids.insert(task.path().filename().string());
    }
    return ids;
}

bool Holds(pid_t pid, const std::string& node) {
    const auto targets = DescriptorTargets(pid);
    return std::find(targets.begin(), targets.end(), node) != targets.end();
}

bool HoldsAnyHidraw(pid_t pid) {
    const auto targets = DescriptorTargets(pid);
    return std::any_of(targets.begin(), targets.end(),
                       [](const std::string& target) { return target.starts_with("/dev/hidraw"); });
}

class UhidServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/dev/uhid", W_OK) != 0) {
            ASSERT_FALSE(g_requireUhid) << "/dev/uhid cannot be written, though required";
            GTEST_SKIP() << "needs /dev/uhid: this test runs inside the test machine";
        }
        for (auto* relay : {&vellum_, &tadpole_}) {
            ASSERT_TRUE(relay->WaitUntilListening()) << relay->title() << ": " << relay->Stderr();
        }
        // Combination rows 4 and 7 (combination numbers 4 and 1) post host
        // commands 37 and 53 through their action codes.
        auto rows = BuiltInRows();
        rows[4].combination = 10;
        rows[7].combination = 11;
        session_.WriteDeliveredDocument(MakeDocument(0, rows, rows));
        service_.emplace(Process::Start({session_.ProgramPath().string()}, false));
        ASSERT_TRUE(session_.WaitForServiceWindow());
    }

    void TearDown() override {
        if (!service_) {
            return;
        }
        service_->Signal(SIGTERM);
        EXPECT_EQ(service_->WaitExit(), 0) << service_->Stderr();
    }

    pid_t ServicePid() const { return service_->pid(); }

    void Plug() {
        palmkey_.emplace(
            zan::test::UhidDeviceSpec{.vendorId = zan::test::PALMKEY_VENDOR_ID,
                                      .productId = zan::test::PALMKEY_PRODUCT_ID,
                                      .reportDescriptor = zan::test::PalmkeyReportDescriptor(),
                                      .name = "Palmkey"},
            PLUG_WAIT);
    }
    void Unplug() { palmkey_.reset(); }

    // The service opens the node a poll tick after the arrival notice.
    ::testing::AssertionResult WaitUntilServiceReads() const {
        if (WaitFor([&] { return Holds(ServicePid(), palmkey_->HidrawNode()); })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the service does not read " << palmkey_->HidrawNode() << "; it holds "
               << ::testing::PrintToString(TakeCensus(ServicePid()));
    }
    // A poll tick can open a new node before udev's arrival notice for it
    // comes; the notice then restarts the reader, and reports sent in
    // between are lost. Before reports are sent, every notice has to be
    // delivered and the same reader still running a poll tick later.
    ::testing::AssertionResult WaitUntilServiceReadsSteadily() const {
        const auto deadline = Clock::now() + LONG_WAIT;
        while (Clock::now() < deadline) {
            if (auto reads = WaitUntilServiceReads(); !reads) {
                return reads;
            }
            auto settle = Process::Start({"udevadm", "settle", "--timeout=20"}, false);
            if (settle.WaitExit() != 0) {
                return ::testing::AssertionFailure() << "udevadm settle: " << settle.Stderr();
            }
            const auto threads = ThreadIds(ServicePid());
            std::this_thread::sleep_for(std::chrono::milliseconds(TIMER_POLL_DEVICE_MS) + 200ms);
            if (Holds(ServicePid(), palmkey_->HidrawNode()) && ThreadIds(ServicePid()) == threads) {
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the service's reader keeps restarting";
    }
    ::testing::AssertionResult WaitUntilServiceLetGo() const {
        if (WaitFor([&] { return !HoldsAnyHidraw(ServicePid()); })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the service still holds a hidraw node: "
                                             << ::testing::PrintToString(TakeCensus(ServicePid()));
    }

    // One report as the kernel hands it on: {key field, kind}, no report id.
    void Send(std::uint8_t keyField, std::uint8_t kind) {
        palmkey_->SendInput(zan::test::PalmkeyInputReport(keyField, kind));
    }
    void Press(int key) { Send(static_cast<std::uint8_t>(key), REPORT_KIND_CLICK); }

    void ExpectAtBothRelays(const std::vector<std::uint64_t>& codes) {
        for (auto* relay : {&vellum_, &tadpole_}) {
            for (const std::uint64_t code : codes) {
                EXPECT_EQ(relay->NextCommand(), code) << "at " << relay->title();
            }
        }
    }

    Session session_;
    ListeningRelay vellum_{"TfrmForward", "Vellum"};
    ListeningRelay tadpole_{"TfrmTadpoleForward", "ZanTadpoleResend"};
    std::optional<Process> service_;
    std::optional<UhidDevice> palmkey_;

private:
    template <typename Condition>
    static bool WaitFor(Condition condition) {
        const auto deadline = Clock::now() + LONG_WAIT;
        while (!condition()) {
            if (Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
};

TEST_F(UhidServiceTest, ReportsFromTheKernelReachBothRelays) {
    Plug();
    ASSERT_TRUE(WaitUntilServiceReadsSteadily());

    struct Case {
        const char* name;
        std::vector<std::array<std::uint8_t, 2>> reports;  // {key field, kind}
        std::vector<std::uint64_t> codes;
    };
    const std::vector<Case> cases = {
        {"single press of key 1", {{1, REPORT_KIND_CLICK}}, {33}},
        {"single press of key 8", {{8, REPORT_KIND_CLICK}}, {17}},
        {"double press of key 3", {{3, REPORT_KIND_CLICK}, {3, REPORT_KIND_CLICK}}, {86, 22}},
        {"combination 4", {{4, REPORT_KIND_COMBINATION}}, {37}},
        {"combination 1, high nibble set", {{0xF1, REPORT_KIND_COMBINATION}}, {53}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        for (const auto& [keyField, kind] : testCase.reports) {
            Send(keyField, kind);
        }
        ExpectAtBothRelays(testCase.codes);
    }
}

TEST_F(UhidServiceTest, TwoHundredReplugsLeaveDescriptorsAndThreadsAsTheyWere) {
    // A first round lets the service make whatever it keeps for its life
    // (sockets of its first posts, Qt's helpers) before anything is counted.
    Plug();
    ASSERT_TRUE(WaitUntilServiceReadsSteadily());
    Press(2);
    ExpectAtBothRelays({48});
    Unplug();
    ASSERT_TRUE(WaitUntilServiceLetGo());
    const ProcessCensus withoutDevice = SettledCensus(ServicePid());
    Plug();
    ASSERT_TRUE(WaitUntilServiceReadsSteadily());
    Press(2);
    ExpectAtBothRelays({48});
    const ProcessCensus withDevice = SettledCensus(ServicePid());

    // Most cycles are quicker than the service's poll, so notices pile up
    // and removals land before, during and after the open; every tenth
    // waits until the service reads the new node and pulls it from under
    // the reader.
    constexpr int CYCLES = 200;
    constexpr std::array PAUSES = {0ms, 2ms, 10ms, 30ms};
    for (int cycle = 1; cycle <= CYCLES; ++cycle) {
        Unplug();
        std::this_thread::sleep_for(PAUSES[cycle % PAUSES.size()]);
        Plug();
        if (cycle % 10 == 0) {
            ASSERT_TRUE(WaitUntilServiceReads()) << "cycle " << cycle;
        } else {
            std::this_thread::sleep_for(PAUSES[(cycle / 4) % PAUSES.size()]);
        }
    }

    ASSERT_TRUE(WaitUntilServiceReadsSteadily());
    Press(2);
    ExpectAtBothRelays({48});
    EXPECT_EQ(CensusMatching(ServicePid(), withDevice), withDevice) << "device open";
    Unplug();
    ASSERT_TRUE(WaitUntilServiceLetGo());
    EXPECT_EQ(CensusMatching(ServicePid(), withoutDevice), withoutDevice) << "device unplugged";
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int index = 1; index < argc; ++index) {
        g_requireUhid = g_requireUhid || std::string_view(argv[index]) == "--require-uhid";
    }
    return RUN_ALL_TESTS();
}
