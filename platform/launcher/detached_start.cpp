// The double fork: the caller forks a short-lived helper, which leaves the
// caller's session and signal state, forks the program and ends at once.
// The caller reaps the helper; the program, orphaned, belongs to init (or
// the session's subreaper) and is never the caller's zombie.
//
// Between fork and exec the process is a copy of a multi-threaded one, so
// only async-signal-safe calls are made there: everything the children use
// is prepared before the first fork. A close-on-exec pipe carries the
// program's pid from the helper and, should exec fail, its errno from the
// program; end of file on it means exec succeeded.

#include "detached_start.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/errno_text.h"
#include "platform/unique_fd.h"

namespace zan::launcher_detail {
namespace {

enum class ReportKind : std::int32_t {
    ProgramPid = 1,
    ForkFailed = 2,
    ExecFailed = 3,
};

struct Report {
    ReportKind kind;
    std::int32_t value;
};

// Descriptors 0..2 of the program are about to be replaced; nothing the
// children still need may live there (a caller that closed its standard
// descriptors gets them back from open()).
UniqueFd AboveStandardDescriptors(UniqueFd fd) {
    if (!fd.valid() || fd.get() > STDERR_FILENO) {
        return fd;
    }
    return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

void SendReport(int fd, ReportKind kind, std::int32_t value) {
    const Report report{kind, value};
    [[maybe_unused]] const ssize_t written = ::write(fd, &report, sizeof report);
}

// Marks every descriptor from 3 up close-on-exec, so that exec drops all of
// them while the status pipe still reports a failed exec.
void DropDescriptorsOnExec() {
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    rlimit limit{};
    rlim_t last = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < last) {
        last = limit.rlim_cur;
    }
    for (rlim_t fd = STDERR_FILENO + 1; fd < last; ++fd) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
}

[[noreturn]] void RunProgram(char* const* arguments, int devNull, const char* folder,
                             int statusFd) {
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    if (::chdir(folder) != 0) {
        [[maybe_unused]] const int ignored = ::chdir("/");
    }
    DropDescriptorsOnExec();
    ::execve(arguments[0], arguments, environ);
    SendReport(statusFd, ReportKind::ExecFailed, errno);
    ::_exit(127);
}

[[noreturn]] void RunHelper(char* const* arguments, int devNull, const char* folder, int statusFd) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // Handlers are reset by exec anyway; ignored signals (SIGPIPE in many
    // programs) would stay ignored in the program.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        ::sigaction(signalNumber, &byDefault, nullptr);
    }
    const pid_t program = ::fork();
    if (program == 0) {
        RunProgram(arguments, devNull, folder, statusFd);
    }
    if (program < 0) {
        SendReport(statusFd, ReportKind::ForkFailed, errno);
        ::_exit(1);
    }
    SendReport(statusFd, ReportKind::ProgramPid, program);
    ::_exit(0);
}

std::string HomeFolder() {
    const char* home = ::secure_getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    return "/";
}

void ReapHelper(pid_t helper) {
    // ECHILD: the caller ignores SIGCHLD and the kernel reaped it already.
    while (::waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
    }
}

struct Reports {
    std::int32_t pid = 0;
    std::optional<Report> failure;
    bool complete = false;  // end of file: exec happened or failed
};

Reports ReadReports(int fd) {
    Reports reports;
    const auto deadline = std::chrono::steady_clock::now() + LAUNCH_REPORT_WAIT;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return reports;
        }
        Report report{};
        const ssize_t count = ::read(fd, &report, sizeof report);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count != static_cast<ssize_t>(sizeof report)) {
            reports.complete = count == 0;
            return reports;
        }
        if (report.kind == ReportKind::ProgramPid) {
            reports.pid = report.value;
        } else {
            reports.failure = report;
        }
    }
}

LaunchError StartError(const std::string& program, int error) {
    const LaunchErrorKind kind =
        error == ENOENT ? LaunchErrorKind::NotFound : LaunchErrorKind::StartFailed;
    return LaunchError{kind, "cannot start " + program + ": " + ErrnoText(error)};
}

}  // namespace

LaunchResult<Launched> StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty() || argv[0].front() != '/') {
        return LaunchError{LaunchErrorKind::StartFailed,
                           "cannot start a program without an absolute path"};
    }
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    const std::string folder = HomeFolder();

    const UniqueFd devNull =
        AboveStandardDescriptors(UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    int pipeEnds[2] = {-1, -1};
    if (!devNull.valid() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return StartError(argv[0], errno);
    }
    const UniqueFd readEnd = AboveStandardDescriptors(UniqueFd(pipeEnds[0]));
    UniqueFd writeEnd = AboveStandardDescriptors(UniqueFd(pipeEnds[1]));
    if (!readEnd.valid() || !writeEnd.valid()) {
        return StartError(argv[0], errno);
    }

    const pid_t helper = ::fork();
    if (helper == 0) {
        RunHelper(arguments.data(), devNull.get(), folder.c_str(), writeEnd.get());
    }
    const int forkError = errno;
    writeEnd.Reset();
    if (helper < 0) {
        return StartError(argv[0], forkError);
    }
    ReapHelper(helper);
    const Reports reports = ReadReports(readEnd.get());
    if (reports.failure) {
        return StartError(argv[0], reports.failure->value);
    }
    if (reports.pid <= 0) {
        return LaunchError{LaunchErrorKind::StartFailed,
                           "cannot start " + argv[0] + ": the start helper ended early"};
    }
    return Launched{reports.pid, argv};
}

}  // namespace zan::launcher_detail
