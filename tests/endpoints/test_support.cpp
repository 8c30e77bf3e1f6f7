/*
 * Test helpers that give each endpoint test its own runtime folder, raw AF_UNIX datagram sockets,
 * and child processes whose output is read through pipes. A PrivateRuntimeFolder yields both an
 * EndpointFolder for in-process code and an environment list for children, so the two see the same
 * folder. ChildProcess starts the program with posix_spawn; ReadOutLine and ReadErrLine pull
 * complete lines through a per-stream buffer, and Finish drains both pipes, reaps the child and
 * hands back whatever those reads left behind. Every wait is bounded, and a child still running at
 * the deadline, or at destruction, is killed with SIGKILL and reaped.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace zan::endpoint_test {
namespace {

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most sizeof(sun_path) - 1 bytes are copied, so the path
    // stays NUL-terminated; a longer path is silently cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

const sockaddr* Generic(const sockaddr_un& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

// Maps a waitpid status to a shell-style code: a normal exit gives its exit value, and a death by
// signal gives 128 plus the signal number (SIGKILL, 9, gives 137). Anything else gives -1.
int WaitStatusToCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

PrivateRuntimeFolder::PrivateRuntimeFolder() {
    std::string pattern = "/tmp/zan-endpoint-test-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700; the
    // finished name is kept only after it succeeds.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

EndpointFolder PrivateRuntimeFolder::folder() const {
    return EndpointFolder::For(path_.c_str(), ::geteuid());
}

std::vector<std::string> PrivateRuntimeFolder::environment() const {
    std::vector<std::string> variables;
    // Any inherited XDG_RUNTIME_DIR entry is dropped before one pointing at path_ is appended, so
    // the child sees exactly one.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("XDG_RUNTIME_DIR=")) {
            variables.emplace_back(*variable);
        }
    }
    variables.push_back("XDG_RUNTIME_DIR=" + path_);
    return variables;
}

PrivateRuntimeFolder::~PrivateRuntimeFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ignored);
}

Fd ConnectedDatagramSocket(const std::string& path) {
    Fd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = AddressOf(path);
    // A failed socket() leaves an invalid descriptor, which connect then rejects, so both failures
    // end in an empty Fd.
    if (::connect(socket.get(), Generic(address), sizeof(address)) != 0) {
        return Fd();
    }
    return socket;
}

bool SendRaw(const std::string& path, std::span<const std::uint8_t> bytes) {
    const Fd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = AddressOf(path);
    // MSG_DONTWAIT makes a full receiver queue fail at once rather than block the test. The result
    // is true only when the whole datagram was accepted.
    return ::sendto(socket.get(), bytes.data(), bytes.size(), MSG_DONTWAIT, Generic(address),
                    sizeof(address)) == static_cast<ssize_t>(bytes.size());
}

void MakeStaleSocketFile(const std::string& path) {
    // The bound socket is discarded at the end of this statement, so the file stays on disk with
    // nobody receiving behind it.
    BoundDatagramSocket(path);
}

Fd BoundDatagramSocket(const std::string& path) {
    Fd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = AddressOf(path);
    if (::bind(socket.get(), Generic(address), sizeof(address)) != 0) {
        throw std::runtime_error("cannot bind " + path);
    }
    return socket;
}

namespace {

// posix_spawn wants mutable strings; the vector keeps them alive.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const std::vector<int>& inherited) {
    std::array<int, 2> outPipe{-1, -1};
    std::array<int, 2> errPipe{-1, -1};
    // If a pipe cannot be made, the constructor returns with pid_ still -1, so started() is false
    // and Finish returns an empty result.
    if (::pipe2(outPipe.data(), O_CLOEXEC) != 0 || ::pipe2(errPipe.data(), O_CLOEXEC) != 0) {
        return;
    }
    out_.fd = Fd(outPipe[0]);
    err_.fd = Fd(errPipe[0]);
    // The write ends belong to locals that go out of scope when the constructor returns. Once the
    // parent holds no write end, the child's exit is what makes reads return end of file.
    const Fd outWrite(outPipe[1]);
    const Fd errWrite(errPipe[1]);

    // Moved out of the way first, so that placing one at 3, 4, ... never
    // overwrites another that is still to be placed.
    std::vector<Fd> lifted;
    lifted.reserve(inherited.size());
    for (const int fd : inherited) {
        // Copies start at descriptor 100 or above. For example, with inherited {4, 3}, putting 4
        // straight at 3 would destroy 3 before it reached 4.
        lifted.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 100));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All these descriptors carry close-on-exec, but the copy dup2 makes in the child does not, so
    // only fds 1, 2 and 3 onward survive the exec.
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    for (std::size_t index = 0; index < lifted.size(); ++index) {
        posix_spawn_file_actions_adddup2(&actions, lifted[index].get(),
                                         static_cast<int>(3 + index));
    }
    std::vector<std::string> argumentCopy = arguments;
    std::vector<std::string> environmentCopy = environment;
    const std::vector<char*> argv = PointersTo(argumentCopy);
    const std::vector<char*> envp = PointersTo(environmentCopy);
    // posix_spawn does not search PATH, so argv[0] must be a path to the program. On failure pid_
    // is reset to -1 so that no later call signals or waits on it.
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ChildProcess::Fill(Stream& stream, std::chrono::milliseconds bound) {
    pollfd watched{stream.fd.get(), POLLIN, 0};
    // A timeout or a poll error returns false without marking the stream ended, so a later call
    // can still read.
    const int ready = ::poll(&watched, 1, static_cast<int>(bound.count()));
    if (ready <= 0) {
        return false;
    }
    std::array<char, 4096> chunk{};
    const ssize_t size = ::read(stream.fd.get(), chunk.data(), chunk.size());
    // Both end of file and a read error mark the stream ended for good.
    if (size <= 0) {
        stream.ended = true;
        return false;
    }
    stream.buffer.append(chunk.data(), static_cast<std::size_t>(size));
    return true;
}

std::optional<std::string> ChildProcess::ReadLine(Stream& stream, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Lines already buffered are handed out before the ended flag is checked, so lines that
        // came before end of file are still returned. A final fragment with no '\n' is never
        // returned here; it stays in the buffer for Finish.
        const std::size_t end = stream.buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = stream.buffer.substr(0, end);
            stream.buffer.erase(0, end + 1);
            return line;
        }
        // The deadline is fixed once, and each Fill gets only the time left. Many small writes
        // therefore cannot stretch the wait past the bound.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (stream.ended || left.count() <= 0 || !Fill(stream, left)) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> ChildProcess::ReadOutLine(std::chrono::milliseconds bound) {
    return ReadLine(out_, bound);
}

std::optional<std::string> ChildProcess::ReadErrLine(std::chrono::milliseconds bound) {
    return ReadLine(err_, bound);
}

void ChildProcess::Signal(int signal) const {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

ProcessResult ChildProcess::Finish(std::chrono::milliseconds bound) {
    ProcessResult result;
    if (pid_ <= 0) {
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Both streams end when the child (and anything it passed them to) ends.
    while (!(out_.ended && err_.ended) && std::chrono::steady_clock::now() < deadline) {
        std::array<pollfd, 2> watched{{{out_.fd.get(), POLLIN, 0}, {err_.fd.get(), POLLIN, 0}}};
        // Each round waits at most 100 ms, so the deadline is checked regularly. Because revents
        // includes POLLHUP, a closed pipe is picked up here and Fill's read of zero marks it
        // ended.
        if (::poll(watched.data(), watched.size(), 100) > 0) {
            if (watched[0].revents != 0) {
                Fill(out_, 0ms);
            }
            if (watched[1].revents != 0) {
                Fill(err_, 0ms);
            }
        }
    }
    int status = 0;
    pid_t reaped = 0;
    // The reap is polled every 5 ms until the same deadline. A child that has not been reaped by
    // then is killed and reaped with a blocking waitpid.
    while ((reaped = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    if (reaped != pid_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    // Clearing pid_ keeps the destructor from signalling a process that has already been reaped.
    pid_ = -1;
    result.status = WaitStatusToCode(status);
    // Returns the buffers, including anything earlier ReadLine calls left behind, and leaves them
    // empty.
    result.out = std::exchange(out_.buffer, {});
    result.err = std::exchange(err_.buffer, {});
    return result;
}

ProcessResult Run(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment) {
    ChildProcess child(arguments, environment);
    return child.Finish();
}

}  // namespace zan::endpoint_test
