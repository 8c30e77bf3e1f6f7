#pragma once
// Test harness for the service's process and end-to-end tests: a private
// session folder (runtime folder, HOME, a program folder holding a copy of
// ZanDriverSrv and its document), child processes with pipes, and relay
// windows that record what the service posts.
//
// Waits are bounded polls on fds; nothing asserts how fast anything ran.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/endpoints.h"

namespace service_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous bounds: sanitizer builds under umockdev are slow.
inline constexpr auto LONG_WAIT = 20s;

std::filesystem::path BinDir();

// The threads this process runs now (/proc/self/task).
long ThreadCount();

// A folder removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or, given nullopt, removes) an environment variable of this process
// (children started within its life inherit it) and puts back what was
// there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Set(const std::optional<std::string>& value) const;

    const char* name_;
    std::optional<std::string> previous_;
};

// A child process with its stdin, stdout and stderr on pipes (stdin only
// when asked). The destructor kills (SIGKILL) and reaps a child still
// running.
class Process {
public:
    static Process Start(const std::vector<std::string>& argv, bool withStdin);
    // The same with the given environment ("NAME=value" each) instead of
    // this process's.
    static Process Start(const std::vector<std::string>& argv, bool withStdin,
                         const std::vector<std::string>& environment);
    Process(Process&& other) noexcept;
    Process& operator=(Process&&) = delete;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    void WriteLine(const std::string& line);
    void CloseStdin();
    // The next stdout line, or nullopt when none came within timeout.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Reads stdout lines until one contains text; false on timeout or end.
    bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout = LONG_WAIT);
    // The same on stderr, where the service writes its log.
    std::optional<std::string> ReadErrorLine(std::chrono::milliseconds timeout);
    bool WaitForErrorLine(const std::string& text, std::chrono::milliseconds timeout = LONG_WAIT);
    void Signal(int signalNumber) const;
    // The exit status (code, or 128 + signal) once the process has ended
    // within timeout; nullopt if it still runs.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = LONG_WAIT);
    // Everything the child wrote to stderr so far that no WaitForErrorLine
    // has read (call after it ended).
    std::string Stderr();

private:
    Process(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}
    static Process Spawn(const std::vector<std::string>& argv, bool withStdin,
                         char* const* environment);
    static std::optional<std::string> ReadLineFrom(int& fd, std::string& buffer,
                                                   std::chrono::milliseconds timeout);
    static bool WaitForLineFrom(int& fd, std::string& buffer, const std::string& text,
                                std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outBuffer_;
    std::string errBuffer_;
    std::optional<int> status_;
};

// A relay window played by the test: an owned endpoint and what it got.
class Relay {
public:
    Relay(std::string_view windowClass, std::string_view title);
    // The wParams of the next count messages of number `message`; fewer
    // when the wait runs out.
    std::vector<std::uint64_t> WaitCodes(std::size_t count,
                                         std::chrono::milliseconds timeout = LONG_WAIT,
                                         std::uint32_t message = 2034);
    // Every message that arrives within `window` (used to show that nothing
    // more came).
    std::vector<zan::WindowMessage> Collect(std::chrono::milliseconds window);

private:
    std::optional<zan::WindowMessage> Next(Clock::time_point deadline);
    zan::OwnedEndpoint endpoint_;
};

// A session folder: XDG_RUNTIME_DIR and HOME of this process point into it
// (children inherit them), and program/ holds a copy of ZanDriverSrv. Root
// counts as an administrator, so the service reads program/Palmkey.xml.
class Session {
public:
    Session();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path ProgramPath() const;
    std::filesystem::path DeliveredDocument() const;
    std::filesystem::path EndpointFile() const;
    void WriteDeliveredDocument(const std::string& xml) const;
    // True once the service's window can be found (bounded wait).
    bool WaitForServiceWindow(std::chrono::milliseconds timeout = LONG_WAIT) const;
    bool WaitForNoServiceWindow(std::chrono::milliseconds timeout = LONG_WAIT) const;
    bool PostToService(std::uint32_t message, std::uint64_t wParam = 0,
                       std::int64_t lParam = 0) const;

private:
    TempDir dir_;
};

// A document with the given combination codes and click codes for the
// "Palmkey" (default) and "PalmkeyCustom" rows and the mode flag.
struct DocumentRow {
    int click;
    int doubleClick;
    int combination;
    // Written in custom rows only, as the settings program does; "0" is its
    // marker for no program.
    std::string exePath = "0";
};
std::string MakeDocument(int customMode, const std::vector<DocumentRow>& defaultRows,
                         const std::vector<DocumentRow>& customRows);
// The built-in key codes as document rows.
std::vector<DocumentRow> BuiltInRows();

}  // namespace service_test
