// The process table on the real /proc, with stand-in programs started under
// names of their own: found by name (short and longer than the kernel's
// 15-byte command name), asked to end with SIGTERM, never found once ended.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/launcher.h"
#include "platform/processes.h"
#include "service_harness.h"
#include "zan_test_support/launch_probe.h"
#include "zan_test_support/wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto WAIT = 10s;

class ProcessTableTest : public testing::Test {
protected:
    // A name no other process on the machine has.
    std::string UniqueName(const std::string& stem) const {
        return stem + std::to_string(::getpid());
    }

    // The stand-in under `name`: a link, so that the kernel names the
    // process after it.
    int StartStandIn(const std::string& name) {
        const fs::path link = dir_.path() / name;
        fs::create_symlink(zan_test::LaunchProbeProgram(), link);
        const auto started = launcher_.Start({link.string()});
        EXPECT_TRUE(started.ok()) << started.error().message;
        return started.ok() ? started.value().pid : 0;
    }

    service_test::TempDir dir_;
    zan_test::ProbeReports reports_{dir_.path() / "reports", /*stay=*/true};
    zan::LinuxLauncher launcher_;
    zan::LinuxProcessTable processes_;
};

TEST_F(ProcessTableTest, FindsAStandInByItsNameAndEndsIt) {
    for (const std::string& name : {UniqueName("si"), UniqueName("stand-in-with-a-long-name-")}) {
        SCOPED_TRACE(name);
        const int pid = StartStandIn(name);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(reports_.WaitFor(pid, WAIT));
        EXPECT_EQ(processes_.FindRunning(name), std::vector<int>{pid});
        EXPECT_TRUE(processes_.FindRunning(name.substr(0, name.size() - 1)).empty())
            << "a prefix of the name is another program";

        EXPECT_TRUE(processes_.Terminate(pid));
        EXPECT_TRUE(reports_.WaitForTerminated(pid, WAIT));
        // An ended process that nobody has reaped yet is a zombie: not running.
        EXPECT_TRUE(
            zan_test::WaitUntil([&] { return processes_.FindRunning(name).empty(); }, WAIT));
    }
}

TEST_F(ProcessTableTest, NeverFindsTheCallerOrNothing) {
    // Other runs of this test program may be running: only this one must
    // never be among them.
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    const std::vector<int> running = processes_.FindRunning(self);
    EXPECT_EQ(std::find(running.begin(), running.end(), ::getpid()), running.end());
    EXPECT_TRUE(processes_.FindRunning("").empty());
    EXPECT_FALSE(processes_.Terminate(0));
    EXPECT_FALSE(processes_.Terminate(-1)) << "-1 would signal every process";
}

}  // namespace
