/*
 * Provides test helpers for a service binary. Process spawns a child with piped stdin, stdout and
 * stderr, reads its output line by line against deadlines, and reaps it, terminating it on
 * destruction if needed. Relay waits on a window-message endpoint with the same deadline style.
 * Session builds a private run/home/program tree, points process-wide environment variables at it,
 * copies the service binary in, and writes its XML document atomically. Children started through
 * Process::Start without an explicit environment inherit whatever Session and ScopedEnvironment
 * have set at that moment, so setup has to come before the spawn.
 */
#include "service_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

// The process environment, passed unchanged to children when no explicit environment is given.
extern char** environ;

namespace service_test {

namespace {

// Clamps to zero because a negative poll timeout would block forever. A deadline already 3 ms in
// the past gives 0, so poll only checks once.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Resets the descriptor to -1 so repeated calls do nothing; other code treats -1 as closed.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Uses the shell convention: exit 3 gives 3, death by signal 15 gives 143, and any other status
// gives -1.
int ShellStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
}

// O_CLOEXEC keeps these ends out of later children; the dup2 actions in Spawn create inheritable
// copies on descriptors 0 to 2. Throws if pipe2 fails.
std::array<int, 2> Pipe() {
    std::array<int, 2> fds{-1, -1};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    return fds;
}

}  // namespace

std::filesystem::path BinDir() {
    return ZAN_TEST_BIN_DIR;
}

// Counts entries under /proc/self/task, which holds one entry per thread of this process.
long ThreadCount() {
    long count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// mkdtemp rewrites the XXXXXX in place, which is why it needs a mutable buffer. Throws if no
// directory could be created.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zan-service-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

// Errors are discarded because a destructor must not throw.
TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Records nullopt when the variable was unset, so the destructor unsets it again rather than
// leaving it empty.
ScopedEnvironment::ScopedEnvironment(const char* name, const std::optional<std::string>& value)
    : name_(name) {
    if (const char* previous = std::getenv(name)) {
        previous_ = previous;
    }
    Set(value);
}

ScopedEnvironment::~ScopedEnvironment() {
    Set(previous_);
}

void ScopedEnvironment::Set(const std::optional<std::string>& value) const {
    if (value) {
        ::setenv(name_, value->c_str(), 1);
    } else {
        ::unsetenv(name_);
    }
}

Process Process::Start(const std::vector<std::string>& argv, bool withStdin) {
    return Spawn(argv, withStdin, environ);
}

// The pointers borrow from environment and stay valid only because Spawn finishes before this
// vector is destroyed. exec requires the null terminator.
Process Process::Start(const std::vector<std::string>& argv, bool withStdin,
                       const std::vector<std::string>& environment) {
    std::vector<char*> variables;
    for (const auto& variable : environment) {
        variables.push_back(const_cast<char*>(variable.c_str()));
    }
    variables.push_back(nullptr);
    return Spawn(argv, withStdin, variables.data());
}

// argv must not be empty. posix_spawnp searches PATH when argv[0] has no slash. Without withStdin,
// stdin comes from /dev/null, so the child reads EOF at once.
Process Process::Spawn(const std::vector<std::string>& argv, bool withStdin,
                       char* const* environment) {
    std::vector<char*> arguments;
    for (const auto& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);

    auto in = withStdin ? Pipe() : std::array<int, 2>{-1, -1};
    auto out = Pipe();
    auto err = Pipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withStdin) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends. If out[1] stayed open here, reads would never reach
    // EOF after the child exits.
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    // A failed spawn also closes the parent's ends before throwing, so nothing leaks.
    if (spawned != 0) {
        CloseFd(in[1]);
        CloseFd(out[0]);
        CloseFd(err[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
    return Process(pid, in[1], out[0], err[0]);
}

// The moved-from object gets -1 everywhere, so its destructor neither closes nor kills anything.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      outBuffer_(std::move(other.outBuffer_)),
      errBuffer_(std::move(other.errBuffer_)),
      status_(other.status_) {}

// Stdin is closed first, so a child reading it sees EOF before it is signalled.
Process::~Process() {
    CloseFd(in_);
    // A child still running after a failed test gets the chance to end its
    // own children first.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGTERM);
        // WaitExit caches the status. After a 5 s grace period, SIGKILL and a blocking waitpid
        // make sure the child is reaped.
        if (!WaitExit(5s)) {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
        }
    }
    CloseFd(out_);
    CloseFd(err_);
}

// Appends the newline. The write result is ignored, and once stdin is closed the call does
// nothing.
void Process::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    if (in_ >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(in_, text.data(), text.size());
    }
}

void Process::CloseStdin() {
    CloseFd(in_);
}

// Stdout and stderr each keep their own buffer, so lines from the two streams never mix.
std::optional<std::string> Process::ReadLine(std::chrono::milliseconds timeout) {
    return ReadLineFrom(out_, outBuffer_, timeout);
}

bool Process::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
    return WaitForLineFrom(out_, outBuffer_, text, timeout);
}

