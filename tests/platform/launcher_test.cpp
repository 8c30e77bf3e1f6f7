// The launcher with real processes: what "open" means for each kind of
// path, arguments that no shell ever splits, the slate a started program
// gets, failures that are reported, and no zombie after many starts.

#include "platform/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../service_logic/case_name.h"
#include "platform/unique_fd.h"
#include "service_harness.h"
#include "zan_test_support/launch_probe.h"
#include "zan_test_support/wait_until.h"

namespace zan {
// Found by gtest through the enum's namespace: failures name the kind.
void PrintTo(LaunchErrorKind kind, std::ostream* out) {
    *out << LaunchErrorKindName(kind);
}
}  // namespace zan

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto WAIT = 10s;

void WriteFile(const fs::path& path, const std::string& text, fs::perms permissions) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, permissions);
}

const fs::perms EXECUTABLE = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
const fs::perms READABLE = fs::perms::owner_read | fs::perms::owner_write;

void InstallProbeAs(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(zan_test::LaunchProbeProgram(), path, fs::copy_options::overwrite_existing);
    fs::permissions(path, EXECUTABLE);
}

// The ignored signals of a SigIgn mask that a program can change. The C
// library keeps the signals below SIGRTMIN above 31 for itself (glibc: 32,
// 33) and refuses to set them, so one ignored by an ancestor (GNU make
// ignores them for its commands) is passed on as it is; the started
// program's C library sets them itself when it needs them.
std::uint64_t SettableIgnored(const std::string& sigIgn) {
    std::uint64_t mask = std::stoull(sigIgn, nullptr, 16);
    for (int reserved = 32; reserved < SIGRTMIN; ++reserved) {
        mask &= ~(std::uint64_t{1} << (reserved - 1));
    }
    return mask;
}

// Descriptors of this process, for before/after comparisons.
std::size_t OpenDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Processes whose parent is this process, in any state.
std::vector<int> ChildrenOfThisProcess() {
    std::vector<int> children;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0) {
                if (line.substr(line.find_first_not_of(" \t", 5)) == self) {
                    children.push_back(std::stoi(name));
                }
                break;
            }
        }
    }
    return children;
}

class LauncherTest : public testing::Test {
protected:
    fs::path Root() const { return dir_.path(); }
    fs::path Bin() const { return Root() / "bin"; }

    service_test::TempDir dir_;
    zan::LinuxLauncher launcher_;
};

// --- What "open" means -------------------------------------------------

struct OpenCase {
    const char* what;
    std::string path;  // "@" stands for the scratch folder
    // Expected command with "@" for the scratch folder; empty: an error.
    std::vector<std::string> command;
    zan::LaunchErrorKind error = zan::LaunchErrorKind::NotFound;
};

