/*
 * Starts a program with fork and execvpe, learns through a close-on-exec pipe whether the exec
 * worked, and then holds a pidfd that becomes readable when the child ends. The argument and
 * environment arrays are built before fork, so the child only makes system calls between fork and
 * exec. Reap waits for the child and caches its shell-style status, so TerminateAndReap, Reap and
 * the destructor wait for it at most once.
 */
#include "child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/errno_text.h"
#include "platform/unique_fd.h"

using zan::ErrnoText;

namespace {

// Calls pidfd_open through syscall directly; on failure it returns -1 with errno set, which Start
// sees through valid().
int OpenPidFd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// This process's environment with `settings` in place of the variables of
// the same names. Made before fork: the child of a threaded parent must not
// allocate.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
    std::vector<std::string> environment;
    // The name is the text before the first '=', e.g. "PATH" for "PATH=/bin"; an entry with no '='
    // is its own name.
    const auto name = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const bool replaced =
            std::any_of(settings.begin(), settings.end(),
                        [&](const auto& setting) { return name(setting) == name(variable); });
        // An inherited variable is dropped when any setting shares its name, and every setting is
        // appended after the inherited ones, so duplicates within `settings` all stay.
        if (!replaced) {
            environment.emplace_back(variable);
        }
    }
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

// The pointers borrow the strings' buffers, so `strings` must outlive the result and must not be
// changed while it is in use.
std::vector<char*> NullTerminated(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const auto& text : strings) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// E.g. death by SIGTERM (15) gives 128 + 15 = 143; any other status gives 1.
int ShellStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return 1;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& settings,
                                                std::string& error) {
    if (argv.empty()) {
        error = "no command to run";
        return std::nullopt;
    }
    const std::vector<char*> arguments = NullTerminated(argv);
    const std::vector<std::string> environment = ChildEnvironment(settings);
    const std::vector<char*> environmentPointers = NullTerminated(environment);

    // A close-on-exec pipe tells the parent whether exec worked: it reads
    // errno from a failed exec, or end-of-file after a good one.
    int execReport[2];
    // O_CLOEXEC makes a good exec close the child's writer, which is what lets the parent see
    // end-of-file.
    if (::pipe2(execReport, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + ErrnoText(errno);
        return std::nullopt;
    }
    zan::UniqueFd reportReader(execReport[0]);
    zan::UniqueFd reportWriter(execReport[1]);
    // Taken before fork so the child can tell whether the parent already died before
    // PR_SET_PDEATHSIG was in place.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + ErrnoText(errno);
        return std::nullopt;
    }
    if (pid == 0) {
        reportReader.Reset();
        // If the simulator is killed outright, the program must not outlive
        // it: it gets the SIGTERM it would have had at a normal end.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
            ::_exit(127);
        }
        // The child starts with an empty mask, so signals the caller blocked are unblocked again
        // for the program.
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        ::execvpe(arguments[0], arguments.data(), environmentPointers.data());
        // errno is saved before write can change it.
        const int execErrno = errno;
        [[maybe_unused]] const ssize_t written =
            ::write(reportWriter.get(), &execErrno, sizeof execErrno);
        ::_exit(127);
    }
    // The parent must drop its copy of the writer, or read would never see end-of-file after a
    // good exec.
    reportWriter.Reset();
    int execErrno = 0;
    ssize_t got = 0;
    do {
        got = ::read(reportReader.get(), &execErrno, sizeof execErrno);
    } while (got < 0 && errno == EINTR);
    reportReader.Reset();
    // Only a full int means exec failed; that child has already called _exit(127), so waitpid
    // returns promptly.
    if (got == static_cast<ssize_t>(sizeof execErrno)) {
        ::waitpid(pid, nullptr, 0);
        error = "cannot run " + argv[0] + ": " + ErrnoText(execErrno);
        return std::nullopt;
    }
    // If no pidfd can be had, the running child is killed and reaped so that no process is left
    // behind.
    zan::UniqueFd pidfd(OpenPidFd(pid));
    if (!pidfd.valid()) {
        error = std::string("pidfd_open: ") + ErrnoText(errno);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return ChildProcess(pid, std::move(pidfd));
}

// The moved-from object gets pid -1, so its destructor does nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        TerminateAndReap();
    }
}

int ChildProcess::TerminateAndReap() {
    if (status_) {
        return *status_;
    }
    ::kill(pid_, SIGTERM);
    return Reap();
}

int ChildProcess::Reap() {
    if (status_) {
        return *status_;
    }
    int waitStatus = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(pid_, &waitStatus, 0);
    } while (reaped < 0 && errno == EINTR);
    // A failed waitpid records status 1, so later calls return it without waiting again.
    status_ = reaped == pid_ ? ShellStatus(waitStatus) : 1;
    return *status_;
}