std::optional<std::string> Process::ReadErrorLine(std::chrono::milliseconds timeout) {
    return ReadLineFrom(err_, errBuffer_, timeout);
}

bool Process::WaitForErrorLine(const std::string& text, std::chrono::milliseconds timeout) {
    return WaitForLineFrom(err_, errBuffer_, text, timeout);
}

// Complete lines already buffered come first, even after the descriptor is closed, and their
// newline is stripped. A buffer "a\nb" returns "a" and keeps "b". Text after the last newline is
// never returned here.
std::optional<std::string> Process::ReadLineFrom(int& fd, std::string& buffer,
                                                 std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const auto end = buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        if (fd < 0) {
            return std::nullopt;
        }
        pollfd pending{fd, POLLIN, 0};
        // Covers both timeout and poll error; unread data stays in the pipe for the next call.
        if (::poll(&pending, 1, RemainingMs(deadline)) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // EOF or a read error closes the descriptor, and the loop drains any lines still buffered
        // before returning nullopt.
        if (got <= 0) {
            CloseFd(fd);
            continue;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

// Matches by substring and discards the non-matching lines it reads. Each read gets only the time
// left, so the whole call stays within timeout. Returns false at EOF.
bool Process::WaitForLineFrom(int& fd, std::string& buffer, const std::string& text,
                              std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const auto line =
            ReadLineFrom(fd, buffer, std::chrono::milliseconds(RemainingMs(deadline)));
        if (!line) {
            return false;
        }
        if (line->find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Signals only while the child is unreaped; once it is reaped, the pid could belong to another
// process.
void Process::Signal(int signalNumber) const {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, signalNumber);
    }
}

// Returns the cached status if the child was already reaped. Otherwise it polls waitpid with
// WNOHANG; a zero timeout makes exactly one check.
std::optional<int> Process::WaitExit(std::chrono::milliseconds timeout) {
    if (status_) {
        return status_;
    }
    const auto deadline = Clock::now() + timeout;
    while (true) {
        int waitStatus = 0;
        const pid_t reaped = ::waitpid(pid_, &waitStatus, WNOHANG);
        if (reaped == pid_) {
            status_ = ShellStatus(waitStatus);
            return status_;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        // Seen within a millisecond: a test may start the next process the
        // moment this one has ended.
        std::this_thread::sleep_for(1ms);
    }
}

// Returns buffered stderr plus whatever can be read right now, and empties the buffer. O_NONBLOCK
// makes read fail with EAGAIN instead of blocking while the child still holds the write end. The
// descriptor stays non-blocking; later line reads poll first.
std::string Process::Stderr() {
    std::string text = std::exchange(errBuffer_, {});
    if (err_ < 0) {
        return text;
    }
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(err_, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

namespace {

// Turns a failed result into an exception, so a Relay never exists without an endpoint.
zan::OwnedEndpoint CreateEndpoint(std::string_view windowClass, std::string_view title) {
    auto created = zan::OwnedEndpoint::Create(windowClass, title);
    if (!created.ok()) {
        throw std::runtime_error("relay endpoint: " + created.error().message);
    }
    return std::move(created.value());
}

}  // namespace

Relay::Relay(std::string_view windowClass, std::string_view title)
    : endpoint_(CreateEndpoint(windowClass, title)) {}

// Receive is tried before every wait, so queued messages come back at once. The poll result is
// ignored because the loop checks again anyway. Callers pass one deadline across several calls.
std::optional<zan::WindowMessage> Relay::Next(Clock::time_point deadline) {
    while (true) {
        if (auto message = endpoint_.Receive()) {
            return message;
        }
        const int wait = RemainingMs(deadline);
        if (wait == 0) {
            return std::nullopt;
        }
        pollfd fd{endpoint_.fd(), POLLIN, 0};
        ::poll(&fd, 1, wait);
    }
}

// Keeps the wParam of messages whose id equals message and drops all others. On timeout it returns
// fewer than count codes.
std::vector<std::uint64_t> Relay::WaitCodes(std::size_t count, std::chrono::milliseconds timeout,
                                            std::uint32_t message) {
    std::vector<std::uint64_t> codes;
    const auto deadline = Clock::now() + timeout;
    while (codes.size() < count) {
        const auto received = Next(deadline);
        if (!received) {
            break;
        }
        if (received->message == message) {
            codes.push_back(received->wParam);
        }
    }
    return codes;
}

// Keeps every message that arrives, of any id, and returns only once the window has run out.
std::vector<zan::WindowMessage> Relay::Collect(std::chrono::milliseconds window) {
    std::vector<zan::WindowMessage> messages;
    const auto deadline = Clock::now() + window;
    while (auto received = Next(deadline)) {
        messages.push_back(*received);
    }
    return messages;
}

// Each folder gets mode 0700. setenv and unsetenv change the whole test process, and children
// without an explicit environment inherit the result, with no display variables set. copy_file
// throws if the target already exists. The initial document uses mode 0 with the built-in rows in
// both sections.
Session::Session() {
    const auto run = root() / "run";
    const auto home = root() / "home";
    const auto program = root() / "program";
    for (const auto& folder : {run, home, program}) {
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::filesystem::copy_file(BinDir() / "ZanDriverSrv", ProgramPath());
    WriteDeliveredDocument(MakeDocument(0, BuiltInRows(), BuiltInRows()));
}

std::filesystem::path Session::ProgramPath() const {
    return root() / "program" / "ZanDriverSrv";
}

std::filesystem::path Session::DeliveredDocument() const {
    return root() / "program" / "Palmkey.xml";
}

// '#' is percent-encoded as %23 in the file name for class "#32770" and title "ZanDriverSrv".
std::filesystem::path Session::EndpointFile() const {
    return root() / "run" / "zansoftware" / "windows" / "%2332770@ZanDriverSrv";
}

void Session::WriteDeliveredDocument(const std::string& xml) const {
    // Written beside and renamed, so the service never parses half a file.
    const auto temporary = DeliveredDocument().string() + ".new";
    // The temporary stream is flushed and closed at the end of this statement, before the rename.
    std::ofstream(temporary) << xml;
    std::filesystem::rename(temporary, DeliveredDocument());
}

// Checks every 20 ms. One lookup always happens, even with a zero timeout.
bool Session::WaitForServiceWindow(std::chrono::milliseconds timeout) const {
    zan::LinuxWindowSystem windows;
    const auto deadline = Clock::now() + timeout;
    while (!windows.FindWindow("#32770", "ZanDriverSrv")) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool Session::WaitForNoServiceWindow(std::chrono::milliseconds timeout) const {
    zan::LinuxWindowSystem windows;
    const auto deadline = Clock::now() + timeout;
    while (windows.FindWindow("#32770", "ZanDriverSrv")) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Returns false when no service window exists or the post fails.
bool Session::PostToService(std::uint32_t message, std::uint64_t wParam,
                            std::int64_t lParam) const {
    zan::LinuxWindowSystem windows;
    const auto window = windows.FindWindow("#32770", "ZanDriverSrv");
    return window && windows.PostMessage(*window, {message, wParam, lParam});
}

// Session uses these eight rows for both the default and the custom section.
std::vector<DocumentRow> BuiltInRows() {
    return {{33, 0, 0},    {48, 0, 0},    {22, 86, 0},   {20, 276, 0},
            {21, 277, 37}, {19, 275, 38}, {18, 274, 39}, {17, 273, 53}};
}

// customMode becomes Choose Set. Rows become Key0, Key1 and so on, in order, and only the custom
// section carries ExePath. A row with click 1, doubleClick 2 and combination 3 yields Click="1"
// DoubleClick="2" Combination="3". Values are inserted without XML escaping.
std::string MakeDocument(int customMode, const std::vector<DocumentRow>& defaultRows,
                         const std::vector<DocumentRow>& customRows) {
    auto section = [](const char* name, const std::vector<DocumentRow>& rows, bool custom) {
        std::string text = std::string("  <") + name + ">\n";
        for (std::size_t index = 0; index < rows.size(); ++index) {
            text += "    <Key" + std::to_string(index) + " Click=\"" +
                    std::to_string(rows[index].click) + "\" DoubleClick=\"" +
                    std::to_string(rows[index].doubleClick) + "\" Combination=\"" +
                    std::to_string(rows[index].combination) + "\"" +
                    (custom ? " ExePath=\"" + rows[index].exePath + "\"" : "") + " />\n";
        }
        return text + "  </" + name + ">\n";
    };
    return "<?xml version=\"1.0\"?>\n<Config>\n  <KwSet>\n    <Choose Set=\"" +
           std::to_string(customMode) + "\" />\n  </KwSet>\n" +
           section("Palmkey", defaultRows, false) + section("PalmkeyCustom", customRows, true) +
           "</Config>\n";
}

}  // namespace service_test