void PrintTo(const OpenCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

std::string Expand(const std::string& text, const fs::path& root) {
    std::string expanded = text;
    if (const std::size_t at = expanded.find('@'); at != std::string::npos) {
        expanded.replace(at, 1, root.string());
    }
    return expanded;
}

class OpenCommandTest : public LauncherTest, public testing::WithParamInterface<OpenCase> {
protected:
    void SetUp() override {
        WriteFile(Bin() / "tool", "#!/bin/sh\n", EXECUTABLE);
        WriteFile(Bin() / "xdg-open", "#!/bin/sh\n", EXECUTABLE);
        WriteFile(Bin() / "gio", "#!/bin/sh\n", EXECUTABLE);
        WriteFile(Root() / "only-here", "#!/bin/sh\n", EXECUTABLE);
        WriteFile(Root() / "apps" / "my tool; 'it's \"here\"", "#!/bin/sh\n", EXECUTABLE);
        WriteFile(Root() / "notes.txt", "notes\n", READABLE);
        WriteFile(Root() / "board.desktop", "[Desktop Entry]\n", READABLE);
        fs::create_directories(Root() / "lessons");
        // The current folder holds programs of the same names: none may be
        // found through it.
        previous_ = fs::current_path();
        fs::current_path(Root());
    }
    void TearDown() override { fs::current_path(previous_); }

    fs::path previous_;
};

TEST_P(OpenCommandTest, FollowsTheRulesForEachKindOfPath) {
    // Empty and relative entries stand for the current folder.
    const std::string searchPath = ":" + Bin().string() + ":.:bin-relative";
    const auto command = zan::OpenCommand(Expand(GetParam().path, Root()), searchPath);
    if (GetParam().command.empty()) {
        ASSERT_FALSE(command.ok()) << command.value().front();
        EXPECT_EQ(command.error().kind, GetParam().error) << command.error().message;
        EXPECT_FALSE(command.error().message.empty());
        return;
    }
    ASSERT_TRUE(command.ok()) << command.error().message;
    std::vector<std::string> expected;
    for (const std::string& part : GetParam().command) {
        expected.push_back(Expand(part, Root()));
    }
    EXPECT_EQ(command.value(), expected);
}

using zan::LaunchErrorKind;

INSTANTIATE_TEST_SUITE_P(
    Paths, OpenCommandTest,
    testing::Values(
        OpenCase{"empty", "", {}, LaunchErrorKind::NothingToOpen},
        OpenCase{"settings marker 0", "0", {}, LaunchErrorKind::NothingToOpen},
        OpenCase{"bare name on PATH", "tool", {"@/bin/tool"}},
        OpenCase{"bare name only in the current folder", "only-here", {}},
        OpenCase{"bare name nowhere", "no-such-tool", {}},
        OpenCase{"old Windows path", "C:\\Tools\\tool.exe", {}},
        OpenCase{"relative with a folder", "bin/tool", {}, LaunchErrorKind::NothingToOpen},
        OpenCase{
            "relative to the current folder", "./only-here", {}, LaunchErrorKind::NothingToOpen},
        OpenCase{"absolute program with shell characters",
                 "@/apps/my tool; 'it's \"here\"",
                 {"@/apps/my tool; 'it's \"here\""}},
        OpenCase{"absolute document", "@/notes.txt", {"@/bin/xdg-open", "@/notes.txt"}},
        OpenCase{"absolute folder", "@/lessons", {"@/bin/xdg-open", "@/lessons"}},
        OpenCase{"desktop entry", "@/board.desktop", {"@/bin/gio", "launch", "@/board.desktop"}},
        OpenCase{"absolute and missing", "@/gone.txt", {}}),
    CaseName<OpenCase>);

TEST_F(LauncherTest, AFileWithoutItsHandlerInstalledSaysSo) {
    WriteFile(Root() / "notes.txt", "notes\n", READABLE);
    WriteFile(Root() / "board.desktop", "[Desktop Entry]\n", READABLE);
    for (const char* file : {"notes.txt", "board.desktop"}) {
        const auto command = zan::OpenCommand((Root() / file).string(), Bin().string());
        ASSERT_FALSE(command.ok()) << file;
        EXPECT_EQ(command.error().kind, LaunchErrorKind::NoHandler);
        EXPECT_NE(command.error().message.find("not installed"), std::string::npos)
            << command.error().message;
    }
}

// --- Starting for real -------------------------------------------------

TEST_F(LauncherTest, EveryArgumentArrivesWholeAndNoShellRuns) {
    const zan_test::ProbeReports reports(Root() / "reports");
    const fs::path program = Root() / "apps" / "probe; rm -rf 'x' \"$HOME\"";
    InstallProbeAs(program);
    const std::vector<std::string> argv = {
        program.string(), "two words", "semi;colon", "$(touch " + (Root() / "pwned").string() + ")",
        "'quoted'",       "*"};

    const auto started = launcher_.Start(argv);
    ASSERT_TRUE(started.ok()) << started.error().message;
    const auto report = reports.WaitFor(started.value().pid, WAIT);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->args, argv);
    EXPECT_FALSE(fs::exists(Root() / "pwned"));
}

TEST_F(LauncherTest, TheProgramGetsACleanSlate) {
    const zan_test::ProbeReports reports(Root() / "reports");
    ::setenv("HOME", Root().c_str(), 1);
    // What a caller may hold: blocked and ignored signals, descriptors
    // without close-on-exec.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    sigset_t previousMask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousPipe {};
    ::sigaction(SIGPIPE, &ignore, &previousPipe);
    const zan::UniqueFd inherited(::open("/dev/zero", O_RDONLY));
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const zan::UniqueFd pairA(pair[0]);
    const zan::UniqueFd pairB(pair[1]);

    const auto started = launcher_.Start({zan_test::LaunchProbeProgram().string()});
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previousPipe, nullptr);

    ASSERT_TRUE(started.ok()) << started.error().message;
    const auto report = reports.WaitFor(started.value().pid, WAIT);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->blocked, "0000000000000000");
    EXPECT_EQ(SettableIgnored(report->ignored), 0U) << report->ignored;
    const std::map<int, std::string> nullOnly = {
        {0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
    EXPECT_EQ(report->fds, nullOnly);
    EXPECT_EQ(fs::path(report->cwd), Root());
    EXPECT_NE(report->sid, ::getsid(0)) << "the program runs in a session of its own";
}

struct StartFailureCase {
    const char* what;
    std::string program;  // "@" stands for the scratch folder
    LaunchErrorKind error;
};

void PrintTo(const StartFailureCase& testCase, std::ostream* out) {
    *out << testCase.what;
}

class StartFailureTest : public LauncherTest,
                         public testing::WithParamInterface<StartFailureCase> {};

TEST_P(StartFailureTest, IsReportedNotSwallowed) {
    WriteFile(Root() / "plain.txt", "not a program\n", READABLE);
    WriteFile(Root() / "no-interpreter", "echo hello\n", EXECUTABLE);
    fs::create_directories(Root() / "folder");
    const auto started = launcher_.Start({Expand(GetParam().program, Root())});
    ASSERT_FALSE(started.ok()) << "pid " << started.value().pid;
    EXPECT_EQ(started.error().kind, GetParam().error) << started.error().message;
    EXPECT_NE(started.error().message.find("cannot start"), std::string::npos)
        << started.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StartFailureTest,
    testing::Values(StartFailureCase{"missing", "@/missing", LaunchErrorKind::NotFound},
                    StartFailureCase{"not executable", "@/plain.txt", LaunchErrorKind::StartFailed},
                    StartFailureCase{"no interpreter line", "@/no-interpreter",
                                     LaunchErrorKind::StartFailed},
                    StartFailureCase{"a folder", "@/folder", LaunchErrorKind::StartFailed},
                    StartFailureCase{"relative", "launch_probe", LaunchErrorKind::StartFailed}),
    CaseName<StartFailureCase>);

TEST_F(LauncherTest, HundredStartsLeaveNoZombieAndNoDescriptor) {
    const zan_test::ProbeReports reports(Root() / "reports");
    const std::size_t descriptorsBefore = OpenDescriptorCount();
    constexpr int STARTS = 100;
    for (int index = 0; index < STARTS; ++index) {
        const auto started = launcher_.Start({zan_test::LaunchProbeProgram().string()});
        ASSERT_TRUE(started.ok()) << started.error().message;
    }
    ASSERT_TRUE(zan_test::WaitUntil([&] { return reports.Reported().size() == STARTS; }, WAIT))
        << reports.Reported().size() << " of " << STARTS << " programs ran";
    EXPECT_EQ(ChildrenOfThisProcess(), std::vector<int>{});
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a child of the launcher is left to reap";
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

TEST_F(LauncherTest, OpenStartsTheHandlerWithThePathAsOneArgument) {
    const zan_test::ProbeReports reports(Root() / "reports");
    InstallProbeAs(Bin() / "xdg-open");
    const std::string previousPath = std::getenv("PATH");
    ::setenv("PATH", Bin().c_str(), 1);
    const fs::path document = Root() / "Stunde 3; Brüche 'neu'.pdf";
    WriteFile(document, "%PDF\n", READABLE);

    const auto opened = launcher_.Open(document.string());
    ::setenv("PATH", previousPath.c_str(), 1);

    ASSERT_TRUE(opened.ok()) << opened.error().message;
    const auto report = reports.WaitFor(opened.value().pid, WAIT);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->args,
              (std::vector<std::string>{(Bin() / "xdg-open").string(), document.string()}));
}

TEST_F(LauncherTest, DesktopEntryStartsItsApplicationThroughGio) {
    if (!launcher_.FindProgram("gio")) {
        GTEST_SKIP() << "gio (Debian: libglib2.0-bin) is not installed";
    }
    const zan_test::ProbeReports reports(Root() / "reports");
    const fs::path entry = Root() / "Tafel Werkzeug.desktop";
    WriteFile(entry,
              "[Desktop Entry]\nType=Application\nName=Probe\nExec=" +
                  zan_test::LaunchProbeProgram().string() + " --from-entry\n",
              READABLE);

    const auto opened = launcher_.Open(entry.string());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    ASSERT_TRUE(zan_test::WaitUntil([&] { return !reports.Reported().empty(); }, WAIT))
        << "the entry's program never ran";
    const auto report = reports.WaitFor(reports.Reported().front(), WAIT);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->args.size(), 2U);
    EXPECT_EQ(report->args[1], "--from-entry");
}

}  // namespace
